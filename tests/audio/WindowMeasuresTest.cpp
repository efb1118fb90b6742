#include "audio/WindowMeasures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

using Window = std::vector<float>;

// Windows that sit on every edge of the measures: exact thresholds (0.1, 0.99, 1.0) and values
// just beside them, exact zeros (a step from zero counts, a step between zeros does not), signed
// zeros, a step only at the very last pair the step test walks, non-finite samples, noise, tones
// and silence.
std::vector<Window> fixtureWindows(int W) {
    std::vector<Window> windows;
    const auto add = [&](auto sample) {
        Window w(static_cast<std::size_t>(W));
        for (int i = 0; i < W; ++i) w[std::size_t(i)] = sample(i);
        windows.push_back(w);
    };
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    add([&](int) { return noise(random); });
    add([&](int i) { return float(0.8 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0)); });
    add([](int) { return 0.0f; });
    add([](int i) { return i % 3 == 0 ? 0.0f : -0.0f; });
    add([](int i) { return i % 2 ? 0.99f : std::nextafter(0.99f, 1.0f); });
    add([](int i) { return i % 4 == 0 ? 1.0f : (i % 4 == 1 ? 0.1f : (i % 4 == 2 ? -1.0f : -0.1f)); });
    add([](int i) { return i % 5 == 0 ? std::nextafter(1.0f, 2.0f) : std::nextafter(0.1f, 1.0f); });
    add([](int) { return 0.25f; });
    add([W](int i) { return i == W - 2 ? 0.5f : 0.25f; });  // a step only at the last pair
    add([W](int i) { return i == W - 1 ? 0.5f : 0.25f; });  // ... and one just beyond it
    add([](int i) { return i < 5 ? 0.0f : 0.25f; });  // a step from zero
    add([](int i) { return i % 2 ? 0.25f * window_measures::kTwoDb : 0.25f; });  // exactly 2 dB apart
    add([](int i) { return i % 2 ? std::nextafter(0.25f * window_measures::kTwoDb, 0.0f) : 0.25f; });
    add([](int i) { return i == 7 ? std::numeric_limits<float>::quiet_NaN() : 0.3f; });
    add([](int i) { return i == 9 ? -std::numeric_limits<float>::infinity() : -0.3f; });
    add([&](int i) { return i % 50 == 0 ? 0.995f : 0.01f * noise(random); });
    return windows;
}

void expectSame(const WindowMeasures& lanes, const WindowMeasures& alone, int window) {
    SCOPED_TRACE(testing::Message() << "window " << window);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(lanes.rms), std::bit_cast<std::uint64_t>(alone.rms));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(lanes.lowRms), std::bit_cast<std::uint64_t>(alone.lowRms));
    EXPECT_EQ(lanes.hotSegments, alone.hotSegments);
    EXPECT_EQ(lanes.nearFull, alone.nearFull);
    EXPECT_EQ(lanes.side, alone.side);
    EXPECT_EQ(lanes.maxima, alone.maxima);
    EXPECT_EQ(lanes.crossings, alone.crossings);
    EXPECT_EQ(lanes.noStep, alone.noStep);
}

}  // namespace

// Eight windows measured side by side in vector lanes (128-bit vectors, and 256-bit ones where
// the processor has them) give every figure bit for bit as each window measured on its own, at the window and segment lengths of 48000, 96000 and 44100 Hz (the
// last with segments whose length is not a multiple of the four running sums).
TEST(WindowMeasures, LanesMatchOneWindowAtATime) {
    constexpr std::size_t K = 8;
    struct Lengths {
        int W, S;
    };
    for (const Lengths l : {Lengths{512, 64}, Lengths{1024, 128}, Lengths{470, 58}}) {
        const std::vector<Window> windows = fixtureWindows(l.W);
        // The low- and high-passed copies only need figures of their own: the window scaled, so
        // that some lanes have hot segments and some have not.
        const auto scaled = [](const Window& w, float f) {
            Window s = w;
            for (float& x : s) x *= f;
            return s;
        };
        bool someHot = false, someCold = false;
        // Every window in every lane position, groups of eight taken round the list.
        for (std::size_t first = 0; first < windows.size(); ++first) {
            Window x(K * std::size_t(l.W)), lp(x.size()), hp(x.size());
            std::vector<Window> lows, highs;
            for (std::size_t k = 0; k < K; ++k) {
                const Window& w = windows[(first + k) % windows.size()];
                lows.push_back(scaled(w, 0.5f));
                highs.push_back(scaled(w, (first + k) % 3 == 0 ? 0.1f : 1.0f));
                for (int i = 0; i < l.W; ++i) {
                    x[std::size_t(i) * K + k] = w[std::size_t(i)];
                    lp[std::size_t(i) * K + k] = lows.back()[std::size_t(i)];
                    hp[std::size_t(i) * K + k] = highs.back()[std::size_t(i)];
                }
            }
            WindowMeasures lanes[K], wide[K];
            window_measures::measureLanes(x.data(), lp.data(), hp.data(), l.W, l.S, lanes);
            double rms[K], wideRms[K];
            window_measures::rmsLanes(x.data(), l.W, rms);
            const bool avx2 = window_measures::hasAvx2();
#if defined(__x86_64__)
            if (avx2) {
                window_measures::measureLanesAvx2(x.data(), lp.data(), hp.data(), l.W, l.S, wide);
                window_measures::rmsLanesAvx2(x.data(), l.W, wideRms);
            }
#endif
            for (std::size_t k = 0; k < K; ++k) {
                const Window& w = windows[(first + k) % windows.size()];
                const WindowMeasures alone =
                    window_measures::measure(w.data(), lows[k].data(), highs[k].data(), l.W, l.S);
                expectSame(lanes[k], alone, int((first + k) % windows.size()));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(rms[k]), std::bit_cast<std::uint64_t>(alone.rms));
                if (avx2) {
                    SCOPED_TRACE("256-bit vectors");
                    expectSame(wide[k], alone, int((first + k) % windows.size()));
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(wideRms[k]), std::bit_cast<std::uint64_t>(alone.rms));
                }
                (alone.hotSegments >= 2 ? someHot : someCold) = true;
            }
        }
        // The fixture reaches both sides of the thresholds.
        EXPECT_TRUE(someHot);
        EXPECT_TRUE(someCold);
    }
}

// Spot checks of the one-window form on windows whose figures are known by hand.
TEST(WindowMeasures, OneWindowFigures) {
    const int W = 512, S = 64;
    Window alternating(W), silence(W, 0.0f);
    for (int i = 0; i < W; ++i) alternating[std::size_t(i)] = i % 2 ? -0.5f : 0.5f;
    const WindowMeasures a = window_measures::measure(alternating.data(), silence.data(), alternating.data(), W, S);
    EXPECT_DOUBLE_EQ(a.rms, 0.5);
    EXPECT_EQ(a.lowRms, 0.0);
    EXPECT_EQ(a.hotSegments, 7);
    EXPECT_EQ(a.crossings, W - 2);
    EXPECT_EQ(a.maxima, (W - 2) / 2);
    EXPECT_EQ(a.side, 0);
    EXPECT_EQ(a.nearFull, 0);
    EXPECT_TRUE(a.noStep);
    const WindowMeasures s = window_measures::measure(silence.data(), silence.data(), silence.data(), W, S);
    EXPECT_EQ(s.rms, 0.0);
    EXPECT_EQ(s.hotSegments, 0);
    EXPECT_TRUE(s.noStep);
}
