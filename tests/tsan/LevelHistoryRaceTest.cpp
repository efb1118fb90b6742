// The level-history store fed by one thread (the engine's input processing) while the main
// thread ticks, raises alerts and adds markers: the hand-shakes must neither lose a mark nor
// leave flags set, and every history advances alike.

#include "audio/LongBufferManager.h"
#include "core/ChannelStripController.h"
#include "core/ChannelStripEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(LevelHistoryRace, MarksSurviveAConcurrentProducer) {
    ChannelStripList strips;
    for (quint32 id = 1; id <= 4; ++id)
        strips.push_back(ChannelStripController::init(ChannelStripEnvironment::standalone(), [id] { return id; }));
    LongBufferManager::Collaborators c;
    c.strips = [&]() -> const ChannelStripList& { return strips; };
    c.receiver = [](const QString&) { return std::optional<ReceiverReading>(ReceiverReading{50, 40, 30, 3, 5}); };
    c.longRingBufLen = 4000;
    c.runTimer = false;
    LongBufferManager store(c);

    constexpr int kTicks = 1500;
    std::atomic<int> ticks{0};
    std::atomic<int> produced{0};
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        HistoryColumn column;
        while (!stop.load()) {
            // At most about two columns per tick, and never into a queue that is filling up.
            const int n = produced.load();
            if (n >= 2 * ticks.load() + 2 || store.queuedColumns(LevelHistoryKindQl) >= 8) {
                std::this_thread::yield();
                continue;
            }
            column.fill(std::uint8_t(n % 100 + 1));
            store.produceOne(column.data(), int(column.size()));
            produced.store(n + 1);
        }
    });

    int markers = 0, alerts = 0;
    // Bounds the waits for the producer over the whole run; far beyond what it needs even when a
    // loaded machine (the sanitizer, two cores, other tests) leaves it unscheduled a while: each
    // tick hands over to the producer thread once, and on a machine with ten times more running
    // threads than cores the run has been seen to take 90 s.
    const auto runDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    for (int t = 0; t < kTicks; ++t) {
        if (t % 25 == 0) {
            store.addMarker();
            ++markers;
        }
        if (t % 10 == 3) {
            ChannelStripState& s = strips[std::size_t(t % 4)]->state();
            if (!s.warningAck()) {
                s.setWarningAck(true);
                s.setWarningAddedToBuffer(false);
                ++alerts;
            }
        }
        store.update();
        const int before = produced.load();
        ticks.store(t + 1);
        // At least one column between two ticks, as with a running engine.
        while (produced.load() <= before && std::chrono::steady_clock::now() < runDeadline) std::this_thread::yield();
    }
    stop.store(true);
    engine.join();
    // Flush: the main thread is now the only producer.
    for (int k = 0; k < 3; ++k) {
        const std::uint8_t column[kHistoryColumnBytes] = {};
        store.produceOne(column, kHistoryColumnBytes);
        store.update();
    }

    const CharRingBuffer& alert = store.alertRingBuffer();
    const int stored = alert.bufferStart();
    ASSERT_LT(stored, alert.bufferLen());  // no wrap: the whole run is in the ring
    // Nothing was dropped: every column delivered (and the one before the first) is stored.
    EXPECT_EQ(stored, produced.load() + 3);
    for (int k = 0; k < kLevelHistoryKinds; ++k) EXPECT_EQ(store.ring(LevelHistoryKind(k)).bufferStart(), stored) << k;

    int markerRuns = 0, alertMarks = 0;
    bool inMarker = false;
    for (int i = 1; i <= stored; ++i) {
        const bool allMarked =
            alert.row(0)[i] == 2 && alert.row(1)[i] == 2 && alert.row(2)[i] == 2 && alert.row(3)[i] == 2;
        if (allMarked && !inMarker) ++markerRuns;
        inMarker = allMarked;
        for (int r = 0; r < 4; ++r) alertMarks += alert.row(r)[i] == 1;
        for (int r = 0; r < 4; ++r) {
            const std::uint8_t level = store.levelRingBuffer().row(r)[i];
            EXPECT_LE(level, 100) << i;  // only engine values (0 before the first delivery)
        }
    }
    EXPECT_EQ(markerRuns, markers);
    EXPECT_GE(alertMarks, alerts);
    for (const auto& s : strips) EXPECT_FALSE(s->state().warningAck());
    EXPECT_FALSE(store.markerRequested());
}

}  // namespace
