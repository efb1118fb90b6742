// One strip recorded by one thread (the input processing) and replayed by another (a client
// slot's copy and the console's own replay, the output processing), while the main thread
// switches the recording off and on, changes its length and restarts replays with any delay.

#include "core/ChannelStripController.h"
#include "core/ChannelStripEnvironment.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace striprace {

struct Outcome {
    long blocksRecorded = 0;
    long blocksReplayed = 0;
    long switches = 0;
    long badSamples = 0;  // values that were never written
};

inline Outcome run(int switches) {
    auto environment = ChannelStripEnvironment::standalone();
    environment->sampleRate = [] { return 8192; };
    auto strip = ChannelStripController::init(environment);
    auto copy = ChannelStripController::initFromDictionaryWithoutView(strip->model().property(), environment);
    copy->setLongBuffer(strip->longBuffer());
    if (!strip->allocateAudioBuffer(1)) return {};

    std::atomic<bool> stop{false};
    std::atomic<long> recorded{0};
    std::atomic<long> replayed{0};
    std::atomic<long> bad{0};

    std::thread recorder([&] {
        std::vector<float> block(128);
        long n = 0;
        while (!stop.load()) {
            for (size_t i = 0; i < block.size(); ++i) block[i] = float((n + long(i)) % 1000) / 1000.0f;
            // As the input processing does: record only while the strip has its recording.
            LongAudioRingBuffer* buffer = strip->longBufferForAudio();
            if (strip->audioAvailable() && buffer->produce(block.data(), int(block.size()), (n & 1) ? 0.5f : 1.0f)) {
                recorded.fetch_add(1);
            }
            ++n;
            if ((n & 63) == 0) std::this_thread::yield();
        }
    });
    std::thread player([&] {
        std::vector<float> out(128);
        std::vector<float> straddling(100);
        long n = 0;
        while (!stop.load()) {
            bool any = copy->getPlaybackSamples(out.data(), int(out.size()));
            any = strip->longBufferForAudio()->getSamples(straddling.data(), int(straddling.size())) || any;
            if (any) {
                replayed.fetch_add(1);
                for (float s : out) {
                    if (!(s >= 0.0f && s <= 1.0f)) bad.fetch_add(1);
                }
            }
            if ((++n & 63) == 0) std::this_thread::yield();
        }
    });

    // Let both sides get going before the switching starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((recorded.load() < 50 || replayed.load() < 50) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    const qint64 delays[] = {0, 300, 8191, 100000, -7, std::numeric_limits<qint64>::max()};
    Outcome outcome;
    // Both sides get through a few blocks on every recording before it is switched again. The
    // deadline covers the whole run and only matters when a side is stuck: on a loaded machine
    // (the sanitizer, two cores, other tests) a thread can go unscheduled for a long while.
    const auto runDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int i = 0; i < switches; ++i) {
        strip->freeAudioBuffer();
        if (!strip->allocateAudioBuffer(1 + (i % 3))) break;  // the length changes too
        copy->startPlayback(delays[i % 6]);
        strip->longBuffer()->startPlayback(delays[(i + 3) % 6]);
        const long recordedBefore = recorded.load();
        const long replayedBefore = replayed.load();
        while ((recorded.load() < recordedBefore + 3 || replayed.load() < replayedBefore + 3) &&
               std::chrono::steady_clock::now() < runDeadline) {
            std::this_thread::yield();
        }
        if (recorded.load() < recordedBefore + 3 || replayed.load() < replayedBefore + 3) break;
        ++outcome.switches;
    }
    stop.store(true);
    recorder.join();
    player.join();
    strip->freeAudioBuffer();

    outcome.blocksRecorded = recorded.load();
    outcome.blocksReplayed = replayed.load();
    outcome.badSamples = bad.load();
    return outcome;
}

}  // namespace striprace

// Built with the thread sanitizer, which reports any unordered access to the recording's
// storage, positions or ownership (including its release while an audio side still reads it).
TEST(StripRecordingRace, RecordAndReplayWhileTheRecordingIsSwitchedOffAndOn) {
    const striprace::Outcome o = striprace::run(150);
    EXPECT_EQ(o.switches, 150);
    EXPECT_GT(o.blocksRecorded, 150);
    EXPECT_GT(o.blocksReplayed, 150);
    EXPECT_EQ(o.badSamples, 0);
}
