#pragma once

#include "core/SpscRing.h"

#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <cstdint>

// The audio side of one client slot: the rings the engine fills and drains for it, and the
// slot values its audio processing reads. A client slot owns one of these (shared with the
// engine's lists, so it outlives any audio callback that may still hold it) and forwards its
// setters here.
//
// Rings, each single producer / single consumer:
// - mixBuffers[0] / [1], left / right monitor mix: produced by the audio callback's input
//   processing, consumed by its output processing;
// - streamBuffers[0] / [1], left / right stream: produced by the audio callback only (live mix,
//   or the history replay while the slot replays one), consumed by the main thread's stream pass.
// A stereo pair is always written whole or not at all.
//
// Thread contract: the atomics are written on the main thread and read by the audio callback
// (relaxed: a change takes effect from one of the next blocks).
class ClientAudioPort {
public:
    // A stream ring holds one second at the fastest rate the engine runs (96000 Hz; two seconds
    // at 48000 Hz). The stream pass empties it on the main thread, and a main thread held up for
    // a while (a repaint, an export, a busy machine) must not cost the stations a block: once
    // the ring is full the callback drops whole blocks, and a station hears a gap.
    static constexpr std::size_t kStreamRingBytes = 96000 * sizeof(float);
    // Monitor-mix rings hold four blocks of the requested buffer length.
    static std::size_t mixRingBytes(int bufferLen) { return static_cast<std::size_t>(qMax(bufferLen, 1)) * 16; }

    explicit ClientAudioPort(int bufferLen = 128)
        : mixBuffers{SpscRing(mixRingBytes(bufferLen)), SpscRing(mixRingBytes(bufferLen))},
          streamBuffers{SpscRing(kStreamRingBytes), SpscRing(kStreamRingBytes)} {}
    ClientAudioPort(const ClientAudioPort&) = delete;
    ClientAudioPort& operator=(const ClientAudioPort&) = delete;

    SpscRing mixBuffers[2];
    SpscRing streamBuffers[2];

    // No client station is attached: the slot is not mixed.
    bool isFree() const { return isFree_.load(std::memory_order_relaxed); }
    void setIsFree(bool v) { isFree_.store(v, std::memory_order_relaxed); }
    // Some station asked for this slot's audio (streamTo is not empty).
    bool hasStreamTargets() const { return hasStreamTargets_.load(std::memory_order_relaxed); }
    void setHasStreamTargets(bool v) { hasStreamTargets_.store(v, std::memory_order_relaxed); }
    // 1: the stream carries the left side of the mix only; 2: both.
    int streamingChannels() const { return streamingChannels_.load(std::memory_order_relaxed); }
    void setStreamingChannels(int v) { streamingChannels_.store(v, std::memory_order_relaxed); }
    // The slot's history replay: on while both are above 0.
    qint64 playedCSID() const { return playedCSID_.load(std::memory_order_relaxed); }
    void setPlayedCSID(qint64 v) { playedCSID_.store(v, std::memory_order_relaxed); }
    qint32 delayInSamples() const { return delayInSamples_.load(std::memory_order_relaxed); }
    void setDelayInSamples(qint32 v) { delayInSamples_.store(v, std::memory_order_relaxed); }
    bool isReplaying() const { return playedCSID() > 0 && delayInSamples() > 0; }

    // Frames the audio callback has written into the stream rings since the port was made (a
    // dropped block does not count): what the stream pass has to hand on, frame for frame.
    std::uint64_t streamedFrames() const { return streamedFrames_.load(std::memory_order_acquire); }
    // Audio thread only (the one writer: no locked instruction). After the frames' write.
    void addStreamedFrames(std::uint32_t frames) {
        streamedFrames_.store(streamedFrames_.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    }

private:
    std::atomic<bool> isFree_{true};
    std::atomic<bool> hasStreamTargets_{false};
    std::atomic<int> streamingChannels_{2};
    std::atomic<qint64> playedCSID_{-1};
    std::atomic<qint32> delayInSamples_{0};
    std::atomic<std::uint64_t> streamedFrames_{0};
};
