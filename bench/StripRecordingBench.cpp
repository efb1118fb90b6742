// Cost of the strip recordings on the audio thread (one block written into every strip's
// recording under one registration, as the engine does, against a plain memcpy of the same bytes
// into buffers of the same size in the same run) and on the main thread (allocating and pre-faulting one 300 s recording).

#include "core/LongAudioRingBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kStrips = 128;
constexpr int kSampleRate = 48000;
// Recordings shorter than the console's 300 s keep the run's memory within reason; at 5 s each
// the 128 recordings (and the 128 copy targets) are far larger than any cache, as in the console.
constexpr int kSeconds = 5;

// Args: frames per block, and 1 to record with a gain (scaled) or 0 at unity (stored as is).
void BM_RecordOneBlockOn128Strips(benchmark::State& state) {
    const int frames = int(state.range(0));
    const float gain = state.range(1) ? 0.5f : 1.0f;
    std::vector<std::unique_ptr<LongAudioRingBuffer>> recordings;
    for (int s = 0; s < kStrips; ++s) {
        recordings.push_back(std::make_unique<LongAudioRingBuffer>());
        if (!recordings.back()->allocateAudioBuffer(kSeconds, kSampleRate)) {
            state.SkipWithError("cannot allocate the recordings");
            return;
        }
    }
    const qint64 length = recordings.front()->length();
    std::vector<std::vector<float>> copies(kStrips, std::vector<float>(size_t(length), 0.0f));
    std::vector<std::vector<float>> inputs(kStrips, std::vector<float>(size_t(frames)));
    for (int s = 0; s < kStrips; ++s) {
        for (int i = 0; i < frames; ++i) inputs[size_t(s)][size_t(i)] = float((s * 31 + i) % 200) / 200.0f - 0.5f;
    }

    double recordSeconds = 0.0;
    double copySeconds = 0.0;
    qint64 copyPosition = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            // As the engine's input processing: one registration for all the block's recordings.
            const LongAudioRingBuffer::Recording recording;
            for (int s = 0; s < kStrips; ++s)
                recordings[size_t(s)]->produce(recording, inputs[size_t(s)].data(), frames, gain);
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (int s = 0; s < kStrips; ++s) {
            std::memcpy(copies[size_t(s)].data() + copyPosition, inputs[size_t(s)].data(),
                        size_t(frames) * sizeof(float));
        }
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::ClobberMemory();
        copyPosition += frames;
        if (copyPosition + frames > length) copyPosition = 0;
        const double record = std::chrono::duration<double>(t1 - t0).count();
        recordSeconds += record;
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(record);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kStrips * frames * int64_t(sizeof(float)));
    state.counters["ratio_to_copy"] = copySeconds > 0.0 ? recordSeconds / copySeconds : 0.0;
}
BENCHMARK(BM_RecordOneBlockOn128Strips)
    ->ArgNames({"frames", "scaled"})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_AllocateRecording300s(benchmark::State& state) {
    LongAudioRingBuffer recording;
    for (auto _ : state) {
        if (!recording.allocateAudioBuffer(300, kSampleRate)) {
            state.SkipWithError("cannot allocate a recording");
            return;
        }
        state.PauseTiming();
        recording.releaseAudioBuffer();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LongAudioRingBuffer::findLength(300, kSampleRate) *
                            int64_t(sizeof(float)));
}
BENCHMARK(BM_AllocateRecording300s)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
