// Cost of one signal-condition pass over 128 strips against its 10.67 ms period
// (share_of_period = pass time / period; cpu_share_of_period the same with the thread's processor
// time, which a machine shared with other work disturbs less).
//
// Args: sample rate; windows waiting per ring (1 = a pass on time; 0 = as many as one pass takes,
// the catch-up pass after a stall); signal (0 = two tones and noise per strip, the worst case:
// every test runs and the dB-step test stops late; 1 = slow near-DC signals at -12 dBFS, for which
// the dB-step test runs over the whole window).

#include "audio/SignalConditionAnalysis.h"
#include "core/ChannelStripController.h"
#include "core/ChannelStripEnvironment.h"
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr int kStrips = 128;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_AnalysisPass128Strips(benchmark::State& state) {
    const float rate = float(state.range(0));
    int windowsPerPass = int(state.range(1));
    const bool nearDC = state.range(2) == 1;

    ChannelStripList strips;
    for (int s = 0; s < kStrips; ++s) {
        const quint32 id = quint32(s + 1);
        strips.push_back(ChannelStripController::init(ChannelStripEnvironment::standalone(), [id] { return id; }));
        strips.back()->model().setAudioInput(s);
    }
    PerformanceManager performance;
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    settings.setLowSensitivity(2);
    settings.setGainMode(1);
    settings.setDisableAllWarnings(false);
    SignalConditionAnalysis::Collaborators c;
    c.strips = [&]() -> const ChannelStripList& { return strips; };
    c.availableChannels = [] { return kStrips; };
    c.settings = &settings;
    c.performance = &performance;
    SignalConditionAnalysis analysis(c);
    if (!analysis.configure(rate)) {
        state.SkipWithError("rate refused");
        return;
    }

    if (windowsPerPass == 0) windowsPerPass = analysis.maxWindowsPerPass();
    // A few seconds of audio per strip, fed window by window.
    const int W = analysis.windowLength();
    const int loopWindows = 32;
    std::vector<std::vector<float>> audio(kStrips, std::vector<float>(std::size_t(W) * loopWindows));
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int s = 0; s < kStrips; ++s) {
        const double f1 = 120.0 + 37.0 * s, f2 = 2500.0 + 113.0 * s;
        for (std::size_t i = 0; i < audio[std::size_t(s)].size(); ++i) {
            const double t = double(i) / rate;
            audio[std::size_t(s)][i] = nearDC ? float(0.25 + 0.001 * std::sin(2.0 * std::numbers::pi * 3.0 * t))
                                              : float(0.1 * std::sin(2.0 * std::numbers::pi * f1 * t) +
                                                      0.05 * std::sin(2.0 * std::numbers::pi * f2 * t)) +
                                                    noise(random);
        }
    }

    double seconds = 0.0;
    double cpuSeconds = 0.0;
    int position = 0;
    for (auto _ : state) {
        for (int w = 0; w < windowsPerPass; ++w, position = (position + 1) % loopWindows)
            for (int s = 0; s < kStrips; ++s)
                analysis.writeInput(s, audio[std::size_t(s)].data() + std::size_t(position) * std::size_t(W),
                                    std::size_t(W));
        const double c0 = threadSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        analysis.processVisuals();
        const auto t1 = std::chrono::steady_clock::now();
        cpuSeconds += threadSeconds() - c0;
        const double elapsed = std::chrono::duration<double>(t1 - t0).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    if (analysis.droppedWindows() != 0) state.SkipWithError("windows were dropped");
    state.counters["share_of_period"] = seconds / double(state.iterations()) / SignalConditionAnalysis::kPeriodSeconds;
    state.counters["cpu_share_of_period"] =
        cpuSeconds / double(state.iterations()) / SignalConditionAnalysis::kPeriodSeconds;
    state.counters["windows_per_pass"] = windowsPerPass;
}

BENCHMARK(BM_AnalysisPass128Strips)
    ->ArgNames({"rate", "windows", "signal"})
    ->Args({48000, 1, 0})
    ->Args({48000, 1, 1})
    ->Args({48000, 0, 0})
    ->Args({48000, 0, 1})
    ->Args({96000, 1, 0})
    ->Args({96000, 1, 1})
    ->Args({96000, 0, 0})
    ->Args({96000, 0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
