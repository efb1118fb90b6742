/*
 * Checks the remote client slots of RemoteClientManager over the console of the slotstest::Slots
 * fixture: slots 0..3 hold their own copies of the console strips, while slot 4, named Master,
 * holds the console's own list. The tests cover attaching stations by address, reading ClientID
 * values, the output channel map, level reordering, the 128-strip limit, following strip list
 * edits, storing and restoring, solo and group handling, and the audio rings. Most tests are
 * tables whose cases each build a fresh Slots, so no state carries from one case to the next. Log
 * expectations read lcClientSlots lines through LogCapture.
 */
#include "SlotsTestSupport.h"

#include "LogCapture.h"
#include "TestSupport.h"
#include "platform/LimitedLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using kelmora::test::LogCapture;
using slotstest::groups;
using slotstest::idsOf;
using slotstest::Slots;
using slotstest::stripDictionary;

namespace {

// --- attaching and detaching ------------------------------------------------------------------

struct AddressStep {
    // One step applied to the manager: attach an address to a slot, detach it, or start or stop
    // streaming to it.
    enum Op { Add, Remove, Start, Stop } op;
    QString address;
    int slot = 0;
    bool result = true;  // expected result of Add / Remove
};

// A table row: the steps to run, then each of the five slots' address and stream lists, and the
// log lines expected from the whole run.
struct AttachCase {
    const char* name;
    std::vector<AddressStep> steps;
    std::array<QStringList, 5> addresses;  // per slot afterwards
    // Per slot afterwards, the addresses being streamed to.
    std::array<QStringList, 5> streams;
    QStringList log;  // expected log lines, in order
};

TEST(ClientSlots, AttachDetachAndStreamsFollowTheAddress) {
    using S = AddressStep;
    const QString a = "127.0.0.2", b = "127.0.0.3";
    // Re-attaching to the same slot still logs a removal and a reset, yet the stream survives; a
    // slot number outside 0..4 first detaches the address, then returns false; an IPv4-mapped text
    // matches the plain IPv4 address.
    const std::vector<AttachCase> cases = {
        {"re-attaching to the same slot keeps the stream",
         {{S::Add, a, 1}, {S::Start, a}, {S::Add, a, 1}},
         {{{}, {a}, {}, {}, {}}},
         {{{}, {a}, {}, {}, {}}},
         {"Added client to slot 1", "Now streaming to {(127.0.0.2)}", "Removed client from slot 1",
          "Slot empty -> reset", "Added client to slot 1"}},
        {"moving to another slot frees the old one and leaves its stream",
         {{S::Add, a, 0}, {S::Start, a}, {S::Add, a, 1}},
         {{{}, {a}, {}, {}, {}}},
         {{{}, {}, {}, {}, {}}},
         {"Added client to slot 0", "Now streaming to {(127.0.0.2)}", "Removed client from slot 0",
          "Slot empty -> reset", "Added client to slot 1"}},
        {"a slot number outside 0..4 detaches and attaches nowhere",
         {{S::Add, a, 2}, {S::Add, b, 4}, {S::Add, a, 5, false}, {S::Add, b, -1, false}},
         {},
         {},
         {"Added client to slot 2", "Added client to slot 4", "Removed client from slot 2", "Slot empty -> reset",
          "Removed client from slot 4", "Slot empty -> reset"}},
        {"two stations share a slot; one leaves, the slot stays taken",
         {{S::Add, a, 3}, {S::Add, b, 3}, {S::Start, a}, {S::Start, b}, {S::Remove, a}},
         {{{}, {}, {}, {b}, {}}},
         {{{}, {}, {}, {b}, {}}},
         {"Added client to slot 3", "Added client to slot 3", "Now streaming to {(127.0.0.2)}",
          "Now streaming to {(127.0.0.2, 127.0.0.3)}", "Removed client from slot 3"}},
        {"an IPv4-mapped IPv6 text names the same station",
         {{S::Add, "::ffff:127.0.0.2", 0}, {S::Start, a}, {S::Stop, "::ffff:127.0.0.2"}, {S::Add, a, 0}},
         {{{a}, {}, {}, {}, {}}},
         {},
         {"Added client to slot 0", "Now streaming to {(127.0.0.2)}", "Now streaming to {()}",
          "Removed client from slot 0", "Slot empty -> reset", "Added client to slot 0"}},
        {"an address without a slot changes nothing",
         {{S::Add, a, 0}, {S::Remove, b, 0, false}, {S::Start, b}, {S::Stop, b}},
         {{{a}, {}, {}, {}, {}}},
         {},
         {"Added client to slot 0", "Now streaming to "}},
        {"detaching also ends the stream",
         {{S::Add, a, 4}, {S::Start, a}, {S::Remove, a}, {S::Add, a, 4}},
         {{{}, {}, {}, {}, {a}}},
         {},
         {"Added client to slot 4", "Now streaming to {(127.0.0.2)}", "Removed client from slot 4",
          "Added client to slot 4"}},
    };

    for (const AttachCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The shared limited log is clocked per case so lines already logged in one case are not
        // held back in the next.
        SharedLimitedLog::sharedInstance().setClock({});  // each case's lines are limited apart
        Slots s;
        LogCapture log(lcClientSlots().categoryName());
        for (const AddressStep& step : c.steps) {
            switch (step.op) {
                // Only Add and Remove report a result; Start and Stop are checked through the
                // lists and log afterwards.
                case S::Add: EXPECT_EQ(s.manager->addClient(step.address, step.slot), step.result); break;
                case S::Remove: EXPECT_EQ(s.manager->removeClient(step.address), step.result); break;
                case S::Start: s.manager->startStreamTo(step.address); break;
                case S::Stop: s.manager->stopStreamTo(step.address); break;
            }
        }
        // All five slots are checked, including the ones no step touched.
        for (int slot = 0; slot < 5; ++slot) {
            EXPECT_EQ(s.slot(slot).ipAddresses(), c.addresses[size_t(slot)]) << "slot " << slot;
            EXPECT_EQ(s.slot(slot).streamTo(), c.streams[size_t(slot)]) << "slot " << slot;
            // The flags the audio callbacks read follow the sets.
            EXPECT_EQ(s.slot(slot).isFree(), c.addresses[size_t(slot)].isEmpty()) << "slot " << slot;
            // The audio port's free flag must agree with the slot's address list after every step
            // sequence.
            EXPECT_EQ(s.slot(slot).audioPort()->isFree(), c.addresses[size_t(slot)].isEmpty()) << "slot " << slot;
            EXPECT_EQ(s.slot(slot).audioPort()->hasStreamTargets(), !c.streams[size_t(slot)].isEmpty())
                << "slot " << slot;
        }
        // Lines are compared exactly and in order, so an extra or missing log line fails the case.
        EXPECT_EQ(log.lines(), c.log);
    }
}

// A station's "ClientID" value as the slot it names: only a whole number in 0..4 names a slot,
// whatever kind of number carries it; what is no number at all reads as 0, like a missing value.
TEST(ClientSlots, ClientIdValueNamesASlotOnlyAsAWholeNumberInRange) {
    // Booleans count as numbers, so true reads as 1, and a float 1.0 names slot 1. Text is not
    // parsed, so "3" reads as 0, like a list or a dictionary.
    const struct {
        const char* name;
        QVariant value;
        int slot;
    } cases[] = {
        {"missing", QVariant(), 0},
        {"integer 0", 0, 0},
        {"integer 4", 4, 4},
        {"integer 5", 5, -1},
        {"integer 99", 99, -1},
        {"integer -1", -1, -1},
        {"64-bit beyond int", QVariant(qlonglong(1) << 32), -1},
        {"unsigned huge", QVariant(quint64(18446744073709551615ULL)), -1},
        {"real 3.0", 3.0, 3},
        {"real 2.5", 2.5, -1},
        {"real 1e300", 1e300, -1},
        {"real -1e300", -1e300, -1},
        {"real -0.5", -0.5, -1},
        {"real NaN", std::nan(""), -1},
        {"real infinity", HUGE_VAL, -1},
        {"single 1.0", QVariant(1.0f), 1},
        {"true", true, 1},
        {"text", QStringLiteral("3"), 0},
        {"dictionary", QVariantMap{{"a", 3}}, 0},
        {"list", QVariantList{2}, 0},
    };
    // slotFromValue yields -1 for any number that is fractional, non-finite or outside 0..4.
    for (const auto& c : cases) EXPECT_EQ(ClientSlots::slotFromValue(c.value), c.slot) << c.name;
}

TEST(ClientSlots, LooksUpSlotsAndNamesTheOccupiedOnes) {
    Slots s;
    // With no station attached, the list of occupied slot names is empty.
    EXPECT_EQ(s.manager->connectedClients(), "");
    // The names list covers only the four remote slots; Master is not among them.
    EXPECT_EQ(s.manager->clientNames(), (QStringList{"Client 1", "Client 2", "Client 3", "Client 4"}));
    EXPECT_EQ(s.slot(4).clientName(), "Master");
    EXPECT_TRUE(s.slot(4).isMasterClient());
    EXPECT_FALSE(s.slot(3).isMasterClient());

    s.manager->addClient("127.0.0.9", 4);
    s.manager->addClient("127.0.0.5", 1);
    s.slot(1).setClientName("Band");
    // Occupied slots' names joined by a comma in slot order: slot 1, then slot 4.
    EXPECT_EQ(s.manager->connectedClients(), "Band, Master");
    EXPECT_EQ(s.manager->clientWithIP("127.0.0.5"), &s.slot(1));
    // An IPv4-mapped form finds the slot attached by its plain IPv4 text.
    EXPECT_EQ(s.manager->clientWithIP("::ffff:127.0.0.9"), &s.slot(4));
    EXPECT_EQ(s.manager->clientWithIP("127.0.0.6"), nullptr);
    EXPECT_EQ(s.manager->slotAddresses(1), QStringList{"127.0.0.5"});
    // A slot number past 4 gives an empty list.
    EXPECT_TRUE(s.manager->slotAddresses(7).isEmpty());
}

// --- output map -------------------------------------------------------------------------------

TEST(ClientSlots, OutputMapPutsTheMonitorPairFirstThenEachSlotPair) {
    // Each slot's audio output names the odd channel of its pair, and the map lists the monitor
    // pair, then each valid slot pair in slot order. In the first case, slot 0 on 5 adds 4, 5 and
    // slot 2 on 3 adds 2, 3, giving 0, 1, 4, 5, 2, 3. So slot 0's pair starts at stream position 2
    // and slot 2's at 4, while unmapped slots read -1.
    struct Case {
        const char* name;
        int monitor;
        int outputs;
        std::array<int, 5> audioOutputs;
        QList<int> map;
        QList<int> positions;
    };
    const std::vector<Case> cases = {
        {"Client 1 on 4/5 and Client 3 on 2/3", 0, 8, {5, -1, 3, -1, -1}, {0, 1, 4, 5, 2, 3}, {2, -1, 4, -1, -1}},
        {"no pairs", 0, 8, {-1, -1, -1, -1, -1}, {0, 1}, {-1, -1, -1, -1, -1}},
        {"every slot, the master included",
         6,
         16,
         {1, 3, 5, 9, 11},
         {6, 7, 0, 1, 2, 3, 4, 5, 8, 9, 10, 11},
         {2, 4, 6, 8, 10}},
        // Even channels and pairs beyond the device would route to channels it does not have.
        {"pairs outside the device are left out", 0, 6, {7, 0, 4, 5, -7}, {0, 1, 4, 5}, {-1, -1, -1, 2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slots s;
        s.monitor = c.monitor;
        s.outputs = c.outputs;
        // A negative output leaves that slot without a pair.
        for (int slot = 0; slot < 5; ++slot) s.slot(slot).setAudioOutput(c.audioOutputs[size_t(slot)]);
        // updateOutputChannelMap returns the map it builds; the positions are then read from the
        // manager's own state.
        EXPECT_EQ(s.manager->updateOutputChannelMap(), c.map);
        EXPECT_EQ(s.manager->clientOutputsInStream(), c.positions);
    }
}

// --- channel order and level rearrangement -----------------------------------------------------

TEST(ClientSlots, LevelsComeInTheSlotOrderOfItsEnabledStrips) {
    // An id on no console strip; it stands for a stored strip the console lacks.
    constexpr qint64 kForeign = 999999;
    struct Case {
        const char* name;
        QList<int> order;  // console positions in slot order; -1: a strip the console does not have
        QList<int> disabled;  // slot positions
        // The expected level bytes. With order 4, 0, 2, 1, 3 and slot position 2 disabled, the
        // bytes are 14, 10, 11, 13.
        QByteArray levels;
    };
    // Column byte of console position p is 10 + p.
    const std::vector<Case> cases = {
        {"strips 1..5 with strip 3 disabled", {0, 1, 2, 3, 4}, {2}, QByteArray("\x0a\x0b\x0d\x0e", 4)},
        {"the slot's own order", {4, 0, 2, 1, 3}, {2}, QByteArray("\x0e\x0a\x0b\x0d", 4)},
        {"disabled strips at both ends", {3, 0, 1, 4}, {0, 3}, QByteArray("\x0a\x0b", 2)},
        {"a strip the console lacks reads nothing", {0, -1, 1}, {}, QByteArray("\x0a\x00\x0b", 3)},
        {"every strip disabled", {0, 1}, {0, 1}, QByteArray()},
    };
    std::array<std::uint8_t, 128> column{};
    // Each byte names its console position, so any reordering shows in the output.
    for (int p = 0; p < 128; ++p) column[size_t(p)] = std::uint8_t(10 + p);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slots s;
        const QList<qint64> ids = s.addStrips(5);
        QVariantList stored;
        for (int i = 0; i < c.order.size(); ++i) {
            // A negative order entry stores the foreign id, which reads as a zero level.
            const qint64 id = c.order[i] < 0 ? kForeign : ids[c.order[i]];
            // The second argument carries the enabled flag, false for the listed slot positions.
            stored << stripDictionary(id, !c.disabled.contains(i));
        }
        ASSERT_TRUE(s.slot(2).updateFromPropertyArray({{"controllers", stored}}));
        // Recomputes the slots' channel order after the edit, before the levels are read.
        s.manager->channelStripsEdited();

        // The manager's form takes a slot number and the column's length in bytes.
        EXPECT_EQ(s.manager->rearrangeLevels(2, column.data(), 128), c.levels);
        int count = -1;
        // The slot's own form reports its byte count, which must match the manager's result.
        s.slot(2).rearrangeLevels(column.data(), &count);
        EXPECT_EQ(count, c.levels.size());
    }
}

TEST(ClientSlots, MasterSlotLevelsSkipTheConsolesDisabledStrips) {
    Slots s;
    s.addStrips(5);
    s.strips()[1]->model().setChannelEnabled(false);
    s.manager->channelStripsEdited();
    std::array<std::uint8_t, 128> column{};
    // Console position p reads as 2p, so position 4 gives 8.
    for (int p = 0; p < 128; ++p) column[size_t(p)] = std::uint8_t(p * 2);
    // Strip 1 is disabled on the console, so the master reads positions 0, 2, 3, 4 and gets 0, 4,
    // 6, 8.
    EXPECT_EQ(s.manager->rearrangeLevels(4, column.data(), 128), QByteArray("\x00\x04\x06\x08", 4));
    // An unknown slot number gives nothing, and a short column reads as zeros past its end.
    EXPECT_EQ(s.manager->rearrangeLevels(5, column.data(), 128), QByteArray());
    // A column of 3 bytes covers positions 0..2: position 2 gives 4, while positions 3 and 4 lie
    // past the end and give 0.
    EXPECT_EQ(s.manager->rearrangeLevels(4, column.data(), 3), QByteArray("\x00\x04\x00\x00", 4));
}

TEST(ClientSlots, NeverGoesPast128Strips) {
    Slots s;
    const QList<qint64> ids = s.addStrips(128);
    ASSERT_EQ(ids.size(), 128);
    std::array<std::uint8_t, 128> column{};
    for (int p = 0; p < 128; ++p) column[size_t(p)] = std::uint8_t(p);

    // A list edited in place can grow past 128 strips: the order and the levels stop at 128.
    RemoteClient& slot = s.slot(0);
    // Slot 0 starts with a copy of every one of the 128 console strips.
    ASSERT_EQ(slot.channelStripControllers().size(), 128u);
    // Appends 20 more copies straight into the list, which bypasses the limit.
    for (int i = 0; i < 20; ++i) {
        slot.channelStripControllers().push_back(
            ChannelStripController::initFromDictionaryWithoutView(stripDictionary(ids[i])));
    }
    s.manager->channelStripsEdited();
    int count = 0;
    const std::uint8_t* levels = slot.rearrangeLevels(column.data(), &count);
    // Only the first 128 entries count, so the levels come back in the console's own order.
    EXPECT_EQ(count, 128);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(levels[i], i) << i;

    // Restoring and replacing take the first 128 strips, each csID once.
    QVariantList stored;
    // Ids run 5000..5134, then repeat 5000..5004. Keeping each id once and stopping at 128 gives
    // 5000..5127.
    for (int i = 0; i < 140; ++i) stored << stripDictionary(5000 + (i % 135));
    ASSERT_TRUE(s.slot(1).updateFromPropertyArray({{"controllers", stored}}));
    const QList<qint64> restored = idsOf(s.slot(1).channelStripControllers());
    ASSERT_EQ(restored.size(), 128);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(restored[i], 5000 + i);

    ChannelStripList doubled = s.strips();
    // Puts the last strip in front, so it appears twice in 129 entries; only the first occurrence
    // is kept.
    doubled.insert(doubled.begin(), s.strips().back());
    ASSERT_TRUE(s.slot(2).updateWithControllers(doubled));
    const QList<qint64> replaced = idsOf(s.slot(2).channelStripControllers());
    ASSERT_EQ(replaced.size(), 128);
    EXPECT_EQ(replaced.first(), ids.last());
    EXPECT_EQ(replaced.count(ids.last()), 1);

    // A full slot takes no further copy, the others still do.
    ASSERT_TRUE(s.console->list().removeChannelStrips({0}));
    ASSERT_TRUE(s.console->list().createChannelStrip());
    const qint64 newest = s.strips().back()->model().csID();
    // Slot 1 already holds 128 restored strips, so it takes no copy of the new one.
    EXPECT_FALSE(s.slot(1).controllerByID(newest));
    EXPECT_EQ(s.slot(1).channelStripControllers().size(), 128u);
    // Slot 3 lost a copy with the removal, so it has room for the new strip.
    EXPECT_TRUE(s.slot(3).controllerByID(newest));
}

// --- the strip list's calls -------------------------------------------------------------------

TEST(ClientSlots, StripListChangesKeepTheRemoteSlotsInStep) {
    Slots s;
    const QList<qint64> ids = s.addStrips(3);

    // Slots 0..3 are the remote slots; each holds copies with the same ids as the console.
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        const ChannelStripList& copies = s.slot(slot).channelStripControllers();
        EXPECT_EQ(idsOf(copies), ids);
        for (size_t i = 0; i < copies.size(); ++i) {
            // A copy is a distinct object from the console strip it mirrors.
            EXPECT_NE(copies[i].get(), s.strips()[i].get());
            EXPECT_FALSE(copies[i]->isConsoleStrip());
            EXPECT_EQ(copies[i]->view(), nullptr);
            // The copy replays the console strip's recording.
            EXPECT_EQ(copies[i]->longBuffer(), s.strips()[i]->longBuffer());
        }
    }
    // "Master" holds the console's own list.
    EXPECT_EQ(&s.slot(4).channelStripControllers(), &s.strips());

    // A slot's own order survives a new strip, which is appended.
    std::swap(s.slot(1).channelStripControllers()[0], s.slot(1).channelStripControllers()[2]);
    const QList<qint64> added = s.addStrips(1);
    // The swapped order stays, and the new strip is appended at the end.
    EXPECT_EQ(idsOf(s.slot(1).channelStripControllers()), (QList<qint64>{ids[2], ids[1], ids[0], added[0]}));

    ASSERT_TRUE(s.console->list().removeChannelStrips({1}));
    // Removing a console strip drops its copy from every remote slot.
    for (int slot = 0; slot < 4; ++slot) EXPECT_FALSE(s.slot(slot).controllerByID(ids[1])) << slot;
    EXPECT_EQ(idsOf(s.slot(1).channelStripControllers()), (QList<qint64>{ids[2], ids[0], added[0]}));

    // New input and name on the console: the copies take them over with the stream channel, but
    // keep their own gain.
    s.slot(0).controllerByID(ids[2])->model().setGain(-6);
    // After the removal, console index 1 is ids[2] and index 0 is ids[0].
    s.strips()[1]->model().setAudioInput(11);
    s.strips()[1]->model().setName("Lead");
    s.strips()[0]->model().setAudioInput(-1);
    s.console->list().updateInputStreamPositions();
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        auto copy = s.slot(slot).controllerByID(ids[2]);
        EXPECT_EQ(copy->model().name(), "Lead");
        EXPECT_EQ(copy->model().audioInput(), 11);
        // ids[2] takes position 0 in the input stream.
        EXPECT_EQ(copy->model().indexInInputStream(), 0);
        // A strip with input -1 has no stream position.
        EXPECT_EQ(s.slot(slot).controllerByID(ids[0])->model().indexInInputStream(), -1);
    }
    EXPECT_EQ(s.slot(0).controllerByID(ids[2])->model().gain(), -6);

    // The slots' own stream channel rule gives the same answer, and is void past the device.
    s.inputs = 11;
    s.manager->updateInputStreamPositions();
    EXPECT_EQ(s.slot(2).controllerByID(ids[2])->model().indexInInputStream(), -1);
    EXPECT_EQ(s.slot(2).controllerByID(added[0])->model().indexInInputStream(), 0);
}

TEST(ClientSlots, ReplacedStripsGetTheirRecordingsBack) {
    Slots s;
    const QList<qint64> ids = s.addStrips(2);
    ASSERT_TRUE(s.slot(0).updateWithControllers({s.strips()[1], s.strips()[0]}));
    EXPECT_EQ(idsOf(s.slot(0).channelStripControllers()), (QList<qint64>{ids[1], ids[0]}));
    // Copies made by replacement start without the console strip's recording.
    EXPECT_EQ(s.slot(0).channelStripControllers()[0]->longBuffer(), nullptr);
    // Links each copy to the recording of the console strip with its csID.
    s.slot(0).updateLongBufferReferences();
    EXPECT_EQ(s.slot(0).controllerByID(ids[0])->longBuffer(), s.strips()[0]->longBuffer());
    EXPECT_EQ(s.slot(0).controllerByID(ids[1])->longBuffer(), s.strips()[1]->longBuffer());
    // The master slot's list is the console's and is never replaced by copies.
    EXPECT_FALSE(s.slot(4).updateWithControllers({s.strips()[1]}));
    EXPECT_FALSE(s.slot(4).setChannelStripControllers({}));
    EXPECT_EQ(s.slot(4).channelStripControllers().size(), 2u);
}

// --- persistence ------------------------------------------------------------------------------

TEST(ClientSlots, StoredSlotsComeBackAsTheyWere) {
    Slots s;
    const QList<qint64> ids = s.addStrips(4);
    s.slot(0).setClientName("Front of house");
    s.slot(0).setAudioOutput(3);
    ASSERT_TRUE(s.slot(0).updateWithControllers({s.strips()[3], s.strips()[1]}));
    s.slot(0).channelStripControllers()[1]->model().setChannelEnabled(false);
    s.slot(0).channelStripControllers()[0]->model().setPan(40);
    s.slot(2).setAudioOutput(7);

    // One entry per slot, the master at index 4.
    const QVariantList stored = s.manager->propertyArray();
    ASSERT_EQ(stored.size(), 5);
    const QVariantMap master = stored[4].toMap();
    EXPECT_EQ(master.value("name").toString(), "Master");
    // The master stores the console's four strips.
    EXPECT_EQ(master.value("controllers").toList().size(), 4);
    // A stored strip dictionary carries 16 entries.
    EXPECT_EQ(stored[0].toMap().value("controllers").toList().first().toMap().size(), 16);

    // Into a fresh set of slots over the same console.
    Slots t;
    t.addStrips(4);
    // The fixture hands out the same ids for the same number of strips, so the stored strips match
    // the new console.
    ASSERT_EQ(idsOf(t.strips()), ids);
    // Only the four remote slots are restored; the master entry is left out.
    ASSERT_TRUE(t.manager->updateFromPropertyArray(stored.mid(0, 4)));
    // Restoring and storing again gives back the very same entries.
    EXPECT_EQ(t.manager->propertyArray().mid(0, 4), stored.mid(0, 4));
    EXPECT_EQ(t.slot(0).clientName(), "Front of house");
    EXPECT_EQ(idsOf(t.slot(0).channelStripControllers()), (QList<qint64>{ids[3], ids[1]}));
    EXPECT_FALSE(t.slot(0).channelStripControllers()[1]->model().channelEnabled());
    EXPECT_EQ(t.slot(0).channelStripControllers()[0]->model().pan(), 40);
    // Slot 0's output 3 puts its pair at stream position 2, and slot 2's output 7 at position 4.
    EXPECT_EQ(t.manager->clientOutputsInStream(), (QList<int>{2, -1, 4, -1, -1}));
    // Restored copies carry no recording until their references are linked.
    EXPECT_EQ(t.slot(0).channelStripControllers()[0]->longBuffer(), nullptr);
}

TEST(ClientSlots, RestoresTheOlderFormsAndRefusesAWrongCount) {
    Slots s;
    s.slot(1).setClientName("Kept");
    LogCapture log(lcClientSlots().categoryName());
    // Three entries, and below five, are both refused with a log line; only four are taken.
    EXPECT_FALSE(s.manager->updateFromPropertyArray(QVariantList{QVariantList{}, QVariantList{}, QVariantList{}}));
    EXPECT_FALSE(s.manager->updateFromPropertyArray(QVariantList(5, QVariantMap{})));
    EXPECT_EQ(log.lines(), (QStringList{"Incorrect amount of clients!!", "Incorrect amount of clients!!"}));
    // A refused restore leaves every slot as it was.
    EXPECT_EQ(s.slot(1).clientName(), "Kept");

    // Bare strip arrays (older show files) beside a dictionary; entries that are not strips are
    // skipped.
    s.slot(3).setAudioOutput(5);
    // Slot 0 gets a bare strip array, slot 1 a dictionary without a name, slot 2 an empty list,
    // and slot 3 a value of neither kind.
    const QVariantList stored{
        QVariantList{stripDictionary(7), stripDictionary(8)},
        QVariantMap{{"controllers", QVariantList{stripDictionary(9), "not a strip", 12}}, {"audioOutput", 5}},
        QVariantList{},
        "neither",
    };
    ASSERT_TRUE(s.manager->updateFromPropertyArray(stored));
    EXPECT_EQ(s.slot(0).clientName(), "Client 1");
    // A bare array restores the strips and keeps the default name.
    EXPECT_EQ(idsOf(s.slot(0).channelStripControllers()), (QList<qint64>{7, 8}));
    EXPECT_EQ(s.slot(0).audioOutput(), -1);
    // A dictionary without a name leaves the slot without one, and stores none.
    EXPECT_TRUE(s.slot(1).clientName().isNull());
    EXPECT_FALSE(s.slot(1).propertyArray().contains("name"));
    EXPECT_EQ(idsOf(s.slot(1).channelStripControllers()), (QList<qint64>{9}));
    EXPECT_EQ(s.slot(1).audioOutput(), 5);
    EXPECT_EQ(s.slot(2).clientName(), "Client 3");
    EXPECT_EQ(s.slot(3).clientName(), "Client 4");
    EXPECT_TRUE(s.slot(3).channelStripControllers().empty());
    // A value of neither kind still resets the slot: no strips and output -1.
    EXPECT_EQ(s.slot(3).audioOutput(), -1);
    // Only slot 1 has an output pair, at stream position 2.
    EXPECT_EQ(s.manager->clientOutputsInStream(), (QList<int>{-1, 2, -1, -1, -1}));
    // The slot without a name shows as an empty string in the names list.
    EXPECT_EQ(s.manager->clientNames(), (QStringList{"Client 1", "", "Client 3", "Client 4"}));
}

TEST(ClientSlots, RestoredOutputPairMustLieInsideTheDevice) {
    struct Case {
        QVariant stored;
        int outputs;
        int audioOutput;
    };
    // Only an odd channel inside the device stays: 7 of 6 fails and 5 of 6 holds. Even channels,
    // negatives, text, a missing value and a 64-bit number beyond int all read as -1, while a
    // whole real such as 5.0 counts.
    const std::vector<Case> cases = {
        {7, 6, -1},  {5, 6, 5},   {1, 2, 1},    {4, 8, -1},          {0, 8, -1},
        {-3, 8, -1}, {5.0, 8, 5}, {"5", 8, -1}, {QVariant(), 8, -1}, {(qint64(1) << 40) | 1, 8, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString() + " of " + std::to_string(c.outputs));
        Slots s;
        s.outputs = c.outputs;
        QVariantMap entry{{"name", "A"}};
        // The missing case leaves the key out entirely.
        if (c.stored.isValid()) entry.insert("audioOutput", c.stored);
        ASSERT_TRUE(s.slot(0).updateFromPropertyArray(entry));
        EXPECT_EQ(s.slot(0).audioOutput(), c.audioOutput);
    }
}

// --- solo, groups and reports -----------------------------------------------------------------

TEST(ClientSlots, SnapshotRecallReachesTheCopiesOfEveryRemoteSlot) {
    Slots s;
    const QList<qint64> ids = s.addStrips(4);
    // Slots 1 and 2 get stations, so their reports are recorded; slots 0 and 3 have none.
    s.manager->addClient("127.0.0.2", 1);
    s.manager->addClient("127.0.0.3", 2);
    RemoteClient& band = s.slot(1);
    band.setGroupStates(groups({0, 2, 1}));  // group 2 hard, group 3 on
    band.controllerByID(ids[0])->state().setChannelState(ChannelSoloStateSolo);
    band.controllerByID(ids[1])->state().setChannelState(ChannelSoloStateHardSolo);
    band.controllerByID(ids[2])->state().setChannelState(ChannelSoloStateSolo);
    // A group assignment that the snapshot must replace.
    band.controllerByID(ids[3])->state().addAssignedGroup(5);
    // Only the copy in slot 2 is an auto-solo strip.
    s.slot(2).controllerByID(ids[3])->model().setAutoSolo(true);

    StripSnapshot snapshot;
    snapshot.groupNames = QStringList{"Gr 0", "Band", "Choir"};
    // The unknown id 424242 is ignored, and ids[0] listed twice ends in groups 2 and 3.
    snapshot.channelSettings = {{ids[0], 2}, {ids[1], 3}, {ids[2], 9}, {424242, 2}, {ids[0], 3}};
    s.console->groups().applySnapshot(snapshot);

    // Group states stay as set; only the assignments come from the snapshot.
    EXPECT_EQ(band.groupStates(), groups({0, 2, 1}));
    EXPECT_EQ(band.controllerByID(ids[0])->state().assignedGroups(), (QList<qint64>{2, 3}));
    EXPECT_TRUE(band.controllerByID(ids[2])->state().assignedGroups().isEmpty());
    // The snapshot lists no setting for ids[3], so its group 5 is cleared.
    EXPECT_TRUE(band.controllerByID(ids[3])->state().assignedGroups().isEmpty());
    // ids[0] solo, now in hard group 2, shows as hard solo by group.
    EXPECT_EQ(band.controllerByID(ids[0])->state().channelState(), ChannelSoloStateHardSoloGroup);
    EXPECT_EQ(band.controllerByID(ids[1])->state().channelState(), ChannelSoloStateHardSolo);
    // ids[2] ends in no group, and its plain solo is released.
    EXPECT_EQ(band.controllerByID(ids[2])->state().channelState(), ChannelSoloStateOff);
    EXPECT_EQ(s.slot(2).controllerByID(ids[3])->state().channelState(), ChannelSoloStateAutoSolo);
    // Slot 3 has no station, yet its copies take the assignments too.
    EXPECT_EQ(s.slot(3).controllerByID(ids[0])->state().assignedGroups(), (QList<qint64>{2, 3}));

    // Slot 2's new auto-solo goes to its station first, then every slot reports its states.
    const QStringList reports{"SoloedChannels", "ActiveChannels", "GroupStates", "AutoSoloedChannels", "WirelessInfo"};
    EXPECT_EQ(s.commandsTo("127.0.0.3"), QStringList{"AutoSoloedChannels"} + reports);
    EXPECT_EQ(s.commandsTo("127.0.0.2"), reports);
    // Commands to everyone: the group names, then the assignments.
    EXPECT_EQ(s.commandsTo("*"), (QStringList{"GroupNames", "GroupAssignments"}));
    // Group lists travel as ordered sets.
    const QVariantList assignments = s.sent[s.sent.size() - 11].second.value("Value").toList();
    // One entry per console strip.
    ASSERT_EQ(assignments.size(), 4);
    EXPECT_EQ(assignments[0].value<KeyedOrderedSet>().items, (QVariantList{2, 3}));

    // The slot's own operation does the same for one slot.
    band.controllerByID(ids[2])->state().setChannelState(ChannelSoloStateSolo);
    // An empty snapshot clears every assignment and releases ids[2]'s solo again.
    band.updateControllersFromSnapshot(StripSnapshot{});
    EXPECT_TRUE(band.controllerByID(ids[0])->state().assignedGroups().isEmpty());
    EXPECT_EQ(band.controllerByID(ids[2])->state().channelState(), ChannelSoloStateOff);
}

TEST(ClientSlots, ClearsReleaseSolosAndGroups) {
    Slots s;
    const QList<qint64> ids = s.addStrips(4);
    RemoteClient& slot = s.slot(0);
    const quint64 states[] = {ChannelSoloStateSolo, ChannelSoloStateHardSolo, ChannelSoloStateHardSoloGroup,
                              ChannelSoloStateAutoSolo};
    for (int i = 0; i < 4; ++i) slot.controllerByID(ids[i])->state().setChannelState(states[i]);
    slot.setGroupStates(groups({1, 2, 0, 1, 2, 0, 1, 2}));

    // Releases plain solos and groups that are on, and keeps hard solos, group hard solos,
    // auto-solos and hard groups.
    slot.soloClear();
    EXPECT_TRUE(slot.activeChannels().isEmpty());
    EXPECT_EQ(slot.hardSoloedChannels(), (QVariantList{ids[1], ids[2]}));
    EXPECT_EQ(slot.autoSoloedChannels(), QVariantList{ids[3]});
    // Groups at 1 drop to 0, while those at 2 stay.
    EXPECT_EQ(slot.groupStates(), groups({0, 2, 0, 0, 2, 0, 0, 2}));

    // The hard clear releases what remains: hard solos, auto-solos and every group.
    slot.soloHardClear();
    EXPECT_TRUE(slot.hardSoloedChannels().isEmpty());
    EXPECT_TRUE(slot.autoSoloedChannels().isEmpty());
    EXPECT_EQ(slot.groupStates(), GroupStates());
    // Another slot's copies and the console's strips are their own.
    EXPECT_EQ(s.slot(1).controllerByID(ids[0])->state().channelState(), ChannelSoloStateOff);
    s.slot(1).controllerByID(ids[0])->state().setChannelState(ChannelSoloStateSolo);
    // Soloing slot 1's copy leaves the console strip off.
    EXPECT_EQ(s.strips()[0]->state().channelState(), ChannelSoloStateOff);

    // Hard mutes are reported per strip in slot order.
    slot.controllerByID(ids[2])->state().setHardMuted(true);
    const QVariantList mutes = slot.hardMuteArray();
    ASSERT_EQ(mutes.size(), 4);
    // Each entry pairs the csID with its hard mute flag.
    EXPECT_EQ(mutes[2].toMap(), (QVariantMap{{"csID", ids[2]}, {"hardMute", true}}));
    EXPECT_EQ(mutes[0].toMap(), (QVariantMap{{"csID", ids[0]}, {"hardMute", false}}));
}

TEST(ClientSlots, ReceiverReportNamesKnownReceiversByPositionInTheSlot) {
    Slots s;
    const QList<qint64> ids = s.addStrips(3);
    s.strips()[0]->model().setWirelessName("RX 1");
    s.strips()[1]->model().setWirelessName("Gone");
    s.strips()[2]->model().setWirelessName("RX 3");
    s.environment->receiverFrequency = [](const QString& name) -> std::optional<qint64> {
        if (name == "RX 1") return 518200;
        // A frequency of -1 still counts as known; only a missing value drops the receiver.
        if (name == "RX 3") return -1;
        return std::nullopt;
    };
    // The copy's own receiver name does not count: the console strip's does.
    s.slot(0).controllerByID(ids[1])->model().setWirelessName("RX 1");
    ASSERT_TRUE(s.slot(0).updateWithControllers({s.strips()[2], s.strips()[1], s.strips()[0]}));
    // Disables slot position 0, which still reports its receiver.
    s.slot(0).channelStripControllers()[0]->model().setChannelEnabled(false);

    const NumberKeyedDictionary info = s.slot(0).wirelessInfo().value<NumberKeyedDictionary>();
    // Keys are slot positions: position 0 holds console strip 2 and position 2 holds strip 0.
    // Position 1's receiver Gone has no frequency, so it is left out.
    EXPECT_EQ(info.entries.keys(), (QList<qint64>{0, 2}));
    EXPECT_EQ(info.entries.value(0).toMap(), (QVariantMap{{"Name", "RX 3"}, {"Frequency", -1}}));
    EXPECT_EQ(info.entries.value(2).toMap(), (QVariantMap{{"Name", "RX 1"}, {"Frequency", 518200}}));
}

// --- the rings --------------------------------------------------------------------------------

TEST(ClientSlots, RingsHoldWhatTheEngineNeedsAndAStartedStreamBeginsEmpty) {
    Slots s;
    s.bufferLen = 512;
    // A manager built on the fixture's environment, so the ring sizes follow the 512-sample
    // buffer.
    RemoteClientManager fresh(s.environment, nullptr);
    RemoteClient& slot = fresh.client(2);
    for (int side = 0; side < 2; ++side) {
        // Each mix ring holds at least 16 times the buffer length in bytes.
        EXPECT_GE(slot.mixBuffer(side).capacityBytes(), 512u * 16);
        EXPECT_GE(slot.streamBuffer(side).capacityBytes(), 20480u);
        EXPECT_NE(&slot.mixBuffer(side), &slot.streamBuffer(side));
    }

    const float samples[64] = {};
    // Fills both stream rings before the stream starts.
    ASSERT_TRUE(slot.streamBuffer(0).writeSamples(samples, 64));
    ASSERT_TRUE(slot.streamBuffer(1).writeSamples(samples, 32));
    fresh.addClient("127.0.0.2", 2);
    fresh.startStreamTo("127.0.0.2");
    // Starting the stream empties both stream rings.
    EXPECT_EQ(slot.streamBuffer(0).fillBytes(), 0u);
    EXPECT_EQ(slot.streamBuffer(1).fillBytes(), 0u);

    // Stream width from a client: anything but 2 is mono.
    for (const auto& [asked, kept] : std::vector<std::pair<int, int>>{{2, 2}, {1, 1}, {0, 1}, {8, 1}, {-2, 1}}) {
        slot.setStreamingChannels(asked);
        EXPECT_EQ(slot.streamingChannels(), kept) << asked;
    }
    EXPECT_FALSE(slot.isPlayingBack());
    slot.setPlayedCSID(77);
    slot.setDelayInSamples(4800);
    // The slot reports playback once a played csID and a delay are set.
    EXPECT_TRUE(slot.isPlayingBack());
}

}  // namespace
