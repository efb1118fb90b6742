// The audio callback's work for a show: N strips (32, 64, 128), all soloed on the console and all
// recording, and four occupied client slots, each with its own copies of the strips (half of them
// soloed, with gains of their own) and a stereo stream, at the periods the console runs at. The
// process function is called directly on synthetic blocks.
//
// Counters (all measured in the same run, block for block, on the same inputs, in the thread's
// processor time):
// - share_of_period_48k / _96k: time per block / duration of the block at 48000 / 96000 Hz (1.0 =
//   the whole period; the work per block does not depend on the rate);
// - ratio_to_anchor: engine time / time of the anchor, a plain, tight implementation of the same
//   per-block work written here (per strip: RMS and level code, its recording copy with the gain,
//   its analysis copy, and its part of each mix; then each mix into its ring, each slot's mix into
//   its stream ring too, and every pair out to the output);
// - ratio_to_copy: engine time / time of copying the block's input into recording- and
//   analysis-sized buffers and the mixes out, as the engine's stores go (the memory traffic alone).
#include "engine_block/EngineBlockShow.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace engine_block;

// The anchor: the same per-block work as plain loops over plain arrays.
struct Anchor {
    struct Mix {
        std::vector<float> left, right;  // per strip factor
        std::vector<float> outL, outR;  // the mix's pair ring (a few blocks)
        std::vector<float> streamL, streamR;  // a slot's stream ring
    };

    Anchor(int strips, std::uint32_t frames) : count(strips), frames(frames) {
        recordingLength = std::size_t(kRecordingSeconds) * kRate;
        recordings.assign(std::size_t(count) * recordingLength, 0.0f);
        analysisLength = 5 * 1024;
        analysis.assign(std::size_t(count) * analysisLength, 0.0f);
        gains.resize(std::size_t(count));
        levels.resize(std::size_t(count));
        mixes.resize(1 + kSlots);
        for (int e = 0; e <= kSlots; ++e) {
            Mix& m = mixes[std::size_t(e)];
            for (int i = 0; i < count; ++i) {
                const int g = e == 0 ? consoleGain(i) : slotGain(i, e - 1);
                const bool on = e == 0 || slotSolo(i, e - 1);
                const float linear = std::pow(10.0f, float(g) / 20.0f);
                const int p = e == 0 ? std::clamp(consolePan(i), -100, 100) : 0;
                const float f = 1.0f - float(std::abs(p)) / 100.0f;
                m.left.push_back(on ? linear * (p < 0 ? 1.0f : f) : 0.0f);
                m.right.push_back(on ? linear * (p < 0 ? f : 1.0f) : 0.0f);
            }
            m.outL.assign(4 * std::size_t(frames), 0.0f);
            m.outR.assign(4 * std::size_t(frames), 0.0f);
            m.streamL.assign(4 * std::size_t(frames), 0.0f);
            m.streamR.assign(4 * std::size_t(frames), 0.0f);
        }
        for (int i = 0; i < count; ++i) gains[std::size_t(i)] = std::pow(10.0f, float(consoleGain(i)) / 20.0f);
        scratchL.assign(frames, 0.0f);
        scratchR.assign(frames, 0.0f);
    }

    void block(const float* const* in, float* const* out) {
        for (int i = 0; i < count; ++i) {
            const float* __restrict x = in[i];
            float sums[8] = {};
            for (std::uint32_t n = 0; n < frames; n += 8) {
                for (int k = 0; k < 8; ++k) sums[k] += x[n + k] * x[n + k];
            }
            const float ms =
                ((sums[0] + sums[1]) + (sums[2] + sums[3]) + (sums[4] + sums[5]) + (sums[6] + sums[7])) / float(frames);
            const float code = std::trunc((10.0f * std::log10(ms) + 50.0f) * 2.0f);
            levels[std::size_t(i)] = std::uint8_t(std::clamp(code, 0.0f, 110.0f));
            float* __restrict rec = recordings.data() + std::size_t(i) * recordingLength + recordingPosition;
            const float g = gains[std::size_t(i)];
            for (std::uint32_t n = 0; n < frames; ++n) rec[n] = x[n] * g;
            std::memcpy(analysis.data() + std::size_t(i) * analysisLength + analysisPosition, x, frames * 4);
        }
        for (Mix& m : mixes) {
            float* __restrict L = scratchL.data();
            float* __restrict R = scratchR.data();
            std::fill(L, L + frames, 0.0f);
            std::fill(R, R + frames, 0.0f);
            for (int i = 0; i < count; ++i) {
                const float gl = m.left[std::size_t(i)], gr = m.right[std::size_t(i)];
                if (gl == 0.0f && gr == 0.0f) continue;
                const float* __restrict x = in[i];
                for (std::uint32_t n = 0; n < frames; ++n) {
                    L[n] += x[n] * gl;
                    R[n] += x[n] * gr;
                }
            }
            std::memcpy(m.outL.data() + outPosition, L, frames * 4);
            std::memcpy(m.outR.data() + outPosition, R, frames * 4);
            if (&m != &mixes.front()) {
                std::memcpy(m.streamL.data() + outPosition, L, frames * 4);
                std::memcpy(m.streamR.data() + outPosition, R, frames * 4);
            }
        }
        for (std::size_t e = 0; e < mixes.size(); ++e) {
            std::memcpy(out[2 * e], mixes[e].outL.data() + outPosition, frames * 4);
            std::memcpy(out[2 * e + 1], mixes[e].outR.data() + outPosition, frames * 4);
        }
        advance();
    }

    // The memory traffic alone: the input into the recording and analysis buffers, the mixes out.
    void copy(const float* const* in, float* const* out) {
        for (int i = 0; i < count; ++i) {
            std::memcpy(recordings.data() + std::size_t(i) * recordingLength + recordingPosition, in[i], frames * 4);
            std::memcpy(analysis.data() + std::size_t(i) * analysisLength + analysisPosition, in[i], frames * 4);
        }
        for (std::size_t e = 0; e < mixes.size(); ++e) {
            Mix& m = mixes[e];
            std::memcpy(m.outL.data() + outPosition, in[0], frames * 4);
            std::memcpy(m.outR.data() + outPosition, in[1 % count], frames * 4);
            if (e > 0) {
                std::memcpy(m.streamL.data() + outPosition, in[0], frames * 4);
                std::memcpy(m.streamR.data() + outPosition, in[1 % count], frames * 4);
            }
            std::memcpy(out[2 * e], m.outL.data() + outPosition, frames * 4);
            std::memcpy(out[2 * e + 1], m.outR.data() + outPosition, frames * 4);
        }
        advance();
    }

    void advance() {
        benchmark::ClobberMemory();
        recordingPosition += frames;
        if (recordingPosition + frames > recordingLength) recordingPosition = 0;
        analysisPosition += frames;
        if (analysisPosition + frames > analysisLength) analysisPosition = 0;
        outPosition += frames;
        if (outPosition + frames > 4 * std::size_t(frames)) outPosition = 0;
    }

    int count;
    std::uint32_t frames;
    std::size_t recordingLength, analysisLength;
    std::size_t recordingPosition = 0, analysisPosition = 0, outPosition = 0;
    std::vector<float> recordings, analysis, gains, scratchL, scratchR;
    std::vector<std::uint8_t> levels;
    std::vector<Mix> mixes;
};

void BM_EngineBlock(benchmark::State& state) {
    const int strips = int(state.range(0));
    const auto frames = std::uint32_t(state.range(1));
    Show show(strips);
    Anchor anchor(strips, frames);
    // A separate copy for the memory-traffic baseline, so it does not warm the anchor's buffers.
    Anchor copier(strips, frames);

    Block block(strips, frames);
    const std::vector<const float*>& in = block.in;
    const std::vector<float*>& out = block.out;
    const std::uint32_t outputs = Block::outputs;

    std::vector<std::vector<float>> anchorOutput(outputs, std::vector<float>(frames));
    std::vector<float*> anchorOut;
    for (auto& channel : anchorOutput) anchorOut.push_back(channel.data());

    double engineSeconds = 0.0, anchorSeconds = 0.0, copySeconds = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const double t0 = threadSeconds();
        block.process(show);
        const double t1 = threadSeconds();
        anchor.block(in.data(), anchorOut.data());
        const double t2 = threadSeconds();
        copier.copy(in.data(), anchorOut.data());
        const double t3 = threadSeconds();
        engineSeconds += t1 - t0;
        anchorSeconds += t2 - t1;
        copySeconds += t3 - t2;
        ++blocks;
        show.drain();
        benchmark::DoNotOptimize(out[0]);
        benchmark::DoNotOptimize(anchor.levels.data());
    }
    const double perBlock = blocks ? engineSeconds / double(blocks) : 0.0;
    state.counters["share_of_period_48k"] = perBlock / (double(frames) / 48000.0);
    state.counters["share_of_period_96k"] = perBlock / (double(frames) / 96000.0);
    state.counters["ratio_to_anchor"] = anchorSeconds > 0 ? engineSeconds / anchorSeconds : 0.0;
    state.counters["ratio_to_copy"] = copySeconds > 0 ? engineSeconds / copySeconds : 0.0;
    state.counters["us_per_block"] = perBlock * 1e6;
    state.counters["late_blocks"] = double(show.engine.counters().lateBlocks);
}

}  // namespace

BENCHMARK(BM_EngineBlock)
    ->ArgsProduct({{32, 64, 128}, {64, 128, 256, 512}})
    ->ArgNames({"strips", "frames"})
    ->Unit(benchmark::kMicrosecond);
