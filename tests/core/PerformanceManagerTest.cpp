#include "core/PerformanceManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

TEST(PerformanceManager, LoadFigures) {
    struct Case {
        const char* name;
        std::vector<float> figures;
        std::optional<float> mixSetAfter;
        float mix;
        float highest;
        int load;
    };
    const Case cases[] = {
        {"no figures", {}, std::nullopt, 0.0f, 0.0f, 0},
        {"mean and peak", {0.25f, 0.5f, 0.75f}, std::nullopt, 0.5f, 0.75f, 62},  // 62.5 truncated
        {"overload is capped", {3.0f}, std::nullopt, 3.0f, 3.0f, 100},
        {"exactly full", {1.0f}, std::nullopt, 1.0f, 1.0f, 100},
        {"output starved", {0.5f}, 1.0f, 1.0f, 0.5f, 75},
        {"mix cleared", {0.4f}, 0.0f, 0.0f, 0.4f, 20},
        {"negative has no floor", {-0.5f}, std::nullopt, -0.5f, 0.0f, -25},
        {"not a number shows full", {std::numeric_limits<float>::quiet_NaN()}, std::nullopt, NAN, 0.0f, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PerformanceManager pm;
        for (float f : c.figures) pm.setMixValue(f);
        if (c.mixSetAfter) pm.setMix(*c.mixSetAfter);
        if (std::isnan(c.mix))
            EXPECT_TRUE(std::isnan(pm.mix()));
        else
            EXPECT_FLOAT_EQ(pm.mix(), c.mix);
        EXPECT_FLOAT_EQ(pm.highest(), c.highest);
        EXPECT_EQ(pm.counter(), static_cast<int>(c.figures.size()));
        EXPECT_EQ(pm.getLoad(), c.load);
    }
}

TEST(PerformanceManager, ResetStartsANewInterval) {
    PerformanceManager pm;
    pm.setMixValue(0.8f);
    pm.setStream(0.3f);
    pm.setScpUI(0.2f);
    pm.setScpUIValue(0.1f);  // only raises
    EXPECT_FLOAT_EQ(pm.scpUI(), 0.2f);
    pm.setScpUIValue(0.6f);
    EXPECT_FLOAT_EQ(pm.scpUI(), 0.6f);
    EXPECT_EQ(pm.getLoad(), 80);

    pm.reset();
    EXPECT_EQ(pm.getLoad(), 0);
    EXPECT_EQ(pm.counter(), 0);
    EXPECT_EQ(pm.sum(), 0.0f);
    EXPECT_EQ(pm.stream(), 0.0f);
    EXPECT_EQ(pm.scpUI(), 0.0f);

    pm.setMixValue(0.2f);
    EXPECT_FLOAT_EQ(pm.mix(), 0.2f);  // the old figures are gone
    EXPECT_FLOAT_EQ(pm.highest(), 0.2f);
}

// Every figure is 0.5, so whatever the interleaving of figures and resets, each published
// figure is 0 (just reset) or 0.5, the load 0, 25 or 50, and the count never runs back past a reset
// into the old interval's sum. The cap of getLoad() at 100 would hide a mixed-up sum; the figures
// themselves are checked.
TEST(PerformanceManager, AudioThreadFiguresWhileTheMainThreadReadsAndResets) {
    PerformanceManager pm;
    std::atomic<bool> stop{false};
    std::atomic<int> figures{0};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            pm.setMixValue(0.5f);
            figures.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // At least 20000 rounds, and on until the audio thread has run between two resets (a loaded
    // machine may not schedule it for a while), within a generous deadline.
    int resetsBetweenFigures = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < 20000 || (resetsBetweenFigures == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
        const int before = figures.load(std::memory_order_relaxed);
        const float mix = pm.mix();
        const float highest = pm.highest();
        const int load = pm.getLoad();
        EXPECT_TRUE(mix == 0.0f || mix == 0.5f) << "mix " << mix;
        EXPECT_TRUE(highest == 0.0f || highest == 0.5f) << "highest " << highest;
        EXPECT_TRUE(load == 0 || load == 25 || load == 50) << "load " << load;
        if (::testing::Test::HasFailure()) break;
        pm.reset();
        if (figures.load(std::memory_order_relaxed) != before) ++resetsBetweenFigures;
    }
    stop = true;
    audio.join();
    EXPECT_GT(resetsBetweenFigures, 0) << "the audio thread never ran between two resets";
}
