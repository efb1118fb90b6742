// The engine's per-block work on synthetic blocks: the process functions are called directly,
// as the sound server's callback calls them (and under the same allocation trap).
#include "audio/AudioMath.h"
#include "platform/NotificationCenter.h"
#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripManager.h"
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"

#include <gtest/gtest.h>

#include <time.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kFrames = 128;
constexpr float kRate = 48000.0f;

// One engine without devices over a strip list of its own, five standalone slots and a level
// column sink that keeps the last column.
struct OfflineEngine {
    explicit OfflineEngine(int deviceChannels = 8, UserSettingsManager* settings = nullptr,
                           double (*processorSeconds)() = nullptr)
        : strips(NotificationCenter::defaultCenter(), {}, ChannelStripEnvironment::standalone()),
          engine(collaborators(settings, processorSeconds)) {
        engine.attachStripManager();
        engine.prepareForProcessing(kRate, deviceChannels, 8);
    }

    ORVAudioEngine::Collaborators collaborators(UserSettingsManager* settings, double (*processorSeconds)()) {
        ORVAudioEngine::Collaborators c;
        c.processorSeconds = processorSeconds;
        c.strips = &strips;
        c.clientSlots = &clientSlots;
        c.playback = &playback;
        c.performance = &performance;
        c.settings = settings;
        c.produceLevelColumn = [this](const std::uint8_t* column, int length) {
            std::copy(column, column + length, lastColumn.begin());
            ++columns;
        };
        return c;
    }

    // Appends a strip on device input `input` (-1 for none) and returns it.
    std::shared_ptr<ChannelStripController> addStrip(int input) {
        EXPECT_TRUE(strips.list().createChannelStrip());
        auto strip = strips.list().channelStripControllers().back();
        strip->model().setAudioInput(input);
        return strip;
    }

    // A client slot's copy of a console strip, sharing its recording.
    static std::shared_ptr<ChannelStripController> copyOf(const ChannelStripController& strip) {
        auto copy = ChannelStripController::initFromDictionaryWithoutView(strip.model().property(),
                                                                          ChannelStripEnvironment::standalone());
        copy->setLongBuffer(strip.longBuffer());
        return copy;
    }

    void start() {
        engine.mapChannels();
        engine.startListening();
    }

    // One block: `streams` holds one constant per stream channel (or a whole signal), the
    // output has `outputs` channels; returns the output.
    std::vector<std::vector<float>> block(const std::vector<std::vector<float>>& streams, std::uint32_t outputs = 4) {
        std::vector<const float*> in;
        for (const auto& s : streams) in.push_back(s.data());
        std::vector<std::vector<float>> out(outputs, std::vector<float>(kFrames, 9.0f));
        std::vector<float*> outPtr;
        for (auto& o : out) outPtr.push_back(o.data());
        engine.processBlock(in.data(), std::uint32_t(in.size()), outPtr.data(), outputs, kFrames);
        return out;
    }

    static std::vector<float> dc(float v) { return std::vector<float>(kFrames, v); }
    static std::vector<float> sine(float amplitude, double hz = 1500.0) {
        // 1500 Hz: a whole number of periods in 128 frames at 48 kHz.
        std::vector<float> s(kFrames);
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            s[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * i / kRate));
        }
        return s;
    }

    ChannelStripManager strips;
    StandaloneClientSlots clientSlots{128};
    PlaybackManager playback;
    PerformanceManager performance;
    std::array<std::uint8_t, 128> lastColumn{};
    int columns = 0;
    ORVAudioEngine engine;
};

bool allEqual(const std::vector<float>& v, float value, float tolerance = 1e-6f) {
    for (float x : v) {
        if (std::fabs(x - value) > tolerance) return false;
    }
    return true;
}

}  // namespace

// What a soloed strip adds to the monitor pair: gain in dB, the pan law, and silence for the
// off state and for hard mute.
TEST(EngineMix, MonitorPairFollowsStateGainAndPan) {
    struct Case {
        quint64 state;
        bool hardMuted;
        int gain;
        int pan;
        float left, right;
    };
    const float x = 0.25f;
    const float g6 = x * AudioMath::linearGain(6);
    const Case cases[] = {
        {ChannelSoloStateSolo, false, 0, 0, x, x},          {ChannelSoloStateSolo, false, 0, -100, x, 0.0f},
        {ChannelSoloStateSolo, false, 0, 50, x * 0.5f, x},  {ChannelSoloStateSolo, false, 6, 0, g6, g6},
        {ChannelSoloStateHardSolo, false, 0, 100, 0.0f, x}, {ChannelSoloStateHardSoloGroup, false, 0, 0, x, x},
        {ChannelSoloStateAutoSolo, false, 0, 0, x, x},      {ChannelSoloStateOff, false, 0, 0, 0.0f, 0.0f},
        {ChannelSoloStateSolo, true, 0, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        OfflineEngine e;
        auto strip = e.addStrip(3);
        strip->state().setChannelState(c.state);
        strip->state().setHardMuted(c.hardMuted);
        strip->model().setGain(c.gain);
        strip->model().setPan(c.pan);
        e.start();
        const auto out = e.block({OfflineEngine::dc(x)});
        EXPECT_TRUE(allEqual(out[0], c.left)) << "state " << c.state << " pan " << c.pan << " got " << out[0][0];
        EXPECT_TRUE(allEqual(out[1], c.right)) << "state " << c.state << " pan " << c.pan << " got " << out[1][0];
        EXPECT_TRUE(allEqual(out[2], 0.0f));
    }
}

// Two strips on one device channel get a stream channel each and are both heard and metered; a
// strip on a channel the device lacks gets none and is neither heard nor metered.
TEST(EngineMix, SharedInputsAndInputsBeyondTheDevice) {
    OfflineEngine e(4);
    auto a = e.addStrip(2);
    auto b = e.addStrip(2);
    auto beyond = e.addStrip(9);
    for (const auto& s : {a, b, beyond}) s->state().setChannelState(ChannelSoloStateSolo);
    e.start();
    EXPECT_EQ(a->model().indexInInputStream(), 0);
    EXPECT_EQ(b->model().indexInInputStream(), 1);
    EXPECT_EQ(beyond->model().indexInInputStream(), -1);

    std::vector<std::uint8_t> column;
    for (int i = 0; i < 40 && e.columns == 0; ++i) {
        const auto out = e.block({OfflineEngine::sine(1.0f), OfflineEngine::sine(1.0f)});
        EXPECT_NEAR(out[0][8], 2.0f * OfflineEngine::sine(1.0f)[8], 1e-5f);
    }
    ASSERT_EQ(e.columns, 1);
    EXPECT_EQ(e.lastColumn[0], 93);
    EXPECT_EQ(e.lastColumn[1], 93);
    EXPECT_EQ(e.lastColumn[2], 0);
}

// Blocks of any length mix frame for frame: the mix of six strips (a group of four and two
// more), each frame summed in table order, equals the plain sum bit for bit, the frames after the
// last whole vector included.
TEST(EngineMix, BlocksOfAnyLengthSumEveryFrameInTableOrder) {
    constexpr int kStrips = 6;
    for (const std::uint32_t frames : {1u, 7u, 9u, 100u, 127u, 1024u}) {
        SCOPED_TRACE(frames);
        OfflineEngine e(kStrips);
        std::vector<std::vector<float>> streams;
        float gl[kStrips], gr[kStrips];
        for (int i = 0; i < kStrips; ++i) {
            auto strip = e.addStrip(i);
            strip->state().setChannelState(ChannelSoloStateSolo);
            strip->model().setGain(i - 3);
            strip->model().setPan(i * 37 - 100);
            const float g = AudioMath::linearGain(i - 3);
            const AudioMath::PanFactors pan = AudioMath::panFactors(i * 37 - 100);
            gl[i] = g * pan.left;
            gr[i] = g * pan.right;
            std::vector<float> x(frames);
            for (std::uint32_t n = 0; n < frames; ++n) x[n] = float(std::sin(0.37 * double(n) + i)) * 0.7f;
            streams.push_back(std::move(x));
        }
        e.start();
        std::vector<const float*> in;
        for (const auto& x : streams) in.push_back(x.data());
        std::vector<std::vector<float>> out(2, std::vector<float>(frames, 9.0f));
        float* outPtr[2] = {out[0].data(), out[1].data()};
        e.engine.processBlock(in.data(), kStrips, outPtr, 2, frames);
        for (std::uint32_t n = 0; n < frames; ++n) {
            float l = 0.0f, r = 0.0f;
            for (int i = 0; i < kStrips; ++i) {
                l += streams[std::size_t(i)][n] * gl[i];
                r += streams[std::size_t(i)][n] * gr[i];
            }
            ASSERT_EQ(std::memcmp(&out[0][n], &l, sizeof l), 0) << "left, frame " << n;
            ASSERT_EQ(std::memcmp(&out[1][n], &r, sizeof r), 0) << "right, frame " << n;
        }
    }
}

// The callback's flat mix table follows every change between two blocks without new lists: gain,
// pan, solo and hard mute of a console strip and of a slot's copy; a slot over the console's own
// strips plays the console's mix, and its own mix again once its copies differ.
TEST(EngineMix, ChangesReachTheNextBlockWithoutNewLists) {
    OfflineEngine e;
    auto a = e.addStrip(0);
    auto b = e.addStrip(1);
    for (const auto& s : {a, b}) s->state().setChannelState(ChannelSoloStateSolo);
    e.engine.mapChannels();
    auto copy = OfflineEngine::copyOf(*b);
    copy->model().setIndexInInputStream(b->model().indexInInputStream());
    copy->state().setChannelState(ChannelSoloStateSolo);
    e.clientSlots.setChannelStripControllers(0, e.strips.list().channelStripControllers());  // the console's own
    e.clientSlots.setChannelStripControllers(1, {copy});
    e.clientSlots.setClientOutputsInStream({2, 4});
    for (int slot : {0, 1}) {
        const auto port = e.clientSlots.audioPort(slot);
        ASSERT_NE(port, nullptr);
        port->setIsFree(false);
    }
    e.engine.startListening();

    const float x = 0.25f, y = 0.5f;
    const auto expect = [&](const char* what, float l, float r, float sl, float sr, float cl, float cr) {
        const auto out = e.block({OfflineEngine::dc(x), OfflineEngine::dc(y)}, 6);
        EXPECT_TRUE(allEqual(out[0], l)) << what << ": console left " << out[0][0];
        EXPECT_TRUE(allEqual(out[1], r)) << what << ": console right " << out[1][0];
        EXPECT_TRUE(allEqual(out[2], sl)) << what << ": slot 0 left " << out[2][0];
        EXPECT_TRUE(allEqual(out[3], sr)) << what << ": slot 0 right " << out[3][0];
        EXPECT_TRUE(allEqual(out[4], cl)) << what << ": slot 1 left " << out[4][0];
        EXPECT_TRUE(allEqual(out[5], cr)) << what << ": slot 1 right " << out[5][0];
    };
    expect("start", x + y, x + y, x + y, x + y, y, y);
    const float g6 = AudioMath::linearGain(6);
    a->model().setGain(6);
    expect("gain", x * g6 + y, x * g6 + y, x * g6 + y, x * g6 + y, y, y);
    b->model().setPan(-100);
    expect("pan", x * g6 + y, x * g6, x * g6 + y, x * g6, y, y);
    a->state().setHardMuted(true);
    expect("hard mute", y, 0.0f, y, 0.0f, y, y);
    b->state().setChannelState(ChannelSoloStateOff);
    expect("solo off", 0.0f, 0.0f, 0.0f, 0.0f, y, y);
    copy->model().setGain(-6);
    const float gm6 = AudioMath::linearGain(-6);
    expect("copy gain", 0.0f, 0.0f, 0.0f, 0.0f, y * gm6, y * gm6);
    a->state().setHardMuted(false);
    copy->state().setChannelState(ChannelSoloStateOff);
    expect("copy solo off", x * g6, x * g6, x * g6, x * g6, 0.0f, 0.0f);
    a->model().setAudioInput(-1);
    expect("no input", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

// Level columns: one per 0.1 s of audio (after 38 blocks of 128 frames, then every 37 or 38),
// each holding the highest code since the previous one; with gainMode 1 the strip's gain counts.
TEST(EngineMeter, ColumnsCarryTheHighestCodePerTenthOfASecond) {
    auto& settings = UserSettingsManager::sharedInstance();
    struct Case {
        float amplitude;
        int gain;
        int gainMode;
        int code;
    };
    for (const Case c : {Case{1.0f, 0, 0, 93}, Case{1.0f, 6, 0, 93}, Case{1.0f, 6, 1, 105}, Case{0.5f, 0, 0, 81},
                         Case{0.5f, -18, 1, 45}, Case{0.0f, 0, 0, 0}}) {
        settings.setGainMode(c.gainMode);
        OfflineEngine e(8, &settings);
        e.addStrip(0)->model().setGain(c.gain);
        e.start();
        int blocks = 0;
        while (e.columns == 0 && blocks < 100) {
            e.block({OfflineEngine::sine(c.amplitude)});
            ++blocks;
        }
        EXPECT_EQ(blocks, 38);
        EXPECT_EQ(e.lastColumn[0], c.code) << c.amplitude << " " << c.gain << " " << c.gainMode;
    }
    settings.setGainMode(0);

    // One loud block among quiet ones sets the column; the next column starts from zero.
    OfflineEngine e;
    e.addStrip(0);
    e.start();
    e.block({OfflineEngine::sine(1.0f)});
    while (e.columns == 0) e.block({OfflineEngine::sine(0.01f)});
    EXPECT_EQ(e.lastColumn[0], 93);
    int blocks = 0;
    while (e.columns == 1) {
        e.block({OfflineEngine::sine(0.01f)});
        ++blocks;
    }
    EXPECT_TRUE(blocks == 37 || blocks == 38) << blocks;
    EXPECT_EQ(e.lastColumn[0], AudioMath::levelCode(AudioMath::decibels(0.01 / std::sqrt(2.0))));
}

// Without any captured input the clock still pushes (empty) columns, muted or not; with inputs,
// mute stops processing and columns alike.
TEST(EngineMeter, ClockWithoutInputsAndWhileMuted) {
    OfflineEngine idle;
    idle.addStrip(-1);
    idle.start();
    EXPECT_FALSE(idle.engine.audioInputsEnabled());
    idle.engine.setMute(true);
    for (int i = 0; i < 76; ++i) idle.block({});
    EXPECT_EQ(idle.columns, 2);
    EXPECT_EQ(idle.lastColumn[0], 0);

    OfflineEngine muted;
    auto strip = muted.addStrip(0);
    strip->state().setChannelState(ChannelSoloStateSolo);
    muted.start();
    muted.engine.setMute(true);
    for (int i = 0; i < 76; ++i) {
        const auto out = muted.block({OfflineEngine::dc(0.5f)});
        ASSERT_TRUE(allEqual(out[0], 0.0f));
    }
    EXPECT_EQ(muted.columns, 0);
    EXPECT_EQ(muted.engine.analysisRing(0).fillBytes(), 0u);
    EXPECT_EQ(muted.engine.mainBuffer(0).fillBytes(), 0u);
}

// The scratch buffer index keeps working when the block counter passes 2^32 (after about 124
// days at 128 frames and 48 kHz): the counter wraps to 0, never to a negative index.
TEST(EngineMix, BlockCounterWrapsAroundSafely) {
    OfflineEngine e;
    e.addStrip(0)->state().setChannelState(ChannelSoloStateSolo);
    e.start();
    e.engine.setBlockCounterForTesting(std::numeric_limits<std::uint32_t>::max() - 2);
    for (int i = 0; i < 6; ++i) {
        const auto out = e.block({OfflineEngine::dc(0.125f * float(i + 1))});
        EXPECT_TRUE(allEqual(out[0], 0.125f * float(i + 1))) << i;
    }
    EXPECT_EQ(e.engine.blockCounterForTesting(), 3u);
}

// Client slots: an occupied slot hears its own copies' solos on its pair; a free slot is not
// mixed; a slot without a pair is drained; the stream carries the left side (one channel) or both.
TEST(EngineSlots, MixesPairsAndStreams) {
    OfflineEngine e;
    auto strip = e.addStrip(0);
    e.engine.mapChannels();
    auto copy = OfflineEngine::copyOf(*strip);
    copy->state().setChannelState(ChannelSoloStateSolo);
    copy->model().setPan(-100);
    auto otherCopy = OfflineEngine::copyOf(*strip);
    otherCopy->state().setChannelState(ChannelSoloStateSolo);
    e.clientSlots.setChannelStripControllers(1, {copy});
    e.clientSlots.setChannelStripControllers(2, {otherCopy});
    e.clientSlots.setChannelStripControllers(3, {OfflineEngine::copyOf(*strip)});
    e.clientSlots.setClientOutputsInStream({-1, 2, -1, 4});
    auto one = e.clientSlots.audioPort(1);
    auto two = e.clientSlots.audioPort(2);
    one->setIsFree(false);
    one->setHasStreamTargets(true);
    one->setStreamingChannels(1);
    two->setIsFree(false);
    two->setHasStreamTargets(true);
    two->setStreamingChannels(2);
    e.engine.startListening();

    for (int i = 0; i < 3; ++i) {
        const auto out = e.block({OfflineEngine::dc(0.5f)}, 6);
        EXPECT_TRUE(allEqual(out[0], 0.0f)) << "the console strip is not soloed";
        EXPECT_TRUE(allEqual(out[2], 0.5f));
        EXPECT_TRUE(allEqual(out[3], 0.0f)) << "panned hard left";
        EXPECT_TRUE(allEqual(out[4], 0.0f)) << "slot 3 is free";
        EXPECT_EQ(two->mixBuffers[0].fillBytes(), 0u) << "slot 2 has no pair but is drained";
    }
    EXPECT_EQ(one->streamBuffers[0].fillSamples(), 3 * kFrames);
    EXPECT_EQ(one->streamBuffers[1].fillSamples(), 0u);
    EXPECT_EQ(two->streamBuffers[0].fillSamples(), 3 * kFrames);
    EXPECT_EQ(two->streamBuffers[1].fillSamples(), 3 * kFrames);
    std::vector<float> left(kFrames);
    one->streamBuffers[0].readSamples(left.data(), kFrames);
    EXPECT_TRUE(allEqual(left, 0.5f));
}

// A replay plays the recorded samples on the master pair while the live input is silent, and
// one slot's replay feeds that slot's pair and stream (one block per block, never the live mix
// as well); a replay position outside the recording reads from its start.
TEST(EngineReplay, PlaysRecordedSamples) {
    OfflineEngine e;
    auto strip = e.addStrip(0);
    ASSERT_TRUE(strip->allocateAudioBuffer(1));
    auto copy = OfflineEngine::copyOf(*strip);
    e.clientSlots.setChannelStripControllers(1, {copy});
    e.clientSlots.setClientOutputsInStream({-1, 2});
    auto port = e.clientSlots.audioPort(1);
    port->setIsFree(false);
    port->setHasStreamTargets(true);
    e.start();

    // 40 blocks of 0.5 (recorded although the strip is not soloed), then 10 of silence.
    for (int i = 0; i < 40; ++i) e.block({OfflineEngine::dc(0.5f)});
    for (int i = 0; i < 10; ++i) e.block({OfflineEngine::dc(0.0f)});
    port->streamBuffers[0].clear();
    port->streamBuffers[1].clear();

    const qint32 delay = 30 * kFrames;
    strip->longBuffer()->startPlayback(delay);
    e.playback.setPlayedCSID(strip->model().csID());
    e.playback.setDelayInSamples(delay);
    copy->startPlayback(delay);
    port->setPlayedCSID(copy->model().csID());
    port->setDelayInSamples(delay);
    for (int i = 0; i < 5; ++i) {
        const auto out = e.block({OfflineEngine::dc(0.0f)}, 4);
        EXPECT_TRUE(allEqual(out[0], 0.5f)) << i;
        EXPECT_TRUE(allEqual(out[1], 0.5f)) << i;
        EXPECT_TRUE(allEqual(out[2], 0.5f)) << i;
        EXPECT_TRUE(allEqual(out[3], 0.5f)) << i;
    }
    EXPECT_EQ(port->streamBuffers[0].fillSamples(), 5 * kFrames) << "one block per block, from the replay only";
    EXPECT_EQ(port->streamBuffers[1].fillSamples(), 5 * kFrames);
    std::vector<float> streamed(kFrames);
    port->streamBuffers[1].readSamples(streamed.data(), kFrames);
    EXPECT_TRUE(allEqual(streamed, 0.5f));

    // Positions far outside the recording: reading starts at the recording's start (0.5 there).
    strip->longBuffer()->setPlaybackPointer(std::numeric_limits<qint64>::max() / 2);
    copy->setPlaybackPointer(-12345);
    const auto out = e.block({OfflineEngine::dc(0.0f)}, 4);
    EXPECT_TRUE(allEqual(out[0], 0.5f));
    EXPECT_TRUE(allEqual(out[2], 0.5f));

    // Replay of a strip that has no recording: the live bus plays instead.
    strip->freeAudioBuffer();
    strip->state().setChannelState(ChannelSoloStateSolo);
    const auto live = e.block({OfflineEngine::dc(0.25f)}, 4);
    EXPECT_TRUE(allEqual(live[0], 0.25f));
    EXPECT_TRUE(allEqual(live[2], 0.0f)) << "slot replay without samples leaves its pair silent";
    EXPECT_EQ(port->mixBuffers[0].fillBytes(), 0u) << "and still drains the slot's mix";
}

// Output without input: the master pair underruns, stays silent and shows full load.
TEST(EngineOutput, UnderrunIsSilentAndShownAsFullLoad) {
    OfflineEngine e;
    e.addStrip(0)->state().setChannelState(ChannelSoloStateSolo);
    e.start();
    std::vector<float> l(kFrames, 9.0f), r(kFrames, 9.0f);
    float* out[] = {l.data(), r.data()};
    e.engine.processOutput(out, 2, kFrames);
    EXPECT_TRUE(allEqual(l, 0.0f));
    EXPECT_TRUE(allEqual(r, 0.0f));
    EXPECT_EQ(e.engine.counters().masterUnderruns, 1u);
    EXPECT_EQ(e.performance.mix(), 1.0f);
}

// The processor-time clock the load tests drive: only what a case adds counts.
std::atomic<double> gProcessorSeconds{0.0};
double testProcessorSeconds() { return gProcessorSeconds.load(std::memory_order_relaxed); }

// A block is late when its processing used more processor time than the block lasts. A thread
// that is pre-empted inside a block (the console's own sound server runs without real-time
// scheduling) loses wall time, not processor time: that block is neither late nor counted as load.
// The processor-time clock is the test's, so the machine's load cannot decide a case.
TEST(EngineLoad, LateBlocksCountProcessorTimeNotPreemption) {
    constexpr double kPeriod = double(kFrames) / double(kRate);
    const auto spend = [](double seconds) { gProcessorSeconds.store(gProcessorSeconds.load() + seconds); };
    struct Case {
        const char* what;
        std::function<void()> insideProcessing;
        std::uint64_t late;
        float lowestLoad, highestLoad;
    };
    const std::vector<Case> cases = {
        {"nothing else happens", [] {}, 0, 0.0f, 0.01f},
        {"the thread is off the processor for eight periods",
         [] { std::this_thread::sleep_for(std::chrono::duration<double>(8 * kPeriod)); }, 0, 0.0f, 0.01f},
        {"the thread computes for half a period", [&] { spend(0.5 * kPeriod); }, 0, 0.49f, 0.51f},
        {"the thread computes for two periods", [&] { spend(2 * kPeriod); }, 1, 1.99f, 2.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OfflineEngine e(8, nullptr, &testProcessorSeconds);
        e.addStrip(0)->state().setChannelState(ChannelSoloStateSolo);
        e.start();
        e.engine.setProcessingProbe(c.insideProcessing);
        e.block({OfflineEngine::dc(0.5f)});
        EXPECT_EQ(e.engine.counters().lateBlocks, c.late);
        EXPECT_GE(e.performance.highest(), c.lowestLoad);
        EXPECT_LT(e.performance.highest(), c.highestLoad);
    }
}

// Without a clock of the test's the engine measures the thread's own processor time: a block
// that computes for two periods is late whatever else the machine does.
TEST(EngineLoad, TheDefaultClockIsTheThreadsProcessorTime) {
    constexpr double kPeriod = double(kFrames) / double(kRate);
    const auto threadCpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    };
    OfflineEngine e;
    e.addStrip(0)->state().setChannelState(ChannelSoloStateSolo);
    e.start();
    e.engine.setProcessingProbe([&] {
        const double start = threadCpu();
        while (threadCpu() - start < 2 * kPeriod) {}
    });
    e.block({OfflineEngine::dc(0.5f)});
    EXPECT_EQ(e.engine.counters().lateBlocks, 1u);
    EXPECT_GE(e.performance.highest(), 2.0f);
}

// The lists the callback walks are replaced while it runs (strips added and removed, slots
// changed): the callback keeps working on the list it loaded, and no replaced list is freed
// while it may still hold it (the sanitizer build would report the use after free).
TEST(EngineLists, ReplacedWhileTheCallbackRuns) {
    OfflineEngine e;
    for (int i = 0; i < 8; ++i) e.addStrip(i)->state().setChannelState(ChannelSoloStateSolo);
    const auto slotPort = e.clientSlots.audioPort(1);
    ASSERT_NE(slotPort, nullptr);
    slotPort->setIsFree(false);
    e.clientSlots.setClientOutputsInStream({-1, 2});
    e.start();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::vector<std::vector<float>> in(8, std::vector<float>(kFrames, 0.1f));
        std::vector<const float*> inPtr;
        for (auto& c : in) inPtr.push_back(c.data());
        std::vector<std::vector<float>> out(4, std::vector<float>(kFrames));
        std::vector<float*> outPtr;
        for (auto& c : out) outPtr.push_back(c.data());
        while (!stop.load()) {
            e.engine.processBlock(inPtr.data(), 8, outPtr.data(), 4, kFrames);
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 200; ++round) {
        e.strips.list().removeChannelStrips({0});
        e.addStrip(round % 8)->state().setChannelState(ChannelSoloStateSolo);
        ChannelStripList copies;
        for (const auto& s : e.strips.list().channelStripControllers()) copies.push_back(OfflineEngine::copyOf(*s));
        e.clientSlots.setChannelStripControllers(1, copies);
        e.engine.refreshLists();
        std::this_thread::yield();
    }
    // The audio thread still runs on the last lists (bounded wait, generous for a loaded machine).
    const int before = blocks.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (blocks.load() < before + 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_GE(blocks.load(), before + 10);
}
