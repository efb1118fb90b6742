#pragma once

// A console on the client link for the command tests: strip list and client slots, the link
// server on a free loopback port, the chat with its hub, the cast, the snapshot list and the
// command dispatcher, with the main window's labels and reset action recorded.

#include "FakeClientStation.h"
#include "TestSupport.h"
#include "app/stations/ClientCommandDispatcher.h"
#include "app/strips/StripRulesWiring.h"
#include "audio/PlaybackManager.h"
#include "core/ColorHelper.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/ChatHub.h"
#include "remote/ChatManager.h"
#include "remote/ClientLinkTestSupport.h"
#include "remote/SlotsTestSupport.h"
#include "scenes/PlayerManager.h"
#include "scenes/SnapshotManager.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace commandstest {

inline const QString kConsoleChatName = QStringLiteral("FOH");

struct RecordingChatWindow : ChatHubWindow {
    int flashes = 0;
    QList<bool> alarms;
    void flashHeader() override { ++flashes; }
    void setChatAlarm(bool on) override { alarms.append(on); }
    void chatHistoryChanged() override {}
    void showChatNotifier(const QString&, const QString&) override {}
};

// Passes every call on to the dispatcher and counts the messages handled.
struct CountingDelegate : ClientManagerDelegate {
    ClientManagerDelegate* inner = nullptr;
    qint64 handled = 0;
    void connected(ClientConnection* c) override { inner->connected(c); }
    void disconnected(const std::optional<ClientCloseError>& e, const std::optional<QString>& ip) override {
        inner->disconnected(e, ip);
    }
    void messageReceived(const QVariantMap& m, ClientConnection* from) override {
        inner->messageReceived(m, from);
        ++handled;
    }
};

// Six console strips; Client 2 (slot 1) shows them in reverse order.
struct LinkConsole {
    slotstest::Slots s;
    ClientManager server{loopbackLinkConfig()};
    QString defaultsPath = kelmora::test::testHome() + "/commands-defaults.plist";
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ColorHelper> colors;
    std::unique_ptr<ChatManager> chat;
    RecordingChatWindow chatWindow;
    std::unique_ptr<ChatHub> hub;
    PlayerManager players;
    SnapshotManager scenes;
    SceneStripSnapshots stripSnapshots{scenes};
    PlaybackManager playback;
    QStringList clientsTexts;
    QStringList streamingTexts;
    int resets = 0;
    std::unique_ptr<ClientCommandDispatcher> dispatcher;
    CountingDelegate counting;
    QList<qint64> ids;
    // Notifications the dispatcher posts: (name, userInfo).
    QList<std::pair<QString, QVariantMap>> posted;
    QList<NotificationCenter::ObserverId> observers;

    explicit LinkConsole(std::chrono::milliseconds minBurstInterval = std::chrono::seconds(1)) {
        QFile::remove(defaultsPath);
        defaults = std::make_unique<UserDefaults>(defaultsPath);
        colors = std::make_unique<ColorHelper>(*defaults);
        s.environment->sendDictionaryTo = [this](const QVariantMap& m, const QString& a) {
            server.sendDictionaryTo(m, a);
        };
        s.environment->sendDictionaryToEveryone = [this](const QVariantMap& m) { server.sendDictionaryToEveryone(m); };
        s.console->setSnapshots(&stripSnapshots);

        ChatManager::Environment chatEnvironment;
        chatEnvironment.link = &server;
        chatEnvironment.defaults = defaults.get();
        chatEnvironment.notifications = &NotificationCenter::defaultCenter();
        chatEnvironment.consoleChatName = [] { return kConsoleChatName; };
        chat = std::make_unique<ChatManager>(chatEnvironment);
        chat->registerToChat(kConsoleChatName, nullptr);
        hub = std::make_unique<ChatHub>(*chat, chatWindow, ChatSettings::standard());
        hub->observe(NotificationCenter::defaultCenter());

        ClientCommandDispatcher::Collaborators c;
        c.settings = &UserSettingsManager::sharedInstance();
        c.link = &server;
        c.clientSlots = s.manager.get();
        c.strips = s.console.get();
        c.chat = chat.get();
        c.players = &players;
        c.scenes = &scenes;
        c.colors = colors.get();
        c.defaults = defaults.get();
        c.notifications = &NotificationCenter::defaultCenter();
        c.playback = &playback;
        c.channelCount = [this] { return s.inputs; };
        c.setClientsText = [this](const QString& t) { clientsTexts << t; };
        c.setStreamingText = [this](const QString& t) { streamingTexts << t; };
        c.resetWarnings = [this] { ++resets; };
        c.minBurstInterval = minBurstInterval;
        dispatcher = std::make_unique<ClientCommandDispatcher>(c);
        counting.inner = dispatcher.get();
        server.setDelegate(&counting);

        for (const QString& name :
             {Notifications::kCSClicked, Notifications::kCSLongClicked, Notifications::kChannelCheckClicked,
              Notifications::kHardMuteClicked, Notifications::kGroupClicked, Notifications::kGroupLongClicked,
              Notifications::kChatMessage}) {
            observers << NotificationCenter::defaultCenter().addObserver(name, [this, name](const Notification& n) {
                posted.append({name, n.userInfo});
            });
        }

        ids = s.addStrips(6);
        ChannelStripList reversed(s.strips().rbegin(), s.strips().rend());
        s.slot(1).updateWithControllers(reversed);
        EXPECT_TRUE(server.startListening());
    }
    ~LinkConsole() {
        for (auto id : observers) NotificationCenter::defaultCenter().removeObserver(id);
        server.setDelegate(nullptr);
        s.console->setSnapshots(nullptr);
    }
    LinkConsole(const LinkConsole&) = delete;

    // A station connected from the loopback address, greeted.
    std::unique_ptr<FakeClientStation> station(const char* from) { return connectStation(server, from); }

    // The station takes the slot and waits for its whole initial data and the echo.
    static bool takeSlot(FakeClientStation& station, int slot) {
        const int before = station.messagesWithCommand("InitialDataReady").size();
        const int echoes = station.messagesWithCommand("ClientID").size();
        station.sendCommand("ClientID", slot);
        return station.waitForCommand("InitialDataReady", before + 2).has_value() &&
               station.waitForCommand("ClientID", echoes + 1).has_value();
    }

    // Waits until the console has handled `handled` station messages in all, then sends a marker
    // to every station and waits for it at each: whatever was queued for them before has arrived.
    bool settleAll(qint64 handledCount, std::initializer_list<FakeClientStation*> stations) {
        if (!kelmora::test::waitUntil([&] { return counting.handled >= handledCount; })) return false;
        const QVariantMap marker{{"Command", "iOSClientVersion"}, {"Value", "console marker"}};
        QList<qsizetype> before;
        for (FakeClientStation* st : stations) before << st->messages().count(marker);
        server.sendDictionaryToEveryone(marker);
        qsizetype i = 0;
        for (FakeClientStation* st : stations) {
            const qsizetype wanted = before[i++] + 1;
            if (!kelmora::test::waitUntil([&] { return st->messages().count(marker) >= wanted; })) return false;
        }
        return true;
    }

    // Sends a marker and waits for its echo: everything the station sent before has been handled.
    // Only a station attached to a slot gets the echo.
    static bool settle(FakeClientStation& station) {
        const int before = station.messagesWithCommand("iOSClientVersion").size();
        station.sendCommand("iOSClientVersion", "marker");
        return station.waitForCommand("iOSClientVersion", before + 1).has_value();
    }

    QList<QVariantMap> postedAs(const QString& name) const {
        QList<QVariantMap> out;
        for (const auto& [n, info] : posted)
            if (n == name) out << info;
        return out;
    }
};

// The "Command" of each message, in order.
inline QStringList commandsOf(const QList<QVariantMap>& messages) {
    QStringList out;
    for (const auto& m : messages) out << m.value("Command").toString();
    return out;
}

// The messages from the n-th (1-based) "InitialDataReady" NO to the YES that closes it.
inline QList<QVariantMap> burstOf(const QList<QVariantMap>& messages, int n = 1) {
    QList<QVariantMap> out;
    int seen = 0;
    bool inside = false;
    for (const auto& m : messages) {
        const bool ready = m.value("Command").toString() == "InitialDataReady";
        if (ready && !m.value("Value").toBool()) inside = ++seen == n;
        if (inside) out << m;
        if (inside && ready && m.value("Value").toBool()) break;
    }
    return out;
}

}  // namespace commandstest
