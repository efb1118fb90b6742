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
    const int count = counter_.load(relaxed) + 1;
    counter_.store(count, relaxed);
    if (value > highest_.load(relaxed)) highest_.store(value, relaxed);
    const float total = sum_.load(relaxed) + value;
    sum_.store(total, relaxed);
    // A reset from the main thread may land between these steps; count stays at least 1 here.
    mix_.store(total / static_cast<float>(count), relaxed);
}

void PerformanceManager::setScpUIValue(float value) {
    if (value > scpUI_.load(std::memory_order_relaxed)) scpUI_.store(value, std::memory_order_relaxed);
}

int PerformanceManager::getLoad() const {
    const float s = mix() + highest();
    const double percent = std::trunc(static_cast<double>(s) * 0.5 * 100.0);
    // Above 100 (and a figure that is not a number) shows as full load.
    if (!(percent <= 100.0)) return 100;
    if (percent < -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(percent);
}

void PerformanceManager::reset() {
    constexpr auto relaxed = std::memory_order_relaxed;
    mix_.store(0.0f, relaxed);
    stream_.store(0.0f, relaxed);
    scpUI_.store(0.0f, relaxed);
    counter_.store(0, relaxed);
    sum_.store(0.0f, relaxed);
    highest_.store(0.0f, relaxed);
}
