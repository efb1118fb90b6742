#pragma once

#include "app/chat/ui/ChatSettingsViewController.h"

#include <functional>

class ChatManager;
class Console;
class OSCManager;

// Joins the chat settings tab to the running console: its settings, the chat registry and link
// of the chat manager, the OSC input and the notifications the chat panel, the chat buttons and
// the chat menu follow. tabFactory() makes the tab the preferences window hosts as its third tab.
//
// Thread contract: main thread only.
class ChatSettingsWiring {
public:
    using TabFactory = std::function<QWidget*(QWidget* parent)>;

    ChatSettingsWiring(Console& console, ChatManager& chat, OSCManager& osc);
    ChatSettingsWiring(const ChatSettingsWiring&) = delete;
    ChatSettingsWiring& operator=(const ChatSettingsWiring&) = delete;

    const ChatSettingsViewController::Environment& environment() const { return env_; }
    // A new tab over the running console, owned by `parent`.
    TabFactory tabFactory() const;

private:
    ChatSettingsViewController::Environment env_;
};
