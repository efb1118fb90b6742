/*
 * Drives remote slots over a real loopback link server: fake stations connect by address, are
 * attached to slots, and the test reads the commands and values each one receives. A StationLink
 * joins the ClientManager server to the slots' manager. Only while it lives do slot sends reach
 * stations and does the greeting carry the slots' names. Each station's first message is that
 * greeting, so checks skip it before comparing.
 */
#include "ClientLinkTestSupport.h"
#include "SlotsTestSupport.h"
#include "remote/StationLink.h"

#include <gtest/gtest.h>

using slotstest::Slots;

namespace {

// The order of the five reports a slot sends from sendChannelAndGroupStates, as every check here
// expects them.
const QStringList kStateReports{"SoloedChannels", "ActiveChannels", "GroupStates", "AutoSoloedChannels",
                                "WirelessInfo"};

// The commands a station received after its greeting.
QStringList commandsAfterGreeting(const FakeClientStation& station) {
    QStringList commands = station.commands();
    // Only a leading greeting is dropped, so a station that received nothing yields an empty list.
    if (!commands.isEmpty() && commands.first() == "ClientNames") commands.removeFirst();
    return commands;
}

TEST(ClientSlotsOnTheLink, StationsOfASlotReceiveItsStatesInOrder) {
    Slots s;
    ClientManager::Config config;
    // Port 0 lets the system pick a free port, and nothing is published.
    config.port = 0;
    config.publish = false;
    ClientManager server(config);
    ASSERT_TRUE(server.startListening());
    StationLink join(server, *s.manager);
    // Only the receiver named RX B has a frequency, so it is the only receiver the wireless report
    // can carry.
    s.environment->receiverFrequency = [](const QString& name) -> std::optional<qint64> {
        if (name == "RX B") return 606125;
        return std::nullopt;
    };

    const QList<qint64> ids = s.addStrips(6);
    s.strips()[1]->model().setWirelessName("RX B");
    RemoteClient& slot = s.slot(1);
    // The slot shows the strips in an order of its own.
    ASSERT_TRUE(slot.updateWithControllers(
        {s.strips()[5], s.strips()[4], s.strips()[3], s.strips()[2], s.strips()[1], s.strips()[0]}));
    // States by console index: 0 and 5 solo, 1 hard solo, 2 off, 3 auto-solo, 4 hard solo by
    // group.
    const quint64 states[] = {ChannelSoloStateSolo,     ChannelSoloStateHardSolo,      ChannelSoloStateOff,
                              ChannelSoloStateAutoSolo, ChannelSoloStateHardSoloGroup, ChannelSoloStateSolo};
    for (int i = 0; i < 6; ++i) slot.controllerByID(ids[i])->state().setChannelState(states[i]);
    slot.setGroupStates(slotstest::groups({1, 0, 2, 0, 0, 0, 0, 1}));

    auto first = connectStation(server, "127.0.0.2");
    auto second = connectStation(server, "127.0.0.3");
    auto elsewhere = connectStation(server, "127.0.0.4");
    auto master = connectStation(server, "127.0.0.5");
    ASSERT_TRUE(first && second && elsewhere && master);
    // Two stations share slot 1, one sits in slot 2, and the master station stays unattached for
    // now.
    ASSERT_TRUE(s.manager->addClient(first->localAddress(), 1));
    ASSERT_TRUE(s.manager->addClient(second->localAddress(), 1));
    ASSERT_TRUE(s.manager->addClient(elsewhere->localAddress(), 2));

    slot.sendChannelAndGroupStates();
    s.slot(0).sendChannelAndGroupStates();  // free: sends nothing

    for (FakeClientStation* station : {first.get(), second.get()}) {
        SCOPED_TRACE(station->localAddress().toStdString());
        // WirelessInfo is the last of the five reports, so once it arrives the whole set is in.
        ASSERT_TRUE(station->waitForCommand("WirelessInfo"));
        EXPECT_EQ(commandsAfterGreeting(*station), kStateReports);
        const QList<QVariantMap> messages = station->messages().mid(1);
        ASSERT_EQ(messages.size(), 5);
        // Slot order: strips 6, 5, 4, 3, 2, 1.
        EXPECT_EQ(messages[0].value("Value").toList(), (QVariantList{ids[4], ids[1]}));
        // The plain solos, again in slot order, so index 5 comes before index 0.
        EXPECT_EQ(messages[1].value("Value").toList(), (QVariantList{ids[5], ids[0]}));
        EXPECT_EQ(messages[2].value("Value").toList(), (QVariantList{1, 0, 2, 0, 0, 0, 0, 1}));
        EXPECT_EQ(messages[3].value("Value").toList(), QVariantList{ids[3]});
        const QVariant info = messages[4].value("Value");
        ASSERT_TRUE(info.canConvert<NumberKeyedDictionary>());
        const NumberKeyedDictionary receivers = info.value<NumberKeyedDictionary>();
        // The key is the strip's position in the slot, not on the console: index 1 sits fifth in
        // the reversed order, at position 4.
        EXPECT_EQ(receivers.entries.keys(), QList<qint64>{4});
        EXPECT_EQ(receivers.entries.value(4).toMap(), (QVariantMap{{"Name", "RX B"}, {"Frequency", 606125}}));
    }

    // The station of another slot gets that slot's states only when that slot sends them; the
    // master slot reports the console's own strips.
    ASSERT_TRUE(s.manager->addClient(master->localAddress(), 4));
    // Changes the console strip itself, which the master slot reports directly.
    s.strips()[2]->state().setChannelState(ChannelSoloStateSolo);
    s.slot(4).sendChannelAndGroupStates();
    ASSERT_TRUE(master->waitForCommand("WirelessInfo"));
    EXPECT_EQ(commandsAfterGreeting(*master), kStateReports);
    // Message 2 is ActiveChannels, after the greeting and SoloedChannels.
    EXPECT_EQ(master->messages()[2].value("Value").toList(), QVariantList{ids[2]});
    // RX B is on console index 1, and the master keeps console order, so it keys the receiver 1
    // rather than 4.
    EXPECT_EQ(master->messages()[5].value("Value").value<NumberKeyedDictionary>().entries.keys(), QList<qint64>{1});
    // The slot-2 station never received a send, since slot 2 itself sent nothing.
    EXPECT_TRUE(commandsAfterGreeting(*elsewhere).isEmpty());
    // The slot-1 station still holds only its first five reports: the master slot's send did not
    // reach it.
    EXPECT_EQ(commandsAfterGreeting(*first).size(), 5);
}

// The join of the slots and the link server: while it lives the slots' messages reach the
// stations (one by its address, or every one) and the greeting carries the slots' names; once it
// ends the slots send nothing and the greeting takes the default names again.
TEST(ClientSlotsOnTheLink, TheStationLinkCarriesTheSlotsMessagesAndNamesWhileItLives) {
    Slots s;
    ClientManager server(loopbackLinkConfig());
    ASSERT_TRUE(server.startListening());
    s.slot(1).setClientName("Band");
    const QStringList defaultNames{"Client 1", "Client 2", "Client 3", "Client 4"};

    // Declared outside the block so the stations outlive the join and can still be checked after
    // it ends.
    auto first = std::unique_ptr<FakeClientStation>();
    auto second = std::unique_ptr<FakeClientStation>();
    {
        StationLink join(server, *s.manager);
        first = connectStation(server, "127.0.0.2");
        second = connectStation(server, "127.0.0.3");
        ASSERT_TRUE(first && second);
        for (FakeClientStation* station : {first.get(), second.get()}) {
            // The greeting's value lists the four remote slot names, with slot 1 renamed.
            EXPECT_EQ(station->messages().first().value("Value").toStringList(),
                      (QStringList{"Client 1", "Band", "Client 3", "Client 4"}));
        }

        // Addressed to the first station only, so the second receives just the broadcast.
        s.manager->sendDictionaryTo(command("SoloedChannels", QVariantList{7}), first->localAddress());
        s.manager->sendDictionaryToEveryone(command("MicCheckState", QVariantMap{{"csID", 7}}));
        ASSERT_TRUE(first->waitForCommand("MicCheckState"));
        ASSERT_TRUE(second->waitForCommand("MicCheckState"));
        EXPECT_EQ(commandsAfterGreeting(*first), (QStringList{"SoloedChannels", "MicCheckState"}));
        EXPECT_EQ(commandsAfterGreeting(*second), QStringList{"MicCheckState"});
    }
    // Neither during nor after the join did any slot send land in the fixture's own record of
    // sends.
    EXPECT_TRUE(s.sent.isEmpty());

    // Unjoined: the slots' sends go nowhere (the marker the server sends itself comes next).
    s.manager->sendDictionaryTo(command("SoloedChannels", QVariantList{8}), first->localAddress());
    s.manager->sendDictionaryToEveryone(command("Clear"));
    // Sent by the server itself over the same connections. Once it arrives, an earlier slot send
    // would already have arrived too, so its absence is shown.
    server.sendDictionaryToEveryone(command("Marker"));
    ASSERT_TRUE(first->waitForCommand("Marker"));
    EXPECT_EQ(commandsAfterGreeting(*first), (QStringList{"SoloedChannels", "MicCheckState", "Marker"}));
    EXPECT_TRUE(s.sent.isEmpty());
    auto third = connectStation(server, "127.0.0.4");
    ASSERT_TRUE(third);
    // A station greeted after the join ended sees the default names, not Band.
    EXPECT_EQ(third->messages().first().value("Value").toStringList(), defaultNames);
}

}  // namespace
