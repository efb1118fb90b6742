// The audio callback's work for a full console: 128 strips, all soloed and all recording, and
// five occupied client slots (each mixing its own 128 soloed copies, with a stereo stream), at
// the periods and rates the console runs at. The process function is called directly on
// synthetic blocks.
//
// Counters:
// - share_of_period: time per block / duration of the block (1.0 = the whole period);
// - ratio_to_copy: time per block / time of one plain copy of the block's input bytes
//   (128 channels x frames floats), measured in the same run.
#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripManager.h"
#include "core/PerformanceManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kStrips = 128;
constexpr int kSlots = 5;

struct FullConsole {
    explicit FullConsole(float rate) : engine(collaborators()) {
        engine.attachStripManager();
        engine.prepareForProcessing(rate, kStrips, 2 + 2 * kSlots);
        for (int i = 0; i < kStrips; ++i) {
            strips.createChannelStrip();
            auto strip = strips.channelStripControllers().back();
            strip->model().setAudioInput(i);
            strip->model().setGain(i % 7 - 3);
            strip->model().setPan(i % 201 - 100);
            strip->state().setChannelState(ChannelSoloStateSolo);
            strip->allocateAudioBuffer(1);
        }
        engine.mapChannels();
        QList<int> outputs;
        for (int e = 0; e < kSlots; ++e) {
            ChannelStripList copies;
            if (e == 0) {
                copies = strips.channelStripControllers();
            } else {
                for (const auto& strip : strips.channelStripControllers()) {
                    auto copy = ChannelStripController::initFromDictionaryWithoutView(
                        strip->model().property(), ChannelStripEnvironment::standalone());
                    copy->setLongBuffer(strip->longBuffer());
                    copy->state().setChannelState(ChannelSoloStateSolo);
                    copies.push_back(copy);
                }
            }
            clientSlots.setChannelStripControllers(e, copies);
            auto port = clientSlots.audioPort(e);
            port->setIsFree(false);
            port->setHasStreamTargets(true);
            port->setStreamingChannels(2);
            outputs << 2 + 2 * e;
        }
        clientSlots.setClientOutputsInStream(outputs);
        engine.startListening();
    }

    ORVAudioEngine::Collaborators collaborators() {
        ORVAudioEngine::Collaborators c;
        c.strips = &strips;
        c.clientSlots = &clientSlots;
        c.playback = &playback;
        c.performance = &performance;
        c.produceLevelColumn = [](const std::uint8_t*, int) {};
        return c;
    }

    // What the consumers on the main thread would take out between two blocks.
    void drain() {
        for (int j = 0; j < kStrips; ++j) engine.analysisRing(j).clear();
        for (int e = 0; e < kSlots; ++e) {
            auto port = clientSlots.audioPort(e);
            port->streamBuffers[0].clear();
            port->streamBuffers[1].clear();
        }
    }

    ChannelStripManager strips{{}, ChannelStripEnvironment::standalone()};
    StandaloneClientSlots clientSlots{512, kSlots};
    PlaybackManager playback;
    PerformanceManager performance;
    ORVAudioEngine engine;
};

void BM_EngineBlock(benchmark::State& state) {
    const auto frames = std::uint32_t(state.range(0));
    const auto rate = float(state.range(1));
    FullConsole console(rate);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> input(kStrips, std::vector<float>(frames));
    for (auto& channel : input) {
        for (float& x : channel) x = noise(random);
    }
    std::vector<const float*> in;
    for (const auto& channel : input) in.push_back(channel.data());
    const std::uint32_t outputs = 2 + 2 * kSlots;
    std::vector<std::vector<float>> output(outputs, std::vector<float>(frames));
    std::vector<float*> out;
    for (auto& channel : output) out.push_back(channel.data());

    // Baseline: one plain copy of the block's input bytes, timed in this run.
    std::vector<float> copyTarget(std::size_t(kStrips) * frames);
    const auto copyOnce = [&] {
        for (int j = 0; j < kStrips; ++j) std::memcpy(copyTarget.data() + std::size_t(j) * frames, in[j], frames * 4);
        benchmark::DoNotOptimize(copyTarget.data());
        benchmark::ClobberMemory();
    };
    constexpr int kCopies = 2000;
    copyOnce();
    const auto c0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kCopies; ++i) copyOnce();
    const double copySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count() / kCopies;

    double engineSeconds = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        console.engine.processBlock(in.data(), kStrips, out.data(), outputs, frames);
        engineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++blocks;
        console.drain();
        benchmark::DoNotOptimize(out[0]);
    }
    const double perBlock = blocks ? engineSeconds / double(blocks) : 0.0;
    const double period = double(frames) / double(rate);
    state.counters["share_of_period"] = perBlock / period;
    state.counters["ratio_to_copy"] = copySeconds > 0 ? perBlock / copySeconds : 0.0;
    state.counters["us_per_block"] = perBlock * 1e6;
    state.counters["late_blocks"] = double(console.engine.counters().lateBlocks);
}

}  // namespace

BENCHMARK(BM_EngineBlock)
    ->ArgsProduct({{64, 128, 256, 512}, {48000, 96000}})
    ->ArgNames({"frames", "rate"})
    ->Unit(benchmark::kMicrosecond);
