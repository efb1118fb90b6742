#include "audio/SignalConditionAnalysis.h"

#include "core/ChannelStripManager.h"
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

// Root mean square of n samples, summed in double precision (four running sums, so the
// additions need not wait on each other).
double rmsOf(const float* x, int n) {
    if (n <= 0) return 0.0;
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) sum[k] += double(x[i + k]) * double(x[i + k]);
    for (; i < n; ++i) sum[0] += double(x[i]) * double(x[i]);
    return std::sqrt(((sum[0] + sum[1]) + (sum[2] + sum[3])) / double(n));
}

void raise(ChannelStripState& state, std::int32_t (ChannelStripState::*get)() const,
           void (ChannelStripState::*set)(std::int32_t)) {
    const std::int32_t v = (state.*get)();
    if (v < std::numeric_limits<std::int32_t>::max()) (state.*set)(v + 1);
}

// Whether no two neighbouring samples among x[0..n-1] differ by 2 dB or more in magnitude. A
// step from or to an exact zero is infinite; one between two zeros is ignored. The dB difference
// is compared as a ratio of magnitudes (2 dB = a factor of 10^(2/20)), which spares a logarithm
// per sample.
bool noStepOfTwoDb(const float* x, int n) {
    constexpr float kTwoDb = 1.25892541f;
    for (int i = 1; i < n; ++i) {
        const float a = std::fabs(x[i - 1]), b = std::fabs(x[i]);
        const float hi = std::max(a, b), lo = std::min(a, b);
        if (hi == 0.0f) continue;
        if (!(hi < lo * kTwoDb)) return false;
    }
    return true;
}

}  // namespace

SignalConditionAnalysis::SignalConditionAnalysis(Collaborators collaborators)
    : collaborators_(std::move(collaborators)), laneWindows_(kLanes * kMaxWindowSamples),
      laneLow_(kLanes * kMaxWindowSamples), laneHigh_(kLanes * kMaxWindowSamples),
      interleaved_(2 * kLanes * kMaxWindowSamples) {
    for (auto& ring : rings_) ring = std::make_unique<SpscRing>(kRingBytes);
}

SignalConditionAnalysis::SignalConditionAnalysis() : SignalConditionAnalysis(Collaborators()) {}

SignalConditionAnalysis::~SignalConditionAnalysis() = default;

bool SignalConditionAnalysis::configure(float sampleRate) {
    const int window = int(std::trunc(double(sampleRate) / 48000.0 * 512.0));
    if (!(sampleRate > 0.0f) || window < 16 || window > kMaxWindowSamples) {
        sampleRate_ = 0.0f;
        window_ = segment_ = 0;
        return false;
    }
    sampleRate_ = sampleRate;
    window_ = window;
    segment_ = int(std::trunc(double(sampleRate) / 48000.0 * 64.0));
    hpf_.configure(Biquad::Type::HighPass, sampleRate, kHighPassCorner, kFilterQ);
    lpf_.configure(Biquad::Type::LowPass, sampleRate, kLowPassCorner, kFilterQ);
    hpState_.fill({});
    lpState_.fill({});
    return true;
}

const ChannelStripList& SignalConditionAnalysis::stripList() const {
    return collaborators_.strips ? collaborators_.strips()
                                 : ChannelStripManager::sharedInstance().channelStripControllers();
}

UserSettingsManager& SignalConditionAnalysis::settings() const {
    return collaborators_.settings ? *collaborators_.settings : UserSettingsManager::sharedInstance();
}

PerformanceManager& SignalConditionAnalysis::performance() const {
    return collaborators_.performance ? *collaborators_.performance : PerformanceManager::sharedInstance();
}

double SignalConditionAnalysis::now() const {
    if (collaborators_.monotonicSeconds) return collaborators_.monotonicSeconds();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SignalConditionAnalysis::processVisuals() {
    if (window_ == 0) return;
    const double t0 = now();
    UserSettingsManager& s = settings();
    Settings pass{};
    pass.gainApplies = s.gainMode() == 1;
    pass.warningsOff = s.disableAllWarnings();
    const int sensitivity = s.lowSensitivity();
    pass.lowTestOn = sensitivity != 0;
    pass.lowThresholdDb = sensitivity == 1 ? -6.0f : (sensitivity == 3 ? -30.0f : -24.0f);

    const int available = collaborators_.availableChannels ? collaborators_.availableChannels() : 0;
    const std::size_t windowBytes = std::size_t(window_) * sizeof(float);
    const int bound = maxWindowsPerPass();
    // The strips with windows waiting, up to the first empty ring (which ends the pass: that strip
    // and all later ones wait for the next pass).
    std::size_t jobs = 0;
    bool complete = true;
    int j = 0;
    for (const auto& strip : stripList()) {
        if (j >= kMaxChannels) break;
        const qint32 input = strip->model().audioInput();
        if (input < 0 || input >= available) continue;  // no analysis index
        SpscRing& ring = *rings_[std::size_t(j)];
        std::size_t windows = ring.fillBytes() / windowBytes;
        if (windows == 0) {
            complete = false;
            break;
        }
        if (windows > std::size_t(bound)) {
            const std::size_t excess = windows - std::size_t(bound);
            std::size_t filled = 0;
            ring.tail(&filled);
            ring.consume(excess * windowBytes);
            droppedWindows_ += excess;
            hitCounter_[std::size_t(j)] = 0;
            windows = std::size_t(bound);
        }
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
    if (complete) performance().setScpUI(float((now() - t0) / kPeriodSeconds));
}

void SignalConditionAnalysis::analyseGroup(const Job* const* group, std::size_t lanes, const Settings& pass) {
    const std::size_t W = std::size_t(window_);
    bool filtered[kLanes] = {};
    double rms[kLanes] = {};
    float* interleaved = interleaved_.data();
    for (std::size_t k = 0; k < kLanes; ++k) {
        if (k >= lanes) {
            for (std::size_t i = 0; i < W; ++i) interleaved[i * kLanes + k] = 0.0f;
            continue;
        }
        const Job& job = *group[k];
        float* x = laneWindows_.data() + k * kMaxWindowSamples;
        rings_[std::size_t(job.index)]->readSamples(x, W);
        ChannelStripController& strip = *job.strip;
        if (pass.gainApplies) {
            const float g = std::pow(10.0f, float(strip.model().gain()) / 20.0f);
            for (std::size_t i = 0; i < W; ++i) x[i] *= g;
        }
        rms[k] = rmsOf(x, int(W));
        const double level = 20.0 * std::log10(rms[k]);
        strip.state().setRms(std::isinf(level) ? -200.0f : float(level));
        // Without the tests the window ends here, and the filters do not move on.
        filtered[k] = strip.model().scpEnabled() && !pass.warningsOff;
        for (std::size_t i = 0; i < W; ++i) interleaved[i * kLanes + k] = x[i];
    }

    // Both filters over all lanes at once; lanes that take no part keep their state.
    const auto filter = [&](const Biquad& f, std::array<Biquad::State, kMaxChannels>& stateOf, float* out) {
        Biquad::State states[kLanes] = {};
        for (std::size_t k = 0; k < lanes; ++k) states[k] = stateOf[std::size_t(group[k]->index)];
        float* work = interleaved + kLanes * W;  // second half: the interleaved copy being filtered
        std::copy(interleaved, interleaved + kLanes * W, work);
        f.processLanes(work, W, states);
        for (std::size_t k = 0; k < lanes; ++k) {
            if (!filtered[k]) continue;
            stateOf[std::size_t(group[k]->index)] = states[k];
            float* o = out + k * kMaxWindowSamples;
            for (std::size_t i = 0; i < W; ++i) o[i] = work[i * kLanes + k];
        }
    };
    filter(lpf_, lpState_, laneLow_.data());
    filter(hpf_, hpState_, laneHigh_.data());

    for (std::size_t k = 0; k < lanes; ++k) {
        if (!filtered[k]) continue;
        const std::size_t offset = k * kMaxWindowSamples;
        analyseWindow(group[k]->index, *group[k]->strip, pass, laneWindows_.data() + offset, rms[k],
                      laneLow_.data() + offset, laneHigh_.data() + offset);
    }
}

void SignalConditionAnalysis::analyseWindow(int j, ChannelStripController& strip, const Settings& pass, const float* x,
                                            double r, const float* lp, const float* hp) {
    const int W = window_;
    ChannelStripState& state = strip.state();
    int nearFull = 0;
    if (r > 0.0001) {
        int side = 0, crossings = 0, maxima = 0;
        // Without branches, so the compiler can count in vector lanes.
        for (int l = 0; l + 2 < W; ++l) {
            const float a = x[l], y = x[l + 1], c = x[l + 2];
            const float m = std::fabs(y);
            nearFull += int(m > 0.99f);
            side += (int(m > 0.1f) & int(m <= 1.0f)) * (y > 0.0f ? 1 : -1);
            crossings += (int(a > 0.0f) & int(y < 0.0f)) | (int(a < 0.0f) & int(y > 0.0f));
            maxima += int(y > a) & int(y > c);
        }
        if (r > 0.001) {
            if (side / (W - 2) != 0)
                raise(state, &ChannelStripState::symmetryWarnings, &ChannelStripState::setSymmetryWarnings);
            // The step test walks the same W - 2 pairs (x[l], x[l+1]); it is the costly one, so it
            // runs only when the level qualifies.
            if (std::trunc(20.0 * std::log10(r)) >= -31.0 && noStepOfTwoDb(x, W - 1))
                raise(state, &ChannelStripState::meanWarnings, &ChannelStripState::setMeanWarnings);
        }
        if (maxima < 7 && crossings <= 6)
            raise(state, &ChannelStripState::clipWarnings, &ChannelStripState::setClipWarnings);
    }

    // 50 Hz: the filter runs whether or not the test is on, so its state stays continuous.
    const double low = 20.0 * std::log10(rmsOf(lp, W));
    if (pass.lowTestOn && low > pass.lowThresholdDb)
        raise(state, &ChannelStripState::lpfWarnings, &ChannelStripState::setLpfWarnings);

    // Above 18 kHz: segments 1..7 (segment 0 is not counted) with an RMS above 0.04.
    const int S = segment_;
    int hot = 0;
    for (int m = 1; m < 8; ++m) hot += rmsOf(hp + m * S, S) > 0.04;
    std::int32_t& run = hitCounter_[std::size_t(j)];
    if (hot >= 2) {
        if (run >= 2) raise(state, &ChannelStripState::hfWarnings, &ChannelStripState::setHfWarnings);
        if (run < std::numeric_limits<std::int32_t>::max()) ++run;
    } else {
        run = 0;
    }

    if (nearFull >= 6) raise(state, &ChannelStripState::peakWarnings, &ChannelStripState::setPeakWarnings);
}

void SignalConditionAnalysis::start() {
    if (!visualTimer_) {
        visualTimer_ = std::make_unique<QTimer>();
        visualTimer_->setTimerType(Qt::PreciseTimer);
        visualTimer_->setInterval(kTimerMilliseconds);
        QObject::connect(visualTimer_.get(), &QTimer::timeout, [this] { processVisuals(); });
    }
    visualTimer_->start();
}

void SignalConditionAnalysis::stop() {
    if (visualTimer_) visualTimer_->stop();
}

bool SignalConditionAnalysis::isRunning() const { return visualTimer_ && visualTimer_->isActive(); }
