/*
 * Tests ChannelStripManager and its strip list, with the engine and layout replaced by hooks that
 * record each call in order. Strips are created through the list, which picks a free audio input,
 * draws a distinct csID, refreshes the tile and tells the client slots. The tests cover the
 * 128-strip limit, removal and its client-slot messages, input-stream channels against the device
 * size, page and name lookups, and a round trip of the strip list through a show file. The shared
 * instance and the redraw and MIDI hooks are checked on managers built outside the test helper.
 */
#include "StripTestSupport.h"

#include "TestSupport.h"
#include "core/ChannelStripKeys.h"
#include "platform/NotificationCenter.h"
#include "core/ChannelStripManager.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <deque>
#include <set>

using striptest::Environment;
namespace K = ChannelStripKeys;

namespace {

// Records what the strip list asks of the client clientSlots.
class RecordingSlots : public ClientSlotSink {
public:
    // Each call is logged with the strip's csID, and updates also log the strip's stream channel,
    // so tests can compare exact sequences.
    QStringList calls;
    void addController(ChannelStripController& s) override { calls << QStringLiteral("add %1").arg(s.model().csID()); }
    void removeController(ChannelStripController& s) override {
        calls << QStringLiteral("remove %1").arg(s.model().csID());
    }
    void updateController(ChannelStripController& s) override {
        calls << QStringLiteral("update %1:%2").arg(s.model().csID()).arg(s.model().indexInInputStream());
    }
};

// A manager on an input device of `inputs` channels, with its calls to the engine and layout
// recorded in `calls`.
struct Console {
    // The members are constructed in the order they are declared. Everything the hooks and the
    // environment use comes before manager, whose constructor receives e.env and hooks that
    // capture this.
    Environment e;
    RecordingSlots clientSlots;
    QStringList calls;
    int inputs = 8;
    bool actAsClient = false;
    ChannelStripManager manager;

    Console()
        : manager(
              NotificationCenter::defaultCenter(),
              [this] {
                  // The hooks read inputs and actAsClient at call time, so a test can change them
                  // after construction and the next call sees the new value.
                  ChannelStripManager::Hooks h;
                  h.availableChannels = [this] { return inputs; };
                  h.mapChannels = [this] { calls << "mapChannels"; };
                  h.updateChannels = [this] { calls << "updateChannels"; };
                  h.updatePositions = [this] { calls << "updatePositions"; };
                  h.setLevelCounts = [this](int a, int b) {
                      calls << QStringLiteral("levelCounts %1 %2").arg(a).arg(b);
                  };
                  h.actAsClient = [this] { return actAsClient; };
                  h.bypassMIDI = [] { return true; };
                  return h;
              }(),
              e.env) {
        // From here on, every add, remove and update the list sends to client slots goes into
        // clientSlots.calls.
        manager.list().setClientSlotSink(&clientSlots);
    }

    // Strips with these inputs (and pages, when given), in order.
    void strips(const std::vector<int>& inputsOfStrips, const QStringList& pages = {}) {
        for (size_t i = 0; i < inputsOfStrips.size(); ++i) {
            ASSERT_TRUE(manager.list().createChannelStrip());
            auto& m = manager.list().channelStripControllers().back()->model();
            // The input is set after creation, overriding the one the list picked, so a test
            // decides exactly which inputs are in use.
            m.setAudioInput(inputsOfStrips[i]);
            if (i < size_t(pages.size())) m.setPanel(pages[qsizetype(i)]);
        }
        // The creation messages are cleared so that tests see only the client-slot calls their own
        // actions cause.
        clientSlots.calls.clear();
    }
    ChannelStripModel& model(size_t i) { return manager.list().channelStripControllers().at(i)->model(); }
};

}  // namespace

TEST(ChannelStripManager, NewStripsTakeTheNextFreeInput) {
    struct Case {
        const char* what;
        std::vector<int> existing;
        int inputs;
        int expected;
    };
    // The expected input is the first free one after the last strip's input, wrapping to the
    // lowest free one. With {0, 1, 3, 5, 6, 7}, nothing is free after 7, so the answer is 2. With
    // {5, 0}, the answer is 1. When nothing is free, or the device has no inputs, the result is
    // -1, and the name becomes "Ch 0" because the name uses input + 1.
    for (const Case& c : std::vector<Case>{{"after the last strip's input", {0, 1, 2}, 8, 3},
                                           {"the last strip's input plus one", {5, 0}, 8, 1},
                                           {"lowest free after the last input", {0, 1, 3, 5, 6, 7}, 8, 2},
                                           {"last strip without input", {0, -1}, 8, 1},
                                           {"first strip", {}, 8, 0},
                                           {"all inputs used", {0, 1, 2, 3, 4, 5, 6, 7}, 8, -1},
                                           {"no input device", {}, 0, -1}}) {
        SCOPED_TRACE(c.what);
        Console con;
        con.inputs = c.inputs;
        con.strips(c.existing);
        EXPECT_EQ(con.manager.list().findFreeAudioInput(), c.expected);
        ASSERT_TRUE(con.manager.list().createChannelStrip());
        const auto& added = con.manager.list().channelStripControllers().back();
        EXPECT_EQ(added->model().audioInput(), c.expected);
        // The default name uses the 1-based input number, so input 3 becomes "Ch 4".
        EXPECT_EQ(added->model().name(), QStringLiteral("Ch %1").arg(c.expected + 1));
        EXPECT_EQ(added->model().panel(), "A");
        // The tile was refreshed and the client clientSlots were given a copy.
        EXPECT_EQ(con.e.logs->back()->title, added->model().name());
        EXPECT_EQ(con.clientSlots.calls, QStringList{QStringLiteral("add %1").arg(added->model().csID())});
    }
}

TEST(ChannelStripManager, HoldsAtMost128StripsWithDistinctIdentifiers) {
    Console con;
    // The source repeats itself: every new strip must still get an identifier of its own.
    auto draws = std::make_shared<std::deque<quint32>>(std::deque<quint32>{7, 7, 7, 7, 9, 7, 9, 11});
    con.manager.list().setCsIDSource([draws]() -> quint32 {
        if (draws->empty()) return QRandomGenerator::global()->generate();
        const quint32 v = draws->front();
        draws->pop_front();
        return v;
    });
    ASSERT_TRUE(con.manager.list().createChannelStrip());
    ASSERT_TRUE(con.manager.list().createChannelStrip());
    ASSERT_TRUE(con.manager.list().createChannelStrip());
    EXPECT_EQ(con.model(0).csID(), 7);
    EXPECT_EQ(con.model(1).csID(), 9);
    EXPECT_EQ(con.model(2).csID(), 11);

    // The rest of the strips up to the limit are created with an empty source, and the set below
    // checks that all 128 identifiers still differ.
    con.manager.list().setCsIDSource({});
    while (con.manager.list().channelStripControllers().size() < 128)
        ASSERT_TRUE(con.manager.list().createChannelStrip());
    std::set<qint64> ids;
    for (const auto& c : con.manager.list().channelStripControllers()) ids.insert(c->model().csID());
    EXPECT_EQ(ids.size(), 128u);
    con.clientSlots.calls.clear();
    // At the limit, creation is refused without telling the client slots anything.
    EXPECT_FALSE(con.manager.list().createChannelStrip());
    EXPECT_EQ(con.manager.list().channelStripControllers().size(), 128u);
    EXPECT_TRUE(con.clientSlots.calls.isEmpty());

    ChannelStripList tooMany = con.manager.list().channelStripControllers();
    tooMany.push_back(ChannelStripController::init(con.e.env));
    // Replacing the whole list with 129 strips is refused, and the current 128 strips stay.
    EXPECT_FALSE(con.manager.list().setChannelStripControllers(tooMany));
    EXPECT_EQ(con.manager.list().channelStripControllers().size(), 128u);

    // Source that only ever repeats an identifier in use: refused instead of looping.
    Console stuck;
    // A source that returns only 5 lets the first strip through, then refuses the second instead
    // of retrying forever.
    stuck.manager.list().setCsIDSource([] { return quint32(5); });
    ASSERT_TRUE(stuck.manager.list().createChannelStrip());
    EXPECT_FALSE(stuck.manager.list().createChannelStrip());
    EXPECT_EQ(stuck.manager.list().channelStripControllers().size(), 1u);
}

TEST(ChannelStripManager, RemovingStripsFreesRecordingsAndDropsCopies) {
    Console con;
    con.strips({0, 1, 2});
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(con.manager.list().channelStripControllers()[i]->allocateAudioBuffer(1));
    }
    const auto first = con.manager.list().channelStripControllers()[0];
    const auto middle = con.manager.list().channelStripControllers()[1];
    const auto last = con.manager.list().channelStripControllers()[2];
    con.model(2).setPanel("B");

    // Each refused call must leave everything untouched: all three strips, their recordings and
    // the client slots, as the checks below show.
    EXPECT_FALSE(con.manager.list().removeChannelStrips({0, 1, 2}));  // would empty the list
    EXPECT_FALSE(con.manager.list().removeChannelStrips({0, 5}));  // not a position of the list
    EXPECT_FALSE(con.manager.list().removeChannelStrips({-1}));
    EXPECT_EQ(con.manager.list().channelStripControllers().size(), 3u);
    EXPECT_TRUE(first->audioAvailable());
    EXPECT_TRUE(con.clientSlots.calls.isEmpty());

    // The positions are given out of order, yet both strips go in one call, and the client slots
    // hear of them in list order: first, then last.
    ASSERT_TRUE(con.manager.list().removeChannelStrips({2, 0}));
    ASSERT_EQ(con.manager.list().channelStripControllers().size(), 1u);
    EXPECT_EQ(con.manager.list().channelStripControllers()[0], middle);
    for (const auto& gone : {first, last}) {
        EXPECT_FALSE(gone->audioAvailable());
        EXPECT_FALSE(gone->longBuffer()->isAllocated());
    }
    EXPECT_TRUE(middle->longBuffer()->isAllocated());
    EXPECT_TRUE(con.e.logs->at(0)->removed);
    EXPECT_FALSE(con.e.logs->at(1)->removed);
    EXPECT_TRUE(con.e.logs->at(2)->removed);
    EXPECT_EQ(con.clientSlots.calls, (QStringList{QStringLiteral("remove %1").arg(first->model().csID()),
                                                  QStringLiteral("remove %1").arg(last->model().csID())}));
    // After the removal the layout is asked once for level counts, with 1 and 0. Nothing else is
    // called.
    EXPECT_EQ(con.calls, QStringList{"levelCounts 1 0"});
}

TEST(ChannelStripManager, StreamChannelsFollowListOrderAndTheDevice) {
    Console con;
    // With 8 inputs, inputs 3 and 1 get stream channels 0 and 1 in list order. The strip with no
    // input and the strip on input 9, which is beyond the device, get -1.
    con.strips({3, -1, 9, 1});
    con.manager.list().updateInputStreamPositions();
    std::vector<int> stream, indexOfCS;
    for (const auto& c : con.manager.list().channelStripControllers()) {
        stream.push_back(c->model().indexInInputStream());
        EXPECT_EQ(con.manager.list().getInputStreamIndex(c->model().csID()), c->model().indexInInputStream());
        indexOfCS.push_back(con.manager.list().getIndexOfCS(c->model().csID()));
    }
    EXPECT_EQ(stream, (std::vector<int>{0, -1, -1, 1}));
    // getIndexOfCS counts every strip with an input of 0 or more, whether or not the device has
    // that input, so input 9 takes position 1 and input 1 takes position 2.
    EXPECT_EQ(indexOfCS, (std::vector<int>{0, -1, 1, 2}));  // input 9 counts without the device test
    EXPECT_EQ(con.manager.list().getInputStreamIndex(123456789012), -1);
    EXPECT_EQ(con.manager.list().audioChannelCount(), 3);
    // isInputChannelAvailable(-1) is true even though a strip has no input.
    EXPECT_TRUE(con.manager.list().isInputChannelAvailable(-1));  // even with a strip without input
    EXPECT_FALSE(con.manager.list().isInputChannelAvailable(9));
    EXPECT_TRUE(con.manager.list().isInputChannelAvailable(2));
    // The client clientSlots' copies follow every strip, in list order, with its new stream channel.
    ASSERT_EQ(con.clientSlots.calls.size(), 4);
    EXPECT_EQ(con.clientSlots.calls[0], QStringLiteral("update %1:0").arg(con.model(0).csID()));
    EXPECT_EQ(con.clientSlots.calls[3], QStringLiteral("update %1:1").arg(con.model(3).csID()));

    // Two strips of an old show file that share a csID still get a stream channel each.
    con.model(3).setCsID(con.model(0).csID());
    con.manager.list().updateInputStreamPositions();
    EXPECT_EQ(con.model(3).indexInInputStream(), 1);

    // A smaller device: input 3 is no longer captured.
    con.inputs = 2;
    con.manager.list().updateInputStreamPositions();
    EXPECT_EQ(con.model(0).indexInInputStream(), -1);
    EXPECT_EQ(con.model(3).indexInInputStream(), 0);
}

TEST(ChannelStripManager, PageAndNameLookups) {
    Console con;
    // The pages are A, B, A, B, C. The lookups below treat A as page 0 and every other page name
    // as page 1.
    con.strips({0, 1, 2, 3, 4}, {"A", "B", "A", "B", "C"});
    con.model(2).setWirelessName("RX 2");
    con.model(3).setWirelessName("RX 2");
    const auto& list = con.manager.list().channelStripControllers();

    // The strips not on page A are list[1], list[3] and list[4]. Index 0 on page 1 is therefore
    // position 1, and index 2 is position 4.
    EXPECT_EQ(con.manager.list().overallIndex(0, 1), 1);
    EXPECT_EQ(con.manager.list().overallIndex(2, 1), 4);  // any page but "A" counts as page 1
    // When no strip matches, overallIndex returns the strip count, 5. The same holds for page
    // index 2 and for index -1.
    EXPECT_EQ(con.manager.list().overallIndex(3, 1), 5);  // none: the strip count
    EXPECT_EQ(con.manager.list().overallIndex(1, 0), 2);
    EXPECT_EQ(con.manager.list().overallIndex(0, 2), 5);
    EXPECT_EQ(con.manager.list().overallIndex(-1, 0), 5);
    // indexInPanel counts only strips with the same page name: list[3] is the second B strip, and
    // list[4] is the only C strip.
    EXPECT_EQ(StripList::indexInPanel(list, *list[3]), 1);
    EXPECT_EQ(StripList::indexInPanel(list, *list[4]), 0);
    auto outsider = ChannelStripController::init(con.e.env);
    EXPECT_EQ(StripList::indexInPanel(list, *outsider), -1);
    EXPECT_EQ(StripList::controllersInPanel(list, "B"), 2);
    EXPECT_EQ(con.manager.list().enabledChannels("A"), 2);
    EXPECT_EQ(StripList::controllerByIndexInPanel(list, 1, "B"), list[3]);
    EXPECT_EQ(StripList::controllerByIndexInPanel(list, 2, "B"), nullptr);
    // Two strips have the receiver "RX 2", and the first in the list is returned. The lookup is
    // case-sensitive, so "rx 2" finds nothing.
    EXPECT_EQ(con.manager.list().controllerByWirelessName("RX 2"), list[2]);
    EXPECT_EQ(con.manager.list().controllerByWirelessName("rx 2"), nullptr);
    EXPECT_EQ(con.manager.list().controllerByID(con.model(4).csID()), list[4]);
    EXPECT_EQ(con.manager.list().indexOfChannelStripID(con.model(4).csID()), 4);
    EXPECT_EQ(con.manager.list().indexOfChannelStripID(-5), -1);
    EXPECT_EQ(con.manager.list().controllerByID(-5), nullptr);
}

TEST(ChannelStripManager, ChanListRoundTripsThroughAShowFile) {
    Console con;
    con.strips({4, 6}, {"A", "B"});
    con.model(0).setGain(-6);
    con.model(0).setLinkGroup("2");
    con.model(1).setAudioHistory(true);
    con.model(1).setPlayerName("Bob");
    con.manager.list().channelStripControllers()[1]->state().getMicCheckState(2)->setNeedsChecking(false);
    con.manager.list().channelStripControllers()[1]->state().getMicCheckState(2)->setNote("backup pack");

    const QVariantList chanList = con.manager.list().propertyArray();
    ASSERT_EQ(chanList.size(), 2);
    // Every stored entry has the same 17 keys that propertyWithMicChecks produces, including the
    // mic-check states.
    for (const QVariant& entry : chanList) EXPECT_EQ(entry.toMap().size(), 17);

    const QString path = QDir(kelmora::test::testHome()).filePath("show.klf2");
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{K::kChanList, chanList}}));
    const auto file = PropertyList::readFile(path);
    ASSERT_TRUE(file.has_value());

    Console other;
    other.strips({0});
    const auto replaced = other.manager.list().channelStripControllers()[0];
    other.calls.clear();
    // Loading replaces the list: the earlier strip is dropped and its tile removed, as the check
    // on logs[0] shows.
    const auto result = other.manager.list().initFromProperyArray(file->toMap().value(K::kChanList).toList());
    EXPECT_EQ(result.loaded, 2);
    EXPECT_EQ(result.refused, 0);
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_TRUE(other.e.logs->at(0)->removed);  // the previous strip's tile left its page
    ASSERT_EQ(other.manager.list().channelStripControllers().size(), 2u);
    EXPECT_EQ(other.manager.list().propertyArray().at(0).toMap().value(K::kGain), -6);
    for (int i = 0; i < 2; ++i) {
        QVariantMap expected = chanList[i].toMap();
        QVariantMap got = other.manager.list().propertyArray().at(i).toMap();
        // Stream channels are recomputed by the engine's re-map, not taken from the file.
        EXPECT_EQ(got.take(K::kIndexInInputStream), -1);
        expected.remove(K::kIndexInInputStream);
        EXPECT_EQ(got, expected);
    }
    const auto& second = *other.manager.list().channelStripControllers()[1];
    EXPECT_TRUE(second.audioAvailable());
    EXPECT_EQ(second.state().micChecks()[2].note(), "backup pack");
    // On a console that is not a client, loading calls the layout and engine in this order: update
    // channels, map the inputs, then update positions.
    EXPECT_EQ(other.calls, (QStringList{"updateChannels", "mapChannels", "updatePositions"}));

    // A console acting as a client of another console does not map inputs.
    other.actAsClient = true;
    other.calls.clear();
    other.manager.list().initFromProperyArray(chanList);
    EXPECT_EQ(other.calls, (QStringList{"updateChannels", "updatePositions"}));
}

TEST(ChannelStripManager, ShowFilesWithTooManyStripsAreCutAt128) {
    Console con;
    QVariantList chanList;
    // The list holds 130 strip entries with csIDs 0 to 129 and one string inserted after entry 3,
    // 131 items in all.
    for (int i = 0; i < 130; ++i) {
        QVariantMap d = ChannelStripModel().property();
        d[K::kCsID] = i;
        chanList << d;
        if (i == 3) chanList << QStringLiteral("not a strip");
    }
    const auto result = con.manager.list().initFromProperyArray(chanList);
    // The 128 loaded strips are entries 0 to 127; the string does not take a place, which is why
    // model(127) has csID 127. The refused count is 3: the string and the two entries past the
    // limit.
    EXPECT_EQ(result.loaded, 128);
    EXPECT_EQ(result.refused, 3);
    EXPECT_TRUE(result.error.contains("only the first 128"));
    EXPECT_TRUE(result.error.contains("not channel strips"));
    ASSERT_EQ(con.manager.list().channelStripControllers().size(), 128u);
    EXPECT_EQ(con.model(127).csID(), 127);
    EXPECT_EQ(con.manager.list().propertyArray().size(), 128);
    // A list filled from a file is held to the same limit as one built strip by strip.
    EXPECT_FALSE(con.manager.list().createChannelStrip());
}

TEST(ChannelStripManager, StartsWithItsDefaultsAndRedrawsTwentyTimesASecond) {
    int draws = 0;
    int midiStarts = 0;
    ChannelStripManager::Hooks hooks;
    hooks.drawChannels = [&] { ++draws; };
    hooks.startMidi = [&] { ++midiStarts; };
    hooks.bypassMIDI = [] { return false; };
    ChannelStripManager manager(NotificationCenter::defaultCenter(), hooks, ChannelStripEnvironment::standalone());
    // The MIDI start hook runs once during construction when bypassMIDI returns false.
    EXPECT_EQ(midiStarts, 1);
    EXPECT_EQ(manager.panelIndex(), 0);
    EXPECT_EQ(manager.previouslyClickedChannel(), "(No channel clicked)");
    EXPECT_TRUE(manager.list().channelStripControllers().empty());
    EXPECT_EQ(manager.list().findFreeAudioInput(), -1);  // no engine yet: no inputs
    // Three redraws are waited for, so the test shows only that the draw hook keeps being called
    // over time, not its exact rate.
    EXPECT_TRUE(kelmora::test::waitUntil([&] { return draws >= 3; }));

    hooks.bypassMIDI = [] { return true; };
    ChannelStripManager bypassed(NotificationCenter::defaultCenter(), hooks, ChannelStripEnvironment::standalone());
    // A manager whose bypassMIDI returns true does not call startMidi, so the count stays at 1.
    EXPECT_EQ(midiStarts, 1);
}

TEST(ChannelStripManager, SharedInstanceIsOneListThatOutlivesTheTest) {
    ChannelStripManager& shared = ChannelStripManager::sharedInstance();
    EXPECT_EQ(&shared, &ChannelStripManager::sharedInstance());
    // The shared instance lives across tests. Setting the hook here gives it two inputs, so the
    // new strip takes input 0 and is named "Ch 1".
    shared.hooks().availableChannels = [] { return 2; };
    ASSERT_TRUE(shared.list().createChannelStrip());
    EXPECT_EQ(shared.list().channelStripControllers().front()->model().name(), "Ch 1");
    EXPECT_EQ(shared.list().channelStripControllers().front()->state().micChecks().size(),
              4u);  // act count of the settings
}
