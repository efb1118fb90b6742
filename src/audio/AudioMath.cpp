#include "audio/AudioMath.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <cmath>

namespace AudioMath {

int levelCode(double dB) {
    if (std::isnan(dB)) return 0;
    const double code = std::trunc((std::max(dB, kLevelFloorDb) - kLevelFloorDb) * 2.0);
    return static_cast<int>(std::clamp(code, 0.0, static_cast<double>(kMaxLevelCode)));
}

namespace {

// Eight running sums in explicit vectors of four doubles, so that the loop is vector code
// whatever the optimisation level (the compiler's own vectoriser treats loops of unknown length
// as scalar below -O3). Sum k takes samples k, k + 8, ... as in one sum at a time, so the result
// is the same bit for bit. (Vectors only ever held in locals, never passed.)
typedef float Floats __attribute__((vector_size(16)));
typedef double Sums __attribute__((vector_size(32)));

[[gnu::always_inline]] inline double meanSquareWith(const float* samples, std::size_t n) {
    constexpr std::size_t kLanes = 8;
    Sums low = {}, high = {};
    std::size_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Floats a, b;
        std::memcpy(&a, samples + i, sizeof a);
        std::memcpy(&b, samples + i + 4, sizeof b);
        const Sums x = __builtin_convertvector(a, Sums), y = __builtin_convertvector(b, Sums);
        low += x * x;
        high += y * y;
    }
    double sum[kLanes];
    std::memcpy(sum, &low, sizeof low);
    std::memcpy(sum + 4, &high, sizeof high);
    for (; i < n; ++i) sum[0] += static_cast<double>(samples[i]) * samples[i];
    const double total = ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]));
    return total / static_cast<double>(n);
}

double meanSquareBaseline(const float* samples, std::size_t n) { return meanSquareWith(samples, n); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define AUDIO_MATH_AVX2 1
// The same in 256-bit registers, where the processor has AVX2.
[[gnu::target("avx2")]] double meanSquareAvx2(const float* samples, std::size_t n) {
    return meanSquareWith(samples, n);
}
// Asked once, before main: the audio thread only reads it.
const bool kAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

double meanSquare(const float* samples, std::size_t n) {
    if (n == 0) return 0.0;
#if defined(AUDIO_MATH_AVX2)
    if (kAvx2) return meanSquareAvx2(samples, n);
#endif
    return meanSquareBaseline(samples, n);
}

double calcAudioRMS(const float* samples, std::size_t n) { return std::sqrt(meanSquare(samples, n)); }

double decibels(double rms) { return 20.0 * std::log10(rms); }

namespace {

int codeByFormula(double ms) { return levelCode(decibels(std::sqrt(ms))); }

// For each code k, the smallest non-negative double whose code by the formula is k or more. The
// formula only rises with the mean square, and non-negative doubles order like their bit
// patterns, so a bisection over the patterns finds each bound exactly.
std::array<double, kMaxLevelCode + 1> makeThresholds() {
    std::array<double, kMaxLevelCode + 1> t{};
    const std::uint64_t infinity = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
    for (int k = 1; k <= kMaxLevelCode; ++k) {
        std::uint64_t below = 0;  // code of 0.0 is 0 < k
        std::uint64_t at = infinity;  // code of infinity is kMaxLevelCode >= k
        while (at - below > 1) {
            const std::uint64_t mid = below + (at - below) / 2;
            if (codeByFormula(std::bit_cast<double>(mid)) >= k) {
                at = mid;
            } else {
                below = mid;
            }
        }
        t[std::size_t(k)] = std::bit_cast<double>(at);
    }
    return t;
}

// Built before main (never on the audio thread); index 0 is unused.
const std::array<double, kMaxLevelCode + 1> kThresholds = makeThresholds();

}  // namespace

int levelCodeOfMeanSquare(double ms) {
    if (!(ms >= kThresholds[1])) return 0;  // also NaN
    // Binary search for the last threshold at or below ms.
    int lo = 1, hi = kMaxLevelCode;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (kThresholds[std::size_t(mid)] <= ms) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

double levelCodeThreshold(int code) { return kThresholds[std::size_t(std::clamp(code, 1, kMaxLevelCode))]; }

namespace {
float computeGain(int gainDb) { return std::pow(10.0f, static_cast<float>(gainDb) / 20.0f); }

// Every whole-dB gain the strips can hold, computed once at start-up (the mix asks for each
// strip's factor in every block).
constexpr int kTableLimit = 100;
const std::array<float, 2 * kTableLimit + 1> kGainTable = [] {
    std::array<float, 2 * kTableLimit + 1> table{};
    for (int g = -kTableLimit; g <= kTableLimit; ++g) table[std::size_t(g + kTableLimit)] = computeGain(g);
    return table;
}();
}  // namespace

float linearGain(int gainDb) {
    if (gainDb >= -kTableLimit && gainDb <= kTableLimit) return kGainTable[std::size_t(gainDb + kTableLimit)];
    return computeGain(gainDb);
}

PanFactors panFactors(int pan) {
    const int p = std::clamp(pan, -100, 100);
    const float f = 1.0f - static_cast<float>(std::abs(p)) / 100.0f;
    if (p < 0) return {1.0f, f};
    return {f, 1.0f};
}

}  // namespace AudioMath
