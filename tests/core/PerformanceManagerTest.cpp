#include "core/PerformanceManager.h"

#include <gtest/gtest.h>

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

TEST(PerformanceManager, AudioThreadFiguresWhileTheMainThreadReadsAndResets) {
    PerformanceManager pm;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_relaxed)) pm.setMixValue(0.5f);
    });
    for (int i = 0; i < 2000; ++i) {
        const int load = pm.getLoad();
        EXPECT_GE(load, 0);
        EXPECT_LE(load, 100);
        pm.reset();
    }
    stop = true;
    audio.join();
}
