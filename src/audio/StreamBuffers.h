#pragma once

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// Sample stores for playing back a received audio stream (a console acting as a client station).
// None of them is on the console's own audio path.
//
// Common rules: positions are sample (or block) indices; "available" is (write position - read
// position) modulo the length, so a store of length L holds at most L - 1 samples; writes wrap at
// the end; when a write reaches the read position the read position moves on (the oldest samples
// are overwritten). A write longer than the store keeps only its newest L - 1 samples. Counts
// handed out are always set (0 when nothing was taken).
//
// Diagnostics go to the console log (category kelmora.audio).

// Multi-channel store with a lock: a consumer waits until something has been produced.
//
// Thread contract: produce() and consume() from any threads (serialised by the lock);
// consume() blocks until the first produce().
class RingBuffer {
public:
    static constexpr int kMaxChannels = 128;

    // `channels` (1..128) arrays of `bufferLen` zeroed samples; empty, not filling, name "Unknown".
    RingBuffer(int channels, int bufferLen);

    void reset();
    int dataInBuffer() const;
    QString name() const;
    // The name "Visual" silences the overflow message.
    void setName(const QString& name);
    bool isFilling() const;
    void setFilling(bool on);
    std::int64_t counter() const;

    // Writes n samples of each of the first channelsUsed arrays. Past 90 % full, the oldest 60 % is
    // dropped first; once more than half full, filling ends.
    void produce(const float* const* data, int n, int channelsUsed);
    // Waits for data, then copies up to n samples per channel (none while filling) into `out`.
    void consume(float* const* out, int n, int* gotLen, int channels);
    // Hands out up to n samples without copying: the channel arrays, the read position and the
    // length; the caller reads *gotLen samples per channel from *start, wrapping at *bufSize.
    const std::vector<std::vector<float>>& consume2(int n, int* gotLen, int* start, int* bufSize);

private:
    int availableLocked() const;

    mutable std::mutex lock_;
    std::condition_variable produced_;
    bool condition_ = false;  // data produced since the last consume that emptied the store
    std::vector<std::vector<float>> data_;
    int bufferLen_;
    int bufferStart_ = 0;
    int bufferEnd_ = 0;
    int channels_;
    std::int64_t counter_ = 0;
    bool filling_ = false;
    QString name_ = QStringLiteral("Unknown");
};

// One or two channels with a fill-up threshold: the player's jitter buffer. It hands out nothing
// until more than F = trunc(bufferDur x sampleRate) samples are stored, and goes back to filling
// when a read finds it empty; it empties itself when it holds more than 2 F.
//
// Thread contract: one thread (no lock).
class StreamRingBuffer {
public:
    StreamRingBuffer(int channels, int bufferLen);

    void reset();
    int dataInBuffer() const;
    bool isFilling() const { return filling_; }
    float sampleRate() const { return sampleRate_; }
    void setSampleRate(float rate) { sampleRate_ = rate; }
    float bufferDur() const { return bufferDur_; }
    void setBufferDur(float seconds) { bufferDur_ = seconds; }
    int targetFill() const;

    void produce(const float* const* data, int n, int channelsUsed);
    void consume(float* const* out, int n, int* gotLen, int channels);
    const std::vector<std::vector<float>>& consume2(int n, int* gotLen, int* start, int* bufSize);

private:
    std::vector<std::vector<float>> data_;
    int bufferLen_;
    int bufferStart_ = 0;
    int bufferEnd_ = 0;
    int channels_;
    bool filling_ = true;
    float sampleRate_ = 48000.0f;
    float bufferDur_ = 1.5f;
};

// One channel; reads are all or nothing.
//
// Thread contract: one thread (no lock).
class MonoRingBuffer {
public:
    explicit MonoRingBuffer(int bufferLen);

    void reset();
    int dataInBuffer() const;
    bool stereo() const { return stereo_; }
    void setStereo(bool on) { stereo_ = on; }

    void produce(const float* data, int n);
    // Copies exactly n samples, or nothing (count 0) when fewer are stored.
    void consume(float* out, int n, int* gotLen);

private:
    std::vector<float> data_;
    int bufferLen_;
    int bufferStart_ = 0;
    int bufferEnd_ = 0;
    int channels_ = 1;
    bool stereo_ = false;
};

// Blocks of stereo samples; hands out blocks once half of them are stored.
//
// Thread contract: one thread (no lock).
class BlockRingBuffer {
public:
    static constexpr int kMaxBlocks = 100;

    // No blocks: stores and hands out nothing.
    BlockRingBuffer() = default;
    // numBlocks (at most 100) blocks of blockLen samples per side; filling.
    BlockRingBuffer(int blockLen, int numBlocks);

    void clear() {}
    int sizeNow() const;
    bool isFilling() const { return filling_; }

    // Copies up to blockLen samples per side into the next block.
    void produce(const float* left, const float* right, int n);
    // The oldest block's sides, or false while filling or empty.
    bool consume(const float** left, const float** right);

private:
    std::vector<std::vector<float>> buffersL_;
    std::vector<std::vector<float>> buffersR_;
    int blockLen_ = 0;
    int numBlocks_ = 0;
    int bufferStart_ = 0;
    int bufferEnd_ = 0;
    bool filling_ = true;
    int lastAddedIndex_ = -1;
};
