#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <numbers>

// A second-order filter section (the audio-EQ cookbook's low-pass and high-pass), filtering a
// float array in place and keeping its state from one call to the next, so a signal cut into
// blocks comes out the same as in one piece.
//
// Coefficients and state are kept in double precision: the 50 Hz low-pass at 96000 Hz has poles
// so close to the unit circle that single-precision coefficients would move its corner.
//
// Thread contract: configure() and reset() on the thread that owns the filter while it is not
// processing; process() allocates nothing, locks nothing and may run on the audio thread.
class Biquad {
public:
    enum class Type { LowPass, HighPass };

    // A filter that passes everything unchanged until it is configured.
    Biquad() = default;
    Biquad(Type type, double sampleRate, double cornerHz, double q) { configure(type, sampleRate, cornerHz, q); }

    // Sets the response and clears the state. False, and the filter passes everything unchanged,
    // when the sampling rate or Q is not positive or the corner is not strictly between 0 and half
    // the sampling rate.
    bool configure(Type type, double sampleRate, double cornerHz, double q) {
        b0_ = 1.0;
        b1_ = b2_ = a1_ = a2_ = 0.0;
        reset();
        if (!(sampleRate > 0.0) || !(q > 0.0) || !(cornerHz > 0.0) || !(cornerHz < sampleRate / 2.0)) return false;
        const double w0 = 2.0 * std::numbers::pi * cornerHz / sampleRate;
        const double cosW0 = std::cos(w0);
        const double alpha = std::sin(w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        double b0, b1;
        if (type == Type::LowPass) {
            b0 = (1.0 - cosW0) / 2.0;
            b1 = 1.0 - cosW0;
        } else {
            b0 = (1.0 + cosW0) / 2.0;
            b1 = -(1.0 + cosW0);
        }
        b0_ = b0 / a0;
        b1_ = b1 / a0;
        b2_ = b0 / a0;
        a1_ = -2.0 * cosW0 / a0;
        a2_ = (1.0 - alpha) / a0;
        return true;
    }

    // Forgets the past input (as after silence).
    void reset() { z1_ = z2_ = 0.0; }

    // Filters n samples in place (transposed direct form II).
    void process(float* samples, std::size_t n) {
        double z1 = z1_, z2 = z2_;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = samples[i];
            const double y = b0_ * x + z1;
            z1 = b1_ * x - a1_ * y + z2;
            z2 = b2_ * x - a2_ * y;
            samples[i] = static_cast<float>(y);
        }
        // Denormal state would slow every later block down once the input falls silent.
        if (std::fabs(z1) < 1e-30) z1 = 0.0;
        if (std::fabs(z2) < 1e-30) z2 = 0.0;
        z1_ = z1;
        z2_ = z2;
    }

    // The running state of one signal through a filter of these coefficients.
    struct State {
        double z1 = 0.0;
        double z2 = 0.0;
    };

    // Filters K signals at once, interleaved (sample i of signal k at i * K + k), each through its
    // own state, from `in` into `out` (which may be the same array): every signal gets exactly the
    // arithmetic of process() (the same results, bit for bit), while the K independent recursions
    // fill the processor's vector lanes and pipelines.
    // Written with explicit two-lane double vectors (SSE2, which every x86-64 processor has): the
    // compiler's own vectoriser leaves this loop scalar.
    template <std::size_t K>
    void processLanes(const float* in, float* out, std::size_t n, State (&states)[K]) const {
#if defined(__SSE2__)
        static_assert(K % 4 == 0, "lanes come in fours");
        constexpr std::size_t V = K / 2;
        __m128d z1[V], z2[V];
        for (std::size_t v = 0; v < V; ++v) {
            z1[v] = _mm_setr_pd(states[2 * v].z1, states[2 * v + 1].z1);
            z2[v] = _mm_setr_pd(states[2 * v].z2, states[2 * v + 1].z2);
        }
        const __m128d b0 = _mm_set1_pd(b0_), b1 = _mm_set1_pd(b1_), b2 = _mm_set1_pd(b2_), a1 = _mm_set1_pd(a1_),
                      a2 = _mm_set1_pd(a2_);
        // One lane pair: y = b0 x + z1; z1 = (b1 x - a1 y) + z2; z2 = b2 x - a2 y.
        const auto step = [&](__m128d x, std::size_t v) {
            const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), z1[v]);
            z1[v] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), z2[v]);
            z2[v] = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
            return _mm_cvtpd_ps(y);
        };
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t q = 0; q < K / 4; ++q) {
                const __m128 f = _mm_loadu_ps(in + i * K + 4 * q);
                const __m128 lo = step(_mm_cvtps_pd(f), 2 * q);
                const __m128 hi = step(_mm_cvtps_pd(_mm_movehl_ps(f, f)), 2 * q + 1);
                _mm_storeu_ps(out + i * K + 4 * q, _mm_movelh_ps(lo, hi));
            }
        }
        for (std::size_t v = 0; v < V; ++v) {
            double s1[2], s2[2];
            _mm_storeu_pd(s1, z1[v]);
            _mm_storeu_pd(s2, z2[v]);
            for (std::size_t h = 0; h < 2; ++h) {
                states[2 * v + h].z1 = std::fabs(s1[h]) < 1e-30 ? 0.0 : s1[h];
                states[2 * v + h].z2 = std::fabs(s2[h]) < 1e-30 ? 0.0 : s2[h];
            }
        }
#else
        double z1[K], z2[K];
        for (std::size_t k = 0; k < K; ++k) {
            z1[k] = states[k].z1;
            z2[k] = states[k].z2;
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = 0; k < K; ++k) {
                const double x = in[i * K + k];
                const double y = b0_ * x + z1[k];
                z1[k] = b1_ * x - a1_ * y + z2[k];
                z2[k] = b2_ * x - a2_ * y;
                out[i * K + k] = static_cast<float>(y);
            }
        }
        for (std::size_t k = 0; k < K; ++k) {
            states[k].z1 = std::fabs(z1[k]) < 1e-30 ? 0.0 : z1[k];
            states[k].z2 = std::fabs(z2[k]) < 1e-30 ? 0.0 : z2[k];
        }
#endif
    }
#if defined(__x86_64__)
    // This filter and `other` over the same K interleaved signals in one walk, in 256-bit vectors
    // (four lanes of double): each signal through each filter gets exactly the arithmetic of
    // process(), bit for bit. Only on a processor with AVX2 (the caller checks).
    template <std::size_t K>
    [[gnu::target("avx2")]] void processLanesPairAvx2(const Biquad& other, const float* in, float* out, float* otherOut,
                                                      std::size_t n, State (&states)[K],
                                                      State (&otherStates)[K]) const {
        static_assert(K % 8 == 0, "lanes come in eights");
        constexpr std::size_t V = K / 4;
        __m256d z1[V], z2[V], w1[V], w2[V];
        for (std::size_t v = 0; v < V; ++v) {
            const State* s = states + 4 * v;
            const State* t = otherStates + 4 * v;
            z1[v] = _mm256_setr_pd(s[0].z1, s[1].z1, s[2].z1, s[3].z1);
            z2[v] = _mm256_setr_pd(s[0].z2, s[1].z2, s[2].z2, s[3].z2);
            w1[v] = _mm256_setr_pd(t[0].z1, t[1].z1, t[2].z1, t[3].z1);
            w2[v] = _mm256_setr_pd(t[0].z2, t[1].z2, t[2].z2, t[3].z2);
        }
        const __m256d b0 = _mm256_set1_pd(b0_), b1 = _mm256_set1_pd(b1_), b2 = _mm256_set1_pd(b2_),
                      a1 = _mm256_set1_pd(a1_), a2 = _mm256_set1_pd(a2_);
        const __m256d c0 = _mm256_set1_pd(other.b0_), c1 = _mm256_set1_pd(other.b1_), c2 = _mm256_set1_pd(other.b2_),
                      d1 = _mm256_set1_pd(other.a1_), d2 = _mm256_set1_pd(other.a2_);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t q = 0; q < K / 8; ++q) {
                const __m256 f = _mm256_loadu_ps(in + i * K + 8 * q);
                const __m256d x[2] = {_mm256_cvtps_pd(_mm256_castps256_ps128(f)),
                                      _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1))};
                __m128 y[2], u[2];
                for (std::size_t h = 0; h < 2; ++h) {
                    const std::size_t v = 2 * q + h;
                    const __m256d yv = _mm256_add_pd(_mm256_mul_pd(b0, x[h]), z1[v]);
                    z1[v] = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(b1, x[h]), _mm256_mul_pd(a1, yv)), z2[v]);
                    z2[v] = _mm256_sub_pd(_mm256_mul_pd(b2, x[h]), _mm256_mul_pd(a2, yv));
                    y[h] = _mm256_cvtpd_ps(yv);
                    const __m256d uv = _mm256_add_pd(_mm256_mul_pd(c0, x[h]), w1[v]);
                    w1[v] = _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(c1, x[h]), _mm256_mul_pd(d1, uv)), w2[v]);
                    w2[v] = _mm256_sub_pd(_mm256_mul_pd(c2, x[h]), _mm256_mul_pd(d2, uv));
                    u[h] = _mm256_cvtpd_ps(uv);
                }
                _mm256_storeu_ps(out + i * K + 8 * q, _mm256_set_m128(y[1], y[0]));
                _mm256_storeu_ps(otherOut + i * K + 8 * q, _mm256_set_m128(u[1], u[0]));
            }
        }
        double z[4][K];
        for (std::size_t v = 0; v < V; ++v) {
            _mm256_storeu_pd(z[0] + 4 * v, z1[v]);
            _mm256_storeu_pd(z[1] + 4 * v, z2[v]);
            _mm256_storeu_pd(z[2] + 4 * v, w1[v]);
            _mm256_storeu_pd(z[3] + 4 * v, w2[v]);
        }
        // Denormal state would slow every later block down once the input falls silent.
        for (std::size_t k = 0; k < K; ++k) {
            states[k].z1 = std::fabs(z[0][k]) < 1e-30 ? 0.0 : z[0][k];
            states[k].z2 = std::fabs(z[1][k]) < 1e-30 ? 0.0 : z[1][k];
            otherStates[k].z1 = std::fabs(z[2][k]) < 1e-30 ? 0.0 : z[2][k];
            otherStates[k].z2 = std::fabs(z[3][k]) < 1e-30 ? 0.0 : z[3][k];
        }
    }
#endif

    template <std::size_t K>
    void processLanes(float* interleaved, std::size_t n, State (&states)[K]) const {
        processLanes(interleaved, interleaved, n, states);
    }

private:
    double b0_ = 1.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    double z1_ = 0.0, z2_ = 0.0;
};
