// The sample stores for a received stream: fill-up thresholds, overflow rules and wrapping.
#include "audio/StreamBuffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace {

std::vector<float> counting(int n, float from = 0.0f) {
    std::vector<float> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

}  // namespace

// The jitter buffer hands out nothing until more than 72000 samples (1.5 s at 48000 Hz) are
// stored, then anything up to the wanted count; an empty read makes it fill up again, and more
// than 144000 stored empties it.
TEST(StreamRingBuffer, FillsUpToItsTargetAndResetsWhenFarTooFull) {
    StreamRingBuffer ring(2, 240000);
    ASSERT_EQ(ring.targetFill(), 72000);
    const auto left = counting(72000);
    const auto right = counting(72000, 1e6f);
    const float* in[2] = {left.data(), right.data()};
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    int got = -1;

    ring.produce(in, 72000, 2);
    ring.consume(out, 512, &got, 2);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(ring.isFilling());

    ring.produce(in, 1, 2);  // 72001: past the target
    EXPECT_FALSE(ring.isFilling());
    ring.consume(out, 512, &got, 2);
    ASSERT_EQ(got, 512);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_EQ(r[511], 1e6f + 511.0f);

    // Everything out, then one read too many: filling again.
    std::vector<float> all(72000), allR(72000);
    float* outAll[2] = {all.data(), allR.data()};
    ring.consume(outAll, 72000, &got, 2);
    EXPECT_EQ(got, 72001 - 512);
    ring.consume(out, 512, &got, 2);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(ring.isFilling());

    // Past twice the target without a read: emptied.
    ring.produce(in, 72000, 2);
    ring.produce(in, 72000, 2);
    EXPECT_EQ(ring.dataInBuffer(), 144000);
    ring.produce(in, 1, 2);
    EXPECT_EQ(ring.dataInBuffer(), 0);
    EXPECT_TRUE(ring.isFilling());
}

// Past 90 % full, a write first drops the oldest 60 %; a consumer waits for the first write.
TEST(RingBuffer, DropsTheOldestWhenNearlyFullAndWaitsForData) {
    RingBuffer ring(2, 5120);
    std::vector<float> got(8);
    float* out[2] = {got.data(), got.data()};
    int count = -1;

    std::atomic<bool> consumed{false};
    std::thread reader([&] {
        ring.consume(out, 1, &count, 1);
        consumed = true;
    });
    const auto first = counting(4700);
    const float* in[2] = {first.data(), first.data()};
    ring.produce(in, 4700, 2);
    reader.join();
    EXPECT_TRUE(consumed);
    EXPECT_EQ(count, 1);  // more than half full: no longer filling
    EXPECT_EQ(got[0], 0.0f);

    // 4699 held (> 4608): the next write drops 3072 first.
    const auto more = counting(10, 10000.0f);
    const float* in2[2] = {more.data(), more.data()};
    ring.produce(in2, 10, 2);
    EXPECT_EQ(ring.dataInBuffer(), 4699 - 3072 + 10);
    ring.consume(out, 1, &count, 2);
    EXPECT_EQ(got[0], 1.0f + 3072.0f);

    // A write longer than the store keeps its newest samples.
    const auto huge = counting(6000);
    const float* in3[2] = {huge.data(), huge.data()};
    ring.reset();
    ring.produce(in3, 6000, 2);
    EXPECT_EQ(ring.dataInBuffer(), 5119);
    ring.consume(out, 1, &count, 1);
    EXPECT_EQ(got[0], 6000.0f - 5119.0f);
}

// Reads are all or nothing; writes wrap and overwrite the oldest.
TEST(MonoRingBuffer, HandsOutAllOrNothingAcrossTheEnd) {
    MonoRingBuffer ring(8);
    const auto in = counting(6);
    std::vector<float> out(8, -1.0f);
    int got = -1;
    ring.produce(in.data(), 6);
    ring.consume(out.data(), 7, &got);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(out[0], -1.0f);
    ring.consume(out.data(), 4, &got);
    EXPECT_EQ(got, 4);
    // Two left (4, 5); five more wrap past the end and push the oldest out (7 held at most).
    const auto next = counting(6, 100.0f);
    ring.produce(next.data(), 6);
    EXPECT_EQ(ring.dataInBuffer(), 7);
    ring.consume(out.data(), 7, &got);
    ASSERT_EQ(got, 7);
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(out[6], 105.0f);
}

// Ten blocks: nothing until five are stored; an empty read fills up again; a store without
// blocks takes and gives nothing.
TEST(BlockRingBuffer, ResumesAtHalfItsBlocks) {
    BlockRingBuffer ring(4, 10);
    const auto l = counting(4), r = counting(4, 50.0f);
    const float* left = nullptr;
    const float* right = nullptr;
    for (int b = 0; b < 4; ++b) ring.produce(l.data(), r.data(), 4);
    EXPECT_FALSE(ring.consume(&left, &right));
    ring.produce(l.data(), r.data(), 99);  // longer than a block: cut to the block
    ASSERT_TRUE(ring.consume(&left, &right));
    EXPECT_EQ(right[3], 53.0f);
    for (int b = 0; b < 4; ++b) EXPECT_TRUE(ring.consume(&left, &right));
    EXPECT_FALSE(ring.consume(&left, &right));
    EXPECT_TRUE(ring.isFilling());

    BlockRingBuffer empty;
    empty.produce(l.data(), r.data(), 4);
    EXPECT_EQ(empty.sizeNow(), 0);
    EXPECT_FALSE(empty.consume(&left, &right));
}
