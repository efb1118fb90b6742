#pragma once

#include "app/ui/ChatSettingsViewController.h"

#include <QPointer>

#include <functional>

class ChatManager;
class Console;
class OSCManager;
class QAction;
class QMainWindow;

// Joins the chat settings tab to the running console: its settings, the chat registry and link
// of the chat manager, the OSC input and the notifications the chat panel, the chat buttons and
// the chat menu follow.
//
// tabFactory() makes the tab for the preferences window, which hosts it as its third tab. Until
// that window hosts it, "Chat Settings..." in the Chat menu shows the tab in a tool window of its
// own, which closes only when the tab takes its fields over and then posts "SettingsChanged" as
// the preferences window does.
//
// Thread contract: main thread only.
class ChatSettingsWiring {
public:
    using TabFactory = std::function<QWidget*(QWidget* parent)>;

    ChatSettingsWiring(Console& console, ChatManager& chat, OSCManager& osc, QMainWindow& window);
    ~ChatSettingsWiring();
    ChatSettingsWiring(const ChatSettingsWiring&) = delete;
    ChatSettingsWiring& operator=(const ChatSettingsWiring&) = delete;

    const ChatSettingsViewController::Environment& environment() const { return env_; }
    // A new tab over the running console, owned by `parent`.
    TabFactory tabFactory() const;

    // The tab's own window (made on first use).
    void openChatSettings();
    QWidget* chatSettingsWindow() const { return window_; }
    ChatSettingsViewController* tab() const { return tab_; }
    QAction* menuItem() const { return item_; }

private:
    ChatSettingsViewController::Environment env_;
    QMainWindow& mainWindow_;
    QPointer<QWidget> window_;
    QPointer<ChatSettingsViewController> tab_;
    QPointer<QAction> item_;
};
