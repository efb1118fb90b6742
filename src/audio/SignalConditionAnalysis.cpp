/*
 * Drains each strip's analysis ring in whole windows on a main-thread timer, measures them and
 * turns the measures into the strip's level and warning counters. processVisuals() builds one job
 * per strip with waiting audio. analyseGroup() copies up to eight jobs' windows side by side,
 * filters and measures them together, then hands each filtered lane to judge(). Rings, filter
 * states and high-frequency run lengths are indexed by analysis index and persist across passes.
 * Nothing is analysed until configure() has accepted a rate, because a zero window makes each pass
 * return at once.
 */
#include "audio/SignalConditionAnalysis.h"

#include "core/PerformanceManager.h"
#include "core/SettingsSlices.h"
#include "audio/WindowMeasures.h"

#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// One sample of each of the kLanes lanes. (Only ever held in locals, never passed.)
typedef float Lanes __attribute__((vector_size(32)));
// Guarantees one Lanes value is exactly one interleaved row of kLanes floats, so each memcpy below
// writes a full row and nothing more.
static_assert(sizeof(Lanes) == SignalConditionAnalysis::kLanes * sizeof(float));

// The window of an unused lane.
constexpr std::array<float, SignalConditionAnalysis::kMaxWindowSamples> kSilentLane{};

// Increments a counter through member-function pointers, saturating at INT32_MAX so a long-running
// alert never wraps negative.
void raise(ChannelStripState& state, std::int32_t (ChannelStripState::*get)() const,
           void (ChannelStripState::*set)(std::int32_t)) {
    const std::int32_t v = (state.*get)();
    if (v < std::numeric_limits<std::int32_t>::max()) (state.*set)(v + 1);
}

}  // namespace

// All buffers (8 × 1024 floats each) and all 128 rings are allocated here, so neither writeInput()
// nor a pass allocates later.
SignalConditionAnalysis::SignalConditionAnalysis(Collaborators collaborators)
    : collaborators_(std::move(collaborators)), lanesIn_(kLanes * kMaxWindowSamples),
      lanesLow_(kLanes * kMaxWindowSamples), lanesHigh_(kLanes * kMaxWindowSamples) {
    // With no manager passed in, an owned one is created, so performance() always has a target.
    if (!collaborators_.performance) ownPerformance_ = std::make_unique<PerformanceManager>();
    for (auto& ring : rings_) ring = std::make_unique<SpscRing>(kRingBytes);
}

SignalConditionAnalysis::SignalConditionAnalysis() : SignalConditionAnalysis(Collaborators()) {}

SignalConditionAnalysis::~SignalConditionAnalysis() = default;

// Examples: 48000 Hz gives window 512 and segment 64; 44100 Hz gives trunc(470.4) = 470 and
// trunc(58.8) = 58; 96000 Hz gives 1024 and 128; 1000 Hz gives 10 and fails.
bool SignalConditionAnalysis::configure(float sampleRate) {
    const int window = int(std::trunc(double(sampleRate) / 48000.0 * 512.0));
    // The negated comparison also rejects a NaN rate.
    if (!(sampleRate > 0.0f) || window < 16 || window > kMaxWindowSamples) {
        // Zeroing window_ makes every later pass return at once until a good rate is set.
        sampleRate_ = 0.0f;
        window_ = segment_ = 0;
        return false;
    }
    sampleRate_ = sampleRate;
    window_ = window;
    segment_ = int(std::trunc(double(sampleRate) / 48000.0 * 64.0));
    hpf_.configure(Biquad::Type::HighPass, sampleRate, kHighPassCorner, kFilterQ);
    lpf_.configure(Biquad::Type::LowPass, sampleRate, kLowPassCorner, kFilterQ);
    // Every index's filter history restarts from zero with the new coefficients.
    hpState_.fill({});
    lpState_.fill({});
    return true;
}

// With no strip source, the loops over this empty static list run zero times.
const ChannelStripList& SignalConditionAnalysis::stripList() const {
    static const ChannelStripList none;
    return collaborators_.strips ? collaborators_.strips() : none;
}

PerformanceManager& SignalConditionAnalysis::performance() const {
    return collaborators_.performance ? *collaborators_.performance : *ownPerformance_;
}

// Only differences of this value are used, so the steady clock's epoch does not matter.
double SignalConditionAnalysis::now() const {
    if (collaborators_.monotonicSeconds) return collaborators_.monotonicSeconds();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SignalConditionAnalysis::processVisuals() {
    if (window_ == 0) return;
    const double t0 = now();
    // Zero-initialised: gain off, warnings on, low test off, unless settings say otherwise.
    Settings pass{};
    int sensitivity = 0;
    if (collaborators_.settings) {
        const AudioSettings s(*collaborators_.settings);
        pass.gainApplies = s.gainMode() == 1;
        pass.warningsOff = s.disableAllWarnings();
        sensitivity = s.lowSensitivity();
    }
    pass.lowTestOn = sensitivity != 0;
    // Sensitivity 1 maps to -6 dB, 3 to -30 dB and any other nonzero value to -24 dB; 0 turns the
    // test off.
    pass.lowThresholdDb = sensitivity == 1 ? -6.0f : (sensitivity == 3 ? -30.0f : -24.0f);

    // Without a channel-count source, available is 0 and every strip is skipped.
    const int available = collaborators_.availableChannels ? collaborators_.availableChannels() : 0;
    const std::size_t windowBytes = std::size_t(window_) * sizeof(float);
    // Examples: 2048 / 512 = 4 windows at 48000 Hz, 2048 / 1024 = 2 at 96000 Hz, and 2048 / 470 =
    // 4 at 44100 Hz.
    const int bound = maxWindowsPerPass();
    // The strips with windows waiting, up to the first empty ring (which ends the pass: that strip
    // and all later ones wait for the next pass).
    std::size_t jobs = 0;
    bool complete = true;
    // j advances only for strips that pass the input check, so the n-th such strip always reads
    // ring n.
    int j = 0;
    for (const auto& strip : stripList()) {
        // Strips past the 128th qualifying one are never analysed.
        if (j >= kMaxChannels) break;
        const qint32 input = strip->model().audioInput();
        if (input < 0 || input >= available) continue;  // no analysis index
        SpscRing& ring = *rings_[std::size_t(j)];
        // Only whole windows count; with 1300 samples at W = 512 this gives 2 windows, and 276
        // samples stay for a later pass.
        std::size_t windows = ring.fillBytes() / windowBytes;
        if (windows == 0) {
            // Marks the pass incomplete, which suppresses the load report at the end.
            complete = false;
            break;
        }
        // Example at 48000 Hz: 10 windows waiting with less than 2048 samples free drops the 6
        // oldest windows, leaving the newest 4 for this pass.
        if (windows > std::size_t(bound) && ring.freeSamples() < kDropReserveSamples) {
            const std::size_t excess = windows - std::size_t(bound);
            std::size_t filled = 0;
            ring.tail(&filled);
            ring.consume(excess * windowBytes);
            droppedWindows_ += excess;
            // Resets the high-frequency run length, because the windows on either side of the
            // dropped ones are not consecutive.
            hitCounter_[std::size_t(j)] = 0;
        }
        windows = std::min(windows, std::size_t(bound));
        // jobs_ is a fixed array of kMaxChannels entries, so building the list never allocates.
        jobs_[jobs++] = {strip.get(), j, int(windows)};
        ++j;
    }
    // Window by window (each index's windows stay in order), kLanes strips at a time.
    for (int w = 0; w < bound; ++w) {
        const Job* group[kLanes];
        std::size_t lanes = 0;
        for (std::size_t q = 0; q < jobs; ++q) {
            if (jobs_[q].windows <= w) continue;
            group[lanes++] = &jobs_[q];
            if (lanes == kLanes) {
                analyseGroup(group, lanes, pass);
                lanes = 0;
            }
        }
        if (lanes > 0) analyseGroup(group, lanes, pass);
    }
    // The load is the fraction of one period the pass used; for example, 2.1 ms over 10.667 ms
    // gives about 0.197.
    if (complete) performance().setScpUI(float((now() - t0) / kPeriodSeconds));
}

void SignalConditionAnalysis::analyseGroup(const Job* const* group, std::size_t lanes, const Settings& pass) {
    const std::size_t W = std::size_t(window_);
    bool filtered[kLanes] = {};
    bool anyFiltered = false;
    // The lanes' windows side by side, each scaled by its strip's gain when the gain applies;
    // unused lanes carry silence. Written one sample of every lane at a time, as one vector of
    // kLanes floats, so that the copy is vector code at any optimisation level.
    const float* src[kLanes];
    float gain[kLanes];
    // Unused lanes read the silent lane with gain 1, so the fixed eight-wide loads never touch a
    // missing job.
    for (std::size_t k = 0; k < kLanes; ++k) {
        src[k] = kSilentLane.data();
        gain[k] = 1.0f;
        if (k >= lanes) continue;
        const Job& job = *group[k];
        std::size_t filled = 0;
        // The pass saw at least one window in this ring; the mirrored mapping makes it contiguous.
        src[k] = static_cast<const float*>(rings_[std::size_t(job.index)]->tail(&filled));
        // Converts dB to linear: 6 dB gives about 1.995 and -20 dB gives 0.1.
        if (pass.gainApplies) gain[k] = std::pow(10.0f, float(job.strip->model().gain()) / 20.0f);
        // Without the tests the window ends at its level, and the filters do not move on.
        filtered[k] = job.strip->model().scpEnabled() && !pass.warningsOff;
        anyFiltered = anyFiltered || filtered[k];
    }
    float* x = lanesIn_.data();
    if (pass.gainApplies) {
        const Lanes g = {gain[0], gain[1], gain[2], gain[3], gain[4], gain[5], gain[6], gain[7]};
        for (std::size_t i = 0; i < W; ++i) {
            // The eight explicit indices match kLanes, which the static_assert above pins to the
            // vector size.
            Lanes v = {src[0][i], src[1][i], src[2][i], src[3][i], src[4][i], src[5][i], src[6][i], src[7][i]};
            v *= g;
            std::memcpy(x + i * kLanes, &v, sizeof v);
        }
    } else {
        for (std::size_t i = 0; i < W; ++i) {
            const Lanes v = {src[0][i], src[1][i], src[2][i], src[3][i], src[4][i], src[5][i], src[6][i], src[7][i]};
            std::memcpy(x + i * kLanes, &v, sizeof v);
        }
    }
    // The copy reads straight from ring memory, so each ring's window is released only after every
    // row is written.
    for (std::size_t k = 0; k < lanes; ++k) rings_[std::size_t(group[k]->index)]->consume(W * sizeof(float));

    WindowMeasures measures[kLanes];
    if (anyFiltered) {
        // Both filters over all lanes at once; lanes that take no part keep their state.
        Biquad::State low[kLanes] = {}, high[kLanes] = {};
        // States are gathered by lane position because the lane routines take one state per lane.
        for (std::size_t k = 0; k < lanes; ++k) {
            low[k] = lpState_[std::size_t(group[k]->index)];
            high[k] = hpState_[std::size_t(group[k]->index)];
        }
        if (avx2_) {
#if defined(__x86_64__)
            lpf_.processLanesPairAvx2(hpf_, x, lanesLow_.data(), lanesHigh_.data(), W, low, high);
            window_measures::measureLanesAvx2(x, lanesLow_.data(), lanesHigh_.data(), window_, segment_, measures);
#endif
        } else {
            lpf_.processLanes(x, lanesLow_.data(), W, low);
            hpf_.processLanes(x, lanesHigh_.data(), W, high);
            window_measures::measureLanes(x, lanesLow_.data(), lanesHigh_.data(), window_, segment_, measures);
        }
        for (std::size_t k = 0; k < lanes; ++k) {
            if (!filtered[k]) continue;
            lpState_[std::size_t(group[k]->index)] = low[k];
            hpState_[std::size_t(group[k]->index)] = high[k];
        }
    } else {
        // With no lane filtered, only the RMS is computed; the other measures keep their defaults
        // and are not read for these lanes.
        double rms[kLanes];
#if defined(__x86_64__)
        if (avx2_)
            window_measures::rmsLanesAvx2(x, window_, rms);
        else
#endif
            window_measures::rmsLanes(x, window_, rms);
        for (std::size_t k = 0; k < kLanes; ++k) measures[k].rms = rms[k];
    }

    for (std::size_t k = 0; k < lanes; ++k) {
        ChannelStripController& strip = *group[k]->strip;
        // An RMS of 0.1 gives -20 dB; an RMS of 0 gives log10(0) = -inf, which is stored as -200.
        const double level = 20.0 * std::log10(measures[k].rms);
        strip.state().setRms(std::isinf(level) ? -200.0f : float(level));
        // Only filtered lanes are judged, so the run length of an unfiltered index stays
        // untouched.
        if (filtered[k]) judge(group[k]->index, strip, pass, measures[k]);
    }
}

void SignalConditionAnalysis::judge(int j, ChannelStripController& strip, const Settings& pass,
                                    const WindowMeasures& m) {
    const int W = window_;
    ChannelStripState& state = strip.state();
    // 0.0001 is -80 dBFS and 0.001 is -60 dBFS in RMS terms.
    if (m.rms > 0.0001) {
        if (m.rms > 0.001) {
            if (m.side / (W - 2) != 0)
                raise(state, &ChannelStripState::symmetryWarnings, &ChannelStripState::setSymmetryWarnings);
            // Truncation toward zero admits levels down to just above -32 dB: -31.9 truncates to
            // -31 and passes, while -32.0 fails.
            if (std::trunc(20.0 * std::log10(m.rms)) >= -31.0 && m.noStep)
                raise(state, &ChannelStripState::meanWarnings, &ChannelStripState::setMeanWarnings);
        }
        if (m.maxima < 7 && m.crossings <= 6)
            raise(state, &ChannelStripState::clipWarnings, &ChannelStripState::setClipWarnings);
    }

    // 50 Hz: the filter runs whether or not the test is on, so its state stays continuous.
    const double low = 20.0 * std::log10(m.lowRms);
    // Example with sensitivity 2: the threshold is -24 dB, so a low-band level of -20 dB raises
    // the counter.
    if (pass.lowTestOn && low > pass.lowThresholdDb)
        raise(state, &ChannelStripState::lpfWarnings, &ChannelStripState::setLpfWarnings);

    // Above 18 kHz: two or more of segments 1..7 hot (segment 0 is not counted).
    std::int32_t& run = hitCounter_[std::size_t(j)];
    // The first two consecutive hot windows only build the run (0 → 1 → 2); the third, seeing run
    // == 2, raises the counter, as does each later one.
    if (m.hotSegments >= 2) {
        if (run >= 2) raise(state, &ChannelStripState::hfWarnings, &ChannelStripState::setHfWarnings);
        if (run < std::numeric_limits<std::int32_t>::max()) ++run;
    } else {
        // Any window with fewer than two hot segments restarts the run.
        run = 0;
    }

    if (m.rms > 0.0001 && m.nearFull >= 6)
        raise(state, &ChannelStripState::peakWarnings, &ChannelStripState::setPeakWarnings);
}

void SignalConditionAnalysis::start() {
    // The timer and its connection are created once, so repeated start() calls never add a second
    // connection.
    if (!visualTimer_) {
        visualTimer_ = std::make_unique<QTimer>();
        visualTimer_->setTimerType(Qt::PreciseTimer);
        visualTimer_->setInterval(kTimerMilliseconds);
        QObject::connect(visualTimer_.get(), &QTimer::timeout, [this] { processVisuals(); });
    }
    visualTimer_->start();
}

// The timer is kept, so a later start() reuses it.
void SignalConditionAnalysis::stop() {
    if (visualTimer_) visualTimer_->stop();
}

bool SignalConditionAnalysis::isRunning() const { return visualTimer_ && visualTimer_->isActive(); }
