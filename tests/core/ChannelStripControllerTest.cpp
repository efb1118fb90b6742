/*
 * Tests ChannelStripController, which owns one strip's settings model, its mic-check state, its
 * tile and its long recording buffer. The tests compare console strips, created with a tile,
 * against client copies, created without one, which borrow the console's buffer through
 * setLongBuffer. Replay is checked through startPlayback, getPlaybackSamples and stopPlayback
 * against a recording whose samples equal their own indexes. update is checked for how a strip's
 * title, input text and picture are chosen from the name, the receiver and the players listed in
 * the environment.
 */
#include "StripTestSupport.h"

#include "core/ChannelStripController.h"
#include "core/ChannelStripKeys.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

using striptest::Environment;
namespace K = ChannelStripKeys;

namespace {

// The replay cases below are built on this length: recordIndexes asserts that the allocated buffer
// has exactly this many samples, and wrap-around expectations such as 8192 - 200 depend on it.
constexpr qint64 kLength = 8192;  // 1 s at the test environment's 4096 Hz

// Records sample value i at index i of the strip's whole recording.
void recordIndexes(ChannelStripController& strip) {
    // The recording must be allocated before anything can be written; produce then writes 64
    // blocks of 128 samples, and block k holds the values 128k through 128k + 127.
    ASSERT_TRUE(strip.allocateAudioBuffer(1));
    ASSERT_EQ(strip.longBuffer()->length(), kLength);
    std::vector<float> block(128);
    for (qint64 i = 0; i < kLength; i += 128) {
        std::iota(block.begin(), block.end(), float(i));
        ASSERT_TRUE(strip.longBufferForAudio()->produce(block.data(), 128, 1.0f));
    }
}

// Expected output for a stretch of the recording: since recordIndexes stores value i at index i,
// ramp(first, n) is exactly what reading n samples from position first should give.
std::vector<float> ramp(qint64 first, qint64 n) {
    std::vector<float> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), float(first));
    return v;
}

}  // namespace

TEST(ChannelStripController, ConsoleStripsAndClientCopies) {
    Environment e;
    // The sample rate is set before any strip is created, since the recording length of a strip
    // loaded with audio history on is checked below.
    e.sampleRate = 48000;

    auto fresh = ChannelStripController::init(e.env);
    EXPECT_TRUE(fresh->isConsoleStrip());
    ASSERT_NE(fresh->view(), nullptr);
    // Creating a console strip builds its tile, and logs[0] records that the tile's appearance was
    // updated once.
    EXPECT_EQ(e.logs->at(0)->appearanceUpdates, 1);
    EXPECT_EQ(fresh->state().micChecks().size(), 4u);
    ASSERT_NE(fresh->longBuffer(), nullptr);
    EXPECT_FALSE(fresh->longBuffer()->isAllocated());
    EXPECT_FALSE(fresh->audioAvailable());
    EXPECT_EQ(fresh->playbackPointer(), 0);
    EXPECT_EQ(fresh->model().panel(), "A");

    // From a show file entry with its audio history on: the 300 s recording exists before the
    // tile first shows the strip, and the stored mic checks are read.
    QVariantMap entry = fresh->model().property();
    entry[K::kAudioHistory] = true;
    entry[K::kMicCheckStates] = QVariantList{QVariantMap{{K::kNeedsChecking, false}, {K::kNote, "spare"}}};
    // The entry keeps the fresh strip's csID, so the loaded strip takes that identifier instead of
    // drawing a new one.
    auto loaded = ChannelStripController::initFromDictionary(entry, e.env);
    EXPECT_TRUE(loaded->audioAvailable());
    EXPECT_EQ(loaded->longBuffer()->length(), 14401536);
    // logs[1] is the loaded strip's tile; the flag shows the recording already existed when the
    // tile first appeared.
    EXPECT_TRUE(e.logs->at(1)->audioAvailableAtFirstAppearance);
    EXPECT_EQ(loaded->model().csID(), fresh->model().csID());
    EXPECT_FALSE(loaded->state().micChecks()[0].needsChecking());
    EXPECT_EQ(loaded->state().micChecks()[0].note(), "spare");
    EXPECT_EQ(loaded->propertyWithMicChecks().size(), 17);
    EXPECT_EQ(loaded->propertyWithMicChecks().value(K::kMicCheckStates).toList().size(), 4);

    // A mistyped mic-check entry reads as missing.
    entry[K::kMicCheckStates] = QStringLiteral("garbage");
    entry[K::kAudioHistory] = false;
    auto mistyped = ChannelStripController::initFromDictionary(entry, e.env);
    // When the stored mic checks cannot be read, the checks fall back to needing a check, the
    // state a fresh strip has.
    EXPECT_TRUE(mistyped->state().micChecks()[0].needsChecking());
    EXPECT_FALSE(mistyped->audioAvailable());

    // A client copy: no tile, no mic checks, no buffer until the slot hands over the console's.
    const size_t tilesBefore = e.logs->size();
    auto copy = ChannelStripController::initFromDictionaryWithoutView(loaded->model().property(), e.env);
    EXPECT_FALSE(copy->isConsoleStrip());
    EXPECT_EQ(copy->view(), nullptr);
    // No new entry appears in the tile logs, which shows that no tile was built for the copy.
    EXPECT_EQ(e.logs->size(), tilesBefore);
    EXPECT_TRUE(copy->state().micChecks().empty());
    EXPECT_EQ(copy->longBuffer(), nullptr);
    EXPECT_FALSE(copy->audioAvailable());
    std::vector<float> out(128);
    EXPECT_FALSE(copy->getPlaybackSamples(out.data(), 128));
    // After this the copy reads the console strip's own buffer object, which is why the next call
    // returns samples.
    copy->setLongBuffer(loaded->longBuffer());
    EXPECT_EQ(copy->longBufferForAudio(), loaded->longBufferForAudio());
    EXPECT_TRUE(copy->getPlaybackSamples(out.data(), 128));
    EXPECT_EQ(copy->model().csID(), loaded->model().csID());
    // Its own settings: changing the copy leaves the console strip alone.
    copy->model().setGain(9);
    // The model was taken from the loaded strip's properties, but changing the copy's gain leaves
    // the original at 0.
    EXPECT_EQ(loaded->model().gain(), 0);
}

TEST(ChannelStripController, ReplayStartIsClampedAndRounded) {
    struct Case {
        const char* what;
        qint64 write, delay, expected;
    };
    // Worked cases: 1000 - 300 = 700 rounds down to 640. 100 - 300 = -200 wraps to 7992, which
    // rounds down to 7936. A negative delay is treated as 0, so 1000 rounds down to 896. Delays
    // that reach back a whole buffer or more, including the largest qint64, give 0. Every case
    // must also stay inside [0, kLength).
    for (const Case& c : std::vector<Case>{
             {"rounded down to 128", 1000, 300, 640},
             {"wraps below 0", 100, 300, 7936},  // 8192 - 200 = 7992, rounded down
             {"the whole buffer plus the write position", 100, 100 + kLength, 0},
             {"longer than the buffer", 100, 101 + kLength, 0},
             {"huge delay from the network", 100, std::numeric_limits<qint64>::max(), 0},
             {"negative delay counts as 0", 1000, -5000, 896},
             {"most negative delay", 1000, std::numeric_limits<qint64>::min(), 896},
         }) {
        SCOPED_TRACE(c.what);
        Environment e;
        auto strip = ChannelStripController::init(e.env);
        ASSERT_TRUE(strip->allocateAudioBuffer(1));
        strip->longBuffer()->setStart(c.write);
        strip->startPlayback(c.delay);
        EXPECT_EQ(strip->playbackPointer(), c.expected);
        EXPECT_GE(strip->playbackPointer(), 0);
        EXPECT_LT(strip->playbackPointer(), kLength);
    }
    // A strip with no allocated recording ignores the delay, and its position stays at 0.
    Environment e;
    auto none = ChannelStripController::init(e.env);
    none->startPlayback(300);
    EXPECT_EQ(none->playbackPointer(), 0);
}

TEST(ChannelStripController, ReplayRunsToTheEndThenWrapsAndSplitsStraddlingBlocks) {
    Environment e;
    auto strip = ChannelStripController::init(e.env);
    recordIndexes(*strip);
    std::vector<float> out(128);

    strip->setPlaybackPointer(7936);
    ASSERT_TRUE(strip->getPlaybackSamples(out.data(), 128));
    EXPECT_EQ(out, ramp(7936, 128));
    // Each read advances the position by the block size, here 7936 + 128 = 8064.
    EXPECT_EQ(strip->playbackPointer(), 8064);
    // The last block before the end is played, not skipped.
    ASSERT_TRUE(strip->getPlaybackSamples(out.data(), 128));
    EXPECT_EQ(out, ramp(8064, 128));
    // Reading the last 128 samples ends exactly at 8192, which wraps to 0.
    EXPECT_EQ(strip->playbackPointer(), 0);
    ASSERT_TRUE(strip->getPlaybackSamples(out.data(), 128));
    EXPECT_EQ(out, ramp(0, 128));

    // A block that passes the end: tail, then head.
    strip->setPlaybackPointer(kLength - 42);
    std::vector<float> straddle(100);
    ASSERT_TRUE(strip->getPlaybackSamples(straddle.data(), 100));
    std::vector<float> expected = ramp(kLength - 42, 42);
    const std::vector<float> head = ramp(0, 58);
    expected.insert(expected.end(), head.begin(), head.end());
    EXPECT_EQ(straddle, expected);
    EXPECT_EQ(strip->playbackPointer(), 58);

    // A client copy shares the recording but keeps its own position.
    auto copy = ChannelStripController::initFromDictionaryWithoutView(strip->model().property(), e.env);
    copy->setLongBuffer(strip->longBuffer());
    // The buffer is shared, so this also moves the console strip's write position. With 1024
    // samples of delay, replay starts at 3072, which is already a multiple of 128.
    copy->longBuffer()->setStart(4096);
    copy->startPlayback(1024);
    EXPECT_EQ(copy->playbackPointer(), 3072);
    ASSERT_TRUE(copy->getPlaybackSamples(out.data(), 128));
    EXPECT_EQ(out, ramp(3072, 128));
    // The copy's read did not move the console strip's position, which is still where the
    // straddling read left it.
    EXPECT_EQ(strip->playbackPointer(), 58);

    copy->stopPlayback();
    EXPECT_EQ(copy->playbackPointer(), 0);

    // Switched off: no blocks, nothing read; switched on again: blocks again.
    strip->freeAudioBuffer();
    EXPECT_FALSE(strip->audioAvailable());
    EXPECT_FALSE(strip->longBuffer()->isAllocated());
    // The output is filled with -1 first so the check below can show that a refused read writes
    // nothing.
    std::fill(out.begin(), out.end(), -1.0f);
    EXPECT_FALSE(copy->getPlaybackSamples(out.data(), 128));
    EXPECT_EQ(out, std::vector<float>(128, -1.0f));
    ASSERT_TRUE(strip->allocateAudioBuffer(1));
    EXPECT_TRUE(strip->audioAvailable());
    // The copy still holds the same buffer object, so after the console strip allocates it again,
    // the copy can read again without being handed the buffer a second time.
    EXPECT_TRUE(copy->getPlaybackSamples(out.data(), 128));
    strip->freeAudioBuffer();
    strip->freeAudioBuffer();  // freeing nothing does nothing
}

TEST(ChannelStripController, UpdateShowsTitleInputAndPicture) {
    // Two players share the display name "Anna as Eliza". The role case expects the later one,
    // annaAgain, so the last match in the list wins.
    const ChannelStripPlayer anna{"Anna as Eliza", "Anna", "Eliza", "jpeg-1"};
    const ChannelStripPlayer annaAgain{"Anna as Eliza", "Anna B", "Eliza B", "jpeg-2"};
    const ChannelStripPlayer bob{"Bob", "Bob", "", "jpeg-3"};
    struct Case {
        const char* what;
        QString name;
        int titleShows;
        QString receiver;
        QString player;
        QString title;
        QString alternative;  // null: none set
        QByteArray image;
        QString storedName;
    };
    // Each case gives the name, title mode, receiver and player to set. It then lists the expected
    // title, input text (null means none was set), picture and the name stored afterwards. "No
    // device" and "No player" act as having no receiver or player.
    const std::vector<Case> cases = {
        {"empty name becomes a space", "", StripTitleChannelName, "No device", "No player", " ", QString(), {}, " "},
        {"one -- splits title and input text",
         "Vox--12",
         StripTitleChannelName,
         "No device",
         "No player",
         "Vox",
         "12",
         {},
         "Vox--12"},
        {"two -- show whole",
         "a--b--c",
         StripTitleChannelName,
         "No device",
         "No player",
         "a--b--c",
         QString(),
         {},
         "a--b--c"},
        {"receiver title without receiver",
         "Kick",
         StripTitleReceiverName,
         "No device",
         "No player",
         "Kick",
         QString(),
         {},
         "Kick"},
        {"receiver title", "Kick", StripTitleReceiverName, "RX 7", "No player", "RX 7", QString(), {}, "Kick"},
        {"empty receiver name", "Kick", StripTitleReceiverName, "", "No player", "Kick", QString(), {}, "Kick"},
        {"role of the last matching player", "Lead", StripTitleRoleName, "RX 7", "Anna as Eliza", "Eliza B", QString(),
         "jpeg-2", "Lead"},
        {"player name", "Lead", StripTitlePlayerName, "No device", "Bob", "Bob", QString(), "jpeg-3", "Lead"},
        {"no matching player keeps the strip name",
         "Lead",
         StripTitleRoleName,
         "No device",
         "Carl",
         "Lead",
         QString(),
         {},
         "Lead"},
        {"channel title still shows the picture", "Lead", StripTitleChannelName, "No device", "Bob", "Lead", QString(),
         "jpeg-3", "Lead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Environment e;
        e.titleShows = c.titleShows;
        e.players = {anna, bob, annaAgain};
        auto strip = ChannelStripController::init(e.env);
        strip->model().setName(c.name);
        strip->model().setWirelessName(c.receiver);
        strip->model().setPlayerName(c.player);
        strip->model().setAudioInput(11);
        strip->update();
        // logs[0] is the tile of the one strip each Environment creates.
        const auto& log = *e.logs->at(0);
        EXPECT_EQ(log.title, c.title);
        EXPECT_EQ(log.input, 11);
        EXPECT_EQ(log.hasAlternative, !c.alternative.isNull());
        if (!c.alternative.isNull()) {
            EXPECT_EQ(log.alternative, c.alternative);
            // The input text is set after the number, so it is what the tile shows.
            EXPECT_GT(log.calls.lastIndexOf("alternative"), log.calls.lastIndexOf("input"));
        }
        EXPECT_EQ(log.image, c.image);
        EXPECT_EQ(strip->model().name(), c.storedName);
    }

    // A copy has no tile; update only mends its name.
    Environment e;
    // A copy built from default properties with its name cleared checks that update still replaces
    // an empty name with a space when there is no tile.
    QVariantMap d = ChannelStripModel().property();
    d[K::kName] = QString();
    auto copy = ChannelStripController::initFromDictionaryWithoutView(d, e.env);
    copy->update();
    EXPECT_EQ(copy->model().name(), " ");
}
