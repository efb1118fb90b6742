/*
 * Takes one chat line through every console-side step. It cuts the text, keeps it as the latest
 * line, drives the window's flash, alarm and notifier, stores the line in ChatManager's history,
 * and forwards it to addressed stations over the client link. observe subscribes to a notification
 * centre and keeps the observer id, so the destructor or a later observe can unsubscribe.
 */
#include "remote/ChatHub.h"

#include "core/NotificationNames.h"
#include "platform/LimitedLog.h"
#include "core/ClientCommands.h"
#include "core/StripRuleKeys.h"
#include "remote/ChatManager.h"
#include "remote/ClientManager.h"

#include <QLoggingCategory>

// Only declared here; the category is defined in ChatManager.cpp.
Q_DECLARE_LOGGING_CATEGORY(lcChat)

ChatHub::ChatHub(ChatManager& chat, ChatHubWindow& window, ChatSettings settings)
    : chat_(chat), window_(window), settings_(settings) {}

ChatHub::~ChatHub() {
    // Without this the centre would go on calling a lambda bound to a destroyed hub.
    if (center_) center_->removeObserver(observer_);
}

void ChatHub::observe(NotificationCenter& center) {
    // One subscription at a time: observing a new centre first drops the old one.
    if (center_) center_->removeObserver(observer_);
    center_ = &center;
    observer_ =
        center.addObserver(Notifications::kChatMessage, [this](const Notification& n) { chatMessage(n.userInfo); });
}

void ChatHub::chatMessage(const QVariantMap& info) {
    QVariantMap line = info;
    // Every source is cut to the same length, so that no line grows the history or the link without bound.
    const QString message = line.value(NotificationKey::kMessage).toString().left(ChatManager::kMaxMessageLength);
    // Written back only when the key exists, so a line without a message is forwarded without one
    // rather than with an empty string.
    if (line.contains(NotificationKey::kMessage)) line.insert(NotificationKey::kMessage, message);
    latestChatMessage_ = message;
    latestSender_ = line.value(NotificationKey::kSender).toString();

    const QString sender = latestSender_;
    const QString recipient = line.value(NotificationKey::kRecipient).toString();
    const quint64 type = line.value(NotificationKey::kType).toULongLong();
    const QString me = chat_.consoleChatName();
    // A line counts as sent to the console when it is addressed to the console's own chat name or
    // to everybody.
    const bool toConsole = recipient == me || recipient == kChatRecipientAll;
    // A null sender never counts as the console, even when the console's name is null too.
    const bool fromMe = !sender.isNull() && sender == me;

    if (toConsole && type == ChatMessageTypeUser && !fromMe && settings_.chatFlash()) window_.flashHeader();
    chat_.addMessage(message, sender, recipient, type);
    window_.chatHistoryChanged();
    // The alarm goes on for user and paging lines to the console, except an "Alert reset" line
    // while alerts are hidden. A line the console sent itself switches it off again right after.
    if (toConsole && (message != QStringLiteral("Alert reset") || chat_.showAlerts()) &&
        (type == ChatMessageTypeUser || type == ChatMessageTypePaging))
        window_.setChatAlarm(true);
    if (fromMe) window_.setChatAlarm(false);
    if (toConsole && type == ChatMessageTypePaging && !fromMe)
        window_.showChatNotifier(latestChatMessage_, latestSender_);

    if (ClientManager* link = chat_.link()) {
        const QVariantMap forward{{ClientCommand::kCommand, ClientCommand::kChatMessageFromServer},
                                  {ClientCommand::kValue, line}};
        for (const ChatClient& entry : chat_.chatClients()) {
            // A registered station gets the line when it went to everybody, to that station or
            // from it. An entry whose connection is gone is skipped.
            const bool addressed = recipient == kChatRecipientAll ||
                                   (!recipient.isNull() && entry.chatName == recipient) ||
                                   (!sender.isNull() && entry.chatName == sender);
            if (addressed && entry.socket) link->sendDictionaryTo(entry.socket.data(), forward);
        }
    }
    limitedInfo(lcChat(), "Sent message");
}

void ChatHub::chatMessageFromServer(const QVariantMap& info) {
    // An empty notification stores nothing; otherwise missing keys become empty strings and type
    // 0.
    if (info.isEmpty()) return;
    chat_.addMessage(info.value(NotificationKey::kMessage).toString(), info.value(NotificationKey::kSender).toString(),
                     info.value(NotificationKey::kRecipient).toString(),
                     info.value(NotificationKey::kType).toULongLong());
    window_.chatHistoryChanged();
}
