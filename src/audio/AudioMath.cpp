#include "audio/AudioMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace AudioMath {

int levelCode(double dB) {
    if (std::isnan(dB)) return 0;
    const double code = std::trunc((std::max(dB, kLevelFloorDb) - kLevelFloorDb) * 2.0);
    return static_cast<int>(std::clamp(code, 0.0, static_cast<double>(kMaxLevelCode)));
}

double calcAudioRMS(const float* samples, std::size_t n) {
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(n));
}

double decibels(double rms) { return 20.0 * std::log10(rms); }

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
