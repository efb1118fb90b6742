#pragma once

#include "audio/WindowMeasures.h"
#include "core/Biquad.h"
#include "core/SpscRing.h"
#include "core/ChannelStripController.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PerformanceManager;
class QTimer;
class UserSettingsManager;

// The periodic look at each strip's audio for signal-condition alerts. The input processing
// copies every stream channel of every block into that channel's analysis ring (writeInput());
// every kTimerMilliseconds (10 ms, the whole milliseconds just below a window's 10.67 ms) the pass
// (processVisuals()) takes the audio out again, one window of 512 samples per 48000 Hz at a time,
// stores each window's level on the strip's state and raises the six counters of
// ChannelStripState that the warnings evaluation turns into alerts:
//
// | counter            | raised for a window when                                              |
// |--------------------|-----------------------------------------------------------------------|
// | symmetryWarnings   | RMS > 0.001 and every middle sample in (0.1, 1.0] on one side of zero |
// | meanWarnings       | RMS > 0.001, level >= -31 dBFS and no step of 2 dB between neighbours |
// | clipWarnings       | RMS > 0.0001, fewer than 7 local maxima and at most 6 zero crossings  |
// | lpfWarnings        | level after the 50 Hz low-pass above the lowSensitivity threshold     |
// | hfWarnings         | third and further consecutive window with energy above 18 kHz          |
// | peakWarnings       | RMS > 0.0001 and at least 6 middle samples above 0.99                 |
//
// Analysis index j is the strip's stream channel: the position of the strip among the strips
// whose audio input lies within the input device's channels. Ring j, the two filters j and the
// high-frequency run length j belong to index j, not to the strip.
//
// The pass filters and measures kLanes channels at once: their windows side by side (sample i of
// lane k at i x kLanes + k), so the filters' recursions of different channels run in vector lanes;
// every channel gets the same arithmetic as on its own, so every counter and level is the same.
// On a processor with AVX2 both filters run in one walk in 256-bit vectors, with the same results.
//
// Each pass analyses the whole windows waiting in a ring, oldest first, at most kMaxSamplesPerPass
// samples per ring (maxWindowsPerPass() windows: 4 at 48000 Hz, 2 at 96000 Hz), which keeps a
// catch-up pass over 128 strips within a small share of the period; windows beyond that wait for
// the next passes, which take them faster than they arrive. Each ring holds what arrives while the
// pass runs kMaxLateSeconds (ten windows at 48000 Hz, about 107 ms) late at 96000 Hz with blocks of
// up to kMaxBlockFrames, with kDropReserveSamples to spare, so a main thread late by up to that loses
// no audio. Only a ring with less room than that reserve (the main thread later still) has its
// oldest windows beyond
// the bound dropped whole, unanalysed, counted in droppedWindows() (and the high-frequency run
// length of that index starts again, since the windows around the gap are not consecutive): the
// room they free keeps the input side from dropping blocks, which would splice unrelated audio
// into one window.
//
// Thread contract:
// - writeInput() (and inputRing() for writing): the audio input thread, one producer per ring.
//   No allocation, no lock.
// - configure(), processVisuals(), start(), stop() and the readers: main thread; configure()
//   only while the input processing is not running.
class SignalConditionAnalysis {
public:
    static constexpr int kMaxChannels = 128;
    static constexpr int kMaxWindowSamples = 1024;
    // The pass period (512 samples at 48000 Hz) and the timer interval that drives it.
    static constexpr double kPeriodSeconds = 512.0 / 48000.0;
    static constexpr int kTimerMilliseconds = 10;
    // The lateness of the pass that loses no audio: ten periods.
    static constexpr double kMaxLateSeconds = 10 * kPeriodSeconds;
    // The longest block the input side writes, and the highest rate.
    static constexpr int kMaxBlockFrames = 1024;
    static constexpr int kMaxSampleRate = 96000;
    // Free room under which a pass drops windows beyond its bound: one longest block and one
    // window (see the class comment).
    static constexpr std::size_t kDropReserveSamples = std::size_t(kMaxBlockFrames + kMaxWindowSamples);
    // Per ring: what arrives at the highest rate over one period and kMaxLateSeconds, a partial
    // window left by the last pass, a block's granularity and the drop reserve on top (15360
    // samples: 30 windows at 48000 Hz, 15 at 96000 Hz).
    static constexpr std::size_t kRingSamples =
        // A positive constant rounded at compile time (std::lround is not constexpr).
        // NOLINTNEXTLINE(bugprone-incorrect-roundings)
        std::size_t(kMaxLateSeconds * kMaxSampleRate + kPeriodSeconds * kMaxSampleRate + 0.5) + kMaxWindowSamples +
        kMaxBlockFrames + kDropReserveSamples;
    static constexpr std::size_t kRingBytes = kRingSamples * sizeof(float);
    static constexpr int kMaxSamplesPerPass = 2048;
    static constexpr double kHighPassCorner = 18000.0;
    static constexpr double kLowPassCorner = 50.0;
    static constexpr double kFilterQ = 8.0;
    // Channels filtered and measured at once.
    static constexpr std::size_t kLanes = 8;

    struct Collaborators {
        // The console's strip list; none (nothing is analysed) when unset.
        std::function<const ChannelStripList&()> strips;
        // Input channel count of the input device; 0 when unset.
        std::function<int()> availableChannels;
        // gainMode, disableAllWarnings and lowSensitivity are read at every pass. None: as the
        // engine without settings, gain mode 0, warnings on and no low-level test.
        UserSettingsManager* settings = nullptr;
        // Receives the pass's load (setScpUI); the analysis' own when null.
        PerformanceManager* performance = nullptr;
        // Monotonic seconds for the load figure; a steady clock when unset.
        std::function<double()> monotonicSeconds;
    };

    SignalConditionAnalysis();
    explicit SignalConditionAnalysis(Collaborators collaborators);
    ~SignalConditionAnalysis();
    SignalConditionAnalysis(const SignalConditionAnalysis&) = delete;
    SignalConditionAnalysis& operator=(const SignalConditionAnalysis&) = delete;

    // Sets the sample rate: window W = trunc(rate / 48000 x 512), segment S = trunc(rate / 48000 x
    // 64), and the 128 high-pass (18 kHz) and low-pass (50 Hz) filters, all with Q 8. False (and
    // no analysis until a good rate is set) when the window would not fit 16..1024 samples.
    bool configure(float sampleRate);
    float sampleRate() const { return sampleRate_; }
    int windowLength() const { return window_; }
    int segmentLength() const { return segment_; }
    // Windows one pass takes from a ring at most (0 before a rate is set).
    int maxWindowsPerPass() const { return window_ ? std::max(1, kMaxSamplesPerPass / window_) : 0; }

    // --- push side: audio input thread ---
    // Appends one block of stream channel j to ring j, whole or not at all (a full ring drops the
    // block). False when dropped or j is out of range.
    bool writeInput(int channel, const float* samples, std::size_t frames) {
        if (channel < 0 || channel >= kMaxChannels) return false;
        return rings_[std::size_t(channel)]->writeSamples(samples, frames);
    }
    SpscRing& inputRing(int channel) { return *rings_[std::size_t(channel)]; }

    // --- main thread ---
    // One pass over the strip list (see the class comment). A strip without an input within the
    // device's channels takes no index. A ring with less than one window ends the pass: that strip
    // and all later ones wait for the next pass, and no load is reported. Otherwise the pass's
    // time over kPeriodSeconds goes to setScpUI.
    void processVisuals();

    // The repeating pass timer (precise, kTimerMilliseconds) on the current thread's event loop.
    void start();
    void stop();
    bool isRunning() const;

    // Windows dropped unanalysed because a ring was nearly full (see the class comment).
    std::uint64_t droppedWindows() const { return droppedWindows_; }
    // Consecutive windows with high-frequency energy at index j.
    std::int32_t hitCounter(int j) const { return hitCounter_[std::size_t(j)]; }

private:
    struct Settings {
        bool gainApplies;
        bool warningsOff;
        bool lowTestOn;
        float lowThresholdDb;
    };
    // One strip with windows waiting in its ring at this pass.
    struct Job {
        ChannelStripController* strip;
        int index;  // analysis index
        int windows;
    };
    void analyseGroup(const Job* const* group, std::size_t lanes, const Settings& settings);
    // The tests of one window from its measures: counters, and the high-frequency run length j.
    void judge(int j, ChannelStripController& strip, const Settings& settings, const WindowMeasures& m);
    const ChannelStripList& stripList() const;
    PerformanceManager& performance() const;
    double now() const;

    Collaborators collaborators_;
    std::unique_ptr<PerformanceManager> ownPerformance_;  // when none was passed
    float sampleRate_ = 0.0f;
    int window_ = 0;
    int segment_ = 0;
    std::array<std::unique_ptr<SpscRing>, kMaxChannels> rings_;
    // The two filters' coefficients (the same for every index) and each index's state.
    Biquad hpf_;
    Biquad lpf_;
    std::array<Biquad::State, kMaxChannels> hpState_{};
    std::array<Biquad::State, kMaxChannels> lpState_{};
    std::array<std::int32_t, kMaxChannels> hitCounter_{};
    std::array<Job, kMaxChannels> jobs_{};
    // kLanes windows of up to kMaxWindowSamples each, interleaved (sample i of lane k at
    // i x kLanes + k): the windows, their low-passed and their high-passed copies.
    std::vector<float> lanesIn_;
    std::vector<float> lanesLow_;
    std::vector<float> lanesHigh_;
    std::uint64_t droppedWindows_ = 0;
    // 256-bit vectors for the filters and measures where the processor has them (the same results).
    bool avx2_ = window_measures::hasAvx2();
    std::unique_ptr<QTimer> visualTimer_;
};
