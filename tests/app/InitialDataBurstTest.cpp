// The initial data a station receives when it takes a slot, end to end over loopback: the order
// and content of every message, with and without stored group colours and a current snapshot,
// the players it lacks, and the pace of repeated bursts.

#include "ClientCommandsTestSupport.h"
#include "core/UserSettingsManager.h"
#include "scenes/Player.h"

#include <gtest/gtest.h>

using namespace commandstest;
using kelmora::test::waitUntil;

namespace {

// Collects each strip dictionary's "csID" in list order, so comparisons against it check both
// which strips were sent and their order; an entry that is not a map gives an invalid QVariant
// rather than being skipped.
QVariantList idsOf(const QVariantList& stripDictionaries) {
    QVariantList out;
    for (const QVariant& d : stripDictionaries) out << d.toMap().value("csID");
    return out;
}

// Keeps only "NewPlayer" messages and takes the "Name" from inside their "Value" map, in arrival
// order, which the tests compare as an ordered list.
QVariantList namesOfPlayers(const QList<QVariantMap>& messages) {
    QVariantList out;
    for (const QVariantMap& m : messages)
        if (m.value("Command") == "NewPlayer") out << m.value("Value").toMap().value("Name");
    return out;
}

// Appends straight to the console's player list; the version set here is what a station's
// "ExistingPlayers" entries are compared against when deciding which players to send.
std::shared_ptr<Player> addPlayer(LinkConsole& c, const QString& name, qint32 version) {
    auto player = std::make_shared<Player>();
    player->setName(name);
    player->setVersion(version);
    c.players.players().push_back(player);
    return player;
}

// Console strips 0 and 5 play "Anna" and "Bert"; Client 2 shows the strips in reverse order.
void castStrips(LinkConsole& c) {
    addPlayer(c, "Anna", 2);
    addPlayer(c, "Bert", 1);
    c.s.strips()[0]->model().setPlayerName("Anna");
    c.s.strips()[5]->model().setPlayerName("Bert");
    // A back-to-front copy of the console's six strips, so slot 1 (Client 2) lists strip 5
    // ("Bert") before strip 0 ("Anna").
    ChannelStripList reversed(c.s.strips().rbegin(), c.s.strips().rend());
    c.s.slot(1).updateWithControllers(reversed);
}

// Each burst opens and closes with "InitialDataReady", so half their count is the number of
// complete bursts so far; passing it picks the newest. For example, a first take of a slot leaves
// two such messages, which selects burst 1.
QList<QVariantMap> burstFor(FakeClientStation& station, int slot) {
    EXPECT_TRUE(LinkConsole::takeSlot(station, slot));
    return burstOf(station.messages(), station.messagesWithCommand("InitialDataReady").size() / 2);
}

// The fixed opening of every burst; "GroupColors" is inserted after the first entry only when
// colours are stored, and any players and snapshot messages come between this and the tail.
const QStringList kHead{"InitialDataReady",   "ZoomColors",     "ChannelCount",    "SampleRate",         "Channels",
                        "SoloedChannels",     "ActiveChannels", "GroupStates",     "AutoSoloedChannels", "WirelessInfo",
                        "ChatMessageHistory", "AACAvailable",   "BatteryThreshold"};
const QStringList kTail{"ClientNames", "MicCheckArray", "HardMuteArray", "InitialDataReady"};
// Present only when the console has a current snapshot, placed after the "NewPlayer" messages.
const QStringList kSnapshotPart{"Snapshot", "GroupNames", "GroupAssignments", "SnapshotNames"};

}  // namespace

TEST(InitialDataBurstTest, WithoutSnapshotGroupColoursOrPlayers) {
    LinkConsole c;
    // These are shared settings singletons, so the act set here is put back at the end of the test
    // to keep later tests unaffected.
    UserSettingsManager::sharedInstance().setBatThreshold(25);
    UserSettingsManager::sharedInstance().setCurrentAct(1);
    c.chat->addMessage("Doors open", "Stage", "All", 0);
    // Slot 1 holds the strips in reverse order, so its second controller is strip 1004, the one
    // expected in "ActiveChannels" below.
    c.s.slot(1).channelStripControllers()[1]->state().setChannelState(1);
    auto station = c.station("127.0.0.2");
    ASSERT_TRUE(station);
    const QList<QVariantMap> burst = burstFor(*station, 1);

    EXPECT_EQ(commandsOf(burst), kHead + kTail);
    // The opening "InitialDataReady" carries false and the closing one true, which is how a
    // station tells the start of a burst from its end.
    EXPECT_EQ(burst.first().value("Value"), false);
    EXPECT_EQ(burst.last().value("Value"), true);
    const auto value = [&](const QString& command) {
        for (const auto& m : burst)
            if (m.value("Command") == command) return m.value("Value");
        return QVariant();
    };
    EXPECT_EQ(value("ZoomColors").toMap(), c.colors->zoomColors());
    EXPECT_EQ(value("ChannelCount"), 16);
    // The rate must arrive as a double, not an integer, even though 48000 is whole.
    EXPECT_EQ(value("SampleRate").typeId(), QMetaType::Double);
    EXPECT_EQ(value("SampleRate").toDouble(), 48000.0);
    // Client 2's own strips in its own order.
    EXPECT_EQ(idsOf(value("Channels").toList()), (QVariantList{1005, 1004, 1003, 1002, 1001, 1000}));
    EXPECT_EQ(value("ActiveChannels").toList(), QVariantList{1004});
    EXPECT_EQ(value("SoloedChannels").toList(), QVariantList());
    EXPECT_EQ(value("GroupStates").toList().size(), 8);
    const QVariantList history = value("ChatMessageHistory").toList();
    ASSERT_EQ(history.size(), 9);  // eight blank seeds and the line
    EXPECT_EQ(history.last().value<ChatMessage>().message(), "Doors open");
    EXPECT_EQ(value("AACAvailable"), true);  // the slot's encoders were built
    EXPECT_EQ(value("BatteryThreshold"), 25);
    EXPECT_EQ(value("ClientNames").toStringList(), (QStringList{"Client 1", "Client 2", "Client 3", "Client 4"}));
    // "MicCheckArray" is read by position, third from the end, because its "Act" sits beside
    // "Value" in the message and the lookup helper returns only "Value".
    const QVariantMap micChecks = burst[burst.size() - 3];
    EXPECT_EQ(micChecks.value("Act"), 1);
    EXPECT_EQ(micChecks.value("Value").toList().size(), 6);
    const QVariantList hardMutes = value("HardMuteArray").toList();
    ASSERT_EQ(hardMutes.size(), 6);
    // Hard mutes follow the slot's own order, so the first is strip 1005.
    EXPECT_EQ(hardMutes[0].toMap().value("csID"), 1005);

    // Nothing else came between the two "InitialDataReady".
    const QStringList all = station->commands();
    // Taking exactly as many commands as the burst holds, starting at the first
    // "InitialDataReady", must reproduce the burst, so no other message was interleaved.
    EXPECT_EQ(all.mid(all.indexOf("InitialDataReady"), burst.size()), commandsOf(burst));
    UserSettingsManager::sharedInstance().setCurrentAct(0);
}

TEST(InitialDataBurstTest, WithGroupColoursSnapshotAndPlayers) {
    LinkConsole c;
    QVariantList colours;
    // Nine colours, red rising from 0 to 0.8, which must come back unchanged as the "GroupColors"
    // value.
    for (int i = 0; i < 9; ++i) colours << QVariantMap{{"red", 0.1 * i}, {"green", 0.5}, {"blue", 1.0}};
    c.defaults->setValue("groupColors", colours);
    auto snapshot = c.scenes.addSnapshot(0);
    snapshot->setTitle("Act one");
    snapshot->setGroupName(3, "Brass");
    c.scenes.setCurrentSnapshot(snapshot);
    castStrips(c);

    auto station = c.station("127.0.0.2");
    ASSERT_TRUE(station);
    const QList<QVariantMap> burst = burstFor(*station, 1);
    QStringList expected = kHead;
    expected.insert(1, "GroupColors");
    expected << "NewPlayer"
             << "NewPlayer" << kSnapshotPart << kTail;
    EXPECT_EQ(commandsOf(burst), expected);
    EXPECT_EQ(burst[1].value("Value").toList(), colours);
    // Players follow the slot's own strips: Client 2 shows strip 5 ("Bert") first.
    EXPECT_EQ(namesOfPlayers(burst), (QVariantList{"Bert", "Anna"}));
    const auto find = [&](const QString& command) {
        for (const auto& m : burst)
            if (m.value("Command") == command) return m.value("Value");
        return QVariant();
    };
    EXPECT_EQ(find("Snapshot").toMap().value("title"), "Act one");
    EXPECT_EQ(find("GroupNames").toList().size(), 9);
    // Group 3 carries the snapshot's name, and the list holds nine names like the stored colours.
    EXPECT_EQ(find("GroupNames").toList()[3], "Brass");
    EXPECT_EQ(find("GroupAssignments").toList().size(), 6);
    EXPECT_EQ(find("SnapshotNames").toList(), c.scenes.snapshotNames());

    // The console's own slot: its strips, its order.
    auto master = c.station("127.0.0.4");
    ASSERT_TRUE(master);
    // Slot 4 keeps the console order 1000 to 1005, so "Anna" on strip 0 now comes before "Bert" on
    // strip 5.
    const QList<QVariantMap> own = burstFor(*master, 4);
    EXPECT_EQ(namesOfPlayers(own), (QVariantList{"Anna", "Bert"}));
    for (const auto& m : own) {
        if (m.value("Command") == "Channels") {
            EXPECT_EQ(idsOf(m.value("Value").toList()), (QVariantList{1000, 1001, 1002, 1003, 1004, 1005}));
        }
    }
}

TEST(InitialDataBurstTest, PlayersTheStationLacks) {
    struct Case {
        const char* name;
        QVariant existing;  // "ExistingPlayers" sent before "ClientID"; invalid: none
        bool shareAnna;  // console strip 3 plays "Anna" too
        QVariantList expected;
    };
    const QVariantMap annaNow{{"DisplayName", "Anna"}, {"Version", 2}};
    const QVariantMap bertNow{{"DisplayName", "Bert"}, {"Version", 1}};
    // A player is sent when the station lacks it or holds an older version; a newer one held there
    // is not sent again. In the last case the slot order is 5, 3, 0: "Bert" is already held, and
    // "Anna" is sent once for each of strips 3 and 0.
    const Case cases[] = {
        {"station holds none", QVariant(), false, {"Bert", "Anna"}},
        {"station holds every player at its version", QVariantList{annaNow, bertNow}, false, {}},
        {"station holds an older Anna",
         QVariantList{QVariantMap{{"DisplayName", "Anna"}, {"Version", 1}}, bertNow},
         false,
         {"Anna"}},
        {"station holds a newer Bert",
         QVariantList{QVariantMap{{"DisplayName", "Bert"}, {"Version", 9}}},
         false,
         {"Anna"}},
        {"two strips share Anna", QVariantList{bertNow}, true, {"Anna", "Anna"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LinkConsole c;
        castStrips(c);
        // Strip 3 is cast after castStrips, so slot 1 is rebuilt from the reversed list again in
        // the same way castStrips does.
        if (k.shareAnna) {
            c.s.strips()[3]->model().setPlayerName("Anna");
            ChannelStripList reversed(c.s.strips().rbegin(), c.s.strips().rend());
            c.s.slot(1).updateWithControllers(reversed);
        }
        auto station = c.station("127.0.0.2");
        ASSERT_TRUE(station);
        if (k.existing.isValid()) {
            // Before its slot: handled by the console, passed on to nobody.
            const qint64 handled = c.counting.handled;
            station->sendCommand("ExistingPlayers", k.existing);
            ASSERT_TRUE(c.settleAll(handled + 1, {station.get()}));
            EXPECT_TRUE(station->messagesWithCommand("ExistingPlayers").isEmpty());
        }
        EXPECT_EQ(namesOfPlayers(burstFor(*station, 1)), k.expected);
    }
}

TEST(InitialDataBurstTest, SlotOutsideTheRangeGetsNoData) {
    LinkConsole c;
    auto station = c.station("127.0.0.2");
    ASSERT_TRUE(station);
    const qint64 handled = c.counting.handled;
    // Slot 7 lies outside the five slots checked below, so the request attaches the station
    // nowhere.
    station->sendCommand("ClientID", 7);
    ASSERT_TRUE(c.settleAll(handled + 1, {station.get()}));
    EXPECT_TRUE(station->messagesWithCommand("ClientID").isEmpty()) << "attached nowhere: not passed on";
    EXPECT_TRUE(station->messagesWithCommand("InitialDataReady").isEmpty());
    EXPECT_EQ(c.dispatcher->burstsSent(), 0);
    for (int slot = 0; slot < 5; ++slot) EXPECT_TRUE(c.s.slot(slot).isFree());
}

// A station that asks again and again within the interval is attached at once each time, and
// receives one more burst, of the slot it asked for last, when the interval is over.
TEST(InitialDataBurstTest, RepeatedClientIDsAreCoalesced) {
    // Requests for a slot that arrive within 400 ms of a burst are coalesced.
    LinkConsole c(std::chrono::milliseconds(400));
    ChannelStripList two{c.s.strips()[2], c.s.strips()[4]};
    // Slot 3 shows only strips 2 and 4, so its burst is recognisable as the one with ids 1002 and
    // 1004.
    c.s.slot(3).updateWithControllers(two);
    auto station = c.station("127.0.0.2");
    ASSERT_TRUE(station);
    // Three requests in quick succession: the station moves each time, and only the last slot
    // keeps it.
    for (int slot : {1, 0, 3}) station->sendCommand("ClientID", slot);
    ASSERT_TRUE(station->waitForCommand("ClientID", 3));
    EXPECT_EQ(c.s.slot(3).ipAddresses(), QStringList{"127.0.0.2"});
    EXPECT_TRUE(c.s.slot(1).isFree());
    EXPECT_TRUE(c.s.slot(0).isFree());

    // Four "InitialDataReady" messages make two bursts: one sent at once for slot 1 with all six
    // strips, and one deferred for slot 3.
    ASSERT_TRUE(station->waitForCommand("InitialDataReady", 4));
    ASSERT_TRUE(LinkConsole::settle(*station));
    EXPECT_EQ(station->messagesWithCommand("InitialDataReady").size(), 4);
    EXPECT_EQ(c.dispatcher->burstsSent(), 2);
    const auto first = burstOf(station->messages(), 1);
    const auto second = burstOf(station->messages(), 2);
    for (const auto& m : first) {
        if (m.value("Command") == "Channels") { EXPECT_EQ(m.value("Value").toList().size(), 6); }
    }
    for (const auto& m : second) {
        if (m.value("Command") == "Channels") {
            EXPECT_EQ(idsOf(m.value("Value").toList()), (QVariantList{1002, 1004}));
        }
    }
    // The deferred burst follows the echoes of all three requests.
    const QStringList all = station->commands();
    // The right-hand index is where the second burst opens: if its closing message sits at 60 and
    // it holds 17 messages, it opens at 44, and every "ClientID" echo must come before that.
    EXPECT_LT(all.lastIndexOf("ClientID"), all.lastIndexOf("InitialDataReady") - second.size() + 1);
}
