/*
 * Exposes one show and its noise input behind three C entry points: create allocates both
 * together, run times a single block in the calling thread's processor time and then empties the
 * show's rings and stream buffers outside the timed span, and destroy frees what create returned.
 */
#include "engine_block/EngineBlockModule.h"
#include "engine_block/EngineBlockShow.h"

namespace {

struct Instance {
    Instance(int strips, int frames) : show(strips), block(strips, std::uint32_t(frames)) {}
    engine_block::Show show;
    engine_block::Block block;
};

}  // namespace

extern "C" {

[[gnu::visibility("default")]] void* kelmoraEngineBlockCreate(int strips, int frames) {
    return new Instance(strips, frames);
}

[[gnu::visibility("default")]] double kelmoraEngineBlockRun(void* show) {
    auto& instance = *static_cast<Instance*>(show);
    const double t0 = engine_block::threadSeconds();
    instance.block.process(instance.show);
    const double t1 = engine_block::threadSeconds();
    instance.show.drain();
    return t1 - t0;
}

[[gnu::visibility("default")]] void kelmoraEngineBlockDestroy(void* show) { delete static_cast<Instance*>(show); }

}  // extern "C"
