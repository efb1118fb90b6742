/*
 * Tests how strip state is synced to remote client slots. It covers full updates that send each
 * address its strip copies, current snapshot, group data and receiver info before the state lists;
 * audio-history switching on slot copies; per-act mic-check reset and broadcast; per-slot
 * hard-mute arrays; and the bridging of client commands into notifications. The Sync fixture wires
 * a three-strip console to fake clients, fake snapshots and a fixed clock. Slot 0 has two
 * addresses and its own copies of the strips, and the master slot has one address. Each test
 * triggers a sync call and then reads back the recorded messages by command and address.
 */
#include "StripRulesTestSupport.h"
#include "core/NotificationNames.h"

#include "core/ChannelStripManager.h"
#include "core/ClientSlotRules.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace rulestest;

namespace {

// The five state commands that close each address's output after its per-address block, in sending
// order; expectations concatenate this list once per address.
const QStringList kStates{"SoloedChannels", "ActiveChannels", "GroupStates", "AutoSoloedChannels", "WirelessInfo"};

// Fixture of a three-strip console whose csIDs run from 101 to 103 in the tests below, with fake
// clients, snapshots and a fixed clock handed to the manager.
struct Sync {
    Console console{3};
    Clients clients{*console.manager};
    Snapshots snapshots;
    // Fixed time the manager reads as now, so stamped times can be compared exactly.
    QDateTime clock = QDateTime(QDate(2024, 5, 1), QTime(19, 30), Qt::UTC);

    Sync() {
        console.manager->setClients(&clients);
        console.manager->setSnapshots(&snapshots);
        // The lambda captures this, so the manager reads the fixture's clock field at each call
        // and the fixture must stay at its address while the manager uses it.
        console.manager->setClock([this] { return clock; });
        clients.slot(0).addresses = QStringList{"127.0.0.2", "127.0.0.12"};
        // Slot 0 holds copies rather than the console's own controllers, so a change on one side
        // shows up as a difference in the tests below.
        clients.slot(0).strips = copiesOf(console.list());
        clients.master().addresses = QStringList{"127.0.0.9"};
    }
};

TEST(UpdateClients, SendsEverySlotItsStripsSnapshotAndReceiversThenItsStates) {
    Sync f;
    // Snapshot 0 is made current and applied, so updateClients has a title, group names and
    // assignments to send.
    f.snapshots.list << makeSnapshot({{101, 2}, {103, 5}}, QStringLiteral("Finale"));
    f.snapshots.current = 0;
    f.console.manager->groups().applySnapshot(*f.snapshots.list[0]);
    f.console.manager->groups().groupLongClicked(5);  // group 5 hard: 103 joins it
    // Strip 103 is turned off after the hard group took it; building the group assignments during
    // the update is expected to restore its hard-solo-group state, as checked below.
    f.console.strip(2).state().setChannelState(ChannelSoloStateOff);
    // Drops the messages sent during setup, so indices into sent count only the update.
    f.clients.sent.clear();
    // The slot's copies in their own order.
    std::swap(f.clients.slot(0).strips[0], f.clients.slot(0).strips[2]);

    f.console.manager->sync().updateClients();

    const QStringList perAddress{"Channels", "Snapshot", "GroupNames", "GroupAssignments", "WirelessInfo"};
    EXPECT_EQ(f.clients.commands("127.0.0.2"), perAddress + kStates);
    EXPECT_EQ(f.clients.commands("127.0.0.12"), perAddress + kStates);
    // The master slot's single address gets the same sequence as each of slot 0's addresses.
    EXPECT_EQ(f.clients.commands("127.0.0.9"), perAddress + kStates);
    // Both addresses of slot 0 get their block before the slot's states.
    EXPECT_EQ(f.clients.commands().mid(0, 10), perAddress + perAddress);
    EXPECT_EQ(f.clients.sent[0].address, "127.0.0.2");
    // Each block has five commands, so index 5 is the first message to slot 0's second address.
    EXPECT_EQ(f.clients.sent[5].address, "127.0.0.12");

    // The Channels list follows the slot's own swapped order, so 103 comes first; each entry is a
    // dictionary of 16 keys.
    const QVariantList channels = f.clients.last("Channels", "127.0.0.2")->value().toList();
    ASSERT_EQ(channels.size(), 3);
    EXPECT_EQ(channels[0].toMap().value("csID").toLongLong(), 103);
    EXPECT_EQ(channels[0].toMap().size(), 16);
    EXPECT_EQ(f.clients.last("Snapshot")->value().toMap().value("title"), "Finale");
    EXPECT_EQ(f.clients.last("WirelessInfo", "127.0.0.2")->value(), f.clients.slot(0).wirelessInfo());
    // Every slot gets the console's assignments; making them put the hard group's member back.
    EXPECT_EQ(f.clients.last("GroupAssignments", "127.0.0.2")->value().toList()[2], f.clients.orderedSet({5}));
    EXPECT_EQ(f.console.state(2), quint64(ChannelSoloStateHardSoloGroup));
    EXPECT_EQ(f.clients.last("SoloedChannels", "127.0.0.9")->value(), ids({103}));
}

TEST(UpdateClients, WithoutCurrentSnapshotSendsStripsAndReceiversOnly) {
    Sync f;
    f.snapshots.list << makeSnapshot({});  // there is a first snapshot, but none is current
    f.console.manager->sync().updateClients();
    // With no current snapshot, the Snapshot, GroupNames and GroupAssignments commands are
    // dropped, leaving two block commands before the states.
    EXPECT_EQ(f.clients.commands("127.0.0.9"), QStringList({"Channels", "WirelessInfo"}) + kStates);
    // Three addresses, each with two block commands and five states: 6 + 15 = 21 messages.
    EXPECT_EQ(f.clients.commands().size(), 3 * 2 + 3 * 5);
}

TEST(UpdateClients, ChannelsHoldAtMost128Strips) {
    Sync f;
    Slot& slot = f.clients.slot(3);
    slot.addresses = QStringList{"127.0.0.5"};
    // 130 view-less strips from an empty dictionary, two more than the Channels list may hold.
    for (int i = 0; i < 130; ++i) slot.strips.push_back(ChannelStripController::initFromDictionaryWithoutView({}));
    f.console.manager->sync().updateClients();
    EXPECT_EQ(f.clients.last("Channels", "127.0.0.5")->value().toList().size(), 128);
}

TEST(UpdateClients, AfterSnapshotEverySlotSendsItsStates) {
    Sync f;
    f.console.manager->groups().updateClientsAfterSnapshot();
    // Only the states are sent, five per address for three addresses; index 10 is the master's
    // first message because slot 0's two addresses take indices 0 to 9.
    EXPECT_EQ(f.clients.commands(), kStates + kStates + kStates);
    EXPECT_EQ(f.clients.sent[10].address, "127.0.0.9");
}

TEST(AudioHistory, SwitchReachesTheCopiesButNeverTheMasterList) {
    Sync f;
    f.clients.slot(2).strips = copiesOf({f.console.list()[0]});
    // The two-argument form sets the flag only on slot copies with csID 102; the console strip and
    // slot 2's copy of 101 stay off.
    f.console.manager->sync().updateAudioHistoryOnClients(102, true);
    EXPECT_TRUE(f.clients.slot(0).strips[1]->model().audioHistory());
    EXPECT_FALSE(f.console.strip(1).model().audioHistory());
    EXPECT_FALSE(f.clients.slot(2).strips[0]->model().audioHistory());

    f.console.strip(0).model().setAudioHistory(true);
    // The argument-less form copies each console strip's flag onto the matching copies in every
    // slot, which also turns 102's copy back off.
    f.console.manager->sync().updateAudioHistoryOnClients();
    EXPECT_TRUE(f.clients.slot(0).strips[0]->model().audioHistory());
    EXPECT_TRUE(f.clients.slot(2).strips[0]->model().audioHistory());
    EXPECT_FALSE(f.clients.slot(0).strips[1]->model().audioHistory());  // follows the console's NO
    // Neither form sends a message to clients.
    EXPECT_TRUE(f.clients.sent.empty());
}

// One table row: name is printed on failure and used as the test-name suffix, and act is the act
// index under test.
struct MicCheckCase {
    const char* name;
    int act;
};
void PrintTo(const MicCheckCase& c, std::ostream* os) { *os << c.name; }

class MicChecks : public ::testing::TestWithParam<MicCheckCase> {};

// Four acts; each strip's record of act a starts checked by "anna" with note "act a".
TEST_P(MicChecks, ResetClearsOneActAndTheArrayShowsTheCurrentAct) {
    const int act = GetParam().act;
    Sync f;
    UserSettingsManager::sharedInstance().setActCount(4);
    // This chat username becomes the user stamped on records by the reset.
    UserSettingsManager::sharedInstance().setChatUsername(QStringLiteral("KLFOH"));
    // One hour before the fixture clock, so the reset's stamp can be told apart from the setup's.
    const QDateTime earlier = f.clock.addSecs(-3600);
    for (const auto& c : f.console.list()) {
        for (int a = 0; a < 4; ++a) {
            MicCheckState* m = c->state().getMicCheckState(a);
            m->setChecked(true);
            m->setUser(QStringLiteral("anna"));
            m->setNote(QStringLiteral("act %1").arg(a));
            // Even acts need checking, so the expected flag for act a is a % 2 == 0.
            m->setNeedsChecking(a % 2 == 0);
            m->setTime(earlier);
        }
    }
    f.console.strip(1).state().getMicCheckState(act)->setNote(QString());  // no note at all

    // Reset accepts an act from 0 to the act count minus one; the current act is set only
    // afterwards because micCheckArray lists the current act's records.
    ASSERT_TRUE(f.console.manager->sync().resetMicChecks(act));
    UserSettingsManager::sharedInstance().setCurrentAct(act);
    const QVariantList entries = f.console.manager->sync().micCheckArray();
    ASSERT_EQ(entries.size(), 3);
    const QVariantMap first = entries[0].toMap();
    EXPECT_EQ(first.value("csID").toLongLong(), 101);
    // The reset unchecks the record and stamps the settings username and the fixture clock, while
    // keeping the note and the needsChecking flag.
    EXPECT_EQ(first.value("checked"), false);
    EXPECT_EQ(first.value("user"), "KLFOH");
    EXPECT_EQ(first.value("time").toDateTime(), f.clock);
    EXPECT_EQ(first.value("note"), QStringLiteral("act %1").arg(act));
    EXPECT_EQ(first.value("needsChecking"), act % 2 == 0);
    // Strip 102's empty note yields no note key at all.
    EXPECT_FALSE(entries[1].toMap().contains("note"));
    // The other acts keep their checks.
    for (int a = 0; a < 4; ++a) {
        if (a == act) continue;
        const MicCheckState* other = f.console.strip(0).state().getMicCheckState(a);
        EXPECT_TRUE(other->checked());
        EXPECT_EQ(other->user(), "anna");
        EXPECT_EQ(other->time(), earlier);
    }

    // The broadcast goes to the wildcard address, with the current act in its Act field and the
    // same entries micCheckArray returned.
    f.console.manager->sync().sendMicCheckArrayToEveryone();
    const auto sent = f.clients.last("MicCheckArray");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->address, "*");
    EXPECT_EQ(sent->message.value("Act"), act);
    EXPECT_EQ(sent->value().toList(), entries);
}

// Covers the first, a middle and the last of the four acts.
INSTANTIATE_TEST_SUITE_P(Table, MicChecks,
                         ::testing::Values(MicCheckCase{"FirstAct", 0}, MicCheckCase{"SecondAct", 1},
                                           MicCheckCase{"LastAct", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MicChecks, ActOutsideTheShowIsRefused) {
    Sync f;
    UserSettingsManager::sharedInstance().setActCount(4);
    f.console.strip(0).state().getMicCheckState(0)->setChecked(true);
    // With four acts, 4 and -1 are out of range and are refused without touching any record.
    EXPECT_FALSE(f.console.manager->sync().resetMicChecks(4));
    EXPECT_FALSE(f.console.manager->sync().resetMicChecks(-1));
    EXPECT_TRUE(f.console.strip(0).state().getMicCheckState(0)->checked());
    // A current act beyond the records lists nothing rather than reading past them.
    UserSettingsManager::sharedInstance().setCurrentAct(9);
    EXPECT_TRUE(f.console.manager->sync().micCheckArray().isEmpty());
}

TEST(HardMutes, EachSlotHearsItsOwnStrips) {
    Sync f;
    // The console's strip 102 and slot 0's copy of 103 are muted separately, so each slot's list
    // shows only its own mute.
    f.console.strip(1).state().setHardMuted(true);
    f.clients.slot(0).strips[2]->state().setHardMuted(true);
    f.console.manager->sync().sendHardMuteArrayToEveryone();
    // One message per address: slot 0's two and the master's one.
    EXPECT_EQ(f.clients.commands(), QStringList(3, "HardMuteArray"));
    const auto entry = [](qint64 id, bool muted) { return QVariant(QVariantMap{{"csID", id}, {"hardMute", muted}}); };
    EXPECT_EQ(f.clients.last("HardMuteArray", "127.0.0.9")->value().toList(),
              (QVariantList{entry(101, false), entry(102, true), entry(103, false)}));
    EXPECT_EQ(f.clients.last("HardMuteArray", "127.0.0.12")->value().toList(),
              (QVariantList{entry(101, false), entry(102, false), entry(103, true)}));
    // hardMuteArray() is the list built from the console's strips, the same list the master slot
    // receives.
    EXPECT_EQ(f.console.manager->sync().hardMuteArray(),
              f.clients.last("HardMuteArray", "127.0.0.9")->value().toList());
}

TEST(Bridges, ClientCommandsBecomeStripNotifications) {
    Sync f;
    QList<Notification> seen;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    QObject owner;
    // Every observer is registered with the same owner and appends to seen, so seen keeps the
    // order in which the notifications were posted.
    for (const QString& name : {Notifications::kCSClicked, Notifications::kCSLongClicked,
                                Notifications::kChannelCheckClicked, Notifications::kHardMuteClicked}) {
        center.addObserver(
            name, [&seen](const Notification& n) { seen << n; }, &owner);
    }
    // An index above 32 bits checks that the id travels as a 64-bit value.
    const qint64 big = qint64(1) << 40;
    f.console.manager->sync().clientClickedChannel(101, "127.0.0.2");
    f.console.manager->sync().clientLongClickedChannel(big, "127.0.0.3");
    f.console.manager->sync().clientCheckedChannel(-5, "127.0.0.4");
    f.console.manager->sync().clientClickedHardMute(103, "127.0.0.5");
    // Without a sender argument, the userInfo holds only the index.
    f.console.manager->sync().clientLongClickedChannel(102);
    ASSERT_EQ(seen.size(), 5);
    EXPECT_EQ(seen[0].name, "CSClicked");
    EXPECT_EQ(seen[0].userInfo, (QVariantMap{{"index", qint64(101)}, {"sender", "127.0.0.2"}}));
    EXPECT_EQ(seen[1].name, "CSLongClicked");
    EXPECT_EQ(seen[1].userInfo.value("index").toLongLong(), big);
    EXPECT_EQ(seen[2].name, "ChannelCheckClicked");
    EXPECT_EQ(seen[3].name, "HardMuteClicked");
    EXPECT_EQ(seen[4].userInfo, (QVariantMap{{"index", qint64(102)}}));
}

}  // namespace
