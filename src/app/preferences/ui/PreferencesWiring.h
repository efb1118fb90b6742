#pragma once

#include "app/preferences/PreferencesFile.h"
#include "app/shell/ShellInterfaces.h"
#include "app/preferences/ui/PreferencesWindow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Console;
class QMainWindow;

// The preferences in the running console: "Preferences..." (Ctrl+,) in the application menu
// opens the one preferences window; "Import Preferences..." and "Export Preferences..." in the
// File menu read and write preferences files. What the window and an import take over reaches
// the strips, the console's own client slot, the warnings and the chat views.
//
// Thread contract: main thread only.
class PreferencesWiring : public QObject {
    Q_OBJECT
public:
    using ChatTabFactory = std::function<QWidget*(QWidget* parent)>;

    // `files` chooses the preferences files (standard dialogs when null); `chatTab` makes the
    // chat tab (no chat tab when empty).
    PreferencesWiring(Console& console, QMainWindow& window, Alerts& alerts, ChatTabFactory chatTab = {},
                      FileChooser* files = nullptr);
    ~PreferencesWiring() override;

    // The chat tab's factory, read when the window is first made.
    void setChatTab(ChatTabFactory chatTab) { chatTab_ = std::move(chatTab); }
    // Opens the window, or raises the open one.
    void openPreferences();
    SettingsTabViewController* window() const { return window_; }
    PreferencesFileCommands& fileCommands() { return *commands_; }
    // What a take-over reaches (the window's and an import's).
    PreferencesEffects effects() const;

private:
    Console& console_;
    QMainWindow& main_;
    Alerts& alerts_;
    ChatTabFactory chatTab_;
    std::unique_ptr<FileChooser> ownFiles_;
    std::unique_ptr<PreferencesFileCommands> commands_;
    QPointer<SettingsTabViewController> window_;
};
