// The slots as the audio engine sees them: a real engine, without devices, processes synthetic
// blocks over the slots' ports, strips and output pairs.
#include "SlotsTestSupport.h"

#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using slotstest::idsOf;
using slotstest::Slots;

namespace {

constexpr std::uint32_t kFrames = 128;

struct SlotsWithEngine {
    Slots s;
    PlaybackManager playback;
    PerformanceManager performance;
    ORVAudioEngine engine;

    SlotsWithEngine() : engine(collaborators()) {
        engine.attachStripManager();
        engine.prepareForProcessing(48000.0f, 8, 8);
        s.manager->attachAudioEngine(engine);
    }

    ORVAudioEngine::Collaborators collaborators() {
        ORVAudioEngine::Collaborators c;
        c.strips = s.console.get();
        c.playback = &playback;
        c.performance = &performance;
        return c;
    }

    // One block with a constant per input channel; returns the output channels.
    std::vector<std::vector<float>> block(const std::vector<float>& inputs, std::uint32_t outputs = 8) {
        std::vector<std::vector<float>> in;
        for (float v : inputs) in.emplace_back(kFrames, v);
        std::vector<const float*> inPtr;
        for (const auto& channel : in) inPtr.push_back(channel.data());
        std::vector<std::vector<float>> out(outputs, std::vector<float>(kFrames, 9.0f));
        std::vector<float*> outPtr;
        for (auto& channel : out) outPtr.push_back(channel.data());
        engine.processBlock(inPtr.data(), std::uint32_t(inPtr.size()), outPtr.data(), outputs, kFrames);
        return out;
    }
};

bool allEqual(const std::vector<float>& samples, float value) {
    return std::all_of(samples.begin(), samples.end(), [value](float x) { return x == value; });
}

TEST(ClientSlotsAudioSide, EngineMixesEachOccupiedSlotToItsPairAndStream) {
    SlotsWithEngine e;
    Slots& s = e.s;
    const QList<qint64> ids = s.addStrips(2);
    e.engine.mapChannels();
    ASSERT_EQ(s.slot(1).controllerByID(ids[1])->model().indexInInputStream(), 1);

    // Client 2 hears strip 2, panned left, on device channels 2/3 and in its stereo stream.
    auto heard = s.slot(1).controllerByID(ids[1]);
    heard->state().setChannelState(ChannelSoloStateSolo);
    heard->model().setPan(-100);
    s.slot(1).setAudioOutput(3);
    s.slot(1).setStreamingChannels(2);
    s.manager->addClient("127.0.0.2", 1);
    s.manager->startStreamTo("127.0.0.2");
    // Client 3 has a pair and a soloed strip but no station: it is not mixed.
    s.slot(2).controllerByID(ids[0])->state().setChannelState(ChannelSoloStateSolo);
    s.slot(2).setAudioOutput(5);
    e.engine.mapOutputChannels(s.manager->updateOutputChannelMap());
    e.engine.startListening();

    for (int i = 0; i < 3; ++i) {
        const auto out = e.block({0.5f, 0.25f});
        EXPECT_TRUE(allEqual(out[0], 0.0f)) << "no console strip is soloed";
        EXPECT_TRUE(allEqual(out[2], 0.25f));
        EXPECT_TRUE(allEqual(out[3], 0.0f)) << "panned hard left";
        EXPECT_TRUE(allEqual(out[4], 0.0f)) << "Client 3 is free";
    }
    SpscRing& left = s.slot(1).streamBuffer(0);
    EXPECT_EQ(left.fillSamples(), 3 * kFrames);
    EXPECT_EQ(s.slot(1).streamBuffer(1).fillSamples(), 3 * kFrames);
    std::vector<float> streamed(kFrames);
    left.readSamples(streamed.data(), kFrames);
    EXPECT_TRUE(allEqual(streamed, 0.25f));

    // The station leaves: the slot falls silent and its stream stops filling.
    s.manager->removeClient("127.0.0.2");
    left.clear();
    e.block({0.5f, 0.25f});
    const auto after = e.block({0.5f, 0.25f});
    EXPECT_TRUE(allEqual(after[2], 0.0f));
    EXPECT_EQ(left.fillSamples(), 0u);

    // A slot list edited in place reaches the engine with Notifications::kChannelStripsEdited.
    s.manager->addClient("127.0.0.3", 1);
    s.slot(1).controllerByID(ids[0])->state().setChannelState(ChannelSoloStateSolo);
    s.slot(1).channelStripControllers().erase(s.slot(1).channelStripControllers().begin() + 1);
    s.manager->channelStripsEdited();
    e.block({0.5f, 0.25f});
    const auto edited = e.block({0.5f, 0.25f});
    EXPECT_TRUE(allEqual(edited[2], 0.5f));
    EXPECT_TRUE(allEqual(edited[3], 0.5f));
    e.engine.stopListening();
}

// The engine walks the slots' lists on its own thread while the main thread keeps changing them:
// a list or strip freed too early shows up as a use-after-free under the address sanitizer.
TEST(ClientSlotsAudioSide, ListsStayWholeWhileTheMainThreadChangesThem) {
    SlotsWithEngine e;
    Slots& s = e.s;
    s.addStrips(6);
    e.engine.mapChannels();
    s.manager->addClient("127.0.0.2", 0);
    s.manager->addClient("127.0.0.3", 4);
    s.manager->startStreamTo("127.0.0.2");
    e.engine.startListening();

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread audio([&] {
        std::vector<std::vector<float>> in(8, std::vector<float>(kFrames, 0.1f));
        std::vector<std::vector<float>> out(8, std::vector<float>(kFrames));
        std::vector<const float*> inPtr;
        std::vector<float*> outPtr;
        for (auto& c : in) inPtr.push_back(c.data());
        for (auto& c : out) outPtr.push_back(c.data());
        // Bounded: stops when the main thread is done, or after many blocks.
        for (long n = 0; n < 5'000'000 && !stop.load(std::memory_order_relaxed); ++n) {
            e.engine.processBlock(inPtr.data(), 8, outPtr.data(), 8, kFrames);
            s.slot(0).streamBuffer(0).clear();  // stands in for the stream pass
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });

    for (int round = 0; round < 100; ++round) {
        for (const auto& strip : s.slot(0).channelStripControllers()) strip->state().setChannelState(1);
        s.addStrips(3);
        ASSERT_TRUE(s.console->list().removeChannelStrips({0, 2}));
        s.slot(0).updateWithControllers(s.strips());
        s.slot(0).updateLongBufferReferences();
        s.slot(0).setAudioOutput(round % 2 ? 3 : -1);
        s.manager->channelStripsEdited();
        e.engine.mapOutputChannels(s.manager->updateOutputChannelMap());
    }
    // The audio thread has processed blocks (a loaded machine may start it late; bounded wait).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (blocks.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(idsOf(s.manager->channelStripControllers(4)), idsOf(s.strips()));
    EXPECT_EQ(idsOf(s.manager->channelStripControllers(0)), idsOf(s.slot(0).channelStripControllers()));
    e.engine.stopListening();
}

TEST(ClientSlotsAudioSide, PortsMatchTheEnginesBufferLength) {
    Slots s;
    s.bufferLen = 64;
    RemoteClientManager early(s.environment, nullptr);
    const auto before = early.audioPort(2);
    before->setPlayedCSID(7);
    early.client(2).setStreamingChannels(2);

    PlaybackManager playback;
    PerformanceManager performance;
    UserSettingsManager settings(UserDefaults::standard());
    settings.setBufferLength(512);
    ORVAudioEngine::Collaborators c;
    c.playback = &playback;
    c.performance = &performance;
    c.settings = &settings;
    ORVAudioEngine engine(c);
    early.attachAudioEngine(engine);

    // Rings too small for the engine's blocks are made anew, keeping the slot's values.
    const auto after = early.audioPort(2);
    EXPECT_NE(after, before);
    for (int side = 0; side < 2; ++side) {
        EXPECT_GE(after->mixBuffers[side].capacityBytes(), 512u * 16);
        EXPECT_GE(after->streamBuffers[side].capacityBytes(), 20480u);
    }
    EXPECT_EQ(after->playedCSID(), 7);
    EXPECT_EQ(after->streamingChannels(), 2);
    EXPECT_TRUE(after->isFree());
    EXPECT_EQ(engine.clientSlots(), &early);
    EXPECT_EQ(early.audioPort(5), nullptr);
    EXPECT_TRUE(early.channelStripControllers(-1).empty());
}

}  // namespace
