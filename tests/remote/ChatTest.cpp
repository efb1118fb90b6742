/*
 * Tests the chat layer: ChatManager's history cap, its filters and macros read from user defaults,
 * and its registry of chat names. They also cover ChatHub's per-line window steps, the forwarding
 * of lines over a loopback link server, and the archiving of the history. Each test builds a
 * ChatManager through the fixture, which wires it to a test defaults file, a notification center
 * and, when a test has started one, a link server. ChatHub then drives a RecordingWindow whose
 * counters the test reads back. Forwarding tests start the link, connect fake stations, register
 * them by chat name, then read what each station received.
 */
#include <gtest/gtest.h>

#include "ClientLinkTestSupport.h"
#include "core/ClientCommands.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"
#include "remote/ChatHub.h"
#include "remote/ChatManager.h"
#include "remote/KeyedArchiver.h"

namespace {

// The console's own chat name, returned by the fixture's consoleChatName; the hub cases show lines
// sent by it or addressed to it handled differently from other stations' lines.
const QString kMe = QStringLiteral("FOH");

// Counts or logs every window call instead of drawing, so a test can check which steps the hub
// took for one line.
struct RecordingWindow : ChatHubWindow {
    int flashes = 0;
    QList<bool> alarms;
    int reloads = 0;
    QList<QPair<QString, QString>> notifiers;
    void flashHeader() override { ++flashes; }
    void setChatAlarm(bool on) override { alarms.append(on); }
    void chatHistoryChanged() override { ++reloads; }
    void showChatNotifier(const QString& m, const QString& s) override { notifiers.append({m, s}); }
    // The alarm as the window would show it after all calls (off when never set).
    bool alarm() const { return !alarms.isEmpty() && alarms.last(); }
};

// Builds the map a chat line carries; with std::nullopt the "type" key is left out entirely, which
// the "user line without type" case relies on. The cases' names give the types used: 0 user, 1
// alert, 4 snapshot, 5 paging.
QVariantMap line(const QString& message, const QString& sender, const QString& recipient, std::optional<int> type = 0) {
    QVariantMap m{{"message", message}, {"sender", sender}, {"recipient", recipient}};
    if (type) m.insert("type", *type);
    return m;
}

class ChatFixture : public ::testing::Test {
protected:
    ChatFixture() : defaults(kelmora::test::testHome() + "/chat-defaults.plist") {}

    // Each call replaces the previous manager, so a loop that calls it per case starts every case
    // from the eight seed lines; link stays null unless the test started one.
    ChatManager& chat(ClientManager* link = nullptr) {
        ChatManager::Environment env;
        env.link = link;
        env.defaults = &defaults;
        env.notifications = &center;
        env.consoleChatName = [] { return kMe; };
        manager = std::make_unique<ChatManager>(env);
        return *manager;
    }

    // A link server on a free loopback port, for the tests whose lines travel to stations.
    ClientManager& startLink() {
        ClientManager::Config config;
        // Port 0 lets the system pick a free port, so tests never collide on the real link port.
        config.port = 0;
        config.publish = false;
        link = std::make_unique<ClientManager>(config);
        link->setDelegate(&delegate);
        EXPECT_TRUE(link->startListening());
        return *link;
    }

    void TearDown() override {
        if (link) link->setDelegate(nullptr);
    }

    UserDefaults defaults;
    NotificationCenter center;
    RecordingDelegate delegate;
    std::unique_ptr<ClientManager> link;
    // Declared last so it is destroyed first, before the link server its Environment points to.
    std::unique_ptr<ChatManager> manager;
};

}  // namespace

TEST_F(ChatFixture, HistoryStartsWithEightSeedsAndKeepsTheNewest200) {
    ChatManager& c = chat();
    ASSERT_EQ(c.messages().size(), 8);
    EXPECT_TRUE(c.messages().first().sender().isEmpty());
    EXPECT_FALSE(c.messages().first().date().isValid());
    for (int i = 1; i <= 192; ++i) c.addMessage(QString::number(i), "A", "All", 0);
    EXPECT_EQ(c.messages().size(), 200);
    c.addMessage("193", "A", "All", 0);
    ASSERT_EQ(c.messages().size(), 200);
    EXPECT_EQ(c.messages().first().message(), QString());  // one seed dropped, seven left
    for (int i = 194; i <= 200; ++i) c.addMessage(QString::number(i), "A", "All", 0);
    EXPECT_EQ(c.messages().first().message(), "1");
    EXPECT_EQ(c.messages().last().message(), "200");
    EXPECT_TRUE(c.messages().last().date().isValid());

    // A line past the cap is cut, not refused.
    c.addMessage(QString(5000, 'x'), "A", "All", 0);
    EXPECT_EQ(c.messages().last().message().size(), ChatManager::kMaxMessageLength);

    // messages() hands back the stored list itself, so clearing it empties the history and the
    // seeds are not put back.
    c.messages().clear();  // clearChat: empty, no seeds come back
    c.addMessage("after", "A", "All", 0);
    EXPECT_EQ(c.messages().size(), 1);
}

// Without a chatSettings map every filter shows; once a map exists, a missing key (snaps) and a
// zero value (alerts 0.0) both read as hidden. A macro posts nothing while its "CB n" default is
// unset.
TEST_F(ChatFixture, FiltersAndMacrosReadTheDefaultsAtEveryCall) {
    ChatManager& c = chat();
    EXPECT_TRUE(c.showUserMes());
    EXPECT_TRUE(c.showSnaps());
    EXPECT_TRUE(c.showAlerts());
    defaults.setValue("chatSettings", QVariantMap{{"userMes", 1}, {"alerts", 0.0}});
    EXPECT_TRUE(c.showUserMes());
    EXPECT_FALSE(c.showSnaps());
    EXPECT_FALSE(c.showAlerts());

    QList<QVariantMap> posted;
    center.addObserver(Notifications::kChatMessage, [&](const Notification& n) { posted.append(n.userInfo); });
    c.sendMacro(3);
    EXPECT_TRUE(posted.isEmpty());
    defaults.setValue("CB 3", "Standby");
    c.sendMacro(3);
    ASSERT_EQ(posted.size(), 1);
    // The macro goes out as a type-0 line from the console's name to "All".
    EXPECT_EQ(posted[0], line("Standby", kMe, "All"));
}

// Each case feeds one line to a fresh hub. Every line is stored (8 seeds + 1 = 9) and reloads the
// window once, whatever its type or recipient. Only the flash, alarm and notifier depend on the
// type, the sender and whether the recipient is "All" or the console.
TEST_F(ChatFixture, HubStepsPerLine) {
    struct Case {
        const char* name;
        QVariantMap info;
        bool chatFlash;
        int flashes;
        bool alarm;
        bool notifier;
    };
    const Case cases[] = {
        {"user line to all", line("Hello", "Stage", "All"), true, 1, true, false},
        {"user line without type", line("Hello", "Stage", "All", std::nullopt), true, 1, true, false},
        {"flash setting off", line("Hello", "Stage", "All"), false, 0, true, false},
        {"paging from a station", line("Places", "Stage", "All", 5), true, 0, true, true},
        {"paging from the console's user", line("Places", kMe, "All", 5), true, 0, false, false},
        {"user line to another station", line("psst", "Stage", "Mon"), true, 0, false, false},
        {"user line to the console by name", line("psst", "Stage", kMe), true, 1, true, false},
        {"alert line", line("SCP : Vox (chan 1)", "SCP : Vox (chan 1)", "All", 1), true, 0, false, false},
        {"snapshot line", line("Act 2", "Snapshot changed to", "All", 4), true, 0, false, false},
        {"line without recipient", QVariantMap{{"message", "x"}, {"sender", "Stage"}}, true, 0, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ChatManager& c = chat();
        // The shared settings instance outlives each case, so every case sets the flash setting
        // itself rather than relying on a default.
        UserSettingsManager::sharedInstance().setChatFlash(k.chatFlash);
        RecordingWindow window;
        ChatHub hub(c, window, ChatSettings::standard());
        hub.chatMessage(k.info);
        EXPECT_EQ(window.flashes, k.flashes);
        EXPECT_EQ(window.alarm(), k.alarm);
        EXPECT_EQ(window.notifiers.size(), k.notifier ? 1 : 0);
        EXPECT_EQ(window.reloads, 1);
        ASSERT_EQ(c.messages().size(), 9);
        EXPECT_EQ(c.messages().last().message(), k.info.value("message").toString());
        EXPECT_EQ(hub.latestChatMessage(), k.info.value("message").toString());
        EXPECT_EQ(hub.latestSender(), k.info.value("sender").toString());
    }
}

// Through observe, lines posted on the center reach the hub. The "Alert reset" text raises the
// alarm only while the alerts setting is 1, and a later line sent by the console's own name turns
// it off.
TEST_F(ChatFixture, AlertResetRaisesTheAlarmOnlyWhileAlertsAreShownAndOwnLinesClearIt) {
    ChatManager& c = chat();
    RecordingWindow window;
    ChatHub hub(c, window, ChatSettings::standard());
    hub.observe(center);
    defaults.setValue("chatSettings", QVariantMap{{"alerts", 0}});
    center.post(Notifications::kChatMessage, line("Alert reset", "Stage", "All"));
    EXPECT_FALSE(window.alarm());
    defaults.setValue("chatSettings", QVariantMap{{"alerts", 1}});
    center.post(Notifications::kChatMessage, line("Alert reset", "Stage", "All"));
    EXPECT_TRUE(window.alarm());
    center.post(Notifications::kChatMessage, line("seen", kMe, "Stage"));
    EXPECT_FALSE(window.alarm());
}

// Registry trace: the console registers with no connection and is listed as "master". A second
// name from the same address replaces the first, and repeating it changes nothing. The same name
// from another address adds a separate entry.
TEST_F(ChatFixture, RegistryRules) {
    ClientManager& server = startLink();
    auto a = connectStation(server, "127.0.0.2");
    auto b = connectStation(server, "127.0.0.3");
    ASSERT_TRUE(a && b);

    ChatManager& c = chat(&server);
    c.registerToChat(kMe, nullptr);
    c.registerToChat("Stage", connectionOf(server, *a));
    c.registerToChat("Stage Left", connectionOf(server, *a));  // same address: renamed
    c.registerToChat("Stage Left", connectionOf(server, *a));  // again: nothing changes
    c.registerToChat("Stage Left", connectionOf(server, *b));  // same name elsewhere: a second entry
    const QVariantList expected{QVariantMap{{"chatName", kMe}, {"ip", "master"}},
                                QVariantMap{{"chatName", "Stage Left"}, {"ip", "127.0.0.2"}},
                                QVariantMap{{"chatName", "Stage Left"}, {"ip", "127.0.0.3"}}};
    // Entries keep registration order, with the console first.
    EXPECT_EQ(c.clientsProperty(), expected);
    EXPECT_EQ(c.chatNameOf(connectionOf(server, *b)), "Stage Left");
    EXPECT_EQ(c.chatNameOf(nullptr), std::nullopt);

    // Renaming the console user rewrites its existing entry rather than adding one.
    c.renameConsoleUser("FOH 2");
    EXPECT_EQ(c.clientsProperty().first().toMap().value("chatName"), "FOH 2");

    // Removing by address drops that entry and sends the new "ChatClients" list to every connected
    // station, including the removed one.
    c.removeFromChat("127.0.0.2");
    const auto list = b->waitForCommand("ChatClients");
    ASSERT_TRUE(list);
    const QVariantList remaining{QVariantMap{{"chatName", "FOH 2"}, {"ip", "master"}},
                                 QVariantMap{{"chatName", "Stage Left"}, {"ip", "127.0.0.3"}}};
    EXPECT_EQ(list->value("Value"), remaining);
    EXPECT_TRUE(a->waitForCommand("ChatClients"));  // every connected client hears it
}

// A line to one station goes to its recipient and its sender with every key, "extra" included. A
// paging line to "All" goes to all three, so each of the first two has now received two lines.
TEST_F(ChatFixture, LinesAreForwardedToRecipientAndSenderOnly) {
    ClientManager& server = startLink();
    auto stage = connectStation(server, "127.0.0.2");
    auto mon = connectStation(server, "127.0.0.3");
    auto other = connectStation(server, "127.0.0.4");
    ASSERT_TRUE(stage && mon && other);

    ChatManager& c = chat(&server);
    c.registerToChat(kMe, nullptr);
    c.registerToChat("Stage", connectionOf(server, *stage));
    c.registerToChat("Mon", connectionOf(server, *mon));
    c.registerToChat("Other", connectionOf(server, *other));
    RecordingWindow window;
    ChatHub hub(c, window, ChatSettings::standard());

    QVariantMap privateLine = line("psst", "Stage", "Mon");
    privateLine.insert("extra", "kept");
    hub.chatMessage(privateLine);
    const auto toMon = mon->waitForCommand("ChatMessageFromServer");
    const auto toStage = stage->waitForCommand("ChatMessageFromServer");
    ASSERT_TRUE(toMon && toStage);
    EXPECT_EQ(toMon->value("Value").toMap(), privateLine);

    hub.chatMessage(line("Places", "Mon", "All", 5));
    ASSERT_TRUE(other->waitForCommand("ChatMessageFromServer"));
    // The second argument asks for the second "ChatMessageFromServer" this station received.
    ASSERT_TRUE(stage->waitForCommand("ChatMessageFromServer", 2));
    ASSERT_TRUE(mon->waitForCommand("ChatMessageFromServer", 2));
    // The private line never reached the third station: its only line is the paging one.
    EXPECT_EQ(other->messagesWithCommand("ChatMessageFromServer").size(), 1);
    EXPECT_EQ(other->messagesWithCommand("ChatMessageFromServer").first().value("Value").toMap().value("message"),
              "Places");
}

// The history, seeds included, round-trips through the keyed archive as ChatMessage values: nine
// entries, and the first still has an invalid date.
TEST_F(ChatFixture, HistoryTravelsAsArchivedChatMessages) {
    ChatManager& c = chat();
    c.addMessage("Hello", "Stage", "All", 0);
    QVariantList history;
    for (const ChatMessage& m : c.messages()) history.append(QVariant::fromValue(m));
    const QVariantMap message{{"Command", "ChatMessageHistory"}, {"Value", history}};
    const auto decoded = KeyedArchiver::decodeMessage(KeyedArchiver::encodeMessage(message));
    ASSERT_TRUE(decoded);
    const QVariantList back = decoded->value("Value").toList();
    ASSERT_EQ(back.size(), 9);
    EXPECT_EQ(back.last().value<ChatMessage>().message(), "Hello");
    EXPECT_FALSE(back.first().value<ChatMessage>().date().isValid());
}
