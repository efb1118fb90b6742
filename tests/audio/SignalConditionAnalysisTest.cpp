#include "audio/SignalConditionAnalysis.h"

#include "core/ChannelStripController.h"
#include "core/ChannelStripEnvironment.h"
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Window = std::vector<float>;

std::shared_ptr<ChannelStripController> makeStrip(int audioInput) {
    static quint32 nextId = 1000;
    const quint32 id = nextId++;
    auto strip = ChannelStripController::init(ChannelStripEnvironment::standalone(), [id] { return id; });
    strip->model().setAudioInput(audioInput);
    return strip;
}

// Sample generators over an absolute sample index, so that consecutive windows join up.
using Signal = std::function<float(long index, double rate)>;

Signal dc(float v) {
    return [v](long, double) { return v; };
}
Signal sine(double hz, double rmsDb) {
    const double amplitude = std::pow(10.0, rmsDb / 20.0) * std::numbers::sqrt2;
    return [=](long i, double rate) {
        return float(amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    };
}
Signal square(double hz, float level) {
    return [=](long i, double rate) { return std::fmod(double(i) * hz / rate, 1.0) < 0.5 ? level : -level; };
}
Signal silence() { return dc(0.0f); }

// 1 kHz at -30 dBFS with `count` samples at +0.995 placed at the given positions.
Window withSpikes(int length, std::vector<int> positions) {
    Window w(static_cast<std::size_t>(length));
    const Signal base = sine(1000, -30);
    for (int i = 0; i < length; ++i) w[std::size_t(i)] = base(i, 48000);
    for (int p : positions) w[std::size_t(p)] = 0.995f;
    return w;
}

// `blocks` runs of equal length at alternately +0.3 and -0.3: blocks - 1 crossings, no maxima.
Window alternating(int length, int blocks) {
    Window w(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) w[std::size_t(i)] = (i * blocks / length) % 2 ? -0.3f : 0.3f;
    return w;
}

// One analysis set-up over real strips: strip i of `inputs` gets that audio input; the device
// has 8 input channels.
struct Rig {
    PerformanceManager performance;
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    ChannelStripList strips;
    int available = 8;
    std::function<double()> clock = [] { return 0.0; };
    SignalConditionAnalysis analysis;
    long written[SignalConditionAnalysis::kMaxChannels] = {};

    explicit Rig(std::vector<int> inputs = {0}, float rate = 48000.0f)
        : analysis([this] {
              SignalConditionAnalysis::Collaborators c;
              c.strips = [this]() -> const ChannelStripList& { return strips; };
              c.availableChannels = [this] { return available; };
              c.settings = &settings;
              c.performance = &performance;
              c.monotonicSeconds = [this] { return clock(); };
              return c;
          }()) {
        for (int in : inputs) strips.push_back(makeStrip(in));
        settings.setGainMode(0);
        settings.setDisableAllWarnings(false);
        settings.setLowSensitivity(0);
        EXPECT_TRUE(analysis.configure(rate));
    }

    int W() const { return analysis.windowLength(); }

    void push(int ring, const Window& w) {
        ASSERT_TRUE(analysis.writeInput(ring, w.data(), w.size()));
        written[ring] += long(w.size());
    }
    void pushWindows(int ring, const Signal& s, int windows = 1) {
        for (int k = 0; k < windows; ++k) {
            Window w(static_cast<std::size_t>(W()));
            for (int i = 0; i < W(); ++i) w[std::size_t(i)] = s(written[ring] + i, analysis.sampleRate());
            push(ring, w);
        }
    }
    ChannelStripState& state(int strip) { return strips[std::size_t(strip)]->state(); }
};

struct Counters {
    int symmetry, mean, clip, lpf, hf, peak;
    bool operator==(const Counters&) const = default;
};
Counters countersOf(const ChannelStripState& s) {
    return {s.symmetryWarnings(), s.meanWarnings(), s.clipWarnings(),
            s.lpfWarnings(),      s.hfWarnings(),   s.peakWarnings()};
}
std::string show(const Counters& c) {
    return "sym " + std::to_string(c.symmetry) + " mean " + std::to_string(c.mean) + " clip " + std::to_string(c.clip) +
           " lpf " + std::to_string(c.lpf) + " hf " + std::to_string(c.hf) + " peak " + std::to_string(c.peak);
}

TEST(SignalConditionAnalysis, TimeDomainCountersOnSingleWindows) {
    struct Case {
        const char* name;
        std::function<Window(int W)> window;
        int gain = 0;
        int gainMode = 0;
        Counters expected;
        float levelDb;  // stored level; -200 for silence; NAN: not checked
    };
    auto of = [](Signal s) {
        return [s](int W) {
            Window w(static_cast<std::size_t>(W));
            for (int i = 0; i < W; ++i) w[std::size_t(i)] = s(i, 48000);
            return w;
        };
    };
    const Case cases[] = {
        {"digital silence", of(silence()), 0, 0, {0, 0, 0, 0, 0, 0}, -200.0f},
        {"DC at +0.5", of(dc(0.5f)), 0, 0, {1, 1, 1, 0, 0, 0}, -6.02f},
        {"DC at -0.5", of(dc(-0.5f)), 0, 0, {1, 1, 1, 0, 0, 0}, -6.02f},
        {"DC at 0.05: level qualifies, samples below 0.1", of(dc(0.05f)), 0, 0, {0, 1, 1, 0, 0, 0}, -26.02f},
        {"DC at 0.05 raised 20 dB by the strip gain", of(dc(0.05f)), 20, 1, {1, 1, 1, 0, 0, 0}, -6.02f},
        {"strip gain ignored when gainMode is 0", of(dc(0.05f)), 20, 0, {0, 1, 1, 0, 0, 0}, -26.02f},
        {"DC at -35 dBFS: too low for the mean test", of(dc(0.0178f)), 0, 0, {0, 0, 1, 0, 0, 0}, -34.99f},
        {"DC at 0.0005: only the clip test", of(dc(0.0005f)), 0, 0, {0, 0, 1, 0, 0, 0}, -66.02f},
        {"DC at 0.00005: below every time-domain test", of(dc(0.00005f)), 0, 0, {0, 0, 0, 0, 0, 0}, -86.02f},
        {"1 kHz sine at -20 dBFS", of(sine(1000, -20)), 0, 0, {0, 0, 0, 0, 0, 0}, -20.0f},
        {"100 Hz sine: too few maxima and crossings", of(sine(100, -20)), 0, 0, {0, 0, 1, 0, 0, 0}, -20.0f},
        {"full-scale 1 kHz square: flat tops, no dB steps", of(square(1000, 1.0f)), 0, 0, {0, 1, 0, 0, 0, 1}, 0.0f},
        {"6 crossings and flat tops", [](int W) { return alternating(W, 7); }, 0, 0, {0, 1, 1, 0, 0, 0}, -10.46f},
        {"7 crossings and flat tops", [](int W) { return alternating(W, 8); }, 0, 0, {0, 1, 0, 0, 0, 0}, -10.46f},
        {"6 middle samples above 0.99",
         [](int W) {
             return withSpikes(W, {10, 50, 90, 130, 170, 210});
         },
         0,
         0,
         {0, 0, 0, 0, 0, 1},
         NAN},
        {"5 middle samples above 0.99",
         [](int W) {
             return withSpikes(W, {10, 50, 90, 130, 170});
         },
         0,
         0,
         {0, 0, 0, 0, 0, 0},
         NAN},
        {"first and last samples are never counted",
         [](int W) {
             return withSpikes(W, {0, 50, 90, 130, 170, W - 1});
         },
         0,
         0,
         {0, 0, 0, 0, 0, 0},
         NAN},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.settings.setGainMode(c.gainMode);
        rig.strips[0]->model().setGain(c.gain);
        rig.push(0, c.window(rig.W()));
        rig.analysis.processVisuals();
        EXPECT_EQ(countersOf(rig.state(0)), c.expected) << c.name << ": " << show(countersOf(rig.state(0)));
        if (!std::isnan(c.levelDb)) { EXPECT_NEAR(rig.state(0).rms(), c.levelDb, 0.3) << c.name; }
        EXPECT_EQ(rig.analysis.inputRing(0).fillBytes(), 0u) << c.name;
    }
}

TEST(SignalConditionAnalysis, LowFrequencyTestAgainstEachSensitivity) {
    // A steady 50 Hz hum at -40 dBFS comes out of the resonant low-pass at about -22 dB.
    struct Case {
        const char* name;
        Signal signal;
        int sensitivity;
        int expectedOfLast30;
    };
    const Case cases[] = {
        {"hum, test off", sine(50, -40), 0, 0},
        {"hum against -6 dB", sine(50, -40), 1, 0},
        {"hum against -24 dB", sine(50, -40), 2, 30},
        {"hum against -30 dB", sine(50, -40), 3, 30},
        {"hum, unknown setting means -24 dB", sine(50, -40), 7, 30},
        {"quieter hum (-45 dBFS) against -24 dB", sine(50, -45), 2, 0},
        {"quieter hum (-45 dBFS) against -30 dB", sine(50, -45), 3, 30},
        {"1 kHz at -20 dBFS against -30 dB", sine(1000, -20), 3, 0},
        {"DC at 0.5 against -6 dB", dc(0.5f), 1, 0},
        {"DC at 0.5 against -24 dB", dc(0.5f), 2, 30},
    };
    for (const auto& c : cases) {
        for (float rate : {48000.0f, 96000.0f}) {
            Rig rig({0}, rate);
            rig.settings.setLowSensitivity(c.sensitivity);
            for (int k = 0; k < 30; ++k) {  // let the filter settle
                rig.pushWindows(0, c.signal);
                rig.analysis.processVisuals();
            }
            const int before = rig.state(0).lpfWarnings();
            for (int k = 0; k < 30; ++k) {
                rig.pushWindows(0, c.signal);
                rig.analysis.processVisuals();
            }
            EXPECT_EQ(rig.state(0).lpfWarnings() - before, c.expectedOfLast30) << c.name << " at " << rate;
        }
    }
}

TEST(SignalConditionAnalysis, HighFrequencyRunLengths) {
    // 'H': a window with 19 kHz energy in every segment; 'h': 19 kHz only in segments 0 and 1
    // (segment 0 is not counted, so one hot segment); 'b': 19 kHz in segments 1 and 2 only; 'N':
    // 1 kHz; '0': silence.
    struct Case {
        const char* sequence;
        int expected;
    };
    const Case cases[] = {
        {"H", 0},      {"HH", 0},    {"HHH", 1},  {"HHHHH", 3},  {"HHNHHH", 1}, {"HHHNHHH", 2},
        {"HHH0HH", 1}, {"hhhhh", 0}, {"bbbb", 2}, {"NNNNNN", 0}, {"HHbH", 2},   {"HHhHHH", 1},
    };
    for (float rate : {48000.0f, 96000.0f}) {
        for (const auto& c : cases) {
            Rig rig({0}, rate);
            const int W = rig.W(), S = rig.analysis.segmentLength();
            ASSERT_EQ(W, int(rate / 48000 * 512));
            ASSERT_EQ(S, W / 8);
            const Signal hf = sine(19000, -20), low = sine(1000, -20);
            long at = 0;
            for (const char* p = c.sequence; *p; ++p, at += W) {
                Window w(static_cast<std::size_t>(W));
                for (int i = 0; i < W; ++i) {
                    // Bursts stop half-way through a segment, so the filter's ring-down stays in it.
                    const bool useHf =
                        *p == 'H' || (*p == 'h' && 2 * i < 3 * S) || (*p == 'b' && i >= S && 2 * i < 5 * S);
                    w[std::size_t(i)] =
                        *p == '0' ? 0.0f : (useHf ? hf(at + i, rate) : (*p == 'N' ? low(at + i, rate) : 0.0f));
                }
                rig.push(0, w);
                rig.analysis.processVisuals();
            }
            EXPECT_EQ(rig.state(0).hfWarnings(), c.expected) << c.sequence << " at " << rate;
        }
    }
}

TEST(SignalConditionAnalysis, SwitchesOffStillConsumeAndStoreTheLevel) {
    struct Case {
        const char* name;
        bool scpEnabled;
        bool disableAll;
    };
    for (const Case& c : {Case{"strip switch off", false, false}, Case{"all warnings off", true, true}}) {
        Rig rig;
        rig.settings.setLowSensitivity(2);
        rig.strips[0]->model().setScpEnabled(c.scpEnabled);
        rig.settings.setDisableAllWarnings(c.disableAll);
        rig.pushWindows(0, dc(0.5f), 3);
        rig.analysis.processVisuals();
        EXPECT_EQ(countersOf(rig.state(0)), (Counters{0, 0, 0, 0, 0, 0})) << c.name;
        EXPECT_NEAR(rig.state(0).rms(), -6.02f, 0.01) << c.name;
        EXPECT_EQ(rig.analysis.inputRing(0).fillBytes(), 0u) << c.name;
    }
}

TEST(SignalConditionAnalysis, EveryWaitingWindowIsAnalysedUpToTheBound) {
    // Every analysed DC window raises the clip counter once, so the counter counts windows.
    const int bound = 4;  // at 48000 Hz
    const int full = int(SignalConditionAnalysis::kRingSamples / 512);  // windows a full ring holds
    struct Case {
        int waiting;  // whole windows in the ring
        int extraSamples;  // plus a partial window
        int analysed;
        int dropped;
        int left;  // whole windows left for the next pass
    };
    const Case cases[] = {
        {0, 100, 0, 0, 0},
        {1, 0, 1, 0, 0},
        {2, 0, 2, 0, 0},
        {bound, 0, bound, 0, 0},
        {bound, 300, bound, 0, 0},
        {bound + 1, 0, bound, 0, 1},
        {9, 17, bound, 0, 9 - bound},
        // Room for exactly a longest block and a window: nothing dropped. Less room than that
        // (nearly full): the oldest windows beyond the bound are dropped.
        {full - 4, 0, bound, 0, full - 4 - bound},
        {full - 3, 0, bound, full - 3 - bound, 0},
        {full - 1, 0, bound, full - 1 - bound, 0},
        {full - 1, 300, bound, full - 1 - bound, 0},
        {full, 0, bound, full - bound, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        ASSERT_EQ(rig.analysis.maxWindowsPerPass(), bound);
        rig.pushWindows(0, dc(0.3f), c.waiting);
        if (c.extraSamples) rig.push(0, Window(std::size_t(c.extraSamples), 0.3f));
        rig.analysis.processVisuals();
        EXPECT_EQ(rig.state(0).clipWarnings(), c.analysed) << c.waiting << "+" << c.extraSamples;
        EXPECT_EQ(rig.analysis.droppedWindows(), std::uint64_t(c.dropped)) << c.waiting << "+" << c.extraSamples;
        EXPECT_EQ(rig.analysis.inputRing(0).fillSamples(), std::size_t(c.left * 512 + c.extraSamples)) << c.waiting;
    }
}

TEST(SignalConditionAnalysis, DroppedWindowsBreakTheHighFrequencyRun) {
    Rig rig;
    rig.pushWindows(0, sine(19000, -20), 2);
    rig.analysis.processVisuals();
    EXPECT_EQ(rig.analysis.hitCounter(0), 2);
    // A stall long enough to fill the ring: the oldest windows are dropped and the run restarts,
    // so the remaining windows count as the first of a new run.
    const int bound = rig.analysis.maxWindowsPerPass();
    const int full = int(rig.analysis.inputRing(0).capacityBytes() / sizeof(float)) / rig.W();
    rig.pushWindows(0, sine(19000, -20), full);
    rig.analysis.processVisuals();
    EXPECT_EQ(rig.analysis.droppedWindows(), std::uint64_t(full - bound));
    EXPECT_EQ(rig.analysis.hitCounter(0), bound);
    EXPECT_EQ(rig.state(0).hfWarnings(), bound - 2);
}

// The main thread runs the pass late, up to the promised bound, at both rates and with blocks of
// the shortest and the longest period: every block fits its ring, nothing is dropped, and the
// next passes (on time again) analyse every window that arrived.
TEST(SignalConditionAnalysis, APassLateByTheBoundLosesNothing) {
    struct Case {
        float rate;
        int block;
    };
    for (const Case c : {Case{48000, 64}, Case{48000, 1024}, Case{96000, 64}, Case{96000, 1024}, Case{44100, 1024}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        std::vector<int> inputs(8);
        for (int k = 0; k < 8; ++k) inputs[std::size_t(k)] = k;
        Rig rig(inputs, c.rate);
        const Window block(std::size_t(c.block), 0.3f);
        long fed = 0;  // samples per ring
        double clock = 0.0;  // audio time
        bool accepted = true;
        // Audio time runs on in whole blocks; the pass comes every timer interval of it, once
        // kMaxLateSeconds late.
        const auto feedFor = [&](double seconds) {
            clock += seconds;
            while (fed + c.block <= long(clock * c.rate)) {
                for (int k = 0; k < 8; ++k)
                    accepted = rig.analysis.writeInput(k, block.data(), block.size()) && accepted;
                fed += c.block;
            }
        };
        const double interval = SignalConditionAnalysis::kTimerMilliseconds / 1000.0;
        for (int pass = 0; pass < 60; ++pass) {
            feedFor(pass == 20 ? interval + SignalConditionAnalysis::kMaxLateSeconds : interval);
            rig.analysis.processVisuals();
        }
        // Blocks longer than a pass interval arrive in bursts; a few passes more take the rest.
        for (int pass = 0; pass < 10; ++pass) rig.analysis.processVisuals();
        EXPECT_TRUE(accepted);
        EXPECT_EQ(rig.analysis.droppedWindows(), 0u);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(rig.state(k).clipWarnings(), fed / rig.W()) << "ring " << k;
            EXPECT_LT(rig.analysis.inputRing(k).fillSamples(), std::size_t(rig.W())) << "ring " << k;
        }
    }
}

TEST(SignalConditionAnalysis, AnalysisIndexFollowsTheStripsWithInputs) {
    // Strip inputs 3, none, 9 (not below the 8 device channels), 0: the first and the last strip
    // take indexes 0 and 1; the other two have none.
    Rig rig({3, -1, 9, 0});
    rig.pushWindows(0, dc(0.5f));
    rig.pushWindows(1, sine(1000, -20));
    rig.analysis.processVisuals();
    EXPECT_EQ(rig.state(0).symmetryWarnings(), 1);
    EXPECT_NEAR(rig.state(0).rms(), -6.02f, 0.01);
    EXPECT_EQ(countersOf(rig.state(3)), (Counters{0, 0, 0, 0, 0, 0}));
    EXPECT_NEAR(rig.state(3).rms(), -20.0f, 0.1);
    for (int s : {1, 2}) EXPECT_EQ(rig.state(s).rms(), -200.0f) << s;
    EXPECT_EQ(rig.analysis.inputRing(2).fillBytes(), 0u);
}

TEST(SignalConditionAnalysis, AnEmptyRingEndsThePassWithoutALoadFigure) {
    Rig rig({0, 1});
    rig.performance.setScpUI(-1.0f);
    // Index 1 has audio, index 0 none: nothing is analysed and index 1 waits.
    rig.pushWindows(1, dc(0.5f));
    rig.analysis.processVisuals();
    EXPECT_EQ(rig.state(1).symmetryWarnings(), 0);
    EXPECT_EQ(rig.analysis.inputRing(1).fillSamples(), std::size_t(rig.W()));
    EXPECT_EQ(rig.performance.scpUI(), -1.0f);

    // With both rings fed, both are analysed and the pass reports its time over the period.
    int calls = 0;
    rig.clock = [&] { return calls++ == 0 ? 10.0 : 10.0 + SignalConditionAnalysis::kPeriodSeconds / 4; };
    rig.pushWindows(0, dc(0.5f));
    rig.analysis.processVisuals();
    EXPECT_EQ(rig.state(0).symmetryWarnings(), 1);
    EXPECT_EQ(rig.state(1).symmetryWarnings(), 1);
    EXPECT_NEAR(rig.performance.scpUI(), 0.25f, 1e-4);
}

TEST(SignalConditionAnalysis, WindowSizesFollowTheRate) {
    struct Case {
        float rate;
        bool accepted;
        int window, segment, windowsPerPass;
    };
    const Case cases[] = {{48000, true, 512, 64, 4}, {96000, true, 1024, 128, 2}, {44100, true, 470, 58, 4},
                          {192000, false, 0, 0, 0},  {0, false, 0, 0, 0},         {-48000, false, 0, 0, 0}};
    for (const auto& c : cases) {
        Rig rig;
        EXPECT_EQ(rig.analysis.configure(c.rate), c.accepted) << c.rate;
        EXPECT_EQ(rig.analysis.windowLength(), c.window) << c.rate;
        EXPECT_EQ(rig.analysis.segmentLength(), c.segment) << c.rate;
        EXPECT_EQ(rig.analysis.maxWindowsPerPass(), c.windowsPerPass) << c.rate;
    }
    // An unusable rate analyses nothing (and leaves the audio in the ring).
    Rig rig;
    rig.pushWindows(0, dc(0.5f));
    ASSERT_FALSE(rig.analysis.configure(0));
    rig.analysis.processVisuals();
    EXPECT_EQ(rig.state(0).symmetryWarnings(), 0);
    EXPECT_EQ(rig.analysis.inputRing(0).fillSamples(), 512u);
}

TEST(SignalConditionAnalysis, FullRingDropsWholeBlocks) {
    Rig rig;
    const std::size_t capacity = SignalConditionAnalysis::kRingBytes / sizeof(float);
    Window block(128, 0.25f);
    std::size_t accepted = 0;
    for (int k = 0; k < 200; ++k) accepted += rig.analysis.writeInput(0, block.data(), block.size()) ? block.size() : 0;
    EXPECT_EQ(accepted, rig.analysis.inputRing(0).capacityBytes() / sizeof(float));
    EXPECT_GE(accepted, capacity);
    EXPECT_FALSE(rig.analysis.writeInput(-1, block.data(), block.size()));
    EXPECT_FALSE(rig.analysis.writeInput(SignalConditionAnalysis::kMaxChannels, block.data(), block.size()));
}

TEST(SignalConditionAnalysis, TimerRunsPassesOnTheEventLoop) {
    Rig rig;
    rig.pushWindows(0, dc(0.5f), 3);
    EXPECT_FALSE(rig.analysis.isRunning());
    rig.analysis.start();
    EXPECT_TRUE(rig.analysis.isRunning());
    EXPECT_TRUE(kelmora::test::waitUntil([&] { return rig.state(0).symmetryWarnings() >= 3; }));
    EXPECT_EQ(rig.state(0).symmetryWarnings(), 3);
    rig.analysis.stop();
    EXPECT_FALSE(rig.analysis.isRunning());
}

}  // namespace

// The pass takes several channels at once in vector lanes: every level, counter and run length
// comes out bit for bit as with each channel analysed alone, over full and partial groups of lanes,
// rings with different numbers of waiting windows, strips with the tests off (whose filters do not
// move on) and strip gains.
TEST(SignalConditionAnalysis, ManyChannelsAtOnceMatchEachChannelAlone) {
    constexpr int kChannels = 19;  // two full groups of eight and three more
    const auto signalOf = [](int c) -> Signal {
        switch (c % 5) {
            case 0: return sine(40.0 + c, -10);
            case 1: return sine(19000.0 + 50.0 * c, -20);
            case 2: return square(300.0 + 7.0 * c, 0.995f);
            case 3:
                return [c](long i, double rate) {
                    const double t = double(i) / rate;
                    const double noise = double((i * 2654435761L + c * 97) % 2001 - 1000) / 1000.0;
                    return float(0.1 * std::sin(2.0 * std::numbers::pi * (120.0 + 37.0 * c) * t) +
                                 0.05 * std::sin(2.0 * std::numbers::pi * (2500.0 + 113.0 * c) * t) + 0.02 * noise);
                };
            default: return dc(0.2f + 0.01f * float(c));
        }
    };
    const auto windowsAt = [](int c, int pass) { return 1 + (c + pass) % 3; };
    const auto setUp = [](Rig& rig, int c, int strip) {
        rig.settings.setLowSensitivity(2);
        rig.settings.setGainMode(1);
        rig.strips[std::size_t(strip)]->model().setGain(c % 4 - 1);
        rig.strips[std::size_t(strip)]->model().setScpEnabled(c % 7 != 3);
    };
    for (const float rate : {48000.0f, 96000.0f}) {
        std::vector<int> inputs(kChannels);
        for (int c = 0; c < kChannels; ++c) inputs[std::size_t(c)] = c;
        Rig all(inputs, rate);
        all.available = kChannels;
        for (int c = 0; c < kChannels; ++c) setUp(all, c, c);
        for (int pass = 0; pass < 6; ++pass) {
            for (int c = 0; c < kChannels; ++c) all.pushWindows(c, signalOf(c), windowsAt(c, pass));
            all.analysis.processVisuals();
        }
        for (int c = 0; c < kChannels; ++c) {
            Rig alone({0}, rate);
            setUp(alone, c, 0);
            for (int pass = 0; pass < 6; ++pass) {
                alone.pushWindows(0, signalOf(c), windowsAt(c, pass));
                alone.analysis.processVisuals();
            }
            SCOPED_TRACE(testing::Message() << rate << " Hz, channel " << c);
            EXPECT_EQ(countersOf(all.state(c)), countersOf(alone.state(0)))
                << show(countersOf(all.state(c))) << " / " << show(countersOf(alone.state(0)));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(all.state(c).rms()),
                      std::bit_cast<std::uint32_t>(alone.state(0).rms()));
            EXPECT_EQ(all.analysis.hitCounter(c), alone.analysis.hitCounter(0));
        }
        // The signals raise every kind of counter somewhere, so the comparison covers each.
        Counters total{};
        for (int c = 0; c < kChannels; ++c) {
            const Counters k = countersOf(all.state(c));
            total.symmetry += k.symmetry;
            total.mean += k.mean;
            total.clip += k.clip;
            total.lpf += k.lpf;
            total.hf += k.hf;
            total.peak += k.peak;
        }
        EXPECT_GT(total.symmetry, 0);
        EXPECT_GT(total.mean, 0);
        EXPECT_GT(total.clip, 0);
        EXPECT_GT(total.lpf, 0);
        EXPECT_GT(total.hf, 0);
        EXPECT_GT(total.peak, 0);
    }
}
