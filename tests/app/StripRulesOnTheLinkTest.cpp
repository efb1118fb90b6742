// The strip rules as client stations see them: the console's strip manager, client slots, client
// link server, receiver registry and snapshot list, with client stations connected over loopback
// and attached to slots.

#include "FakeClientStation.h"
#include "TestSupport.h"
#include "app/strips/StripRulesWiring.h"
#include "core/ChannelStripManager.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "receivers/WirelessManager.h"
#include "remote/ClientLinkTestSupport.h"
#include "remote/ClientManager.h"
#include "remote/SlotsTestSupport.h"
#include "scenes/SnapshotManager.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// The five per-slot state messages in the order a station receives them after any rule change.
// Tests compare received command names against this list exactly, so the order matters as much as
// the names.
const QStringList kStates{"SoloedChannels", "ActiveChannels", "GroupStates", "AutoSoloedChannels", "WirelessInfo"};

// What the console's command dispatcher does with the strip and group commands of a client, and
// a station's strip click: enough to drive the rules from a station.
struct Dispatcher : ClientManagerDelegate {
    // Show assigns this before it installs the dispatcher as the server's delegate. A
    // ChannelClicked message dereferences it, so it must be set before any station sends one.
    ChannelStripManager* strips = nullptr;
    // Counts every message, including ones that draw no reply. This lets a test wait until refused
    // commands have arrived before it checks that nothing changed.
    int received = 0;
    void connected(ClientConnection*) override {}
    void disconnected(const std::optional<ClientCloseError>&, const std::optional<QString>&) override {}
    // Group clicks and long clicks are reposted on the default notification center with the index
    // and the sender's address. Strip clicks go straight to the strip actions, with the sender
    // resolved from the peer address against the client slots. Any other command is counted and
    // otherwise ignored.
    void messageReceived(const QVariantMap& message, ClientConnection* from) override {
        ++received;
        const QString command = message.value("Command").toString();
        const QVariant value = message.value("Value");
        if (command == "GroupClicked" || command == "GroupLongClicked") {
            // The index is passed on exactly as received. Whatever listens for the notification
            // does the range check, which the bad-group test relies on.
            NotificationCenter::defaultCenter().post(command, {{"index", value}, {"sender", from->peerAddress()}});
        } else if (command == "ChannelClicked") {
            // toLongLong yields 0 for a value that is not a number.
            strips->actions().click(value.toLongLong(),
                                    StripSender::fromAddress(strips->clients(), from->peerAddress()));
        }
    }
};

// Six console strips 1000..1005 on receivers "RX 1" .. "RX 6"; a snapshot list with two
// snapshots; stations: `one` on Client 2 (slot 1), `two` on Client 3 (slot 2), `master` on the
// "Master" slot; Client 2 shows the strips in reverse order.
struct Show {
    slotstest::Slots s;
    ClientManager server{loopbackLinkConfig()};
    // A fixed time in seconds that the receiver registry reads through its clock callback. Tests
    // place a device's last-seen time relative to it (RX 3 at clock - 6.0), so its staleness is
    // the same on every run.
    double clock = 800000000.0;
    std::unique_ptr<WirelessManager> registry;
    SnapshotManager scenes;
    std::unique_ptr<StripRulesWiring> wiring;
    Dispatcher dispatcher;
    QList<qint64> ids;
    std::unique_ptr<FakeClientStation> one, two, master;

    // The construction order is: settings, registry, slot callbacks, wiring, strips and slot
    // order, snapshots, then listening, connecting and attaching stations, and finally applying
    // Act one's groups. The constructor ends by waiting for each station's WirelessInfo and
    // clearing it, so every test starts with empty inboxes.
    Show() {
        // These settings live on a shared instance that outlasts a single test, so each Show sets
        // all three again rather than relying on an earlier test.
        UserSettingsManager::sharedInstance().setSoloOn(true);
        UserSettingsManager::sharedInstance().setHardSoloMutesAutoSolo(true);
        UserSettingsManager::sharedInstance().setPersistSelectedChannels(false);
        ReceiverEnvironment receivers;
        // With no network interfaces the registry finds no real receivers. Devices exist only
        // where a test creates them with findOrCreateDevice.
        receivers.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
        receivers.defaults = &UserDefaults::standard();
        receivers.clock = [this] { return clock; };
        registry = std::make_unique<WirelessManager>(receivers, std::vector<ReceiverHandlerFactory>{});
        // Slot traffic is routed through the loopback server, either to one address or to every
        // connected station.
        s.environment->sendDictionaryTo = [this](const QVariantMap& m, const QString& a) {
            server.sendDictionaryTo(m, a);
        };
        s.environment->sendDictionaryToEveryone = [this](const QVariantMap& m) { server.sendDictionaryToEveryone(m); };
        // Looks up the receiver by the strip's wireless name and gives nullopt when no such device
        // is registered.
        s.environment->receiverFrequency = [this](const QString& name) -> std::optional<qint64> {
            const auto d = registry->deviceNamed(name);
            return d ? std::optional<qint64>(d->freq()) : std::nullopt;
        };
        // Built only after the registry and the snapshot list exist, because it is constructed
        // from them.
        wiring = std::make_unique<StripRulesWiring>(*s.console, *registry, scenes);
        dispatcher.strips = s.console.get();
        // Installed only after dispatcher.strips is assigned on the line above.
        server.setDelegate(&dispatcher);

        ids = s.addStrips(6);
        for (int i = 0; i < 6; ++i) s.strips()[size_t(i)]->model().setWirelessName(QStringLiteral("RX %1").arg(i + 1));
        // A reversed copy for slot 1 (Client 2), so its list starts with ids[5] and ends with
        // ids[0].
        ChannelStripList reversed(s.strips().rbegin(), s.strips().rend());
        s.slot(1).updateWithControllers(reversed);

        // In Act one, ids[0..2] are in group 2 "Choir" and ids[3] is in group 5. In Act two,
        // ids[4] is in groups 1 and 3, and ids[5] is in group 3.
        auto first = scenes.addSnapshot(0);
        first->setTitle("Act one");
        first->setGroupName(2, "Choir");
        for (int i : {0, 1, 2}) first->addChannelSettings(membership(ids[i], 2));
        first->addChannelSettings(membership(ids[3], 5));
        auto second = scenes.addSnapshot(first->orderIndex());
        second->setTitle("Act two");
        second->addChannelSettings(membership(ids[4], 1));
        second->addChannelSettings(membership(ids[4], 3));
        second->addChannelSettings(membership(ids[5], 3));
        // Act one is current, so the full resend in the last test reports its title.
        scenes.setCurrentSnapshot(first);

        EXPECT_TRUE(server.startListening());
        one = connectStation(server, "127.0.0.2");
        two = connectStation(server, "127.0.0.3");
        master = connectStation(server, "127.0.0.4");
        EXPECT_TRUE(one && two && master);
        EXPECT_TRUE(s.manager->addClient("127.0.0.2", 1));
        EXPECT_TRUE(s.manager->addClient("127.0.0.3", 2));
        EXPECT_TRUE(s.manager->addClient("127.0.0.4", 4));
        // Puts Act one's memberships into the console's groups. A station's group 2 or group 5
        // click then has members to act on.
        s.console->groups().applySnapshot(*SceneStripSnapshots::toStripSnapshot(first));
        for (auto* station : stations()) {
            // WirelessInfo is the last entry of kStates, so once it arrives the attach traffic is
            // complete and the inbox can be cleared.
            EXPECT_TRUE(station->waitForCommand("WirelessInfo"));
            station->clearReceived();
        }
    }
    // The dispatcher is declared after the server and is destroyed first. Clearing the delegate
    // here keeps the server from pointing at it during its own teardown.
    ~Show() { server.setDelegate(nullptr); }

    // Builds an entry that carries only a strip id and one group index. A strip in two groups gets
    // two entries, as ids[4] does in Act two.
    static ChannelSettings membership(qint64 csID, int group) {
        ChannelSettings entry;
        entry.setCsID(csID);
        entry.setGroupIndex(group);
        return entry;
    }
    QList<FakeClientStation*> stations() { return {one.get(), two.get(), master.get()}; }
    // Waits until the station has received n messages, then a little longer to see no more come.
    static QList<QVariantMap> receive(FakeClientStation& station, int n) {
        // On a timeout the failure message lists the commands that did arrive.
        EXPECT_TRUE(station.waitForFrames(n))
            << station.localAddress().toStdString() << " got " << station.commands().join(',').toStdString();
        // The extra 100 ms lets any unexpected message arrive too. Because the full inbox is
        // returned, exact comparisons then catch extras as well as missing messages.
        kelmora::test::spin(100ms);
        return station.messages();
    }
    static QStringList commandsOf(const QList<QVariantMap>& messages) {
        QStringList out;
        for (const auto& m : messages) out << m.value("Command").toString();
        return out;
    }
    static QVariantList idList(std::initializer_list<qint64> values) {
        QVariantList out;
        for (qint64 v : values) out << v;
        return out;
    }
};

// Client 2 lists strips in reverse, so the members of group 2 come back as ids[2], ids[1], ids[0].
TEST(StripRulesOnTheLink, GroupClickFromAStationReachesOnlyItsSlotsStations) {
    Show show;
    ASSERT_TRUE(show.one->sendCommand("GroupClicked", 2));
    const QList<QVariantMap> got = Show::receive(*show.one, 5);
    EXPECT_EQ(Show::commandsOf(got), kStates);
    // Client 2's copies of the members of "Choir" are soloed; its group 2 is on.
    EXPECT_EQ(got[1].value("Value").toList(), Show::idList({show.ids[2], show.ids[1], show.ids[0]}));
    // GroupStates has one entry per group 1..8. Group 2 sits at index 1, and 1 marks it on.
    EXPECT_EQ(got[2].value("Value").toList(), (QVariantList{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(show.two->messages().isEmpty());
    EXPECT_TRUE(show.master->messages().isEmpty());
    // The console's own strips did not move.
    EXPECT_EQ(show.s.strips()[0]->state().channelState(), quint64(ChannelSoloStateOff));
}

// A group number outside 1..8 from a station changes nothing (not even the exclusive-solo
// clearing) and sends nothing; the next valid click is answered as usual.
TEST(StripRulesOnTheLink, BadGroupNumberFromAStationIsRefusedBeforeAnythingChanges) {
    // A plain solo is placed on Client 2's copy of ids[5], so the test can show that a refused
    // click does not clear it.
    Show show;
    RemoteClient& slot = show.s.slot(1);
    slot.controllerByID(show.ids[5])->state().setChannelState(ChannelSoloStateSolo);
    for (int bad : {0, 9, -2}) ASSERT_TRUE(show.one->sendCommand("GroupClicked", bad));
    // Waits for all three bad clicks to reach the dispatcher. Without this, the empty inbox below
    // could simply mean the clicks had not arrived yet.
    ASSERT_TRUE(kelmora::test::waitUntil([&] { return show.dispatcher.received == 3; }));
    kelmora::test::spin(100ms);
    EXPECT_TRUE(show.one->messages().isEmpty());
    EXPECT_EQ(slot.controllerByID(show.ids[5])->state().channelState(), quint64(ChannelSoloStateSolo));

    // Group 5 has the single member ids[3]. Its soloed list replaces ids[5] entirely.
    ASSERT_TRUE(show.one->sendCommand("GroupClicked", 5));
    const QList<QVariantMap> got = Show::receive(*show.one, 5);
    EXPECT_EQ(Show::commandsOf(got), kStates);
    // Exclusive solo: the plain solo goes, the member of group 5 comes.
    EXPECT_EQ(got[1].value("Value").toList(), Show::idList({show.ids[3]}));
}

TEST(StripRulesOnTheLink, StripClickFromAStationSolosItsSlotsCopy) {
    Show show;
    // The id is sent as a qint64 so that the dispatcher's toLongLong reads back the same strip.
    ASSERT_TRUE(show.one->sendCommand("ChannelClicked", QVariant::fromValue<qint64>(show.ids[4])));
    const QList<QVariantMap> got = Show::receive(*show.one, 5);
    EXPECT_EQ(Show::commandsOf(got), kStates);
    EXPECT_EQ(got[1].value("Value").toList(), Show::idList({show.ids[4]}));
    EXPECT_TRUE(show.master->messages().isEmpty());
}

TEST(StripRulesOnTheLink, SnapshotSelectionGoesToEveryStationThenEachSlotsStates) {
    Show show;
    // Client 3 has its group 3 hard: its copies of group 3's members go into group hard solo.
    GroupStates hard;
    // Group 3 is set to hard only in Client 3's slot. Only station two should then show group 3's
    // members (ids[4], ids[5]) soloed and the value 2 at index 2 of its GroupStates.
    hard.setState(3, GroupStateHard);
    show.s.slot(2).setGroupStates(hard);
    // Index 1 selects Act two, the second snapshot. Every station then gets three snapshot
    // messages followed by its slot's five state messages, eight in all.
    NotificationCenter::defaultCenter().post(Notifications::kSnapshotSelected, {{"index", 1}});

    for (FakeClientStation* station : show.stations()) {
        SCOPED_TRACE(station->localAddress().toStdString());
        const QList<QVariantMap> got = Show::receive(*station, 8);
        ASSERT_EQ(got.size(), 8);
        EXPECT_EQ(Show::commandsOf(got), QStringList({"Snapshot", "GroupNames", "GroupAssignments"}) + kStates);
        EXPECT_EQ(got[0].value("Value").toMap().value("title"), "Act two");
        // GroupNames carries nine entries, one more than the eight group states.
        EXPECT_EQ(got[1].value("Value").toList().size(), 9);
        const QVariantList assignments = got[2].value("Value").toList();
        ASSERT_EQ(assignments.size(), 6);
        ASSERT_TRUE(assignments[4].canConvert<KeyedOrderedSet>());
        // ids[4] is the only strip in two groups in Act two, and its assignment lists them as 1
        // and 3.
        EXPECT_EQ(assignments[4].value<KeyedOrderedSet>().items, (QVariantList{1, 3}));
        EXPECT_TRUE(assignments[0].value<KeyedOrderedSet>().items.isEmpty());
    }
    const QList<QVariantMap> two = show.two->messages();
    EXPECT_EQ(two[3].value("Value").toList(), Show::idList({show.ids[4], show.ids[5]}));  // SoloedChannels
    EXPECT_EQ(two[5].value("Value").toList(), (QVariantList{0, 0, 2, 0, 0, 0, 0, 0}));
    // Station one's slot has no hard group, so its SoloedChannels, the fourth message, is empty.
    EXPECT_TRUE(show.one->messages()[3].value("Value").toList().isEmpty());
}

// One strip gets a signal-condition warning (ids[3]), one strip is disabled (ids[5]), and three
// receivers are registered. RX 3's last-seen time is 6 seconds before the registry clock.
TEST(StripRulesOnTheLink, WarningsPassSendsTheFourListsToEveryStation) {
    Show show;
    auto add = [&](const QString& name, int rf, int battery, int minutes, bool a, bool b) {
        WirelessManager::ChannelIdentity identity;
        identity.name = name;
        identity.ip = "127.0.0.50";
        identity.channel = name;
        auto found = show.registry->findOrCreateDevice(identity);
        found.device->setRf(rf);
        found.device->setBattery(battery);
        found.device->setBatteryMinutes(minutes);
        found.device->setIsA_active(a);
        found.device->setIsB_active(b);
        return found.device;
    };
    add("RX 1", 80, 90, 135, true, true);
    add("RX 2", 10, 25, -1, true, false);
    auto silent = add("RX 3", 70, 60, -1, true, false);
    silent->setLastSeen(show.clock - 6.0);
    show.s.strips()[5]->model().setChannelEnabled(false);
    show.s.strips()[3]->state().setLpfWarnings(1);

    // Two passes make nine messages per station: SCPOnChannel, then the four lists from each pass.
    // The checks look at the second pass.
    show.s.console->warnings().updateWarnings();
    show.s.console->warnings().updateWarnings();

    const QStringList four{"ChannelWarnings", "BatteryData", "BatteryTimeData", "AntennaData"};
    for (FakeClientStation* station : show.stations()) {
        SCOPED_TRACE(station->localAddress().toStdString());
        const QList<QVariantMap> got = Show::receive(*station, 9);
        EXPECT_EQ(Show::commandsOf(got), QStringList{"SCPOnChannel"} + four + four);
        // SCPOnChannel names ids[3], the strip whose LPF warning count was set to 1.
        EXPECT_EQ(got[0].value("Value").toLongLong(), show.ids[3]);
        const auto& ids = show.ids;
        // Second pass, from the first pass's evaluation: strip 2's alerts (low RF, low battery)
        // rotate and the clients get the second; strip 4 has its signal-condition alert; the
        // disabled strip 6 is left out.
        EXPECT_EQ(got[5].value("Value").toList(),
                  (QVariantList{ids[0], 0, ids[1], 2, ids[2], 0, ids[3], 1, ids[4], 0}));
        // RX 1 and RX 2 report their battery levels. ids[2] shows -2 despite RX 3's battery of 60,
        // the same as ids[3] and ids[4], whose receivers were never added.
        EXPECT_EQ(got[6].value("Value").toList(),
                  (QVariantList{ids[0], 90, ids[1], 25, ids[2], -2, ids[3], -2, ids[4], -2}));
        // 135 minutes shows as "2:15". A value of -1 minutes, and a strip with no data, show as an
        // empty string.
        EXPECT_EQ(got[7].value("Value").toList(),
                  (QVariantList{ids[0], "2:15", ids[1], "", ids[2], "", ids[3], "", ids[4], ""}));
        // The letters follow the A and B active flags. RX 3 has A set but still shows an empty
        // string, like the strips with no receiver.
        EXPECT_EQ(got[8].value("Value").toList(),
                  (QVariantList{ids[0], "AB", ids[1], "A", ids[2], "", ids[3], "", ids[4], ""}));
    }
    // The device last seen 6 seconds before the registry clock ends with quality 0.
    EXPECT_EQ(show.registry->deviceNamed("RX 3")->quality(), 0);
}

TEST(StripRulesOnTheLink, FullResendMicChecksAndHardMutes) {
    Show show;
    // A full resend gives each station ten messages: five describing the show, then its slot's
    // five states.
    show.s.console->sync().updateClients();
    const QStringList perStation{"Channels", "Snapshot", "GroupNames", "GroupAssignments", "WirelessInfo"};
    for (FakeClientStation* station : show.stations()) {
        SCOPED_TRACE(station->localAddress().toStdString());
        const QList<QVariantMap> got = Show::receive(*station, 10);
        EXPECT_EQ(Show::commandsOf(got), perStation + kStates);
        // Each station gets its slot's strips in the slot's order: Client 2 shows them reversed.
        QList<qint64> channels;
        for (const QVariant& strip : got[0].value("Value").toList())
            channels << strip.toMap().value("csID").toLongLong();
        QList<qint64> expected = show.ids;
        // Station one sits on Client 2, whose slot holds the strips in reverse order.
        if (station == show.one.get()) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(channels, expected);
        EXPECT_EQ(got[1].value("Value").toMap().value("title"), "Act one");
        station->clearReceived();
    }

    UserSettingsManager::sharedInstance().setCurrentAct(2);
    // The mic check is recorded for act 2, which matches the current act set just above and the
    // "Act" field checked below.
    show.s.strips()[1]->state().getMicCheckState(2)->setChecked(true);
    show.s.console->sync().sendMicCheckArrayToEveryone();
    show.s.strips()[0]->state().setHardMuted(true);
    show.s.console->sync().sendHardMuteArrayToEveryone();
    for (FakeClientStation* station : show.stations()) {
        SCOPED_TRACE(station->localAddress().toStdString());
        const QList<QVariantMap> got = Show::receive(*station, 2);
        ASSERT_EQ(Show::commandsOf(got), (QStringList{"MicCheckArray", "HardMuteArray"}));
        EXPECT_EQ(got[0].value("Act"), 2);
        const QVariantList checks = got[0].value("Value").toList();
        ASSERT_EQ(checks.size(), 6);
        EXPECT_EQ(checks[1].toMap().value("checked"), true);
        EXPECT_EQ(checks[1].toMap().value("csID"), show.ids[1]);
        EXPECT_TRUE(checks[1].toMap().value("time").toDateTime().isValid());
    }
    // Each station hears the hard mutes of its own slot: the console's for "Master", none in the
    // copies of Client 2 (listed in its own order).
    const QVariantList masterMutes = show.master->messages()[1].value("Value").toList();
    // The Master slot carries the console's own strips, so the hard mute set on strips()[0]
    // appears there.
    EXPECT_EQ(masterMutes[0].toMap(), (QVariantMap{{"csID", show.ids[0]}, {"hardMute", true}}));
    const QVariantList oneMutes = show.one->messages()[1].value("Value").toList();
    // Client 2's copies are separate from the console's strips. The hard mute did not reach them,
    // and they are listed from ids[5] down to ids[0].
    EXPECT_EQ(oneMutes[0].toMap(), (QVariantMap{{"csID", show.ids[5]}, {"hardMute", false}}));
    EXPECT_EQ(oneMutes[5].toMap(), (QVariantMap{{"csID", show.ids[0]}, {"hardMute", false}}));
}

}  // namespace
