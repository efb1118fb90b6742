// Cost of the strip views against the 20 Hz drawing period (share_of_period = frame time / 50 ms):
// - a full grid page: 128 strip tiles (cached pictures) with the level and RF traces of all 128
//   cells drawn over them, one frame as the 20 Hz timer makes it: the values moved on (drawView),
//   then the trace region painted by the same call the grid's paint event makes (paintRegion: in
//   every cell the tile's band under the region, then the traces over it);
// - one tile repainted after a state change (solo border on and off, warning background, quality).
// Both count the heap allocations made per frame (allocs_per_frame): operator new, and malloc,
// calloc and realloc (outside the sanitizer build).
// Times are the benchmark thread's own CPU time (the target is one core's share; on a shared
// machine the wall clock also counts the other processes); wall_ms_per_frame is beside it.
//
// Args: device pixel ratio (1 or 2); for the grid page also the input:
//   0: every level and RF value new in every frame, over the whole range (beyond any show);
//   1: as the level feed writes them: new values ten times a second (every other frame), any
//      level from one tick to the next, RF moving a few percent per tick, some strips without RF.

#include "core/ChannelStripState.h"
#include "core/ColorHelper.h"
#include "platform/NotificationCenter.h"
#include "core/UserSettingsManager.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/HistoryGridOverlay.h"
#include "audio/LongBufferManager.h"
#include "stripviews/StripHistoryView.h"
#include "stripviews/StripPages.h"
#include "stripviews/StripGeometry.h"
#include "stripviews/StripText.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {
std::atomic<long long> gAllocations{0};
}  // namespace

// Counts every allocation of the process; the benchmarks read the difference around their loops.
// Qt's containers, images and regions take their memory with malloc, not operator new, so outside
// the sanitizer build (whose runtime owns the C allocator) malloc, calloc and realloc are counted
// too, passed on to glibc's own.
#if !defined(KELMORA_SANITIZED) && defined(__GLIBC__)
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* p, std::size_t size) noexcept;

void* malloc(std::size_t size) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}
namespace {
void* rawAllocate(std::size_t size) { return __libc_malloc(size); }
}  // namespace
#else
namespace {
void* rawAllocate(std::size_t size) { return std::malloc(size); }
}  // namespace
#endif

void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = rawAllocate(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = rawAllocate(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The process's allocation count, for the other benchmarks of this executable.
long long benchAllocationCount() { return gAllocations.load(); }

namespace {

constexpr int kStrips = 128;
constexpr int kColumns = 10;
constexpr double kPeriodSeconds = 0.05;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Measures a loop: CPU and wall time, allocations.
struct Meter {
    long long allocations = gAllocations.load();
    double cpu = threadSeconds();
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
};

// ms_per_frame (CPU), share_of_period (frame time / 50 ms), wall_ms_per_frame and allocs_per_frame.
void report(benchmark::State& st, const Meter& start, long long frames) {
    const long long allocations = gAllocations.load() - start.allocations;
    const double cpu = threadSeconds() - start.cpu;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start.wall).count();
    const double n = double(std::max(frames, 1LL));
    st.counters["allocs_per_frame"] = double(allocations) / n;
    st.counters["ms_per_frame"] = cpu / n * 1000.0;
    st.counters["share_of_period"] = cpu / n / kPeriodSeconds;
    st.counters["wall_ms_per_frame"] = wall / n * 1000.0;
}

// A page as StripPages lays it out: the tiles in their cells and the grid over them.
struct Page {
    // The tiles belong to their strips (here: to the benchmark); the page lets go of them first.
    std::vector<std::unique_ptr<ChannelStrip>> tiles;
    StripPage page;
    HistoryGridOverlay* grid = nullptr;
    ChannelStripState state{4};
    Page() {
        UserSettingsManager::sharedInstance().setColumns(kColumns);
        const int rows = StripGeometry::pageRows(kStrips, kColumns);
        page.resize(kColumns * 128, rows * 128);
        for (int i = 0; i < kStrips; ++i) {
            auto tile = std::make_unique<ChannelStrip>(&page, GestureClock::system(), DisplaySettings::standard(),
                                                       NotificationCenter::defaultCenter());
            tile->setTitle(QStringLiteral("Strip %1").arg(i + 1));
            tile->setInputChannel(i);
            tile->updateAppearance(state);
            tile->setBatteryPower(20 + i % 80);
            tile->setAntennaData(QStringLiteral("AB"));
            tile->setQuality(i % 6);
            tile->setGeometry(StripGeometry::cellRect(i, kColumns).toRect());
            tile->show();
            tiles.push_back(std::move(tile));
        }
        grid = new HistoryGridOverlay(&page, DisplaySettings::standard());
        grid->setGeometry(page.rect());
        grid->raise();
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
    // The frame region is made once per layout, not per frame.
    page.grid->traceRegion();
    std::uint8_t* levels = page.grid->levels();
    std::uint8_t* rf = page.grid->rfLevels();
    const bool feedLike = st.range(1) == 1;
    for (int i = 0; i < kStrips; ++i) rf[i] = std::uint8_t(i % 7 == 0 ? 255 : 60);
    QPainter painter(&target);
    long long frames = 0;
    unsigned seed = 1;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const auto nextFrame = [&](long long frame) {
        if (!feedLike) {
            for (int i = 0; i < kStrips; ++i) {
                levels[i] = std::uint8_t(next() % 101);
                rf[i] = std::uint8_t(i % 7 == 0 ? 255 : next() % 101);
            }
        } else if (frame % 2 == 0) {
            for (int i = 0; i < kStrips; ++i) {
                levels[i] = std::uint8_t(next() % 101);
                if (rf[i] != 255) rf[i] = std::uint8_t(std::clamp(int(rf[i]) + int(next() % 9) - 4, 20, 100));
            }
        }
        page.grid->drawView();
    };
    // The traces as a running show has them: every one of a trace's points taken from the input
    // (a new page's traces start flat, which draws far faster than any show).
    for (int i = 0; i < HistoryGridOverlay::kPoints; ++i) nextFrame(-HistoryGridOverlay::kPoints + i);
    const Meter meter;
    for (auto _ : st) {
        nextFrame(frames);
        // What the grid's paint event does with the region the frame asked for.
        page.grid->paintRegion(painter, page.grid->traceRegion());
        ++frames;
    }
    report(st, meter, frames);
    painter.end();
}
BENCHMARK(BM_StripViews_GridPageFrame)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_StripViews_TileRepaintAfterStateChange(benchmark::State& st) {
    const double dpr = double(st.range(0));
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    ChannelStripState state(4);
    tile.setTitle(QStringLiteral("Lead vocal"));
    tile.setInputChannel(11);
    tile.updateAppearance(state);
    tile.setBatteryPower(57);
    tile.setAntennaData(QStringLiteral("AB"));
    // One state change per frame, in a cycle of 12 frames.
    const auto change = [&](long long frame) {
        state.setChannelState(frame % 2 ? ChannelSoloStateOff : ChannelSoloStateSolo);
        tile.updateAppearance(state);
        tile.setChannelState(quint64(frame % 4));
        tile.setQuality(int(frame % 6));
    };
    // A first cycle fills what is made once (the glyphs and pens of each state).
    for (long long frame = 0; frame < 12; ++frame) {
        change(frame);
        tile.tileImage(dpr);
    }
    long long frames = 0;
    const Meter meter;
    for (auto _ : st) {
        change(frames);
        benchmark::DoNotOptimize(tile.tileImage(dpr).constBits());
        ++frames;
    }
    report(st, meter, frames);
}
BENCHMARK(BM_StripViews_TileRepaintAfterStateChange)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// As above through every state a tile shows, with a player picture: the solo states (the auto
// solo border is translucent), hard mute, the mic-check bar, battery and antennas, warnings and
// quality. The texts that change are laid out by their setters, inside the frame.
void BM_StripViews_TileRepaintEveryState(benchmark::State& st) {
    const double dpr = double(st.range(0));
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    const bool micCheckMode = settings.micCheckMode();
    const int showImages = settings.showImages();
    settings.setMicCheckMode(true);
    settings.setCurrentAct(0);
    settings.setShowImages(80);
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    ChannelStripState state(4);
    tile.setTitle(QStringLiteral("Lead vocal"));
    tile.setInputChannel(11);
    {
        QImage picture(96, 96, QImage::Format_RGB32);
        picture.fill(QColor(0x40, 0x80, 0xc0));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        tile.setImage(png);
    }
    state.micChecks()[0].setNeedsChecking(true);
    const quint64 solo[] = {ChannelSoloStateOff, ChannelSoloStateSolo, ChannelSoloStateAutoSolo,
                            ChannelSoloStateHardSolo};
    const auto change = [&](long long frame) {
        state.setChannelState(solo[frame % 4]);
        state.setHardMuted(frame % 3 == 0);
        state.micChecks()[0].setChecked(frame % 5 == 0);
        tile.updateAppearance(state);
        tile.setChannelState(quint64(frame % 4));
        tile.setQuality(int(frame % 6));
        tile.setBatteryPower(frame % 2 ? 57 : 12);
        tile.setAntennaData(frame % 2 ? QStringLiteral("AB") : QStringLiteral("A"));
    };
    for (long long frame = 0; frame < 60; ++frame) {
        change(frame);
        tile.tileImage(dpr);
    }
    long long frames = 0;
    long long paintAllocations = 0;
    const Meter meter;
    for (auto _ : st) {
        change(frames);
        const long long before = gAllocations.load();
        benchmark::DoNotOptimize(tile.tileImage(dpr).constBits());
        paintAllocations += gAllocations.load() - before;
        ++frames;
    }
    report(st, meter, frames);
    // The repaint alone (allocs_per_frame also counts the setters' new texts).
    st.counters["paint_allocs_per_frame"] = double(paintAllocations) / double(std::max(frames, 1LL));
    settings.setMicCheckMode(micCheckMode);
    settings.setShowImages(showImages);
}
BENCHMARK(BM_StripViews_TileRepaintEveryState)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One frame of the single-strip history view (the player window's, redrawn every 0.1 s): 3000
// points in each of the seven traces, RF with gaps, alert and marker lines; zoom 1 or 8 of a
// 700-point-wide frame scrolled to the present (the part in view is drawn), device pixel ratio 1
// or 2. share_of_period is against the 100 ms redraw.
void BM_StripViews_HistoryViewFrame(benchmark::State& st) {
    const int zoom = int(st.range(0));
    const double dpr = double(st.range(1));
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    settings.setLongRingBufLen(3000);
    settings.setShowAudio(true);
    settings.setShowRFA(true);
    settings.setShowRFB(true);
    settings.setShowQuality(true);
    LongBufferManager::Collaborators c;
    c.runTimer = false;
    c.longRingBufLen = 3000;
    LongBufferManager history(std::move(c));
    const int row = 7;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int k = 0; k < 3500; ++k) {
        std::array<std::uint8_t, LongBufferManager::kChannels> column{};
        auto put = [&](LevelHistoryKind kind, std::uint8_t value) {
            column.fill(0);
            column[row] = value;
            history.ring(kind).produceOne(column.data(), LongBufferManager::kChannels);
        };
        put(LevelHistoryKindLevel, std::uint8_t(next() % 101));
        put(LevelHistoryKindRfA, k % 50 < 5 ? 255 : std::uint8_t(next() % 101));
        put(LevelHistoryKindRfB, std::uint8_t(next() % 101));
        put(LevelHistoryKindRfDiv, std::uint8_t(next() % 4));
        put(LevelHistoryKindQl, std::uint8_t(next() % 6));
        put(LevelHistoryKindAlert, k % 300 < 20 ? 1 : (k % 700 == 0 ? 2 : 0));
        put(LevelHistoryKindRf, 0);
    }
    StripHistoryView::Collaborators vc;
    vc.history = &history;
    vc.settings = &UserSettingsManager::sharedInstance();
    vc.palette = &ColorHelper::sharedInstance();
    StripHistoryView view(vc);
    view.setChanIndex(row);
    view.resize(700 * zoom, 240);
    QImage frame((QSizeF(700 * zoom, 240) * dpr).toSize(), QImage::Format_RGB32);
    frame.setDevicePixelRatio(dpr);
    const int visible = int(700 * dpr);
    const QRect inView(frame.width() - visible, 0, visible, frame.height());
    view.render(frame, false, inView);
    long long frames = 0;
    const Meter meter;
    for (auto _ : st) {
        view.render(frame, false, inView);
        benchmark::DoNotOptimize(frame.constBits());
        ++frames;
    }
    report(st, meter, frames);
    st.counters["share_of_period"] = st.counters["share_of_period"] * (kPeriodSeconds / 0.1);
}
BENCHMARK(BM_StripViews_HistoryViewFrame)
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({8, 1})
    ->Args({8, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// A tile title as long as a file may give (4 MB) against a usual one: laying it out costs about
// the same (ratio_to_short), because a tile lays out only what it shows.
static void BM_StripViews_LongTitleLayout(benchmark::State& st) {
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    const QString shortTitle = QStringLiteral("Vox--L (17)");
    const QString longTitle(4 * 1024 * 1024, QLatin1Char('W'));
    const auto layOut = [&](const QString& title, int times) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < times; ++i) {
            StripText text;
            text.set(title, font);
            benchmark::DoNotOptimize(text.shownLength());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double shortSeconds = 0;
    double longSeconds = 0;
    for (auto _ : st) {
        shortSeconds += layOut(shortTitle, 20);
        longSeconds += layOut(longTitle, 1);
    }
    st.counters["ratio_to_short"] =
        (longSeconds / double(st.iterations())) / (shortSeconds / 20.0 / double(st.iterations()));
    st.counters["long_ms"] = longSeconds / double(st.iterations()) * 1000.0;
}
BENCHMARK(BM_StripViews_LongTitleLayout)->Unit(benchmark::kMillisecond);
