#pragma once

#include "app/stations/ClientCommandDispatcher.h"
#include "remote/ChatHub.h"

#include <QString>

#include <functional>
#include <memory>

class ChatManager;
class Console;
class OSCManager;

// Joins the client link's commands, the chat and the OSC chat input to the running console while
// it lives (the application keeps one for the run): the command dispatcher over the console's
// managers, the chat history and registry on the link server, the chat hub observing every
// "ChatMessage", and the OSC listener.
//
// Thread contract: main thread only.
class ClientCommandsWiring : private ChatHubWindow {
public:
    // What the main window gives: its header labels, its reset action, its chat alarm and header
    // flash, the chat panel's refresh and the paging notifier, and the channel count it reported
    // at the start of operation. Unset functions do nothing (0 channels).
    struct Window {
        std::function<void(const QString&)> setClientsText;
        std::function<void(const QString&)> setStreamingText;
        std::function<void()> resetWarnings;
        std::function<void(bool)> setChatAlarm;
        std::function<void()> flashHeader;
        std::function<void()> chatHistoryChanged;
        std::function<void()> chatRecipientsChanged;
        std::function<void(const QString& message, const QString& sender)> showChatNotifier;
        std::function<int()> channelCount;
    };

    // Builds the dispatcher, hands the console's chat manager the console's link server and has the
    // hub observe the default notification centre. The operator's chat name takes its colour
    // first. Nothing listens yet.
    ClientCommandsWiring(Console& console, Window window, ChatManager* chat = nullptr, OSCManager* osc = nullptr);
    ~ClientCommandsWiring() override;
    ClientCommandsWiring(const ClientCommandsWiring&) = delete;
    ClientCommandsWiring& operator=(const ClientCommandsWiring&) = delete;

    // The window has appeared for the first time: the OSC listener starts when the settings ask
    // for it.
    void startOscInput();
    // The start of operation: the dispatcher becomes the link server's delegate, and the
    // operator joins the chat under the chat name of the settings.
    void attachToLink();

    ClientCommandDispatcher& dispatcher() { return *dispatcher_; }
    ChatManager& chat() { return chat_; }
    ChatHub& hub() { return hub_; }

private:
    // ChatHubWindow
    void flashHeader() override;
    void setChatAlarm(bool on) override;
    void chatHistoryChanged() override;
    void showChatNotifier(const QString& message, const QString& sender) override;

    Console& console_;
    Window window_;
    ChatManager& chat_;
    OSCManager& osc_;
    ChatHub hub_;
    std::unique_ptr<ClientCommandDispatcher> dispatcher_;
};
