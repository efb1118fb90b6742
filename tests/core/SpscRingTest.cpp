#include "core/SpscRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

TEST(SpscRing, CapacityIsWholePages) {
    struct Case {
        std::size_t asked;
        std::size_t atLeast;
    };
    for (const Case c : {Case{1, 4096}, Case{4096, 4096}, Case{4097, 8192}, Case{100000, 102400}}) {
        SpscRing ring(c.asked);
        EXPECT_GE(ring.capacityBytes(), c.atLeast) << c.asked;
        EXPECT_EQ(ring.capacityBytes() % 4096, 0u) << c.asked;
        EXPECT_EQ(ring.freeBytes(), ring.capacityBytes());
    }
}

// A region that crosses the end of the storage is still one contiguous copy, whatever the
// start offset: the bytes come back in order and unchanged.
TEST(SpscRing, RegionsAreContiguousAcrossTheEnd) {
    SpscRing ring(4096);
    const std::size_t cap = ring.capacityBytes();
    for (const std::size_t start : {std::size_t{0}, std::size_t{1}, cap / 2, cap - 3, cap - 1}) {
        ring.reset();
        std::vector<std::uint8_t> skip(start, 0xEE);
        ASSERT_TRUE(ring.write(skip.data(), skip.size()));
        std::vector<std::uint8_t> sink(cap);
        ASSERT_EQ(ring.read(sink.data(), start), start);

        std::size_t space = 0;
        auto* head = static_cast<std::uint8_t*>(ring.head(&space));
        ASSERT_NE(head, nullptr);
        ASSERT_EQ(space, cap);
        for (std::size_t i = 0; i < cap; ++i) head[i] = static_cast<std::uint8_t>(i * 7 + 1);
        ring.produce(cap);
        EXPECT_EQ(ring.head(&space), nullptr) << "full ring has no head";
        EXPECT_FALSE(ring.write(skip.data(), 1));

        std::size_t filled = 0;
        auto* tail = static_cast<const std::uint8_t*>(ring.tail(&filled));
        ASSERT_EQ(filled, cap);
        for (std::size_t i = 0; i < cap; ++i) ASSERT_EQ(tail[i], static_cast<std::uint8_t>(i * 7 + 1)) << start;
        ring.consume(cap);
        EXPECT_EQ(ring.tail(&filled), nullptr) << "empty ring has no tail";
    }
}

TEST(SpscRing, WriteIsWholeOrNothing) {
    SpscRing ring(4096);
    std::vector<std::uint8_t> bytes(ring.capacityBytes() - 10, 1);
    ASSERT_TRUE(ring.write(bytes.data(), bytes.size()));
    std::uint8_t more[11] = {};
    EXPECT_FALSE(ring.write(more, 11));
    EXPECT_EQ(ring.fillBytes(), bytes.size());
    EXPECT_TRUE(ring.write(more, 10));
    EXPECT_EQ(ring.freeBytes(), 0u);
}

// Pair writes: when one side lacks room neither side is written, so the two rings never hold
// different amounts of audio.
TEST(SpscRing, StereoPairIsWrittenWholeOrNotAtAll) {
    SpscRing left(4096), right(4096);
    const std::size_t frames = left.capacityBytes() / sizeof(float);
    std::vector<float> l(frames, 1.0f), r(frames, -1.0f);

    // Right ring is nearly full (a consumer of it lagged): the pair must not go into left alone.
    ASSERT_TRUE(right.writeSamples(r.data(), frames - 4));
    EXPECT_FALSE(writeStereoPair(left, right, l.data(), r.data(), 8));
    EXPECT_EQ(left.fillSamples(), 0u);
    EXPECT_EQ(right.fillSamples(), frames - 4);

    EXPECT_TRUE(writeStereoPair(left, right, l.data(), r.data(), 4));
    EXPECT_EQ(left.fillSamples(), 4u);
    EXPECT_EQ(stereoPairFillFrames(left, right), 4u);

    std::vector<float> outL(8), outR(8);
    EXPECT_EQ(readStereoPair(left, right, outL.data(), outR.data(), 8), 4u);
    EXPECT_EQ(outL[0], 1.0f);
    EXPECT_EQ(left.fillSamples(), 0u);
    EXPECT_EQ(right.fillSamples(), frames - 4);
}

// One producer thread and one consumer thread move a counting sequence through a small ring in
// odd-sized pieces; every value arrives once and in order.
TEST(SpscRing, ProducerAndConsumerThreadsKeepOrder) {
    SpscRing ring(4096);
    constexpr std::uint32_t total = 2'000'000;
    std::atomic<bool> failed{false};
    // Bounds the run only when a side is stuck. The hand-overs through the small ring cost a
    // thread switch each on a loaded machine, where the run can take a minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);

    std::thread producer([&] {
        std::uint32_t next = 0;
        std::uint32_t piece = 1;
        while (next < total && std::chrono::steady_clock::now() < deadline) {
            std::size_t space = 0;
            auto* head = static_cast<std::uint32_t*>(ring.head(&space));
            const std::size_t n = std::min<std::size_t>({space / 4, piece, total - next});
            if (!head || n == 0) {
                std::this_thread::yield();
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) head[i] = next++;
            ring.produce(n * 4);
            piece = piece % 997 + 13;
        }
    });
    std::uint32_t expected = 0;
    std::uint32_t piece = 5;
    while (expected < total && std::chrono::steady_clock::now() < deadline) {
        std::size_t filled = 0;
        auto* tail = static_cast<const std::uint32_t*>(ring.tail(&filled));
        const std::size_t n = std::min<std::size_t>(filled / 4, piece);
        if (!tail || n == 0) {
            std::this_thread::yield();
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (tail[i] != expected++) failed = true;
        }
        ring.consume(n * 4);
        piece = piece % 1201 + 7;
    }
    producer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(expected, total);
}
