#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>

// What the signal-condition tests measure of one analysis window x of W samples, of its 50 Hz
// low-passed copy lp and of its 18 kHz high-passed copy hp (segments of S samples). The tests
// themselves (thresholds, counters) are SignalConditionAnalysis's; see its class comment.
//
// Two forms give the same figures bit for bit: measure() walks one window; measureLanes() walks K
// windows at once, interleaved (sample i of window k at i x K + k), so each step runs over the K
// windows in vector lanes. Every lane does exactly the arithmetic of measure() in the same order
// (the same four running sums per RMS, the same comparisons), only side by side.
struct WindowMeasures {
    double rms = 0.0;  // of the window
    double lowRms = 0.0;  // of the low-passed window
    int hotSegments = 0;  // high-passed segments 1..7 with an RMS above 0.04
    // Over the middle samples x[1..W-2]: magnitude above 0.99; magnitude in (0.1, 1.0] counted +1
    // when positive, -1 otherwise; above both neighbours.
    int nearFull = 0;
    int side = 0;
    int maxima = 0;
    // Sign changes between x[l] and x[l+1] for l < W - 2.
    int crossings = 0;
    // No two neighbours among x[0..W-2] differ by 2 dB or more in magnitude. A step from or to an
    // exact zero is infinite; one between two zeros is ignored. Compared as a ratio of magnitudes
    // (2 dB = a factor of 10^(2/20)), which spares a logarithm per sample.
    bool noStep = false;
};

namespace window_measures {

inline constexpr float kTwoDb = 1.25892541f;
inline constexpr double kHotSegmentRms = 0.04;

// Root mean square of n samples, summed in double precision (four running sums, so the
// additions need not wait on each other).
inline double rmsOf(const float* x, int n) {
    if (n <= 0) return 0.0;
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) sum[k] += double(x[i + k]) * double(x[i + k]);
    for (; i < n; ++i) sum[0] += double(x[i]) * double(x[i]);
    return std::sqrt(((sum[0] + sum[1]) + (sum[2] + sum[3])) / double(n));
}

inline WindowMeasures measure(const float* x, const float* lp, const float* hp, int W, int S) {
    WindowMeasures m;
    m.rms = rmsOf(x, W);
    for (int l = 0; l + 2 < W; ++l) {
        const float a = x[l], y = x[l + 1], c = x[l + 2];
        const float v = std::fabs(y);
        m.nearFull += int(v > 0.99f);
        m.side += (int(v > 0.1f) & int(v <= 1.0f)) * (y > 0.0f ? 1 : -1);
        m.crossings += (int(a > 0.0f) & int(y < 0.0f)) | (int(a < 0.0f) & int(y > 0.0f));
        m.maxima += int(y > a) & int(y > c);
    }
    m.noStep = true;
    for (int i = 1; i < W - 1; ++i) {
        const float a = std::fabs(x[i - 1]), b = std::fabs(x[i]);
        const float hi = a < b ? b : a, lo = b < a ? b : a;
        if (hi == 0.0f) continue;
        if (!(hi < lo * kTwoDb)) {
            m.noStep = false;
            break;
        }
    }
    m.lowRms = rmsOf(lp, W);
    for (int s = 1; s < 8; ++s) m.hotSegments += rmsOf(hp + s * S, S) > kHotSegmentRms;
    return m;
}

// rmsOf() of K interleaved signals of n samples. Four sums per signal (samples i, i + 4, ... in
// each), kept in explicit vectors of four doubles, so that the loop is vector code with the sums
// in registers at any optimisation level; the same sums, bit for bit, as one signal at a time.
// (Vectors only ever held in locals, never passed.)
template <std::size_t K>
[[gnu::always_inline]] inline void rmsLanes(const float* x, int n, double (&out)[K]) {
    static_assert(K % 4 == 0, "lanes come in fours");
    typedef float Floats __attribute__((vector_size(16)));
    typedef double Sums __attribute__((vector_size(32)));
    constexpr std::size_t V = K / 4;
    Sums sum[4][V] = {};
    int i = 0;
    for (; i + 4 <= n; i += 4) {
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m) {
#pragma GCC unroll 16
            for (std::size_t v = 0; v < V; ++v) {
                Floats f;
                std::memcpy(&f, x + std::size_t(i + m) * K + 4 * v, sizeof f);
                const Sums d = __builtin_convertvector(f, Sums);
                sum[m][v] += d * d;
            }
        }
    }
    for (; i < n; ++i) {
#pragma GCC unroll 16
        for (std::size_t v = 0; v < V; ++v) {
            Floats f;
            std::memcpy(&f, x + std::size_t(i) * K + 4 * v, sizeof f);
            const Sums d = __builtin_convertvector(f, Sums);
            sum[0][v] += d * d;
        }
    }
    for (std::size_t k = 0; k < K; ++k) {
        const std::size_t v = k / 4, l = k % 4;
        out[k] = n <= 0 ? 0.0 : std::sqrt(((sum[0][v][l] + sum[1][v][l]) + (sum[2][v][l] + sum[3][v][l])) / double(n));
    }
}

// Vectors of N floats and of N ints.
template <std::size_t N>
struct Vectors;
template <>
struct Vectors<4> {
    using F = float __attribute__((vector_size(16)));
    using I = int __attribute__((vector_size(16)));
};
template <>
struct Vectors<8> {
    using F = float __attribute__((vector_size(32)));
    using I = int __attribute__((vector_size(32)));
};

// measure() of K interleaved windows with N lanes per vector (4: any x86-64 processor; 8: one with
// 256-bit vectors, called from a function compiled for them). Comparisons give -1 (true) or 0 per
// lane, so a count subtracts them.
template <std::size_t K, std::size_t N>
[[gnu::always_inline]] inline void measureLanesWith(const float* x, const float* lp, const float* hp, int W, int S,
                                                    WindowMeasures (&out)[K]) {
    static_assert(K % N == 0, "whole vectors of lanes");
    using F = typename Vectors<N>::F;
    using I = typename Vectors<N>::I;
    constexpr std::size_t V = K / N;
    double rms[K], low[K], segment[K];
    rmsLanes<K>(x, W, rms);
    rmsLanes<K>(lp, W, low);
    F zero{}, tenth{}, full{}, nearFullLevel{}, twoDb{};
    I absBits{}, one{}, two{};
    for (std::size_t k = 0; k < N; ++k) {
        zero[k] = 0.0f;
        tenth[k] = 0.1f;
        full[k] = 1.0f;
        nearFullLevel[k] = 0.99f;
        twoDb[k] = kTwoDb;
        absBits[k] = 0x7fffffff;
        one[k] = 1;
        two[k] = 2;
    }
    I nearFull[V] = {}, side[V] = {}, crossings[V] = {}, maxima[V] = {}, step[V] = {};
    for (int l = 0; l + 2 < W; ++l) {
        for (std::size_t v = 0; v < V; ++v) {
            const float* p = x + std::size_t(l) * K + N * v;
            F a, y, c;
            std::memcpy(&a, p, sizeof a);
            std::memcpy(&y, p + K, sizeof y);
            std::memcpy(&c, p + 2 * K, sizeof c);
            const F m = F(I(y) & absBits);
            nearFull[v] -= m > nearFullLevel;
            // +1 where positive, -1 elsewhere, within (0.1, 1.0].
            side[v] += (m > tenth) & (m <= full) & (((y > zero) & two) - one);
            crossings[v] -= ((a > zero) & (y < zero)) | ((a < zero) & (y > zero));
            maxima[v] -= (y > a) & (y > c);
        }
    }
    // The whole window in every lane (no early end): the same answer as the scalar walk, which
    // stops at the first step.
    for (int i = 1; i < W - 1; ++i) {
        for (std::size_t v = 0; v < V; ++v) {
            const float* p = x + std::size_t(i - 1) * K + N * v;
            F a, b;
            std::memcpy(&a, p, sizeof a);
            std::memcpy(&b, p + K, sizeof b);
            a = F(I(a) & absBits);
            b = F(I(b) & absBits);
            const I aBelow = a < b, bBelow = b < a;
            const F hi = F((I(b) & aBelow) | (I(a) & ~aBelow));
            const F lo = F((I(b) & bBelow) | (I(a) & ~bBelow));
            step[v] |= (hi != zero) & ~(hi < lo * twoDb);
        }
    }
    int hot[K] = {};
    for (int s = 1; s < 8; ++s) {
        rmsLanes<K>(hp + std::size_t(s) * std::size_t(S) * K, S, segment);
        for (std::size_t k = 0; k < K; ++k) hot[k] += segment[k] > kHotSegmentRms;
    }
    for (std::size_t k = 0; k < K; ++k) {
        WindowMeasures& m = out[k];
        m.rms = rms[k];
        m.lowRms = low[k];
        m.hotSegments = hot[k];
        m.nearFull = nearFull[k / N][k % N];
        m.side = side[k / N][k % N];
        m.maxima = maxima[k / N][k % N];
        m.crossings = crossings[k / N][k % N];
        m.noStep = step[k / N][k % N] == 0;
    }
}

// measure() of K interleaved windows (x, lp and hp each K x W samples).
template <std::size_t K>
void measureLanes(const float* x, const float* lp, const float* hp, int W, int S, WindowMeasures (&out)[K]) {
    measureLanesWith<K, 4>(x, lp, hp, W, S, out);
}

#if defined(__x86_64__)
// The same with 256-bit vectors: only on a processor with AVX2 (hasAvx2()).
template <std::size_t K>
[[gnu::target("avx2")]] void measureLanesAvx2(const float* x, const float* lp, const float* hp, int W, int S,
                                              WindowMeasures (&out)[K]) {
    measureLanesWith<K, 8>(x, lp, hp, W, S, out);
}
template <std::size_t K>
[[gnu::target("avx2")]] void rmsLanesAvx2(const float* x, int n, double (&out)[K]) {
    rmsLanes<K>(x, n, out);
}
inline bool hasAvx2() { return __builtin_cpu_supports("avx2"); }
#else
inline bool hasAvx2() { return false; }
#endif

}  // namespace window_measures
