/*
 * Holds the load figures that the audio callback publishes and the main thread reads.
 * setMixValue() folds each figure into counters that only the audio side touches, then copies the
 * count, sum, peak and mean to the shared atomics. reset() bumps a generation number, which the
 * next setMixValue() notices before it counts anything. getLoad() turns mix plus peak into a
 * capped percentage.
 */
#include "PerformanceManager.h"

#include <cmath>

static_assert(std::atomic<float>::is_always_lock_free, "load figures must be lock-free atomics");
static_assert(std::atomic<int>::is_always_lock_free, "load figures must be lock-free atomics");

PerformanceManager& PerformanceManager::sharedInstance() {
    static PerformanceManager manager;
    return manager;
}

void PerformanceManager::setMixValue(float value) {
    constexpr auto relaxed = std::memory_order_relaxed;
    // A generation that differs from the one last seen means reset() ran since the previous
    // figure, so the private interval starts over before this value is counted.
    const unsigned generation = resetGeneration_.load(relaxed);
    if (generation != seenGeneration_) {
        seenGeneration_ = generation;
        audioCount_ = 0;
        audioSum_ = 0.0f;
        audioHighest_ = 0.0f;
    }
    ++audioCount_;
    audioSum_ += value;
    if (value > audioHighest_) audioHighest_ = value;
    counter_.store(audioCount_, relaxed);
    sum_.store(audioSum_, relaxed);
    highest_.store(audioHighest_, relaxed);
    mix_.store(audioSum_ / static_cast<float>(audioCount_), relaxed);
}

void PerformanceManager::setScpUIValue(float value) {
    if (value > scpUI_.load(std::memory_order_relaxed)) scpUI_.store(value, std::memory_order_relaxed);
}

int PerformanceManager::getLoad() const {
    const float s = mix() + highest();
    // Worked example: mix 0.4 and highest 0.9 give 1.3 * 0.5 * 100 = 65; mix 1.5 and highest 2.0
    // give 175, which the next test turns into 100.
    const double percent = std::trunc(static_cast<double>(s) * 0.5 * 100.0);
    // Above 100 (and a figure that is not a number) shows as full load.
    if (!(percent <= 100.0)) return 100;
    // Values below the int range saturate to the int minimum, so the cast below never sees an
    // out-of-range double.
    if (percent < -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(percent);
}

void PerformanceManager::reset() {
    constexpr auto relaxed = std::memory_order_relaxed;
    resetGeneration_.fetch_add(1, relaxed);
    mix_.store(0.0f, relaxed);
    stream_.store(0.0f, relaxed);
    scpUI_.store(0.0f, relaxed);
    counter_.store(0, relaxed);
    sum_.store(0.0f, relaxed);
    highest_.store(0.0f, relaxed);
}
