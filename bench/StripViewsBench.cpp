// Cost of the strip views against the 20 Hz drawing period (share_of_period = frame time / 50 ms):
// - a full grid page: 128 strip tiles (cached pictures) with the level and RF traces of all 128
//   cells drawn over them, one frame as the 20 Hz timer makes it (values moved on, then painted);
// - one tile repainted after a state change (solo border on and off, warning background, quality).
// Both count the heap allocations made per frame (allocs_per_frame) with a counting operator new.
//
// Args: device pixel ratio (1 or 2).

#include "core/ChannelStripState.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/EAGLView.h"
#include "stripviews/StripGeometry.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {
std::atomic<long long> gAllocations{0};
}  // namespace

// Counts every allocation of the process; the benchmarks read the difference around their loops.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kStrips = 128;
constexpr int kColumns = 10;
constexpr double kPeriodSeconds = 0.05;

// ms_per_frame, share_of_period (frame time / 50 ms) and allocs_per_frame.
void report(benchmark::State& st, long long allocations, long long frames, double seconds) {
    const double n = double(std::max(frames, 1LL));
    st.counters["allocs_per_frame"] = double(allocations) / n;
    st.counters["ms_per_frame"] = seconds / n * 1000.0;
    st.counters["share_of_period"] = seconds / n / kPeriodSeconds;
}

struct Page {
    std::vector<std::unique_ptr<ChannelStrip>> tiles;
    std::unique_ptr<EAGLView> grid;
    ChannelStripState state{4};
    Page() {
        for (int i = 0; i < kStrips; ++i) {
            auto tile = std::make_unique<ChannelStrip>();
            tile->setTitle(QStringLiteral("Strip %1").arg(i + 1));
            tile->setInputChannel(i);
            tile->updateAppearance(state);
            tile->setBatteryPower(20 + i % 80);
            tile->setAntennaData(QStringLiteral("AB"));
            tile->setQuality(i % 6);
            tiles.push_back(std::move(tile));
        }
        grid = std::make_unique<EAGLView>();
        const int rows = StripGeometry::pageRows(kStrips, kColumns);
        grid->resize(kColumns * 128, rows * 128);
        grid->setLevelCount(kStrips);
    }
};

void BM_StripViews_GridPageFrame(benchmark::State& st) {
    const double dpr = double(st.range(0));
    Page page;
    QImage target((QSizeF(page.grid->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(dpr);
    // Tile pictures are made once (they change only with a strip's state).
    for (auto& tile : page.tiles) tile->tileImage(dpr);
    std::uint8_t* levels = page.grid->levels();
    std::uint8_t* rf = page.grid->rfLevels();
    QPainter painter(&target);
    long long frames = 0;
    unsigned seed = 1;
    const long long before = gAllocations.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : st) {
        for (int i = 0; i < kStrips; ++i) {
            seed = seed * 1103515245u + 12345u;
            levels[i] = std::uint8_t((seed >> 16) % 101);
            rf[i] = std::uint8_t(i % 7 == 0 ? 255 : (seed >> 8) % 101);
        }
        page.grid->drawView();
        for (int i = 0; i < kStrips; ++i)
            painter.drawImage(StripGeometry::cellRect(i, kColumns).topLeft(), page.tiles[size_t(i)]->tileImage(dpr));
        page.grid->paintTraces(painter);
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long long allocations = gAllocations.load() - before;
    painter.end();
    report(st, allocations, frames, seconds);
}
BENCHMARK(BM_StripViews_GridPageFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_StripViews_TileRepaintAfterStateChange(benchmark::State& st) {
    const double dpr = double(st.range(0));
    ChannelStrip tile;
    ChannelStripState state(4);
    tile.setTitle(QStringLiteral("Lead vocal"));
    tile.setInputChannel(11);
    tile.updateAppearance(state);
    tile.setBatteryPower(57);
    tile.setAntennaData(QStringLiteral("AB"));
    tile.tileImage(dpr);
    long long frames = 0;
    const long long before = gAllocations.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : st) {
        state.setChannelState(frames % 2 ? ChannelSoloStateOff : ChannelSoloStateSolo);
        tile.updateAppearance(state);
        tile.setChannelState(quint64(frames % 4));
        tile.setQuality(int(frames % 6));
        benchmark::DoNotOptimize(tile.tileImage(dpr).constBits());
        ++frames;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long long allocations = gAllocations.load() - before;
    report(st, allocations, frames, seconds);
}
BENCHMARK(BM_StripViews_TileRepaintAfterStateChange)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
