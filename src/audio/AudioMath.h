#pragma once

#include <cstddef>
#include <cstdint>

// The arithmetic of metering and mixing, shared by the input processing, the analysis and the
// tests. Everything here is pure, allocates nothing and may run on the audio thread.
namespace AudioMath {

// Highest LevelCode: +5 dBFS and above.
inline constexpr int kMaxLevelCode = 110;
// Level below which every signal counts as silence.
inline constexpr double kLevelFloorDb = -50.0;

// LevelCode of a level in dBFS: trunc((max(dB, -50) + 50) x 2), clamped to 0..110, so 0 dBFS is
// 100. Minus infinity (digital silence) and NaN give 0.
int levelCode(double dB);

// Mean of the squares of n samples, summed in double precision over eight running sums (so the
// additions need not wait on each other and fill vector lanes); 0 for n 0.
double meanSquare(const float* samples, std::size_t n);

// Square root of meanSquare.
double calcAudioRMS(const float* samples, std::size_t n);

// levelCode(decibels(sqrt(ms))) without a logarithm: the count of precomputed mean-square
// thresholds at or below ms (the smallest mean square of each code, found once at start-up from
// the formula itself, so every code is the same as the formula's). NaN gives 0.
int levelCodeOfMeanSquare(double ms);
// The smallest mean square of `code` (1..kMaxLevelCode); for tests.
double levelCodeThreshold(int code);

// 20 x log10(rms); minus infinity for 0.
double decibels(double rms);

// Linear factor of a gain in dB: 10^(gain / 20) in single precision.
float linearGain(int gainDb);

// The two sides of a pan position p (-100 full left .. 100 full right): f = 1 - |p| / 100; the
// side the strip is panned towards stays at 1, the other gets f. Positions outside -100..100
// count as the nearest end.
struct PanFactors {
    float left;
    float right;
};
PanFactors panFactors(int pan);

}  // namespace AudioMath
