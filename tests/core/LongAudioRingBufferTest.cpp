#include "core/LongAudioRingBuffer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// 1 s at 4096 Hz: 8192 samples.
constexpr qint64 kLength = 8192;

std::vector<float> ramp(qint32 n, float first) {
    std::vector<float> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), first);
    return v;
}

// A buffer of kLength samples holding sample value i at index i (written in 128-sample blocks).
void fillWithIndexes(LongAudioRingBuffer& b) {
    ASSERT_TRUE(b.allocateAudioBuffer(1, 4096));
    ASSERT_EQ(b.length(), kLength);
    for (qint64 i = 0; i < kLength; i += 128) ASSERT_TRUE(b.produce(ramp(128, float(i)).data(), 128, 1.0f));
}

}  // namespace

TEST(LongAudioRingBuffer, LengthIsWholePagesAboveTheRequestedTime) {
    struct Case {
        qint32 seconds, rate;
        qint64 length;
    };
    for (const Case& c : std::vector<Case>{{300, 44100, 13230080},
                                           {300, 48000, 14401536},
                                           {300, 96000, 28803072},
                                           {1, 4096, 8192},  // an exact page count still gets one page more
                                           {1, 100, 4096},
                                           {0, 48000, 0},
                                           {300, -48000, 0},
                                           {-1, 48000, 0}}) {
        SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.rate);
        EXPECT_EQ(LongAudioRingBuffer::findLength(c.seconds, c.rate), c.length);
        if (c.length > 0) { EXPECT_EQ(c.length % 4096, 0); }
    }
}

TEST(LongAudioRingBuffer, AllocationIsZeroedResidentAndReleaseKeepsPositions) {
    LongAudioRingBuffer b;
    EXPECT_FALSE(b.isAllocated());
    EXPECT_EQ(b.length(), 0);
    EXPECT_FALSE(b.allocateAudioBuffer(0, 48000));
    EXPECT_FALSE(b.isAllocated());

    ASSERT_TRUE(b.allocateAudioBuffer(300, 48000));
    EXPECT_EQ(b.length(), 14401536);
    const float* samples = b.storageForTesting();
    ASSERT_NE(samples, nullptr);
    // Every page is resident before the first write, so the audio thread never takes a fault.
    const long page = sysconf(_SC_PAGESIZE);
    const size_t bytes = size_t(b.length()) * sizeof(float);
    std::vector<unsigned char> resident((bytes + size_t(page) - 1) / size_t(page));
    ASSERT_EQ(mincore(const_cast<float*>(samples), bytes, resident.data()), 0);
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; }), 0);
    const std::vector<float> all = b.copyAllSamples();
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](float s) { return s == 0.0f; }));

    b.setStart(1000);
    b.setPlaybackPointer(2000);
    b.releaseAudioBuffer();
    EXPECT_FALSE(b.isAllocated());
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(b.start(), 1000);
    EXPECT_EQ(b.playbackPointer(), 2000);
    b.releaseAudioBuffer();  // nothing to free

    // Without storage nothing is written or read.
    std::vector<float> block = ramp(128, 1.0f), out(128, -1.0f);
    EXPECT_FALSE(b.produce(block.data(), 128, 1.0f));
    EXPECT_FALSE(b.getSamples(out.data(), 128));
    EXPECT_FALSE(b.readSamples(0, out.data(), 128));
    EXPECT_EQ(out, std::vector<float>(128, -1.0f));
    EXPECT_TRUE(b.copyAllSamples().empty());
}

TEST(LongAudioRingBuffer, GainStoresUnityBitForBitAndScalesOtherwise) {
    std::vector<float> block(128);
    for (size_t i = 0; i < block.size(); ++i) block[i] = std::sin(float(i) * 0.37f) * 0.8f + 1e-39f;  // subnormal too
    struct Case {
        float gain;
        float factor;  // expected scale of the stored samples
    };
    for (const Case& c :
         std::vector<Case>{{1.0f, 1.0f}, {1.005f, 1.0f}, {0.995f, 1.0f}, {0.5f, 0.5f}, {1.9953f, 1.9953f}}) {
        SCOPED_TRACE(c.gain);
        LongAudioRingBuffer b;
        ASSERT_TRUE(b.allocateAudioBuffer(1, 4096));
        ASSERT_TRUE(b.produce(block.data(), 128, c.gain));
        std::vector<float> out(128);
        ASSERT_TRUE(b.readSamples(0, out.data(), 128));
        for (size_t i = 0; i < out.size(); ++i) {
            const float expected = c.factor == 1.0f ? block[i] : block[i] * c.factor;
            ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof(float)), 0) << i;
        }
        EXPECT_EQ(b.start(), 128);
    }
}

// A scaled block of any length stores each sample's product, the samples after the last whole
// vector included.
TEST(LongAudioRingBuffer, ScaledBlocksOfAnyLengthStoreEveryProduct) {
    for (const qint32 frames : {1, 7, 9, 100, 127}) {
        SCOPED_TRACE(frames);
        std::vector<float> block(std::size_t(frames), 0.0f);
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(float(i) * 0.61f) * 0.9f;
        LongAudioRingBuffer b;
        ASSERT_TRUE(b.allocateAudioBuffer(1, 4096));
        ASSERT_TRUE(b.produce(block.data(), frames, 0.5012f));
        std::vector<float> out(std::size_t(frames), 9.0f);
        ASSERT_TRUE(b.readSamples(0, out.data(), frames));
        for (std::size_t i = 0; i < out.size(); ++i) {
            const float expected = block[i] * 0.5012f;
            ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof(float)), 0) << i;
        }
    }
}

TEST(LongAudioRingBuffer, WritesWrapAtTheEndAndStraddlingBlocksAreSplit) {
    LongAudioRingBuffer b;
    fillWithIndexes(b);
    EXPECT_EQ(b.start(), 0);  // 64 blocks of 128 fill 8192 exactly
    // The 65th block lands at index 0 again.
    ASSERT_TRUE(b.produce(ramp(128, 100000.0f).data(), 128, 1.0f));
    std::vector<float> out(128);
    ASSERT_TRUE(b.readSamples(0, out.data(), 128));
    EXPECT_EQ(out, ramp(128, 100000.0f));
    EXPECT_EQ(b.start(), 128);

    // A block length that does not divide the buffer: the block passing the end goes on at 0.
    b.setStart(kLength - 30);
    ASSERT_TRUE(b.produce(ramp(100, 500000.0f).data(), 100, 1.0f));
    EXPECT_EQ(b.start(), 70);
    std::vector<float> around(100);
    ASSERT_TRUE(b.readSamples(kLength - 30, around.data(), 100));
    EXPECT_EQ(around, ramp(100, 500000.0f));

    // Oldest first for the export: index start, start + 1, ...
    const std::vector<float> all = b.copyAllSamples();
    ASSERT_EQ(qint64(all.size()), kLength);
    EXPECT_EQ(all.front(), 100070.0f);  // index 70: sample 70 of the block written at 0
    EXPECT_EQ(all.back(), 500099.0f);  // the newest sample, at index 69

    // Blocks longer than the buffer, or empty, are refused.
    std::vector<float> huge(size_t(kLength) + 1);
    EXPECT_FALSE(b.produce(huge.data(), qint32(huge.size()), 1.0f));
    EXPECT_FALSE(b.produce(huge.data(), 0, 1.0f));
    EXPECT_EQ(b.start(), 70);
}

TEST(LongAudioRingBuffer, ReplayStartIsClampedIntoTheBuffer) {
    struct Case {
        const char* what;
        qint64 start, delay, expected;
    };
    const qint64 maxDelay = std::numeric_limits<qint64>::max();
    for (const Case& c : std::vector<Case>{{"behind the write position", 5000, 1000, 4000},
                                           {"wraps below 0", 1024, 4096, 5120},
                                           {"a whole buffer back", 1024, 1024 + kLength, 0},
                                           {"further back than the buffer", 1024, 1025 + kLength, 0},
                                           {"huge delay", 1024, maxDelay, 0},
                                           {"negative delay counts as 0", 1024, -77, 1024},
                                           {"most negative delay", 1024, std::numeric_limits<qint64>::min(), 1024},
                                           {"write position outside the buffer", kLength + 10, 10, kLength - 10}}) {
        SCOPED_TRACE(c.what);
        LongAudioRingBuffer b;
        ASSERT_TRUE(b.allocateAudioBuffer(1, 4096));
        b.setStart(c.start);
        b.startPlayback(c.delay);
        EXPECT_EQ(b.playbackPointer(), c.expected);
    }
    LongAudioRingBuffer none;
    none.setStart(300);
    none.startPlayback(100);
    EXPECT_EQ(none.playbackPointer(), 0);
}

TEST(LongAudioRingBuffer, ReplayReadsPassTheEndInTwoPieces) {
    LongAudioRingBuffer b;
    fillWithIndexes(b);
    std::vector<float> out(128);

    // A block that ends exactly at the end is handed out whole, then the replay goes on at 0.
    b.setPlaybackPointer(kLength - 128);
    ASSERT_TRUE(b.getSamples(out.data(), 128));
    EXPECT_EQ(out, ramp(128, float(kLength - 128)));
    EXPECT_EQ(b.playbackPointer(), 0);
    ASSERT_TRUE(b.getSamples(out.data(), 128));
    EXPECT_EQ(out, ramp(128, 0.0f));
    EXPECT_EQ(b.counter(), 2);

    // A block that passes the end: the tail of the buffer, then its head.
    b.setPlaybackPointer(kLength - 42);
    std::vector<float> straddle(100);
    ASSERT_TRUE(b.getSamples(straddle.data(), 100));
    std::vector<float> expected = ramp(42, float(kLength - 42));
    const std::vector<float> head = ramp(58, 0.0f);
    expected.insert(expected.end(), head.begin(), head.end());
    EXPECT_EQ(straddle, expected);
    EXPECT_EQ(b.playbackPointer(), 58);

    // Positions outside the buffer (for instance kept from a longer recording) read from 0.
    b.setPlaybackPointer(kLength * 3);
    ASSERT_TRUE(b.getSamples(out.data(), 128));
    EXPECT_EQ(out, ramp(128, 0.0f));
    EXPECT_EQ(b.playbackPointer(), 128);
    ASSERT_TRUE(b.readSamples(-5, out.data(), 128));
    EXPECT_EQ(out, ramp(128, 0.0f));

    // Reads longer than the buffer are refused and leave the position alone.
    std::vector<float> huge(size_t(kLength) + 1);
    EXPECT_FALSE(b.getSamples(huge.data(), qint32(huge.size())));
    EXPECT_EQ(b.playbackPointer(), 128);

    // An advancing read through an outside position works the same way.
    std::atomic<qint64> own{kLength - 10};
    ASSERT_TRUE(b.readAdvancing(own, straddle.data(), 20));
    EXPECT_EQ(straddle[9], float(kLength - 1));
    EXPECT_EQ(straddle[10], 0.0f);
    EXPECT_EQ(own.load(), 10);
}

TEST(LongAudioRingBuffer, ReallocationStartsFromZeroedStorage) {
    LongAudioRingBuffer b;
    fillWithIndexes(b);
    ASSERT_TRUE(b.allocateAudioBuffer(2, 4096));
    EXPECT_EQ(b.length(), 12288);
    const std::vector<float> all = b.copyAllSamples();
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](float s) { return s == 0.0f; }));
}

// One registration covers the blocks of many recordings. While it lasts, a replay leaves out the
// samples its writer may be storing (kWriterReach from the write position, wrapping at the end),
// which read as 0; everything else, and everything once the registration is gone, reads as stored.
TEST(LongAudioRingBuffer, ReplayMeetingARegisteredWriterLeavesOutItsReach) {
    LongAudioRingBuffer a, b;
    fillWithIndexes(a);
    ASSERT_TRUE(b.allocateAudioBuffer(1, 4096));
    a.setStart(kLength - 100);
    const qint64 reach = LongAudioRingBuffer::kWriterReach;
    std::vector<float> out(256);
    {
        const LongAudioRingBuffer::Recording recording;
        EXPECT_TRUE(recording.plainStores());
        ASSERT_TRUE(b.produce(recording, ramp(128, 7.0f).data(), 128, 1.0f));
        // Behind the write position: as stored.
        ASSERT_TRUE(a.readSamples(kLength - 356, out.data(), 256));
        EXPECT_EQ(out, ramp(256, float(kLength - 356)));
        // Across the write position: as stored up to it, then 0 for the writer's reach.
        ASSERT_TRUE(a.readSamples(kLength - 200, out.data(), 256));
        for (qint64 i = 0; i < 256; ++i) { EXPECT_EQ(out[size_t(i)], i < 100 ? float(kLength - 200 + i) : 0.0f) << i; }
        // Past the reach (which wraps at the end): as stored.
        ASSERT_TRUE(a.readSamples(reach - 100, out.data(), 256));
        EXPECT_EQ(out, ramp(256, float(reach - 100)));
        const std::vector<float> all = a.copyAllSamples();
        EXPECT_EQ(std::count(all.begin(), all.end(), 0.0f), reach);
    }
    ASSERT_TRUE(a.readSamples(kLength - 200, out.data(), 256));
    std::vector<float> expected = ramp(200, float(kLength - 200));
    const std::vector<float> head = ramp(56, 0.0f);
    expected.insert(expected.end(), head.begin(), head.end());
    EXPECT_EQ(out, expected);
    ASSERT_TRUE(b.readSamples(0, out.data(), 128));
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 128), ramp(128, 7.0f));
    EXPECT_EQ(b.start(), 128);
}
