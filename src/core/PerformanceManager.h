#pragma once

#include <atomic>

// Processing-load figures of the audio work. A load fraction is the elapsed processing time
// divided by the period of the work (1.0: the work took as long as the time between two runs).
//
// Thread contract: setMixValue() and setMix() are called from the audio callbacks; setScpUI(),
// setStream(), getLoad() and reset() from the main thread. Every field is a relaxed atomic: the
// figures only feed displays, a reader may see a value from just before or after an update, and
// the audio side never waits. setMixValue() is constant time, allocates nothing, locks nothing.
// The audio side keeps its running count and sum to itself; reset() clears the published figures
// and asks it (by a generation number) to start over at its next figure, so a reset landing in
// the middle of setMixValue() can delay the new interval by one figure but never mixes a sum
// from before the reset with a count from after it.
class PerformanceManager {
public:
    PerformanceManager() = default;
    static PerformanceManager& sharedInstance();

    // Records one input-callback figure: counts it, raises the peak, updates the mean `mix`.
    void setMixValue(float value);
    // Raises scpUI to the value when the value is larger.
    void setScpUIValue(float value);
    // The load in percent: the mean of `mix` and `highest`, truncated, at most 100 (no lower
    // bound).
    int getLoad() const;
    // Starts a new measuring interval: every figure back to 0.
    void reset();

    float stream() const { return stream_.load(std::memory_order_relaxed); }
    void setStream(float v) { stream_.store(v, std::memory_order_relaxed); }
    float mix() const { return mix_.load(std::memory_order_relaxed); }
    void setMix(float v) { mix_.store(v, std::memory_order_relaxed); }
    float scpUI() const { return scpUI_.load(std::memory_order_relaxed); }
    void setScpUI(float v) { scpUI_.store(v, std::memory_order_relaxed); }
    int counter() const { return counter_.load(std::memory_order_relaxed); }
    void setCounter(int v) { counter_.store(v, std::memory_order_relaxed); }
    float sum() const { return sum_.load(std::memory_order_relaxed); }
    void setSum(float v) { sum_.store(v, std::memory_order_relaxed); }
    float highest() const { return highest_.load(std::memory_order_relaxed); }
    void setHighest(float v) { highest_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<float> stream_{0.0f};
    std::atomic<float> mix_{0.0f};
    std::atomic<float> scpUI_{0.0f};
    std::atomic<int> counter_{0};
    std::atomic<float> sum_{0.0f};
    std::atomic<float> highest_{0.0f};
    std::atomic<unsigned> resetGeneration_{0};
    // Audio side only.
    unsigned seenGeneration_ = 0;
    int audioCount_ = 0;
    float audioSum_ = 0.0f;
    float audioHighest_ = 0.0f;
};
