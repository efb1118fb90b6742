// The engine block built at -O2 (as RelWithDebInfo and the distributions build) and at -O3 (as
// Release), in the same run: each level's engine is a module of its own (see
// engine_block/EngineBlockModule.h), both loaded here, and the two run the same show block for
// block, alternately, so that both see the same machine.
//
// Counters (in the thread's processor time):
// - share_of_period_48k_O2 / _O3: time per block at each level / duration of the block at 48000 Hz;
// - ratio_O2_to_O3: the -O2 engine's time / the -O3 engine's time (target: within 10%, so at
//   most 1.10).
// The environment variables KELMORA_ENGINE_BLOCK_O2 and KELMORA_ENGINE_BLOCK_O3, where set, name
// other modules to load instead (say, another commit's engine built the same way).
#include "engine_block/EngineBlockModule.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

// One level's module, loaded once for the process; never unloaded (its Qt types stay registered).
struct Level {
    Level(const char* variable, const char* builtPath) {
        const char* path = std::getenv(variable);
        if (!path || !*path) path = builtPath;
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = dlerror();
            return;
        }
        create = reinterpret_cast<KelmoraEngineBlockCreate>(dlsym(handle, KELMORA_ENGINE_BLOCK_CREATE));
        run = reinterpret_cast<KelmoraEngineBlockRun>(dlsym(handle, KELMORA_ENGINE_BLOCK_RUN));
        destroy = reinterpret_cast<KelmoraEngineBlockDestroy>(dlsym(handle, KELMORA_ENGINE_BLOCK_DESTROY));
        if (!create || !run || !destroy) error = std::string(path) + ": entry points missing";
    }
    void* handle = nullptr;
    KelmoraEngineBlockCreate create = nullptr;
    KelmoraEngineBlockRun run = nullptr;
    KelmoraEngineBlockDestroy destroy = nullptr;
    std::string error;
};

void BM_EngineBlockLevels(benchmark::State& state) {
    static Level o2("KELMORA_ENGINE_BLOCK_O2", KELMORA_ENGINE_BLOCK_O2);
    static Level o3("KELMORA_ENGINE_BLOCK_O3", KELMORA_ENGINE_BLOCK_O3);
    for (const Level* level : {&o2, &o3}) {
        if (!level->error.empty()) {
            state.SkipWithError(level->error.c_str());
            return;
        }
    }
    const int strips = int(state.range(0));
    const int frames = int(state.range(1));
    void* showO2 = o2.create(strips, frames);
    void* showO3 = o3.create(strips, frames);
    double secondsO2 = 0.0, secondsO3 = 0.0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        // Alternating which goes first, so neither always finds the other's data in the caches.
        if (blocks % 2 == 0) {
            secondsO2 += o2.run(showO2);
            secondsO3 += o3.run(showO3);
        } else {
            secondsO3 += o3.run(showO3);
            secondsO2 += o2.run(showO2);
        }
        ++blocks;
    }
    o2.destroy(showO2);
    o3.destroy(showO3);
    const double period = double(frames) / 48000.0;
    if (blocks > 0) {
        state.counters["share_of_period_48k_O2"] = secondsO2 / double(blocks) / period;
        state.counters["share_of_period_48k_O3"] = secondsO3 / double(blocks) / period;
    }
    state.counters["ratio_O2_to_O3"] = secondsO3 > 0 ? secondsO2 / secondsO3 : 0.0;
}

}  // namespace

BENCHMARK(BM_EngineBlockLevels)
    ->ArgsProduct({{32, 128}, {64, 128, 256}})
    ->ArgNames({"strips", "frames"})
    ->Unit(benchmark::kMicrosecond);
