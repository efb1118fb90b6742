// The engine block as a module of its own: the engine's sources (the audio library's and the
// recording's) built at one optimisation level, with three entry points. kelmora_bench loads the
// module built at -O2 and the one built at -O3 side by side (each binds its own copy of the
// engine) and runs them block for block in the same run.
#pragma once

#define KELMORA_ENGINE_BLOCK_CREATE "kelmoraEngineBlockCreate"
#define KELMORA_ENGINE_BLOCK_RUN "kelmoraEngineBlockRun"
#define KELMORA_ENGINE_BLOCK_DESTROY "kelmoraEngineBlockDestroy"

extern "C" {
// A show of `strips` strips (engine_block::Show) and its input in blocks of `frames`.
using KelmoraEngineBlockCreate = void* (*)(int strips, int frames);
// One block through the show's engine; the calling thread's processor time it took, in seconds.
using KelmoraEngineBlockRun = double (*)(void* show);
using KelmoraEngineBlockDestroy = void (*)(void* show);
}
