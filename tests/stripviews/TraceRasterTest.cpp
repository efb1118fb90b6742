// The trace lines written straight into image pixels against the same line strips stroked by
// QPainter (solid pen, no antialiasing), the clip, gaps and dots; and the grid view drawing the
// same traces whichever way its painter goes (into an image: straight into the pixels; into a
// pixmap: through QPainter), including the tile pictures a trace frame repaints, and the grid
// composing a page's tiles under its traces.

#include "StripViewsTestSupport.h"
#include "core/ColorHelper.h"
#include "platform/NotificationCenter.h"
#include "core/UserSettingsManager.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/HistoryGridOverlay.h"
#include "stripviews/StripGeometry.h"
#include "stripviews/StripPages.h"
#include "stripviews/TraceRaster.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr QRgb kBlack = 0xff000000u;
constexpr QRgb kLine = 0xffffc800u;

// Pixels that differ between two images of lines on black, and of those the ones with no pixel of
// the other's line within one pixel around them.
struct Difference {
    int linePixels = 0;  // in `a`
    int differing = 0;
    int beyondOnePixel = 0;
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    const auto on = [](const QImage& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width() && y < image.height() && image.pixel(x, y) != kBlack;
    };
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = on(a, x, y), inB = on(b, x, y);
            d.linePixels += inA ? 1 : 0;
            if (inA == inB) continue;
            ++d.differing;
            const QImage& other = inA ? b : a;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) near = on(other, x + dx, y + dy);
            if (!near) ++d.beyondOnePixel;
        }
    }
    return d;
}

// Trace-like line strips: 180 points over a 128-wide cell, a new level every other point.
std::vector<std::vector<QPointF>> traces(int cells, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::vector<QPointF>> result;
    for (int cell = 0; cell < cells; ++cell) {
        std::vector<QPointF> points(180);
        int level = 0;
        for (int j = 0; j < 180; ++j) {
            if (j % 2 == 0) level = int(random() % 101);
            points[size_t(j)] = QPointF(128.0 * cell + 128.0 * j / 180, 96.0 - 0.64 * level);
        }
        result.push_back(std::move(points));
    }
    return result;
}

// A line strip drawn as the grid draws its traces: reduced to columns (in pieces as wide as
// they hold) and composed into the image.
void drawTrace(QImage& image, const QRect& clip, double scale, const QPointF* points, int count, double width,
               QRgb color) {
    std::vector<QPointF> mapped(points, points + count);
    for (QPointF& p : mapped) p *= scale;
    const QRect area = clip & image.rect();
    auto trace = std::make_unique<TraceRaster::Columns>();
    const TraceRaster::Columns* list[] = {trace.get()};
    for (int x0 = area.left(); x0 <= area.right(); x0 += TraceRaster::kMaxColumns) {
        const int columns = std::min(TraceRaster::kMaxColumns, area.right() + 1 - x0);
        trace->reset(x0, columns, color);
        trace->add(mapped.data(), count, width);
        TraceRaster::compose(image, QRect(x0, area.top(), columns, area.height()), list, 1);
    }
}

}  // namespace

TEST(TraceRaster, DrawsTheLinesQPainterDraws) {
    // Lines wider than a device pixel take QPainter's pixels (square caps, bevels) but for a few
    // on the edges, most of them where two segments meet; one-pixel lines step through the pixels
    // the line crosses, which QPainter's stepping does not always take. None is farther than a
    // pixel from QPainter's.
    struct Case {
        double dpr;
        double width;  // in the strip's pixels
        double maxShare;  // of the line's pixels that may differ
    } cases[] = {{1, 2, 0.03}, {2, 1, 0.03}, {2, 2, 0.03}, {1, 1, 0.2}};
    for (const Case& c : cases) {
        const auto lines = traces(4, 11);
        QImage byPainter(QSize(4 * 128, 128) * c.dpr, QImage::Format_ARGB32_Premultiplied);
        byPainter.fill(kBlack);
        QImage byRaster = byPainter;
        byPainter.setDevicePixelRatio(c.dpr);
        {
            QPainter painter(&byPainter);
            painter.setPen(QPen(QColor::fromRgb(kLine), c.width));
            for (const auto& line : lines) painter.drawPolyline(line.data(), int(line.size()));
        }
        for (const auto& line : lines)
            drawTrace(byRaster, byRaster.rect(), c.dpr, line.data(), int(line.size()), c.width * c.dpr, kLine);
        const Difference d = compare(byPainter, byRaster);
        EXPECT_GT(d.linePixels, 1000);
        EXPECT_LE(d.differing, d.linePixels * c.maxShare) << "dpr " << c.dpr << " width " << c.width;
        EXPECT_EQ(d.beyondOnePixel, 0) << "dpr " << c.dpr << " width " << c.width;
    }
}

TEST(TraceRaster, KeepsToTheClipAndBreaksAtGaps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // a flat line, a gap, one point alone, a gap, a flat line
    const QPointF points[] = {{2, 10}, {20, 10}, {nan, nan}, {30, 10}, {nan, nan}, {40, 10}, {60, 10}};
    for (double width : {1.0, 2.0}) {
        QImage image(64, 20, QImage::Format_RGB32);
        image.fill(kBlack);
        const QRect clip(0, 0, 50, 20);
        drawTrace(image, clip, 1, points, 7, width, kLine);
        const auto lit = [&](int x) { return image.pixel(x, 10) == kLine || image.pixel(x, 9) == kLine; };
        EXPECT_TRUE(lit(10));
        EXPECT_FALSE(lit(25)) << "the gap stays empty, width " << width;
        EXPECT_TRUE(lit(30)) << "a point alone is a dot, width " << width;
        EXPECT_FALSE(lit(35));
        EXPECT_TRUE(lit(45));
        EXPECT_FALSE(lit(55)) << "nothing outside the clip, width " << width;
        for (int y = 0; y < 20; ++y)
            for (int x = 50; x < 64; ++x) ASSERT_EQ(image.pixel(x, y), kBlack);
    }
    // images it cannot write into are left alone
    QImage indexed(16, 16, QImage::Format_Indexed8);
    EXPECT_FALSE(TraceRaster::supports(indexed));
}

TEST(TraceRaster, LaterTracesLieOverEarlierOnes) {
    // A flat line and a steep one crossing it, composed in either order, the two held for the same
    // columns (painted in one pass) or for different ones (one pass each): where both cover a
    // pixel the later one shows; the clip keeps everything outside as it was.
    constexpr QRgb kFlat = 0xffff0000u, kSteep = 0xff00ff00u;
    const QPointF flat[] = {{0, 10}, {39, 10}};
    const QPointF steep[] = {{20, 1}, {21, 18}};
    for (bool sameColumns : {true, false}) {
        for (bool steepOnTop : {true, false}) {
            auto a = std::make_unique<TraceRaster::Columns>();
            auto b = std::make_unique<TraceRaster::Columns>();
            a->reset(0, 40, kFlat);
            a->add(flat, 2, 2);
            b->reset(sameColumns ? 0 : 5, sameColumns ? 40 : 30, kSteep);
            b->add(steep, 2, 2);
            const TraceRaster::Columns* list[] = {steepOnTop ? a.get() : b.get(), steepOnTop ? b.get() : a.get()};
            QImage image(40, 20, QImage::Format_RGB32);
            image.fill(kBlack);
            TraceRaster::compose(image, QRect(0, 0, 30, 20), list, 2);
            const auto what = [&] { return std::string(sameColumns ? "same columns" : "other columns"); };
            EXPECT_EQ(image.pixel(20, 10), steepOnTop ? kSteep : kFlat) << what();
            EXPECT_EQ(image.pixel(5, 10), kFlat) << what();
            EXPECT_EQ(image.pixel(5, 9), kFlat) << what();
            EXPECT_EQ(image.pixel(5, 11), kBlack) << what();
            EXPECT_EQ(image.pixel(20, 3), kSteep) << what();
            EXPECT_EQ(image.pixel(5, 3), kBlack) << what();
            for (int y = 0; y < 20; ++y)
                for (int x = 30; x < 40; ++x) ASSERT_EQ(image.pixel(x, y), kBlack) << "outside the clip " << what();
        }
    }
}

TEST(TraceRaster, UprightPiecesStayBetweenTheirEnds) {
    // A piece with no width, and ones far narrower than a pixel, go straight down from one end to
    // the other in the columns around them.
    for (double dx : {0.0, 3e-308, 1e-12}) {
        const QPointF points[] = {{0, 5}, {dx, 15}, {30, 15}};
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(kBlack);
        drawTrace(image, image.rect(), 1, points, 3, 2, kLine);
        for (int y = 0; y < 30; ++y) {
            const bool inPiece = y >= 4 && y <= 15;
            EXPECT_EQ(image.pixel(0, y) == kLine, inPiece) << "dx " << dx << " row " << y;
            EXPECT_EQ(image.pixel(5, y) == kLine, y == 14 || y == 15) << "dx " << dx << " row " << y;
        }
    }
}

TEST(TraceRaster, BothBuildsDrawTheSamePixels) {
    // The baseline and the AVX2 build of the loops, on lines of several widths through a level at
    // every point, with gaps and a point alone; two traces held for the same columns (one pass) and
    // a third for other columns.
    if (TraceRaster::bestBuild() != TraceRaster::Build::Avx2) GTEST_SKIP() << "no AVX2 on this processor";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 random(7);
    std::vector<std::vector<QPointF>> lines(3, std::vector<QPointF>(720));
    for (auto& line : lines)
        for (int j = 0; j < 720; ++j)
            line[size_t(j)] = (j % 97 == 50 || j % 97 == 52)
                                  ? QPointF(nan, nan)
                                  : QPointF(512.0 * j / 720, 10 + int(random() % 1090) / 10.0);
    for (double width : {1.0, 2.0, 3.5}) {
        QImage images[2];
        for (TraceRaster::Build build : {TraceRaster::Build::Baseline, TraceRaster::Build::Avx2}) {
            std::vector<std::unique_ptr<TraceRaster::Columns>> traces;
            for (int k = 0; k < 3; ++k) {
                traces.push_back(std::make_unique<TraceRaster::Columns>());
                traces.back()->reset(k < 2 ? 0 : 3, k < 2 ? 512 : 500, 0xff000000u | (0x40u << (8 * k)));
                traces.back()->add(lines[size_t(k)].data(), 720, width, build);
            }
            const TraceRaster::Columns* list[] = {traces[0].get(), traces[1].get(), traces[2].get()};
            QImage& image = images[build == TraceRaster::Build::Avx2 ? 1 : 0];
            image = QImage(512, 128, QImage::Format_RGB32);
            image.fill(kBlack);
            TraceRaster::compose(image, QRect(0, 0, 509, 128), list, 3, build);
        }
        EXPECT_EQ(images[0], images[1]) << "width " << width;
        int lit = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 512; ++x) lit += images[0].pixel(x, y) != kBlack ? 1 : 0;
        EXPECT_GT(lit, 10000) << "width " << width;
    }
}

TEST(TraceRaster, GridDrawsTheSameIntoImagesAndThroughQPainter) {
    // An image takes the straight path, a pixmap goes through QPainter: both show the same traces
    // in the same places (the widget's offset and pixel ratio mapped alike), within a pixel.
    for (double dpr : {1.0, 2.0}) {
        HistoryGridOverlay view(nullptr, DisplaySettings::standard());
        view.resize(3 * 128, 2 * 128);
        view.setLevelCount(6);
        std::mt19937 random(5);
        for (int frame = 0; frame < HistoryGridOverlay::kPoints + 1; ++frame) {
            for (int i = 0; i < 6; ++i) {
                view.levels()[i] = std::uint8_t(random() % 101);
                view.rfLevels()[i] = std::uint8_t(i == 4 ? 255 : random() % 101);
            }
            view.drawView();
        }
        QImage image((QSizeF(view.size()) * dpr).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        image.fill(kBlack);
        view.render(&image);
        QPixmap pixmap((QSizeF(view.size()) * dpr).toSize());
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::black);
        view.render(&pixmap);
        const QImage viaPainter = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
        const Difference d = compare(viaPainter, image);
        EXPECT_GT(d.linePixels, 2000) << "dpr " << dpr;
        EXPECT_LE(d.differing, d.linePixels / 5) << "dpr " << dpr;
        EXPECT_EQ(d.beyondOnePixel, 0) << "dpr " << dpr;
    }
}

TEST(TraceRaster, FrameRegionCoversEveryTraceAndNoMore) {
    UserSettingsManager::sharedInstance().setColumns(4);
    HistoryGridOverlay view(nullptr, DisplaySettings::standard());
    view.resize(4 * 128, 3 * 128);
    view.setLevelCount(6);
    const QRegion& region = view.traceRegion();
    for (int i = 0; i < 6; ++i) {
        const QRect cell = StripGeometry::cellRect(i, 4).toRect();
        // the band from 32 to 96 below the cell's top, and a line width around it
        EXPECT_TRUE(region.contains(QRect(cell.x(), cell.y() + 31, 128, 67))) << i;
        // the tile's title and top rows are not repainted by a trace frame
        EXPECT_FALSE(region.intersects(QRect(cell.x() + 10, cell.y() + 2, 100, 20))) << i;
        EXPECT_FALSE(region.intersects(QRect(cell.x() + 10, cell.y() + 106, 100, 20))) << i;
    }
    // cells without strips are left alone
    EXPECT_FALSE(region.intersects(StripGeometry::cellRect(7, 4).toRect()));
}

TEST(TraceRaster, TileBandRepaintMatchesTheWholeTile) {
    // A trace frame repaints a band of each tile from its cached picture; the band is the same as
    // that part of the whole tile, and the picture is opaque (copied, not blended).
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    tile.setTitle(QStringLiteral("Band"));
    tile.setInputChannel(3);
    tile.setQuality(3);
    for (double dpr : {1.0, 2.0}) {
        const QImage& cached = tile.tileImage(dpr);
        EXPECT_FALSE(cached.hasAlphaChannel());
        QImage whole(QSize(128, 128) * dpr, QImage::Format_RGB32);
        whole.setDevicePixelRatio(dpr);
        whole.fill(Qt::magenta);
        QImage band = whole;
        {
            QPainter painter(&whole);
            tile.paintCached(painter, QRect(0, 0, 128, 128));
        }
        {
            QPainter painter(&band);
            tile.paintCached(painter, QRect(0, 30, 128, 68));
        }
        for (int y = 0; y < band.height(); ++y) {
            const bool inBand = y >= 30 * dpr && y < 98 * dpr;
            for (int x = 0; x < band.width(); x += 7)
                ASSERT_EQ(band.pixel(x, y), inBand ? whole.pixel(x, y) : QColor(Qt::magenta).rgb())
                    << x << "," << y << " dpr " << dpr;
        }
    }
}

TEST(TraceRaster, GridComposesTheTilesUnderItsTraces) {
    // On a page the grid paints everything under it: each tile's cached picture (a dimmed one
    // over the page's backdrop), the backdrop where no tile is, the traces over them. A 20 Hz
    // frame repaints only the trace region, and leaves the page exactly as a whole repaint (also
    // at a pixel ratio of 2, where a rendered page must copy the tiles' pictures made at 2).
    UserSettingsManager::sharedInstance().setColumns(3);
    const QColor backdrop(10, 20, 200);
    const QColor audio = QColor::fromRgbF(ColorHelper::sharedInstance().colorForAudio().red,
                                          ColorHelper::sharedInstance().colorForAudio().green,
                                          ColorHelper::sharedInstance().colorForAudio().blue);
    std::vector<std::unique_ptr<ChannelStrip>> tiles;  // the page lets go of them before it dies
    StripPage page;
    page.resize(3 * 128, 2 * 128);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, backdrop);
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    for (int i = 0; i < 4; ++i) {
        auto tile = std::make_unique<ChannelStrip>(&page, GestureClock::system(), DisplaySettings::standard(),
                                                   NotificationCenter::defaultCenter());
        tile->setTitle(QStringLiteral("T%1").arg(i));
        tile->setInputChannel(i);
        tile->setGeometry(StripGeometry::cellRect(i, 3).toRect());
        tile->show();
        tiles.push_back(std::move(tile));
    }
    tiles[2]->setLayerOpacity(0.5);
    HistoryGridOverlay grid(&page, DisplaySettings::standard());
    grid.setGeometry(page.rect());
    grid.raise();
    grid.setLevelCount(4);
    const auto run = [&](int frames, bool random) {
        std::mt19937 numbers(3);
        for (int frame = 0; frame < frames; ++frame) {
            for (int i = 0; i < 4; ++i) {
                grid.levels()[i] = std::uint8_t(random ? numbers() % 101 : 50);
                grid.rfLevels()[i] = std::uint8_t(random && i != 1 ? numbers() % 101 : 255);
            }
            grid.drawView();
        }
    };
    const auto render = [&](double dpr) {
        QImage image((QSizeF(page.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::magenta);
        page.render(&image);
        return image;
    };
    for (double dpr : {1.0, 2.0}) {
        run(HistoryGridOverlay::kPoints + 1, false);  // level 50 everywhere: the audio line 64 below the top
        const QImage image = render(dpr);
        const auto at = [&](double x, double y) { return image.pixelColor(int(x * dpr), int(y * dpr)); };
        const auto tileAt = [&](int i, double x, double y) {
            return tiles[size_t(i)]->tileImage(dpr).pixelColor(int(x * dpr), int(y * dpr));
        };
        for (int i : {0, 1, 3}) {
            const QPointF origin = StripGeometry::cellRect(i, 3).topLeft();
            for (double y : {10.0, 40.0, 90.0, 120.0})  // above, in and below the band, off the line
                for (double x : {20.0, 100.0})
                    EXPECT_EQ(at(origin.x() + x, origin.y() + y), tileAt(i, x, y))
                        << "tile " << i << " at " << x << "," << y << " dpr " << dpr;
            EXPECT_TRUE(stripviewstest::near(at(origin.x() + 64, origin.y() + 64), audio)) << i << " dpr " << dpr;
        }
        // the dimmed tile lies half over the backdrop
        const QColor dimmed = at(256 + 20, 10), own = tileAt(2, 20, 10);
        const auto half = [](int tile, int back) { return (tile + back) / 2; };
        EXPECT_TRUE(stripviewstest::near(dimmed,
                                         QColor(half(own.red(), backdrop.red()), half(own.green(), backdrop.green()),
                                                half(own.blue(), backdrop.blue())),
                                         4))
            << dimmed.name().toStdString() << " dpr " << dpr;
        // cells without a tile show the backdrop, traces or not
        EXPECT_EQ(at(128 + 20, 128 + 10), backdrop);
        EXPECT_EQ(at(256 + 64, 128 + 64), backdrop);

        // frames: only the trace region is painted, over the last picture
        run(HistoryGridOverlay::kPoints, true);
        QImage frame = render(dpr);
        for (int n = 0; n < 3; ++n) {
            run(1, true);
            {
                QPainter painter(&frame);
                grid.paintRegion(painter, grid.traceRegion());
            }
            const QImage whole = render(dpr);
            ASSERT_TRUE(frame == whole) << "frame " << n << " dpr " << dpr;
        }
    }
}
