#include "audio/AudioMath.h"
#include "audio/VXMicrophone.h"
#include "audio/VXOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

TEST(AudioMath, LevelCodes) {
    struct Case {
        double dB;
        int code;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case c : {Case{-inf, 0}, Case{-200.0, 0}, Case{-50.0, 0}, Case{-49.6, 0}, Case{-49.5, 1},
                         Case{-3.0103, 93}, Case{-0.01, 99}, Case{0.0, 100}, Case{4.99, 109}, Case{5.0, 110},
                         Case{10.0, 110}, Case{inf, 110}, Case{std::nan(""), 0}}) {
        EXPECT_EQ(AudioMath::levelCode(c.dB), c.code) << c.dB;
    }
}

// RMS of whole blocks: a full-scale sine meters -3.01 dBFS (code 93), digital silence 0, and a
// block with an RMS of +10 dBFS is clamped to 110.
TEST(AudioMath, BlockRmsToLevelCode) {
    constexpr int n = 480;  // ten whole periods of 1 kHz at 48 kHz
    std::vector<float> sine(n), silence(n, 0.0f), loud(n, std::pow(10.0f, 10.0f / 20.0f));
    for (int i = 0; i < n; ++i) sine[i] = float(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    struct Case {
        const std::vector<float>* block;
        int code;
    };
    for (const Case c : {Case{&sine, 93}, Case{&silence, 0}, Case{&loud, 110}}) {
        const double rms = AudioMath::calcAudioRMS(c.block->data(), c.block->size());
        EXPECT_EQ(AudioMath::levelCode(AudioMath::decibels(rms)), c.code);
    }
    EXPECT_EQ(AudioMath::calcAudioRMS(sine.data(), 0), 0.0);
}

// The threshold search gives the formula's code for every mean square: at each of the 110
// thresholds and at the doubles right around them, across the whole range in fine steps, and at
// the ends (0, denormals, infinity, NaN).
TEST(AudioMath, LevelCodeOfMeanSquareMatchesTheFormulaOnTheWholeTable) {
    const auto formula = [](double ms) { return AudioMath::levelCode(AudioMath::decibels(std::sqrt(ms))); };
    for (int k = 1; k <= AudioMath::kMaxLevelCode; ++k) {
        const double t = AudioMath::levelCodeThreshold(k);
        EXPECT_EQ(formula(t), k) << k;
        EXPECT_EQ(formula(std::nextafter(t, 0.0)), k - 1) << k;
        double below = t, above = t;
        for (int step = 0; step < 64; ++step) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, 1e300);
            ASSERT_EQ(AudioMath::levelCodeOfMeanSquare(below), formula(below)) << k << " " << below;
            ASSERT_EQ(AudioMath::levelCodeOfMeanSquare(above), formula(above)) << k << " " << above;
        }
        ASSERT_EQ(AudioMath::levelCodeOfMeanSquare(t), k);
    }
    // -120 dB .. +20 dB of mean square in steps of 0.001 dB.
    for (int i = -120000; i <= 20000; ++i) {
        const double ms = std::pow(10.0, i / 10000.0);
        ASSERT_EQ(AudioMath::levelCodeOfMeanSquare(ms), formula(ms)) << ms;
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (const double ms : {0.0, 4.9e-324, 1e-300, 1.0, 3.1622776601683795, inf}) {
        EXPECT_EQ(AudioMath::levelCodeOfMeanSquare(ms), formula(ms)) << ms;
    }
    EXPECT_EQ(AudioMath::levelCodeOfMeanSquare(std::nan("")), 0);
    EXPECT_EQ(AudioMath::levelCodeOfMeanSquare(inf), AudioMath::kMaxLevelCode);
}

// The running sums give the sequential sum's mean square to within rounding, for every length
// (the tail after the last whole group of eight included).
TEST(AudioMath, MeanSquareOfAnyLength) {
    std::vector<float> x(1031);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(double(i) * 0.731) * (1.0 + double(i % 13)));
    for (std::size_t n :
         {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{128}, std::size_t{1031}}) {
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += double(x[i]) * double(x[i]);
        EXPECT_NEAR(AudioMath::meanSquare(x.data(), n), sum / double(n), sum / double(n) * 1e-14) << n;
    }
    EXPECT_EQ(AudioMath::meanSquare(x.data(), 0), 0.0);
}

// Sum k of the eight takes samples k, k + 8, ... (the tail goes to sum 0) and the sums are added
// pairwise: the same result bit for bit at every length, so that a level code at a threshold
// does not depend on how the sums are laid out in vector lanes.
TEST(AudioMath, MeanSquareSumsInEightFixedLanes) {
    std::vector<float> x(1031);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(double(i) * 0.731) * (1.0 + double(i % 13)));
    for (std::size_t n = 1; n <= x.size(); n += (n < 40 ? 1 : 97)) {
        double sum[8] = {};
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            for (std::size_t k = 0; k < 8; ++k) sum[k] += double(x[i + k]) * double(x[i + k]);
        }
        for (; i < n; ++i) sum[0] += double(x[i]) * double(x[i]);
        const double expected =
            (((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]))) / double(n);
        EXPECT_EQ(AudioMath::meanSquare(x.data(), n), expected) << n;
    }
}

TEST(AudioMath, GainAndPanLaw) {
    struct GainCase {
        int dB;
        float factor;
    };
    for (const GainCase c :
         {GainCase{0, 1.0f}, GainCase{6, 1.9953f}, GainCase{-6, 0.50119f}, GainCase{20, 10.0f}, GainCase{-18, 0.12589f},
          GainCase{28, 25.119f}, GainCase{-120, 1e-6f}, GainCase{120, 1e6f}}) {
        EXPECT_NEAR(AudioMath::linearGain(c.dB), c.factor, c.factor * 1e-4f) << c.dB;
    }
    struct PanCase {
        int pan;
        float left, right;
    };
    for (const PanCase c :
         {PanCase{0, 1.0f, 1.0f}, PanCase{-100, 1.0f, 0.0f}, PanCase{100, 0.0f, 1.0f}, PanCase{50, 0.5f, 1.0f},
          PanCase{-25, 1.0f, 0.75f}, PanCase{-150, 1.0f, 0.0f}, PanCase{250, 0.0f, 1.0f}}) {
        const auto f = AudioMath::panFactors(c.pan);
        EXPECT_FLOAT_EQ(f.left, c.left) << c.pan;
        EXPECT_FLOAT_EQ(f.right, c.right) << c.pan;
    }
}

// Which device channel each stream channel captures: duplicates keep their own stream channel,
// entries beyond the device (more stream channels than the device has) capture silence.
TEST(ChannelMaps, InputMap) {
    struct Case {
        QList<int> map;
        int streams;
        int deviceChannels;
        QList<int> sources;
    };
    const Case cases[] = {
        {{0}, 1, 8, {0}},
        {{5, 2}, 2, 8, {5, 2}},
        {{3, 3, 3}, 3, 4, {3, 3, 3}},
        {{0, 1, 2, 3, 1, 0}, 6, 4, {0, 1, 2, 3, 1, 0}},
        {{0, 9, -1}, 3, 4, {0, -1, -1}},
        {{1}, 3, 4, {1, -1, -1}},
        {{}, 3, 2, {0, 1, -1}},
        {{2}, 1, 0, {-1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VXMicrophone::streamSources(c.map, c.streams, c.deviceChannels), c.sources) << c.map.size();
    }
}

// Per device output channel, the stream channel it plays.
TEST(ChannelMaps, OutputMaps) {
    struct ListCase {
        QList<int> list;
        int deviceChannels;
        QList<int> map;
    };
    const ListCase lists[] = {
        {{0, 1, 4, 5}, 8, {0, 1, -1, -1, 2, 3, -1, -1}},
        {{0, 1}, 2, {0, 1}},
        {{2, 3, 2}, 4, {-1, -1, 0, 1}},  // a device channel listed twice plays the first
        {{0, 1, 6, 7}, 4, {0, 1, -1, -1}},  // pairs beyond the device play nowhere
        {{}, 3, {-1, -1, -1}},
    };
    for (const ListCase& c : lists) EXPECT_EQ(VXOutput::deviceMapFor(c.list, c.deviceChannels), c.map);

    struct PairCase {
        int channel;
        int deviceChannels;
        QList<int> map;
    };
    const PairCase pairs[] = {
        {0, 4, {0, 1, -1, -1}},
        {4, 8, {-1, -1, -1, -1, 0, 1, -1, -1}},
        {7, 8, {-1, -1, -1, -1, -1, -1, -1, 0}},  // the last channel has no right partner
        {8, 8, {-1, -1, -1, -1, -1, -1, -1, -1}},
        {-1, 2, {1, -1}},
    };
    for (const PairCase& c : pairs) EXPECT_EQ(VXOutput::masterPairMap(c.channel, c.deviceChannels), c.map) << c.channel;
}
