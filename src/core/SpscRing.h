#pragma once

// Single-producer / single-consumer lock-free byte ring with a mirrored mapping.
//
// The storage is mapped twice, back to back, in virtual memory, so the free space behind the
// head and the data behind the tail are always one contiguous region, also across the end of
// the ring: a write or read of any length up to the capacity is one plain copy.
//
// Thread contract
// - Construction, destruction and reset(): one thread, while neither side runs.
// - head(), produce(), write(), writeStereoPair(): the producer thread only (one thread).
// - tail(), consume(), read(), clear(): the consumer thread only (one thread).
// - fillBytes() / freeBytes(): either side (a snapshot; only grows in the caller's favour).
// Nothing here allocates, locks or calls into the system after construction, so both sides
// may run on the audio thread.
//
// Memory order
// Each side owns one running byte count and publishes it with a release store; the other side
// reads it with acquire. Nothing is read-modify-written, so neither side takes a locked
// operation.
// - The producer copies into the head region, then head_.store(written, release): the bytes are
//   visible to a consumer that loads head_ with acquire and sees the new count.
// - The consumer reads the tail region, then tail_.store(read, release): its reads are done
//   before the producer, loading tail_ with acquire, may overwrite those bytes.
// - The counts run on as 64-bit totals (no wrap in practice); each side keeps its own offset
//   into the storage and wraps it with one compare, never a division.

#include <atomic>
#include <cstddef>
#include <cstdint>

class SpscRing {
public:
    // Capacity is minimumBytes rounded up to whole 4096-byte pages (and to the system page
    // size); at least one page. Throws std::bad_alloc when the mapping cannot be made.
    // The pages are touched once here so the audio thread takes no page fault later.
    explicit SpscRing(std::size_t minimumBytes);
    ~SpscRing();
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacityBytes() const { return capacity_; }
    std::size_t fillBytes() const;
    std::size_t freeBytes() const { return capacity_ - fillBytes(); }

    // Producer: the free region (contiguous), or nullptr when the ring is full.
    void* head(std::size_t* availableBytes);
    // Producer: marks `bytes` (<= the available count from head()) as written.
    void produce(std::size_t bytes);
    // Producer: copies `bytes` in whole, or nothing when they do not fit. Returns whether copied.
    bool write(const void* src, std::size_t bytes);

    // Consumer: the filled region (contiguous), or nullptr when the ring is empty.
    const void* tail(std::size_t* availableBytes);
    // Consumer: drops `bytes` (<= the available count from tail()) from the front.
    void consume(std::size_t bytes);
    // Consumer: copies up to `bytes` out and consumes them. Returns the count copied.
    std::size_t read(void* dst, std::size_t bytes);
    // Consumer: drops everything that is filled now.
    void clear();

    // Both sides stopped: empties the ring and puts head and tail at the start.
    void reset();

    // Float views of the same contract (counts in samples).
    std::size_t fillSamples() const { return fillBytes() / sizeof(float); }
    std::size_t freeSamples() const { return freeBytes() / sizeof(float); }
    bool writeSamples(const float* src, std::size_t count) { return write(src, count * sizeof(float)); }
    std::size_t readSamples(float* dst, std::size_t count) { return read(dst, count * sizeof(float)) / sizeof(float); }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t capacity_ = 0;
    // Producer side: its offset, and the count of bytes written (published).
    alignas(64) std::size_t headOffset_ = 0;
    std::atomic<std::uint64_t> head_{0};
    // Consumer side: its offset, and the count of bytes read (published).
    alignas(64) std::size_t tailOffset_ = 0;
    std::atomic<std::uint64_t> tail_{0};
};

// Writes `frames` samples of a stereo pair into its two rings: both or neither. With one
// producer for both rings the free space only grows between the check and the copy, so a pair
// that fits is always written whole. Returns false (nothing written) when either ring lacks room.
bool writeStereoPair(SpscRing& left, SpscRing& right, const float* leftSamples, const float* rightSamples,
                     std::size_t frames);

// Reads up to `frames` samples of a stereo pair from its two rings, the same count from each,
// so the two sides never drift apart. Returns the frame count read.
std::size_t readStereoPair(SpscRing& left, SpscRing& right, float* leftSamples, float* rightSamples,
                           std::size_t frames);

// Frames a consumer can read from a stereo pair now (the smaller fill of the two rings).
std::size_t stereoPairFillFrames(const SpscRing& left, const SpscRing& right);
