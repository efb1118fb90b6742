/*
 * Tests a biquad filter against its expected behaviour: steady-state gain of a sine against an
 * accepted dB range, state carried across split calls, reset, refusal of unusable settings with
 * samples passed through unchanged, and interleaved multi-lane processing that must match
 * per-signal processing bit for bit. The sine and rmsDb helpers feed gainDb, which builds each
 * filter with Q 8. The lane tests keep one State per lane outside a const filter, so one set of
 * coefficients serves all eight signals while each keeps its own history across calls.
 */
#include "audio/WindowMeasures.h"
#include "core/Biquad.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Returns n samples of amplitude·sin(2π·hz·i/rate), starting at phase zero.
std::vector<float> sine(double hz, double rate, std::size_t n, float amplitude = 0.5f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return v;
}

// Returns the mean square in dB, which equals 20·log10 of the RMS; n must be nonzero, and all-zero
// input gives minus infinity.
double rmsDb(const float* x, std::size_t n) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += double(x[i]) * x[i];
    return 10.0 * std::log10(s / double(n));
}

// Steady-state gain in dB of the filter for a sine at `hz`: 3 s of signal, the last second measured.
double gainDb(Biquad::Type type, double rate, double corner, double probe) {
    Biquad f(type, rate, corner, 8.0);
    // At 48000 Hz this is 144000 samples; only the last second is measured, so the first two let
    // the start-up transient settle.
    const std::size_t n = std::size_t(rate) * 3;
    auto in = sine(probe, rate, n);
    auto out = in;
    f.process(out.data(), out.size());
    const std::size_t tail = std::size_t(rate);
    // Both figures cover the same final second, so their difference is the output-to-input power
    // ratio in dB.
    return rmsDb(out.data() + n - tail, tail) - rmsDb(in.data() + n - tail, tail);
}

struct GainCase {
    const char* name;
    Biquad::Type type;
    double rate, corner, probe;
    double lowDb, highDb;  // accepted range of the steady-state gain
};

TEST(Biquad, SteadyStateGainMatchesTheResponse) {
    // About 18.06 dB.
    const double peak = 20.0 * std::log10(8.0);  // gain Q at the corner
    // The ranges follow a second-order slope of about 40 dB per decade: 500 Hz is one decade above
    // a 50 Hz corner, giving −40. At 1 kHz the ratio is 20, and 40·log10(20) ≈ 52, giving the −53
    // to −51 range.
    const GainCase cases[] = {
        {"low-pass at its corner", Biquad::Type::LowPass, 48000, 50, 50, peak - 0.1, peak + 0.1},
        {"low-pass well below", Biquad::Type::LowPass, 48000, 50, 5, -0.3, 0.3},
        {"low-pass a decade above", Biquad::Type::LowPass, 48000, 50, 500, -41, -39},
        {"low-pass at 1 kHz", Biquad::Type::LowPass, 48000, 50, 1000, -53, -51},
        {"low-pass at 96 kHz, corner", Biquad::Type::LowPass, 96000, 50, 50, peak - 0.1, peak + 0.1},
        {"high-pass at its corner", Biquad::Type::HighPass, 48000, 18000, 18000, peak - 0.1, peak + 0.1},
        {"high-pass on 1 kHz", Biquad::Type::HighPass, 48000, 18000, 1000, -100, -45},
        {"high-pass near Nyquist", Biquad::Type::HighPass, 48000, 18000, 23000, -1, 1},
        {"high-pass at 96 kHz, corner", Biquad::Type::HighPass, 96000, 18000, 18000, peak - 0.1, peak + 0.1},
        {"high-pass at 96 kHz on 1 kHz", Biquad::Type::HighPass, 96000, 18000, 1000, -100, -45},
        {"stream anti-alias at its corner", Biquad::Type::LowPass, 96000, 24000, 24000, peak - 0.1, peak + 0.1},
        {"stream anti-alias above", Biquad::Type::LowPass, 96000, 24000, 40000, -100, -10},
    };
    for (const auto& c : cases) {
        const double g = gainDb(c.type, c.rate, c.corner, c.probe);
        EXPECT_GE(g, c.lowDb) << c.name;
        EXPECT_LE(g, c.highDb) << c.name;
    }
}

TEST(Biquad, StateCarriesAcrossCalls) {
    for (auto type : {Biquad::Type::LowPass, Biquad::Type::HighPass}) {
        auto signal = sine(997, 48000, 5000);
        for (std::size_t i = 0; i < signal.size(); i += 7) signal[i] += 0.3f;  // some broadband content
        Biquad whole(type, 48000, type == Biquad::Type::LowPass ? 50 : 18000, 8);
        // Copied before any processing, so both filters start with the same coefficients and the
        // same untouched state.
        Biquad pieces = whole;
        auto a = signal, b = signal;
        whole.process(a.data(), a.size());
        // Uneven pieces, including an empty one and single samples.
        const std::size_t cuts[] = {0, 1, 1, 2, 511, 512, 1000, 5000};
        // Neighbouring cuts give the pieces [0,1), [1,1) (empty), [1,2), [2,511), [511,512),
        // [512,1000) and [1000,5000), which cover every sample exactly once.
        for (std::size_t k = 0; k + 1 < std::size(cuts); ++k) pieces.process(b.data() + cuts[k], cuts[k + 1] - cuts[k]);
        // Exact equality: splitting the work may not change a single float.
        EXPECT_EQ(a, b);
    }
}

TEST(Biquad, ResetForgetsThePast) {
    Biquad f(Biquad::Type::LowPass, 48000, 50, 8);
    auto loud = std::vector<float>(4800, 0.9f);
    f.process(loud.data(), loud.size());
    // After the reset, silent input must give exactly zero; any state left from the constant 0.9
    // input would leak a decaying tail.
    f.reset();
    std::vector<float> silence(512, 0.0f);
    f.process(silence.data(), silence.size());
    for (float s : silence) ASSERT_EQ(s, 0.0f);
}

TEST(Biquad, UnusableSettingsAreRefusedAndPassThrough) {
    struct Bad {
        double rate, corner, q;
    };
    // Covers a zero or negative rate, a zero corner, corners at and above Nyquist (24000 and 30000
    // at 48000 Hz), a zero or negative Q, and a NaN corner.
    const Bad cases[] = {{0, 50, 8},        {-48000, 50, 8}, {48000, 0, 8},   {48000, 24000, 8},
                         {48000, 30000, 8}, {48000, 50, 0},  {48000, 50, -1}, {48000, std::nan(""), 8}};
    for (const auto& c : cases) {
        // A default-constructed filter whose configure was refused must leave the samples
        // untouched.
        Biquad f;
        EXPECT_FALSE(f.configure(Biquad::Type::LowPass, c.rate, c.corner, c.q))
            << c.rate << " " << c.corner << " " << c.q;
        auto x = sine(440, 48000, 256);
        auto y = x;
        f.process(y.data(), y.size());
        EXPECT_EQ(x, y);
    }
    // A valid setting is accepted, which shows the refusals above are not configure failing on
    // every input.
    Biquad ok;
    EXPECT_TRUE(ok.configure(Biquad::Type::HighPass, 48000, 18000, 8));
}

}  // namespace

// Eight signals filtered at once in lanes come out bit for bit as each filtered alone, across
// several calls (the state carries per lane), for both filter types at both rates.
TEST(Biquad, LanesMatchOneSignalAtATime) {
    constexpr std::size_t K = 8;
    constexpr std::size_t n = 300;
    for (const double rate : {48000.0, 96000.0}) {
        for (const auto type : {Biquad::Type::LowPass, Biquad::Type::HighPass}) {
            const double corner = type == Biquad::Type::LowPass ? 50.0 : 18000.0;
            Biquad alone[K];
            // Each lane's history lives here and is kept across the three calls, while the const
            // filter holds only the shared coefficients.
            Biquad::State states[K];
            const Biquad lanes(type, rate, corner, 8.0);
            for (auto& b : alone) b.configure(type, rate, corner, 8.0);
            for (int call = 0; call < 3; ++call) {
                std::vector<float> interleaved(n * K);
                std::vector<std::vector<float>> single(K, std::vector<float>(n));
                for (std::size_t k = 0; k < K; ++k) {
                    for (std::size_t i = 0; i < n; ++i) {
                        // Lane k gets its own step of 0.01+0.2k radians per sample and an
                        // amplitude of 0.1+0.1k. The index i + n·call continues across calls, so
                        // the three calls form one 900-sample signal per lane.
                        const float x = float(std::sin(double(i + n * std::size_t(call)) * (0.01 + 0.2 * double(k))) *
                                              (0.1 + 0.1 * double(k)));
                        single[k][i] = x;
                        // Interleaved layout: sample i of lane k sits at i·K+k.
                        interleaved[i * K + k] = x;
                    }
                    alone[k].process(single[k].data(), n);
                }
                // Filters in place, so interleaved now holds the outputs compared below.
                lanes.processLanes(interleaved.data(), n, states);
                for (std::size_t k = 0; k < K; ++k) {
                    for (std::size_t i = 0; i < n; ++i) {
                        // Compares bit patterns, so a +0 against −0 difference also fails, which
                        // float == would accept.
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(interleaved[i * K + k]),
                                  std::bit_cast<std::uint32_t>(single[k][i]))
                            << rate << " lane " << k << " sample " << i << " call " << call;
                    }
                }
            }
        }
    }
}

// Where the processor has 256-bit vectors, the low-pass and the high-pass run over eight
// interleaved signals in one walk; every sample of both comes out bit for bit as each signal
// through each filter alone, across calls.
TEST(Biquad, PairOfFiltersInWideLanesMatchesOneSignalAtATime) {
#if defined(__x86_64__)
    // The compile-time guard only selects x86-64; this runtime check skips processors without
    // 256-bit vector support.
    if (!window_measures::hasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    constexpr std::size_t K = 8;
    constexpr std::size_t n = 300;
    for (const double rate : {48000.0, 96000.0}) {
        const Biquad low(Biquad::Type::LowPass, rate, 50.0, 8.0), high(Biquad::Type::HighPass, rate, 18000.0, 8.0);
        Biquad lowAlone[K], highAlone[K];
        for (std::size_t k = 0; k < K; ++k) {
            lowAlone[k].configure(Biquad::Type::LowPass, rate, 50.0, 8.0);
            highAlone[k].configure(Biquad::Type::HighPass, rate, 18000.0, 8.0);
        }
        Biquad::State lowStates[K], highStates[K];
        for (int call = 0; call < 3; ++call) {
            std::vector<float> interleaved(n * K), lowOut(n * K), highOut(n * K);
            std::vector<std::vector<float>> lowSingle(K, std::vector<float>(n)), highSingle(K, std::vector<float>(n));
            for (std::size_t k = 0; k < K; ++k) {
                for (std::size_t i = 0; i < n; ++i) {
                    const float x = float(std::sin(double(i + n * std::size_t(call)) * (0.01 + 0.3 * double(k))) *
                                          (0.1 + 0.1 * double(k)));
                    // The same sample goes to the interleaved input and to both per-filter copies.
                    interleaved[i * K + k] = lowSingle[k][i] = highSingle[k][i] = x;
                }
                lowAlone[k].process(lowSingle[k].data(), n);
                highAlone[k].process(highSingle[k].data(), n);
            }
            // Reads the interleaved input once and writes each filter's results to its own output
            // array, with each filter keeping its per-lane history in its own state array.
            low.processLanesPairAvx2(high, interleaved.data(), lowOut.data(), highOut.data(), n, lowStates, highStates);
            for (std::size_t k = 0; k < K; ++k) {
                for (std::size_t i = 0; i < n; ++i) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(lowOut[i * K + k]),
                              std::bit_cast<std::uint32_t>(lowSingle[k][i]))
                        << rate << " low lane " << k << " sample " << i << " call " << call;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(highOut[i * K + k]),
                              std::bit_cast<std::uint32_t>(highSingle[k][i]))
                        << rate << " high lane " << k << " sample " << i << " call " << call;
                }
            }
        }
    }
#else
    // On other architectures the paired wide-lane walk is not tested at all.
    GTEST_SKIP() << "x86-64 only";
#endif
}
