#include "stripviews/TraceRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The loops over points and pixels are built twice on x86-64, for the baseline processor and for
// one with AVX2, which runs where the processor has it. The AVX2 build does the same work in the
// VEX encoding, which measured three to four times faster on the machines the console is measured
// on: there the baseline's SSE instructions stall while the upper halves of the vector registers
// are left in use, as other code in the process leaves them.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TRACE_RASTER_AVX2 1
#endif

namespace TraceRaster {

namespace {

// floor(x) in one conversion: moved into the positive range first, where truncation is floor.
// Points are at most 1e7 from the origin, well within the offset.
constexpr double kFloorOffset = 67108864.0;  // 2^26
inline int floorInt(double x) { return int(x + kFloorOffset) - int(kFloorOffset); }
// First row (or column) whose centre lies after v, and the last at or before it: a line's
// pixels are those whose centres lie in (from, to], so that a line one pixel wide through a point
// takes the pixel the point lies in.
inline int lastCentreUpTo(double v) { return floorInt(v - 0.5); }
inline int firstCentreAfter(double v) { return lastCentreUpTo(v) + 1; }

// A point with a value, within the range pixels can be counted in (beyond it: a gap).
bool drawable(const QPointF& p) {
    constexpr double kFar = 1e7;
    return std::abs(p.x()) < kFar && std::abs(p.y()) < kFar;  // false for NaN too
}

// Four columns (as doubles and as whole numbers) at a time.
typedef double Quad __attribute__((vector_size(32)));
typedef std::int32_t QuadInt __attribute__((vector_size(16)));

// The columns whose centre lies within h of the piece of line from (x0, y0) to (x1, y1)
// (x1 >= x0) along the row: in each, the rows whose centre lies between the ends of the line's
// part within h of the column's centre, widened by v up and down. A piece of no width (x1 == x0)
// takes its whole height in each of those columns. (Inlined into each build of its callers; the
// rows it notes as the trace's are those of the whole piece.)
[[gnu::always_inline]] inline void piece(Columns& c, double x0, double y0, double x1, double y1, double h, double v) {
    const int c0 = std::max(firstCentreAfter(x0 - h), c.first);
    const int c1 = std::min(lastCentreUpTo(x1 + h) + 1, c.first + c.count);  // past the last
    if (c0 >= c1) return;
    const double dx = x1 - x0;
    // A piece of no width (or one so narrow that its slope would overflow) is its two ends in
    // every column.
    const bool sloped = dx > 1e-9;
    const double slope = sloped ? (y1 - y0) / dx : 0.0;
    const double low = std::min(y0, y1), high = std::max(y0, y1);
    const double first = sloped ? x0 : -1e9, last = sloped ? x1 : 1e9;
    const QuadInt lane = {0, 1, 2, 3};
    constexpr Quad kCentres = {0.5, 1.5, 2.5, 3.5};
    for (int column = c0; column < c1; column += 4) {
        const Quad centre = double(column) + kCentres;
        const Quad from = centre - h, to = centre + h;
        const Quad xa = from > first ? from : first, xb = to < last ? to : last;
        Quad ya = y0 + (xa - x0) * slope, yb = y0 + (xb - x0) * slope;
        if (!sloped) {
            ya = Quad{} + low;
            yb = Quad{} + high;
        }
        const Quad lo = (ya < yb ? ya : yb) - v, hi = (ya < yb ? yb : ya) + v;
        // floor(u - 0.5) as in lastCentreUpTo, four at once.
        const QuadInt down = __builtin_convertvector(lo - 0.5 + kFloorOffset, QuadInt) - int(kFloorOffset);
        const QuadInt up = __builtin_convertvector(hi - 0.5 + kFloorOffset, QuadInt) - int(kFloorOffset);
        QuadInt r0 = down + 1, r1 = up;
        const QuadInt none = (column + lane >= c1) | (r0 > r1);
        r0 = none ? INT_MAX : r0;
        r1 = none ? INT_MIN : r1;
        const int i = column - c.first;
        QuadInt top, bottom;
        std::memcpy(&top, c.top + i, sizeof top);
        std::memcpy(&bottom, c.bottom + i, sizeof bottom);
        top = r0 < top ? r0 : top;
        bottom = r1 > bottom ? r1 : bottom;
        std::memcpy(c.top + i, &top, sizeof top);
        std::memcpy(c.bottom + i, &bottom, sizeof bottom);
    }
    const int r0 = firstCentreAfter(low - v), r1 = lastCentreUpTo(high + v);
    if (r0 > r1) return;
    c.rowMin = std::min(c.rowMin, r0);
    c.rowMax = std::max(c.rowMax, r1);
    c.columnMin = std::min(c.columnMin, c0);
    c.columnMax = std::max(c.columnMax, c1 - 1);
}

// Eight pixels (or rows) at a time, in whatever vector registers the build has: two halves in the
// baseline build, one register in the AVX2 build. (Only ever held in locals, never passed.)
typedef std::int32_t Lanes __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// Pixels x0..x1 of row y (`line`; columns both traces hold): those that one trace, or either of
// two traces held for the same columns, covers take its colour, the second's over the first's.
// Two traces go in one pass over the row (each cell's two traces cover the same columns).
[[gnu::always_inline]] inline void paintRow(QRgb* row, const Columns& a, const Columns* b, int y, int x0, int x1) {
    QRgb* __restrict line = row + x0;
    const int n = x1 - x0 + 1;
    const std::int32_t* __restrict topA = a.top + (x0 - a.first);
    const std::int32_t* __restrict bottomA = a.bottom + (x0 - a.first);
    // With no second trace the first is applied twice (the same pixels, the same colour).
    const Columns& second = b ? *b : a;
    const std::int32_t* __restrict topB = second.top + (x0 - second.first);
    const std::int32_t* __restrict bottomB = second.bottom + (x0 - second.first);
    const std::int32_t colorA = std::int32_t(a.color), colorB = std::int32_t(second.color);
    const Lanes rowY = Lanes{} + y;
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Lanes top0, bottom0, top1, bottom1, v;
        std::memcpy(&top0, topA + i, sizeof(Lanes));
        std::memcpy(&bottom0, bottomA + i, sizeof(Lanes));
        std::memcpy(&top1, topB + i, sizeof(Lanes));
        std::memcpy(&bottom1, bottomB + i, sizeof(Lanes));
        std::memcpy(&v, line + i, sizeof(Lanes));
        // All ones where the row lies in the column's run.
        const Lanes inA = (top0 <= rowY) & (rowY <= bottom0);
        const Lanes inB = (top1 <= rowY) & (rowY <= bottom1);
        v = (v & ~inA) | (colorA & inA);
        v = (v & ~inB) | (colorB & inB);
        std::memcpy(line + i, &v, sizeof(Lanes));
    }
    for (; i < n; ++i) {
        QRgb v = line[i];
        if (y >= topA[i] && y <= bottomA[i]) v = QRgb(colorA);
        if (y >= topB[i] && y <= bottomB[i]) v = QRgb(colorB);
        line[i] = v;
    }
}

[[gnu::always_inline]] inline void addPoints(Columns& c, const QPointF* points, int n, double width) {
    const double h = std::max(width, 1.0) / 2;
    int start = 0;
    while (start < n) {
        while (start < n && !drawable(points[start])) ++start;
        int end = start;
        while (end < n && drawable(points[end])) ++end;
        if (end == start) break;
        // Square ends (a point alone is one square).
        const QPointF a = points[start], b = points[end - 1];
        piece(c, a.x(), a.y(), a.x(), a.y(), h, h);
        if (end - start > 1) piece(c, b.x(), b.y(), b.x(), b.y(), h, h);
        for (int i = start + 1; i < end; ++i) {
            const QPointF p = points[i - 1], q = points[i];
            const double dx = q.x() - p.x(), dy = q.y() - p.y();
            if (!(dx >= 0)) continue;  // x went back: not a trace
            // A line with direction (ux, uy) covers h / |ux| up and down from its middle in a
            // column. Its part within h along the row of the column's centre reaches h |uy| / |ux|
            // of that; h |ux| more makes up the rest for a flat line (h) and about all of it for a
            // steep one (nothing more: its ends are cut square to it, as at QPainter's joins), and
            // a little more than the rest in between (0.3 h at most, at 45 degrees).
            const double length = std::sqrt(dx * dx + dy * dy);
            const double v = length > 0 ? h * dx / length : h;
            piece(c, p.x(), p.y(), q.x(), q.y(), h, v);
        }
        start = end;
    }
}

[[gnu::always_inline]] inline void composeRows(QImage& image, const QRect& clip, const Columns* const* traces,
                                               int count) {
    const QRect area = clip & image.rect();
    if (area.isEmpty() || count <= 0 || !supports(image)) return;
    int rowFrom = INT_MAX, rowTo = INT_MIN;
    for (int k = 0; k < count; ++k) {
        if (traces[k]->empty()) continue;
        rowFrom = std::min(rowFrom, traces[k]->rowMin);
        rowTo = std::max(rowTo, traces[k]->rowMax);
    }
    rowFrom = std::max(rowFrom, area.top());
    rowTo = std::min(rowTo, area.bottom());
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int y = rowFrom; y <= rowTo; ++y) {
        auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
        for (int k = 0; k < count; ++k) {
            const Columns& a = *traces[k];
            const bool rowA = y >= a.rowMin && y <= a.rowMax;
            // The next trace held for the same columns goes in the same pass.
            const Columns* b = k + 1 < count && traces[k + 1]->first == a.first && traces[k + 1]->count == a.count
                                   ? traces[k + 1]
                                   : nullptr;
            if (b) ++k;
            const bool rowB = b && y >= b->rowMin && y <= b->rowMax;
            if (rowA && rowB) {
                const int x0 = std::max(std::min(a.columnMin, b->columnMin), area.left());
                const int x1 = std::min(std::max(a.columnMax, b->columnMax), area.right());
                if (x0 <= x1) paintRow(line, a, b, y, x0, x1);
                continue;
            }
            const Columns* only = rowA ? &a : rowB ? b : nullptr;
            if (!only) continue;
            const int x0 = std::max(only->columnMin, area.left()), x1 = std::min(only->columnMax, area.right());
            if (x0 <= x1) paintRow(line, *only, nullptr, y, x0, x1);
        }
    }
}

#if defined(TRACE_RASTER_AVX2)
[[gnu::target("avx2")]] void addAvx2(Columns& c, const QPointF* points, int n, double width) {
    addPoints(c, points, n, width);
}
[[gnu::target("avx2")]] void composeAvx2(QImage& image, const QRect& clip, const Columns* const* traces, int count) {
    composeRows(image, clip, traces, count);
}
#endif

// The build asked for, where the processor runs it.
bool avx2(Build build) { return build == Build::Avx2 && bestBuild() == Build::Avx2; }

}  // namespace

Build bestBuild() {
#if defined(TRACE_RASTER_AVX2)
    static const bool has = __builtin_cpu_supports("avx2");
    return has ? Build::Avx2 : Build::Baseline;
#else
    return Build::Baseline;
#endif
}

bool supports(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied: return true;
        default: return false;
    }
}

void Columns::reset(int firstColumn, int columns, QRgb lineColor) {
    first = firstColumn;
    count = std::clamp(columns, 0, kMaxColumns);
    color = lineColor | 0xff000000u;
    rowMin = columnMin = INT_MAX;
    rowMax = columnMax = INT_MIN;
    std::fill_n(top, count + 4, INT_MAX);
    std::fill_n(bottom, count + 4, INT_MIN);
}

void Columns::add(const QPointF* points, int count, double width, Build build) {
#if defined(TRACE_RASTER_AVX2)
    if (avx2(build)) return addAvx2(*this, points, count, width);
#endif
    addPoints(*this, points, count, width);
}

void compose(QImage& image, const QRect& clip, const Columns* const* traces, int count, Build build) {
#if defined(TRACE_RASTER_AVX2)
    if (avx2(build)) return composeAvx2(image, clip, traces, count);
#endif
    composeRows(image, clip, traces, count);
}

}  // namespace TraceRaster
