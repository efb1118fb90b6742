#pragma once

#include "core/StoredKeys.h"
#include "remote/ChatMessage.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class ClientConnection;
class ClientManager;
class NotificationCenter;
class UserDefaults;

// The kind of a chat line ("type" of a chat notification, messageType of a ChatMessage).
enum ChatMessageType : quint64 {
    ChatMessageTypeUser = 0,
    ChatMessageTypeAlert = 1,
    ChatMessageTypeSnapshotChanged = 4,
    ChatMessageTypePaging = 5,
};

// One entry of the chat registry.
struct ChatClient {
    QString chatName;
    QString ip;  // the station's link address; "master" for the console's own entry
    QString status;
    QPointer<ClientConnection> socket;  // none for the console's entry and once the connection is gone
};

// The chat history (at most 200 lines, oldest first) and the chat registry (who is on the chat,
// over which connection).
//
// Thread contract: main thread only.
class ChatManager {
public:
    static constexpr int kHistoryLimit = 200;
    static constexpr int kSeedEntries = 8;
    // Longest chat line kept or forwarded, in UTF-16 code units; longer lines are cut.
    static constexpr int kMaxMessageLength = 2000;
    // The registry address of the console's own entry.
    static inline const QString kMasterAddress = QStringLiteral("master");

    struct Environment {
        ClientManager* link = nullptr;  // none: nothing is sent
        UserDefaults* defaults = nullptr;
        NotificationCenter* notifications = nullptr;
        std::function<QString()> consoleChatName;
        std::function<QDateTime()> now;
    };

    explicit ChatManager(Environment environment);
    static ChatManager& sharedInstance();

    // The history itself; the console's clearChat empties it (no seeds come back).
    QList<ChatMessage>& messages() { return messages_; }
    void addMessage(const QString& message, const QString& sender, const QString& recipient, quint64 type);

    const std::vector<ChatClient>& chatClients() const { return chatClients_; }
    // Same name from the same address: nothing; a known address: its entry takes the name;
    // otherwise a new entry ("master" when there is no connection).
    void registerToChat(const QString& name, ClientConnection* socket);
    // Drops every entry with this address and sends "ChatClients" to every connected client.
    void removeFromChat(const QString& ip);
    // Renames the console's own entry (the one with address "master").
    void renameConsoleUser(const QString& name);
    // The chat name registered over this connection, if any.
    std::optional<QString> chatNameOf(const ClientConnection* socket) const;
    // [{"chatName", "ip"}] for every entry that has an address, in registry order.
    QVariantList clientsProperty() const;

    // Posts the custom message "CB <n>" as a chat line of the console's user to everybody.
    void sendMacro(int n);

    // The chat display filters, read from "chatSettings" at every call.
    bool showUserMes() const { return filter(ChatSettingsKey::userMes); }
    bool showSnaps() const { return filter(ChatSettingsKey::snaps); }
    bool showAlerts() const { return filter(ChatSettingsKey::alerts); }

    ClientManager* link() const { return environment_.link; }
    void setLink(ClientManager* link) { environment_.link = link; }
    QString consoleChatName() const;

private:
    bool filter(const QString& key) const;
    void logClients() const;

    Environment environment_;
    QList<ChatMessage> messages_;
    std::vector<ChatClient> chatClients_;
};
