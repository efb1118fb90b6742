// The show the engine-block benchmarks run: N strips, all soloed on the console and all
// recording, and four occupied client slots, each with its own copies of the strips (half of them
// soloed, with gains of their own) and a stereo stream; the input is noise. Used by kelmora_bench
// itself and by the engine-block modules (the engine built at one optimisation level each).
#pragma once

#include "audio/ORVAudioEngine.h"
#include "platform/NotificationCenter.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripManager.h"
#include "core/PerformanceManager.h"

#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

namespace engine_block {

inline constexpr int kSlots = 4;
inline constexpr int kRate = 48000;
// One second of recording per strip: far larger than the caches, as the console's 300 s.
inline constexpr int kRecordingSeconds = 1;

inline int consoleGain(int i) { return i % 7 - 3; }
inline int consolePan(int i) { return i % 201 - 100; }
inline int slotGain(int i, int e) { return (i + e) % 9 - 4; }
inline bool slotSolo(int i, int e) { return (i + e) % 2 == 0; }

struct Show {
    explicit Show(int strips) : count(strips), engine(collaborators()) {
        engine.attachStripManager();
        engine.prepareForProcessing(float(kRate), count, 2 + 2 * kSlots);
        for (int i = 0; i < count; ++i) {
            this->strips.list().createChannelStrip();
            auto strip = this->strips.list().channelStripControllers().back();
            strip->model().setAudioInput(i);
            strip->model().setGain(consoleGain(i));
            strip->model().setPan(consolePan(i));
            strip->state().setChannelState(ChannelSoloStateSolo);
            strip->allocateAudioBuffer(kRecordingSeconds);
        }
        engine.mapChannels();
        QList<int> outputs;
        for (int e = 0; e < kSlots; ++e) {
            ChannelStripList copies;
            int i = 0;
            for (const auto& strip : this->strips.list().channelStripControllers()) {
                auto copy = ChannelStripController::initFromDictionaryWithoutView(
                    strip->model().property(), ChannelStripEnvironment::standalone());
                copy->setLongBuffer(strip->longBuffer());
                copy->model().setIndexInInputStream(strip->model().indexInInputStream());
                copy->model().setGain(slotGain(i, e));
                copy->state().setChannelState(slotSolo(i, e) ? ChannelSoloStateSolo : ChannelSoloStateOff);
                copies.push_back(copy);
                ++i;
            }
            clientSlots.setChannelStripControllers(e, copies);
            auto port = clientSlots.audioPort(e);
            port->setIsFree(false);
            port->setHasStreamTargets(true);
            port->setStreamingChannels(2);
            outputs << 2 + 2 * e;
        }
        clientSlots.setClientOutputsInStream(outputs);
        engine.refreshLists();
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
        for (int j = 0; j < count; ++j) engine.analysisRing(j).clear();
        for (int e = 0; e < kSlots; ++e) {
            auto port = clientSlots.audioPort(e);
            port->streamBuffers[0].clear();
            port->streamBuffers[1].clear();
        }
    }

    int count;
    ChannelStripManager strips{NotificationCenter::defaultCenter(), {}, ChannelStripEnvironment::standalone()};
    StandaloneClientSlots clientSlots{512, kSlots};
    PlaybackManager playback;
    PerformanceManager performance;
    ORVAudioEngine engine;
};

// Noise on every strip's channel and the outputs of the console and the slots, for blocks of
// `frames`.
struct Block {
    Block(int strips, std::uint32_t frames) : strips(strips), frames(frames) {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        input.assign(std::size_t(strips), std::vector<float>(frames));
        for (auto& channel : input) {
            for (float& x : channel) x = noise(random);
        }
        for (const auto& channel : input) in.push_back(channel.data());
        output.assign(outputs, std::vector<float>(frames));
        for (auto& channel : output) out.push_back(channel.data());
    }

    // One block through the show's engine, as the callback would pass it.
    void process(Show& show) {
        show.engine.processBlock(in.data(), std::uint32_t(strips), out.data(), outputs, frames);
    }

    static constexpr std::uint32_t outputs = 2 + 2 * kSlots;
    int strips;
    std::uint32_t frames;
    std::vector<std::vector<float>> input, output;
    std::vector<const float*> in;
    std::vector<float*> out;
};

// The calling thread's processor time: on a machine shared with other work, wall time per block
// would mostly measure when the scheduler let the thread run.
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace engine_block
