/*
 * Holds the console's chat history and chat registry, with its dependencies (clock, settings,
 * notification centre, link) supplied through Environment. Lines are cut to kMaxMessageLength, and
 * the history drops its oldest lines beyond kHistoryLimit. Registry entries are matched by peer
 * address, and the console's own entry sits under kMasterAddress. Registry changes are logged, and
 * a removal sends the new list to every connected client.
 */
#include "remote/ChatManager.h"

#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "platform/LimitedLog.h"
#include "core/ClientCommands.h"
#include "core/StripRuleKeys.h"
#include "core/SettingsSlices.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/ClientManager.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChat, "kelmora.remote.chat")

namespace {
QString describe(const std::vector<ChatClient>& clients) {
    QStringList entries;
    for (const ChatClient& c : clients) entries.append(QStringLiteral("%1 (%2)").arg(c.chatName, c.ip));
    return QStringLiteral("(") + entries.join(QStringLiteral(", ")) + QStringLiteral(")");
}
}  // namespace

ChatManager::ChatManager(Environment environment) : environment_(std::move(environment)) {
    // Falls back to the wall clock when no clock is injected.
    if (!environment_.now) environment_.now = [] { return QDateTime::currentDateTime(); };
    const ChatMessage seed(QString(), QString(), QString(), ChatMessageTypeUser);
    // The seeds count toward kHistoryLimit, so the first seed is dropped when the 193rd real line
    // arrives (8 + 193 = 201).
    for (int i = 0; i < kSeedEntries; ++i) messages_.append(seed);
}

ChatManager& ChatManager::sharedInstance() {
    // Built once, on first use, from the standard chat settings; the name lambda holds a copy of
    // those settings and asks them at every call.
    static ChatManager manager = [] {
        Environment environment;
        const ChatSettings settings = ChatSettings::standard();
        environment.defaults = &settings.defaults();
        environment.notifications = &NotificationCenter::defaultCenter();
        environment.consoleChatName = [settings] { return settings.chatUsername(); };
        return ChatManager(std::move(environment));
    }();
    return manager;
}

QString ChatManager::consoleChatName() const {
    return environment_.consoleChatName ? environment_.consoleChatName() : QString();
}

void ChatManager::addMessage(const QString& message, const QString& sender, const QString& recipient, quint64 type) {
    messages_.append(ChatMessage(message.left(kMaxMessageLength), sender.left(kMaxMessageLength),
                                 recipient.left(kMaxMessageLength), type, environment_.now()));
    while (messages_.size() > kHistoryLimit) messages_.removeFirst();
}

void ChatManager::logClients() const { limitedInfo(lcChat(), "Connected chat clients: %1", describe(chatClients_)); }

void ChatManager::registerToChat(const QString& name, ClientConnection* socket) {
    // Without a connection there is no address. Such a registration never matches an existing
    // entry and always adds a new entry under "master".
    const std::optional<QString> address = socket ? std::optional<QString>(socket->peerAddress()) : std::nullopt;
    for (ChatClient& entry : chatClients_) {
        const bool sameAddress = address && entry.ip == *address;
        // Only the first entry with this address is considered: it is left alone or renamed, and
        // the search ends.
        if (sameAddress && entry.chatName == name) return;
        if (sameAddress) {
            entry.chatName = name;
            logClients();
            return;
        }
    }
    ChatClient entry;
    entry.chatName = name;
    // entry.socket is a QPointer, so it turns null by itself once the connection object is
    // destroyed.
    entry.ip = address.value_or(kMasterAddress);
    entry.socket = socket;
    limitedInfo(lcChat(), "Connected %1 with ip %2", name, entry.ip);
    chatClients_.push_back(std::move(entry));
    logClients();
}

void ChatManager::removeFromChat(const QString& ip) {
    // Every entry with this address is removed, so a station registered twice goes in one call.
    std::erase_if(chatClients_, [&](const ChatClient& c) { return c.ip == ip; });
    logClients();
    if (environment_.link)
        environment_.link->sendDictionaryToEveryone(
            {{ClientCommand::kCommand, ClientCommand::kChatClients}, {ClientCommand::kValue, clientsProperty()}});
}

void ChatManager::renameConsoleUser(const QString& name) {
    for (ChatClient& entry : chatClients_)
        if (entry.ip == kMasterAddress) entry.chatName = name;
}

std::optional<QString> ChatManager::chatNameOf(const ClientConnection* socket) const {
    if (!socket) return std::nullopt;
    for (const ChatClient& entry : chatClients_)
        if (entry.socket == socket) return entry.chatName;
    return std::nullopt;
}

QVariantList ChatManager::clientsProperty() const {
    QVariantList list;
    for (const ChatClient& entry : chatClients_) {
        // Entries with an empty address are left out of the list sent to clients.
        if (entry.ip.isEmpty()) continue;
        list.append(QVariantMap{{QStringLiteral("chatName"), entry.chatName}, {QStringLiteral("ip"), entry.ip}});
    }
    return list;
}

void ChatManager::sendMacro(int n) {
    if (!environment_.defaults || !environment_.notifications) return;
    // When no macro text is stored for n, nothing is posted.
    const std::optional<QString> text = environment_.defaults->stringForKey(DefaultsKey::chatMacroText(n));
    if (!text) return;
    limitedInfo(lcChat(), "Sending message %1", *text);
    // Posted through the notification centre, so a ChatHub observing that centre handles it like
    // any other line.
    environment_.notifications->post(Notifications::kChatMessage, {{NotificationKey::kMessage, *text},
                                                                   {NotificationKey::kSender, consoleChatName()},
                                                                   {NotificationKey::kType, int(ChatMessageTypeUser)},
                                                                   {NotificationKey::kRecipient, kChatRecipientAll}});
}

bool ChatManager::filter(const QString& key) const {
    // With no settings at all every filter is on; once chatSettings exists, a missing key counts
    // as off.
    if (!environment_.defaults) return true;
    const QVariant settings = environment_.defaults->value(DefaultsKey::chatSettings);
    if (!settings.isValid()) return true;
    const QVariantMap map = settings.toMap();
    const QVariant v = map.value(key);
    // Example: a stored map with only the alerts key set to 1 shows alerts and hides the
    // user-message and snapshot lines.
    return v.isValid() && v.toLongLong() != 0;
}
