#pragma once

#include "core/SettingsSlices.h"
#include "platform/NotificationCenter.h"

#include <QString>
#include <QVariantMap>

class ChatManager;

// What the chat hub needs of the main window.
class ChatHubWindow {
public:
    virtual ~ChatHubWindow() = default;
    virtual void flashHeader() = 0;
    virtual void setChatAlarm(bool on) = 0;
    // Reloads the chat panel's table and scrolls it to the end, when the panel has been opened.
    virtual void chatHistoryChanged() = 0;
    // Refreshes the open paging notifier (if any) and shows the notifier with this line.
    virtual void showChatNotifier(const QString& message, const QString& sender) = 0;
};

// The one handler of every chat line ("ChatMessage" notifications), whatever raised it: keeps
// the last line for the paging notifier, flashes the header, stores the line in the history,
// refreshes the chat panel, sets or clears the chat alarm, opens the paging notifier and forwards
// the line to the registered chat users on the client link.
//
// Thread contract: main thread only.
class ChatHub {
public:
    // The header flashes for a line to the console while the chat settings say so.
    ChatHub(ChatManager& chat, ChatHubWindow& window, ChatSettings settings);
    ~ChatHub();
    ChatHub(const ChatHub&) = delete;
    ChatHub& operator=(const ChatHub&) = delete;

    // Observes "ChatMessage" on the centre until this hub goes away.
    void observe(NotificationCenter& center);

    // The hub's steps for one line.
    void chatMessage(const QVariantMap& info);
    // Stores a line without any other step (a "ChatMessageFromServer" notification).
    void chatMessageFromServer(const QVariantMap& info);

    const QString& latestChatMessage() const { return latestChatMessage_; }
    const QString& latestSender() const { return latestSender_; }

private:
    ChatManager& chat_;
    ChatHubWindow& window_;
    ChatSettings settings_;
    NotificationCenter* center_ = nullptr;
    NotificationCenter::ObserverId observer_ = 0;
    QString latestChatMessage_;
    QString latestSender_;
};
