// Recalling snapshots: the one recall routine and the MIDI handler against recording fakes, the
// recall as a client station sees it on the link, and MIDI end to end from a MIDI client on a
// private dummy JACK server through the console's MIDI input.

#include "ConsoleMidiSupport.h"
#include "FakeClientStation.h"
#include "JackServer.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "app/snapshots/SnapshotRecall.h"
#include "app/strips/StripRulesWiring.h"
#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "receivers/WirelessManager.h"
#include "remote/ChatHub.h"
#include "remote/ChatManager.h"
#include "remote/ClientLinkTestSupport.h"
#include "remote/ClientManager.h"
#include "remote/SlotsTestSupport.h"
#include "scenes/SnapshotManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace std::chrono_literals;
using kelmora::test::spin;
using kelmora::test::waitUntil;

namespace {

struct Trigger {
    int channel, command, byte1, byte2;
    QVariantList list() const { return {channel, command, byte1, byte2}; }
    QVariantMap message() const {
        return {{"channel", channel}, {"command", command}, {"byte1", byte1}, {"byte2", byte2}};
    }
};

const Trigger kNote{0, 144, 60, 100};  // snapshot "Act one", macros 2 and 7
const Trigger kControl{0, 176, 20, 1};  // "Act two" and, later in the list, "Act two again"
const Trigger kProgram{2, 192, 9, 0};  // the paging notifier
const Trigger kControl127{0, 176, 30, 127};  // "Never": a control change with value 127
const Trigger kClock{8, 240, 0, 0};  // "Clock": what 0xF8 would give
const Trigger kSensing{14, 240, 0, 0};  // "Sensing": what 0xFE would give

// A snapshot list whose triggers cover the cases, and the chat-macro triggers in the defaults.
struct Scenes {
    SnapshotManager scenes;
    UserDefaults defaults{kelmora::test::testHome() + "/recall-defaults.plist"};

    Scenes() {
        add("Act one", kNote);
        add("Act two", kControl);
        add("Act two again", kControl);
        add("Never", kControl127);
        add("Clock", kClock);
        add("Sensing", kSensing);
        scenes.setCurrentSnapshot(scenes.snapshots().back());
        defaults.setValue("CB 2", "Standby");
        defaults.setValue("CB 7", "Go");
        defaults.setValue("CB MIDI 2", kNote.list());
        defaults.setValue("CB MIDI 7", kNote.list());
        defaults.setValue("CB MIDI 20", kProgram.list());
        UserSettingsManager::sharedInstance().setEditingSnapshots(false);
        UserSettingsManager::sharedInstance().setMacroLastUpdated(0.0);
    }
    void add(const QString& title, const Trigger& t) {
        const qint32 after = scenes.snapshots().empty() ? 0 : scenes.snapshots().back()->orderIndex();
        auto s = scenes.addSnapshot(after);
        s->setTitle(title);
        s->setMidiChannel(t.channel);
        s->setMidiCommand(t.command);
        s->setMidiB1(t.byte1);
        s->setMidiB2(t.byte2);
    }
    int position(const QString& title) const {
        for (size_t i = 0; i < scenes.snapshots().size(); ++i) {
            if (scenes.snapshots()[i]->title() == title) return int(i);
        }
        return -1;
    }
};

// The recall with every collaborator recording into one event list, in call order.
struct RecordingRecall : Scenes {
    NotificationCenter center;
    QStringList events;
    double now = 1000.0;
    std::unique_ptr<SnapshotRecall> recall;

    RecordingRecall() {
        SnapshotRecall::Collaborators c;
        c.settings = &UserSettingsManager::sharedInstance();
        c.scenes = &scenes;
        c.defaults = &defaults;
        c.notifications = &center;
        c.sendMacro = [this](int n) { events << QStringLiteral("macro %1").arg(n); };
        c.dismissChatNotifier = [this] { events << "dismiss"; };
        c.now = [this] { return now; };
        recall = std::make_unique<SnapshotRecall>(c);
        recall->setSelectRow([this](int row) { events << QStringLiteral("select %1").arg(row); });
        center.addObserver(Notifications::kSnapshotSelected, [this](const Notification& n) {
            events << QStringLiteral("selected %1 (current %2)")
                          .arg(n.userInfo.value("index").toInt())
                          .arg(scenes.indexOfSelectedSnapshot());
        });
        center.addObserver(Notifications::kChatMessage, [this](const Notification& n) {
            events << QStringLiteral("chat %1: %2 to %3 type %4")
                          .arg(n.userInfo.value("sender").toString(), n.userInfo.value("message").toString(),
                               n.userInfo.value("recipient").toString())
                          .arg(n.userInfo.value("type").toInt());
        });
        recall->observe();
    }
};

QStringList recalled(int position, const QString& title) {
    return {QStringLiteral("select %1").arg(position), QStringLiteral("selected %1 (current %1)").arg(position),
            QStringLiteral("chat Snapshot changed to: %1 to All type 4").arg(title)};
}

struct MidiCase {
    const char* name;
    Trigger message;
    bool editing = false;
    bool justLearned = false;  // a trigger was learned 0.05 s ago
    QStringList expected;
};

TEST(SnapshotRecall, MidiHandlerFiresMacrosNotifierAndTheFirstMatchingSnapshotInOneOrder) {
    const QStringList macros{"macro 2", "macro 7"};
    const MidiCase cases[] = {
        {"every matching macro, then the recall", kNote, false, false, macros + recalled(0, "Act one")},
        {"two snapshots with one trigger: the earlier", kControl, false, false, recalled(1, "Act two")},
        {"the notifier trigger closes the notifier", kProgram, false, false, {"dismiss"}},
        {"just learned: no macro, still the recall", kNote, false, true, recalled(0, "Act one")},
        {"just learned: no dismissal", kProgram, false, true, {}},
        {"edit mode: nothing at all", kNote, true, false, {}},
        {"no trigger matches", Trigger{0, 144, 61, 100}, false, false, {}},
        {"a channel-16 trigger matches no message", Trigger{15, 144, 60, 100}, false, false, {}},
    };
    for (const MidiCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRecall r;
        UserSettingsManager::sharedInstance().setEditingSnapshots(c.editing);
        UserSettingsManager::sharedInstance().setMacroLastUpdated(c.justLearned ? r.now - 0.05 : r.now - 0.1);
        r.center.post(Notifications::kSnapshotReceived, c.message.message());
        EXPECT_EQ(r.events, c.expected);
    }
    UserSettingsManager::sharedInstance().setEditingSnapshots(false);
}

// A flood of triggers within one turn of the event loop: the first is recalled at once, the rest
// only replace one pending trigger, and the latest is recalled when the loop comes round. The
// macros are not held back. The next turn recalls at once again.
TEST(SnapshotRecall, AFloodOfTriggersInOneTurnRecallsTheFirstAndTheLatestOnly) {
    RecordingRecall r;
    const auto count = [&r](const QString& prefix) {
        return std::count_if(r.events.cbegin(), r.events.cend(),
                             [&](const QString& e) { return e.startsWith(prefix); });
    };
    const Trigger other{0, 144, 61, 100};  // matches nothing, as most of a busy MIDI line
    for (int i = 0; i < 1000; ++i) {
        r.center.post(Notifications::kSnapshotReceived, (i % 2 ? kControl : kNote).message());
        for (int k = 0; k < 9; ++k) r.center.post(Notifications::kSnapshotReceived, other.message());
    }
    r.center.post(Notifications::kSnapshotReceived, kNote.message());
    r.center.post(Notifications::kSnapshotReceived, kControl.message());  // the latest trigger
    EXPECT_EQ(r.events.mid(0, 5), (QStringList{"macro 2", "macro 7"} + recalled(0, "Act one")));
    EXPECT_EQ(count("selected"), 1);
    EXPECT_EQ(count("macro 2"), 501);  // every kNote message fired its macros, in order

    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(count("selected"), 2);
    EXPECT_EQ(r.events.mid(r.events.size() - 3), recalled(1, "Act two"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(count("selected"), 2);  // nothing left pending

    // A new turn: one trigger is recalled at once.
    r.center.post(Notifications::kSnapshotReceived, kNote.message());
    EXPECT_EQ(r.events.mid(r.events.size() - 3), recalled(0, "Act one"));
    EXPECT_EQ(count("selected"), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(count("selected"), 3);
}

TEST(SnapshotRecall, RecallOfAGoneOrMissingSnapshotDoesNothing) {
    RecordingRecall r;
    const auto gone = r.scenes.snapshots()[1];
    ASSERT_TRUE(r.scenes.removeSnapshot(gone));
    EXPECT_FALSE(r.recall->recall(gone));
    EXPECT_FALSE(r.recall->recall(nullptr));
    EXPECT_FALSE(r.recall->recall(-1));
    EXPECT_FALSE(r.recall->recall(int(r.scenes.snapshots().size())));
    EXPECT_TRUE(r.events.isEmpty()) << r.events.join('\n').toStdString();
    // The same snapshot object recalls where it stands now.
    const auto moved = r.scenes.snapshots()[2];
    EXPECT_TRUE(r.recall->recall(moved));
    EXPECT_EQ(r.events, recalled(2, moved->title()));
}

// The console's strip rules, client slots and chat on a link server, with a client station on
// slot 1 that is registered on the chat.
struct LinkShow : Scenes {
    struct Window : ChatHubWindow {
        void flashHeader() override {}
        void setChatAlarm(bool) override {}
        void chatHistoryChanged() override {}
        void showChatNotifier(const QString&, const QString&) override {}
    };
    slotstest::Slots s;
    ClientManager server{loopbackLinkConfig()};
    std::unique_ptr<WirelessManager> registry;
    std::unique_ptr<StripRulesWiring> wiring;
    std::unique_ptr<ChatManager> chat;
    Window window;
    std::unique_ptr<ChatHub> hub;
    std::unique_ptr<SnapshotRecall> recall;
    std::unique_ptr<FakeClientStation> station;
    QList<qint64> ids;
    int dismissals = 0;

    LinkShow() {
        UserSettingsManager::sharedInstance().setSoloOn(true);
        UserSettingsManager::sharedInstance().setPersistSelectedChannels(false);
        ReceiverEnvironment receivers;
        receivers.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
        receivers.defaults = &UserDefaults::standard();
        registry = std::make_unique<WirelessManager>(receivers, std::vector<ReceiverHandlerFactory>{});
        s.environment->sendDictionaryTo = [this](const QVariantMap& m, const QString& a) {
            server.sendDictionaryTo(m, a);
        };
        s.environment->sendDictionaryToEveryone = [this](const QVariantMap& m) { server.sendDictionaryToEveryone(m); };
        s.environment->receiverFrequency = [](const QString&) { return std::optional<qint64>(); };
        wiring = std::make_unique<StripRulesWiring>(*s.console, *registry, scenes);
        ids = s.addStrips(4);
        ChannelSettings member;
        member.setCsID(ids[1]);
        member.setGroupIndex(3);
        scenes.snapshots()[0]->addChannelSettings(member);
        scenes.snapshots()[0]->setGroupName(3, "Band");

        ChatManager::Environment env;
        env.link = &server;
        env.defaults = &defaults;
        env.notifications = &NotificationCenter::defaultCenter();
        env.consoleChatName = [] { return QStringLiteral("FOH"); };
        chat = std::make_unique<ChatManager>(env);
        hub = std::make_unique<ChatHub>(*chat, window, ChatSettings::standard());
        hub->observe(NotificationCenter::defaultCenter());

        SnapshotRecall::Collaborators c;
        c.settings = &UserSettingsManager::sharedInstance();
        c.scenes = &scenes;
        c.defaults = &defaults;
        c.notifications = &NotificationCenter::defaultCenter();
        c.sendMacro = [this](int n) { chat->sendMacro(n); };
        c.dismissChatNotifier = [this] { ++dismissals; };
        recall = std::make_unique<SnapshotRecall>(c);
        recall->observe();

        EXPECT_TRUE(server.startListening());
        station = connectStation(server, "127.0.0.2");
        EXPECT_TRUE(station);
        EXPECT_TRUE(s.manager->addClient("127.0.0.2", 1));
        chat->registerToChat("Stage", connectionOf(server, *station));
        spin(100ms);
        EXPECT_TRUE(awaitQueuedFrames(server, {station.get()}));
        station->clearReceived();
    }
    ~LinkShow() {
        recall.reset();
        hub.reset();
    }

    // The station's commands up to and including the chat line of a recall of `title`.
    QStringList sequenceUntilChat(const QString& title) {
        QStringList commands;
        EXPECT_TRUE(waitUntil([&] {
            for (const QVariantMap& m : station->messages()) {
                if (m.value("Command") == "ChatMessageFromServer" && m.value("Value").toMap().value("message") == title)
                    return true;
            }
            return false;
        })) << station->commands().join(',').toStdString();
        for (const QVariantMap& m : station->messages()) {
            const QString command = m.value("Command").toString();
            if (command == "ChatMessageFromServer") {
                commands << "chat " + m.value("Value").toMap().value("message").toString();
            } else {
                commands << command;
            }
        }
        return commands;
    }
};

TEST(SnapshotRecall, OnTheLinkTheStationHearsMacrosSnapshotGroupStatesThenTheChatLine) {
    LinkShow show;
    show.recall->snapshotReceived(kNote.message());
    const QStringList commands = show.sequenceUntilChat("Act one");
    // The macros go out as chat lines first, then the snapshot, its group states and the line.
    const qsizetype standby = commands.indexOf("chat Standby");
    const qsizetype go = commands.indexOf("chat Go");
    const qsizetype snapshot = commands.indexOf("Snapshot");
    const qsizetype groups = commands.indexOf("GroupStates");
    const qsizetype line = commands.indexOf("chat Act one");
    EXPECT_TRUE(standby >= 0 && standby < go && go < snapshot && snapshot < groups && groups < line)
        << commands.join(',').toStdString();
    EXPECT_EQ(commands.count("Snapshot"), 1) << "the snapshot is sent once per recall";
    const auto sent = show.station->messagesWithCommand("Snapshot");
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first().value("Value").toMap().value("title"), "Act one");
    for (const QVariantMap& m : show.station->messagesWithCommand("ChatMessageFromServer")) {
        const QVariantMap value = m.value("Value").toMap();
        if (value.value("message") == "Act one") {
            EXPECT_EQ(value.value("sender"), "Snapshot changed to");
            EXPECT_EQ(value.value("type").toInt(), 4);
        }
    }
    // The console's group button of the snapshot's group shows its name.
    EXPECT_EQ(show.s.console->groups().groupButtons().groupName(3), "Band");
}

// The clients that own ports in the graph, as an outside observer sees them.
QSet<QString> clientsWithPorts() {
    QSet<QString> clients;
    jack_client_t* observer = jack_client_open("observer", JackNoStartServer, nullptr);
    if (!observer) return clients;
    if (const char** ports = jack_get_ports(observer, nullptr, nullptr, 0)) {
        for (const char** p = ports; *p; ++p) clients << QString::fromUtf8(*p).section(':', 0, 0);
        jack_free(ports);
    }
    jack_client_close(observer);
    return clients;
}

// The show on the link and the console's MIDI input, on a private JACK server with a long period:
// MIDI needs no short one, and the clients keep up on a loaded machine.
class MidiEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        kelmora::test::JackServer::Options options;
        options.period = 1024;
        options.inStep = true;  // no MIDI lost to a late client
        ASSERT_TRUE(jack.start(options)) << jack.errorString().toStdString();
        console = std::make_unique<ConsoleMidi>();
        ASSERT_TRUE(console->start());
    }

    kelmora::test::JackServer jack;
    LinkShow show;
    std::unique_ptr<ConsoleMidi> console;
};

TEST_F(MidiEndToEnd, MessagesFromAJackMidiClientRecallFireMacrosAndCloseTheNotifier) {
    // A device present from the start.
    auto desk = std::make_unique<MidiSender>("desk");
    ASSERT_TRUE(waitUntil([&] { return console->connectedTo("desk"); }));
    // A device with destinations only (and the console's own input) is never connected.
    RtMidiIn sink(RtMidi::UNIX_JACK, "sink");
    sink.openVirtualPort("in");
    console->input->pollPorts();
    EXPECT_FALSE(console->connectedTo("sink"));
    EXPECT_FALSE(console->connectedTo("console-midi"));
    EXPECT_EQ(console->input->connectedPorts().size(), 1);
    // MIDI is read through the console's one JACK client: no other client of the console's.
    EXPECT_EQ(clientsWithPorts(), (QSet<QString>{"console-midi", "desk", "sink", "system"}));

    // Control change 127, clock, active sensing, time code and system-exclusive data recall
    // nothing; a note recalls "Act one" and fires both macros; a program change closes the
    // paging notifier.
    desk->send({0xB0, 30, 127});
    desk->send({0xF8});
    desk->send({0xFE});
    desk->send({0xF1, 0x23});
    desk->send({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    desk->send({0x90, 60, 100});
    desk->send({0xC2, 9});
    ASSERT_TRUE(waitUntil([&] { return show.dismissals == 1; }));
    const QStringList commands = show.sequenceUntilChat("Act one");
    EXPECT_TRUE(commands.contains("chat Standby") && commands.contains("chat Go")) << commands.join(',').toStdString();
    EXPECT_EQ(show.scenes.indexOfSelectedSnapshot(), show.position("Act one"));
    for (const QVariantMap& m : show.station->messagesWithCommand("Snapshot")) {
        const QString title = m.value("Value").toMap().value("title").toString();
        EXPECT_EQ(title, "Act one") << "only the note recalled a snapshot";
    }

    // A device that appears while the console runs is connected.
    // The server joins a new connection into its graph at a later cycle: a message sent in
    // between is lost, so the control change (which recalls the same snapshot however often it
    // comes) is sent again until the recall is seen.
    auto late = std::make_unique<MidiSender>("lighting");
    EXPECT_TRUE(waitUntil([&] { return console->connectedTo("lighting"); }));
    int turns = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (turns++ % 100 == 0) late->send({0xB0, 20, 1});
        return show.scenes.indexOfSelectedSnapshot() == show.position("Act two");
    }));

    // A device that goes away is dropped; the input goes on with the others.
    desk.reset();
    ASSERT_TRUE(waitUntil([&] { return !console->connectedTo("desk"); }));
    EXPECT_TRUE(console->connectedTo("lighting"));
    late->send({0x90, 60, 100});
    ASSERT_TRUE(waitUntil([&] { return show.scenes.indexOfSelectedSnapshot() == show.position("Act one"); }));
    EXPECT_EQ(console->reader->droppedMessages(), 0u);
}

// The "MIDI messages dropped ..." lines in the log: the messages they count, not whole and behind a
// full queue, summed over the lines.
struct DropLines {
    int lines = 0;
    qulonglong total = 0, malformed = 0, queueFull = 0;
};
DropLines dropLines(const kelmora::test::LogCapture& log) {
    static const QRegularExpression line(QStringLiteral(
        "^MIDI messages dropped since the last report: (\\d+) \\((\\d+) not whole, (\\d+) behind a full queue\\)$"));
    DropLines d;
    for (const QString& text : log.lines()) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) continue;
        ++d.lines;
        d.total += m.captured(1).toULongLong();
        d.malformed += m.captured(2).toULongLong();
        d.queueFull += m.captured(3).toULongLong();
    }
    return d;
}

// The title of every snapshot recalled while it lives, in order.
struct RecallRecorder {
    const SnapshotManager& scenes;
    QStringList titles;
    NotificationCenter::ObserverId id;
    explicit RecallRecorder(const SnapshotManager& s) : scenes(s) {
        id = NotificationCenter::defaultCenter().addObserver(
            Notifications::kSnapshotSelected, [this](const Notification& n) {
                const int index = n.userInfo.value("index").toInt();
                titles << (index >= 0 && index < int(scenes.snapshots().size())
                               ? scenes.snapshots()[size_t(index)]->title()
                               : QStringLiteral("?"));
            });
    }
    ~RecallRecorder() { NotificationCenter::defaultCenter().removeObserver(id); }
};

// Events that are not one whole message, each followed by a whole trigger, from a MIDI client on
// the JACK server to the console's MIDI port: snapshots whose triggers are what each malformed
// event would read as with its missing bytes taken as zeros are never recalled; each whole
// trigger recalls its snapshot once; the malformed events are counted and logged.
TEST_F(MidiEndToEnd, OnlyWholeMessagesRecallAndMalformedEventsAreCountedInTheLog) {
    kelmora::test::LogCapture log("kelmora.midi");
    show.add("B0 as B0 00 00", {0, 176, 0, 0});
    show.add("B0 10 as B0 10 00", {0, 176, 16, 0});
    show.add("90 3C as 90 3C 00", {0, 144, 60, 0});
    show.add("C0 as C0 00", {0, 192, 0, 0});
    RecallRecorder recalls(show.scenes);
    auto desk = std::make_unique<MidiSender>("desk");
    ASSERT_TRUE(waitUntil([&] { return console->connectedTo("desk"); }));

    struct Malformed {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    const Malformed cases[] = {
        {"1-byte control change", {0xB0}},
        {"2-byte control change", {0xB0, 0x10}},
        {"2-byte note on", {0x90, 0x3C}},
        {"1-byte program change", {0xC0}},
        {"note on with a data byte of 0x80 or more", {0x90, 0x3C, 0xE4}},
        {"control change with a data byte of 0x80 or more", {0xB0, 0x90, 0x00}},
        {"a data byte without status", {0x3C}},
        {"three data bytes without status", {0x3C, 0x00, 0x00}},
    };
    int n = 0;
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.name);
        desk->send(c.bytes);
        desk->send({0x90, 60, 100});  // the whole trigger of "Act one"
        ++n;
        ASSERT_TRUE(waitUntil([&] { return recalls.titles.size() >= n; })) << "the whole trigger was not recalled";
        EXPECT_EQ(recalls.titles, QStringList(qsizetype(n), QStringLiteral("Act one")));
    }
    // Nothing comes late either: the input has taken everything it was sent.
    ASSERT_TRUE(waitUntil([&] { return console->reader->malformedMessages() == std::size(cases); }));
    console->input->drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(recalls.titles, QStringList(qsizetype(std::size(cases)), QStringLiteral("Act one")));
    EXPECT_EQ(console->reader->droppedMessages(), 0u);
    // Logged, at most a line a second, each with the count since the line before.
    ASSERT_TRUE(waitUntil([&] { return dropLines(log).malformed == std::size(cases); }))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(dropLines(log).queueFull, 0u);
}

// More messages than the queue holds arrive before the main thread takes any: the rest are
// dropped, the log tells how many, and a trigger sent after the flood recalls its snapshot.
TEST_F(MidiEndToEnd, AFloodIsCountedInTheLogAndTheTriggerAfterItRecalls) {
    kelmora::test::LogCapture log("kelmora.midi");
    RecallRecorder recalls(show.scenes);
    auto desk = std::make_unique<MidiSender>("desk");
    ASSERT_TRUE(waitUntil([&] { return console->connectedTo("desk"); }));

    // 2,000 notes that match no trigger, sent without the main thread running in between.
    for (int i = 0; i < 2000; ++i) desk->send({0x90, 61, 100});
    // The controller hands them on over as many periods as it takes; the main thread goes on
    // taking none (no event loop turn) until the input has dropped all the queue cannot hold.
    QDeadlineTimer deadline(30000);
    while (console->reader->droppedMessages() < 2000u - JackMidiInput::kQueueMessages && !deadline.hasExpired())
        QThread::msleep(1);
    const std::uint64_t dropped = console->reader->droppedMessages();
    EXPECT_GE(dropped, 2000u - JackMidiInput::kQueueMessages) << "the queue held more than it should";
    ASSERT_TRUE(waitUntil([&] { return dropLines(log).queueFull == console->reader->droppedMessages(); }))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(dropLines(log).malformed, 0u);
    EXPECT_TRUE(recalls.titles.isEmpty());

    desk->send({0xB0, 20, 1});  // the trigger of "Act two", after the flood
    ASSERT_TRUE(waitUntil([&] { return !recalls.titles.isEmpty(); }));
    EXPECT_EQ(recalls.titles, QStringList{"Act two"});
    EXPECT_EQ(show.scenes.indexOfSelectedSnapshot(), show.position("Act two"));
    EXPECT_EQ(console->reader->droppedMessages(), dropped) << "nothing dropped after the flood";
    EXPECT_EQ(console->reader->malformedMessages(), 0u);
}

// A controller unplugged and plugged back at once, under the same name: its old connection died
// with it, and the console connects it again, so its next message recalls a snapshot. The
// replug happens while the main thread is busy (no event processed in between), so the console
// never sees the name missing: whether it is connected is judged by the live connection.
TEST_F(MidiEndToEnd, AControllerRepluggedUnderTheSameNameIsConnectedAgain) {
    struct Replug {
        const char* name;
        std::string device;
        std::function<void(std::unique_ptr<MidiSender>&, const std::string&)> replug;
    };
    const Replug cases[] = {
        {"the client goes and comes back", "desk",
         [](std::unique_ptr<MidiSender>& sender, const std::string& device) {
             sender.reset();
             sender = std::make_unique<MidiSender>(device);
         }},
        {"the port goes and comes back on the same client", "pads",
         [](std::unique_ptr<MidiSender>& sender, const std::string&) {
             sender->out->closePort();
             sender->out->openVirtualPort("out");
         }},
    };
    for (const Replug& c : cases) {
        SCOPED_TRACE(c.name);
        auto sender = std::make_unique<MidiSender>(c.device);
        const QString port = QString::fromStdString(c.device) + ":out";
        ASSERT_TRUE(
            waitUntil([&] { return console->client.connectionsOf(console->reader->portName()).contains(port); }));
        sender->send({0xB0, 20, 1});
        ASSERT_TRUE(waitUntil([&] { return show.scenes.indexOfSelectedSnapshot() == show.position("Act two"); }));

        c.replug(sender, c.device);

        // A message sent before the console has connected the port again is lost, as with any
        // cable; the controller is pressed again and again until the recall comes.
        int polls = 0;
        EXPECT_TRUE(waitUntil([&] {
            if (polls++ % 20 == 0) sender->send({0x90, 60, 100});
            return show.scenes.indexOfSelectedSnapshot() == show.position("Act one");
        })) << "the replugged controller was not connected again";
        EXPECT_TRUE(console->connectedTo(QString::fromStdString(c.device)));
        EXPECT_TRUE(console->client.connectionsOf(console->reader->portName()).contains(port));
        sender.reset();
        ASSERT_TRUE(waitUntil([&] { return !console->connectedTo(QString::fromStdString(c.device)); }));
    }
}

}  // namespace
