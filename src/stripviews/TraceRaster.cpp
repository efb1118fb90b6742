#include "stripviews/TraceRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TraceRaster {

namespace {

// n pixels from p on (n > 0). Nearly every span of a trace is a few pixels: those take two
// stores that may overlap (1..4 pixels: two 8-byte stores, 5..8: two 16-byte ones), without a
// loop, a branch per pixel or reading what is there.
inline void fill(QRgb* p, int n, QRgb color) {
    const std::uint64_t two = std::uint64_t(color) * 0x100000001ull;
    if (n >= 2 && n <= 4) {
        std::memcpy(p, &two, 8);
        std::memcpy(p + n - 2, &two, 8);
        return;
    }
    if (n == 1) {
        *p = color;
        return;
    }
    const std::uint64_t four[2] = {two, two};
    if (n <= 8) {
        std::memcpy(p, four, 16);
        std::memcpy(p + n - 4, four, 16);
        return;
    }
    int i = 0;
    for (; i + 4 <= n; i += 4) std::memcpy(p + i, four, 16);
    if (i < n) std::memcpy(p + n - 4, four, 16);
}

struct Target {
    uchar* bits;
    qsizetype stride;
    int left, top, right, bottom;  // inclusive clip
    QRgb color;

    QRgb* row(int y) const { return reinterpret_cast<QRgb*>(bits + y * stride); }
    // Pixels [x0, x1) of a row.
    void span(int y, int x0, int x1) const {
        if (y < top || y > bottom) return;
        x0 = std::max(x0, left);
        x1 = std::min(x1, right + 1);
        if (x1 > x0) fill(row(y) + x0, x1 - x0, color);
    }
    // Whether anything between columns x0 and x1, widened by `margin` pixels, lies in the clip.
    bool reaches(double x0, double x1, double margin) const {
        if (x0 > x1) std::swap(x0, x1);
        return x1 + margin >= left && x0 - margin <= right + 1;
    }
    void pixel(int x, int y) const {
        if (x < left || x > right || y < top || y > bottom) return;
        reinterpret_cast<QRgb*>(bits + y * stride)[x] = color;
    }
};

// floor(x) in one conversion: moved into the positive range first, where truncation is floor.
// Points are at most 1e7 from the origin and mapped by small scales, well within the offset.
constexpr double kFloorOffset = 67108864.0;  // 2^26
inline int floorInt(double x) { return int(x + kFloorOffset) - int(kFloorOffset); }
// First row (or column) whose centre is at or after v: ceil(v - 0.5) = -floor(0.5 - v).
inline int firstCentreFrom(double v) { return -floorInt(0.5 - v); }
// Last row (or column) whose centre is at or before v: floor(v - 0.5).
inline int lastCentreUpTo(double v) { return floorInt(v - 0.5); }

// A line one pixel wide from a to b, both ends included: one pixel per row along a steep line (the
// pixel the line crosses at the row's centre), one per column along a flat one.
void thinSegment(const Target& t, QPointF a, QPointF b) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    if (std::abs(dy) >= std::abs(dx)) {
        if (dy < 0) std::swap(a, b);
        const double slope = dy == 0 ? 0 : (b.x() - a.x()) / (b.y() - a.y());
        const int r0 = std::max(firstCentreFrom(a.y()), t.top);
        const int r1 = std::min(lastCentreUpTo(b.y()), t.bottom);
        double x = a.x() + (r0 + 0.5 - a.y()) * slope;
        for (int r = r0; r <= r1; ++r, x += slope) t.pixel(floorInt(x), r);
    } else {
        if (dx < 0) std::swap(a, b);
        const double slope = (b.y() - a.y()) / (b.x() - a.x());
        const int c0 = std::max(firstCentreFrom(a.x()), t.left);
        const int c1 = std::min(lastCentreUpTo(b.x()), t.right);
        double y = a.y() + (c0 + 0.5 - a.x()) * slope;
        for (int c = c0; c <= c1; ++c, y += slope) t.pixel(c, floorInt(y));
    }
}

// Every pixel whose centre lies in the rectangle of half-width h around the segment a-b (a and b
// already moved out by the caps where there are any; u the unit vector from a to b, `length` the
// distance), row by row: each row's pixels lie between the two side lines and the two end lines,
// whose crossings with the row move by a fixed step.
[[gnu::noinline]] void thickSegment(const Target& t, QPointF a, QPointF b, double ux, double uy, double inverseUxUy,
                                    double length, double h) {
    const double nx = -uy, ny = ux;  // across
    const double ymin = std::min(a.y(), b.y()) - h * std::abs(ny);
    const double ymax = std::max(a.y(), b.y()) + h * std::abs(ny);
    const int r0 = std::max(firstCentreFrom(ymin), t.top);
    const int r1 = std::min(firstCentreFrom(ymax) - 1, t.bottom);
    if (r0 > r1) return;
    if (std::abs(uy) < 1e-9 || std::abs(ux) < 1e-9) {
        // Along an axis the rectangle is a box.
        const double x0 = std::min(a.x(), b.x()) - h * std::abs(nx), x1 = std::max(a.x(), b.x()) + h * std::abs(nx);
        const int c0 = firstCentreFrom(x0), c1 = firstCentreFrom(x1);
        for (int r = r0; r <= r1; ++r) t.span(r, c0, c1);
        return;
    }
    // Crossings with the row through centre yc (measured from a.y), as x - a.x:
    //   side lines n . p = -h, +h:   x = (+-h - ny yc) / nx
    //   end lines  u . p = 0, length: x = (0 or length - uy yc) / ux
    // (1/nx = -1/uy = -ux r, 1/ux = uy r with r = 1/(ux uy))
    const double invNx = -ux * inverseUxUy, invUx = uy * inverseUxUy;
    const double yc0 = r0 + 0.5 - a.y();
    const double s0 = a.x() + (-h - ny * yc0) * invNx, s1 = a.x() + (h - ny * yc0) * invNx;
    const double e0 = a.x() + (-uy * yc0) * invUx, e1 = a.x() + (length - uy * yc0) * invUx;
    // The four crossings move on in 16.16 fixed point: rows are cheap integer steps.
    const auto fixed = [](double v) {
#if defined(__SSE2__)
        return std::int64_t(_mm_cvtsd_si64(_mm_set_sd(v * 65536.0)));  // to nearest, without a branch
#else
        return static_cast<std::int64_t>(std::nearbyint(v * 65536.0));
#endif
    };
    const std::int64_t sStep = fixed(-ny * invNx), eStep = fixed(-uy * invUx);
    std::int64_t sLo = fixed(std::min(s0, s1)), sHi = fixed(std::max(s0, s1));
    std::int64_t eLo = fixed(std::min(e0, e1)), eHi = fixed(std::max(e0, e1));
    // The clip's columns are cut in as crossings too: the first pixel of a row is the first whose
    // centre is at or after lo, ceil(lo - 0.5) = (lo + 0x7fff) >> 16, the end likewise from hi.
    const std::int64_t xMin = std::int64_t(t.left) * 65536 - 0x7fff, xMax = std::int64_t(t.right + 1) * 65536 - 0x7fff;
    const qsizetype stride = t.stride / qsizetype(sizeof(QRgb));
    const QRgb color = t.color;
    // Rows [from, to) (counted from r0) with all four crossings and the clip.
    const auto general = [&](int from, int to) {
        std::int64_t lo0 = sLo + from * sStep, hi0 = sHi + from * sStep;
        std::int64_t lo1 = eLo + from * eStep, hi1 = eHi + from * eStep;
        QRgb* line = t.row(r0 + from);
        for (int i = from; i < to; ++i, line += stride) {
            const std::int64_t lo = std::max({lo0, lo1, xMin}), hi = std::min({hi0, hi1, xMax});
            const int x0 = int((lo + 0x7fff) >> 16), x1 = int((hi + 0x7fff) >> 16);
            if (x1 > x0) fill(line + x0, x1 - x0, color);
            lo0 += sStep;
            hi0 += sStep;
            lo1 += eStep;
            hi1 += eStep;
        }
    };
    const int rows = r1 - r0 + 1;
    if (rows < 8) {
        general(0, rows);
        return;
    }
    // Most rows of a steep line lie between its two ends, where only the side lines bound the span:
    // eLo <= sLo and eHi >= sHi. Both differences move by eStep - sStep a row, so those rows are
    // one run [first, end), found exactly in whole numbers; if the side lines stay inside the clip
    // there, the run takes two additions a row.
    std::int64_t first = 0, end = rows;
    const std::int64_t d = eStep - sStep;
    const auto atMostZero = [&](std::int64_t v0, std::int64_t dv) {  // rows with v0 + i dv <= 0
        if (dv == 0) {
            if (v0 > 0) end = first;
        } else if (dv > 0) {
            const std::int64_t n = -v0;  // i <= floor(n / dv)
            end = std::min(end, (n >= 0 ? n / dv : -((-n + dv - 1) / dv)) + 1);
        } else {
            const std::int64_t m = -dv;  // i >= ceil(v0 / m)
            first = std::max(first, v0 >= 0 ? (v0 + m - 1) / m : -((-v0) / m));
        }
    };
    atMostZero(eLo - sLo, d);
    atMostZero(sHi - eHi, -d);
    first = std::clamp<std::int64_t>(first, 0, rows);
    end = std::clamp<std::int64_t>(end, first, rows);
    const std::int64_t lastRow = end > first ? end - 1 : first;
    const bool inside = end > first && std::min(sLo + first * sStep, sLo + lastRow * sStep) >= xMin &&
                        std::max(sHi + first * sStep, sHi + lastRow * sStep) <= xMax;
    if (!inside) {
        general(0, rows);
        return;
    }
    general(0, int(first));
    std::int64_t a0 = sLo + first * sStep + 0x7fff, a1 = sHi + first * sStep + 0x7fff;
    QRgb* line = t.row(r0 + int(first));
    for (std::int64_t i = first; i < end; ++i, line += stride, a0 += sStep, a1 += sStep) {
        const int x0 = int(a0 >> 16), x1 = int(a1 >> 16);
        if (x1 > x0) fill(line + x0, x1 - x0, color);
    }
    general(int(end), rows);
}

// Pixels whose centres lie in the triangle a, a + n1, a + n2 (a bevel: within half a line width of
// a, so only the few pixel centres of its bounding box are tried, each against the three edges).
void bevel(const Target& t, QPointF a, QPointF n1, QPointF n2) {
    const QPointF v1 = a + n1, v2 = a + n2;
    // Most bevels of a trace are slivers between rows: those end here.
    const int y0 = std::max(firstCentreFrom(std::min({a.y(), v1.y(), v2.y()})), t.top);
    const int y1 = std::min(lastCentreUpTo(std::max({a.y(), v1.y(), v2.y()})), t.bottom);
    if (y0 > y1) return;
    const int x0 = std::max(firstCentreFrom(std::min({a.x(), v1.x(), v2.x()})), t.left);
    const int x1 = std::min(lastCentreUpTo(std::max({a.x(), v1.x(), v2.x()})), t.right);
    if (x0 > x1) return;
    // Oriented so that the inside is where every edge function A x + B y + C is positive.
    const double area = n1.x() * n2.y() - n1.y() * n2.x();
    if (area == 0) return;
    const double s = area > 0 ? 1.0 : -1.0;
    struct Edge {
        double a, b, c;
    };
    const auto edge = [s](QPointF from, QPointF to) {
        const double dx = to.x() - from.x(), dy = to.y() - from.y();
        return Edge{-s * dy, s * dx, s * (dy * from.x() - dx * from.y())};
    };
    const Edge e0 = edge(a, v1), e1 = edge(v1, v2), e2 = edge(v2, a);
    for (int y = y0; y <= y1; ++y) {
        const double py = y + 0.5;
        const double r0 = e0.b * py + e0.c, r1 = e1.b * py + e1.c, r2 = e2.b * py + e2.c;
        // The centres of a row inside a triangle are one run: its ends, found without a branch
        // per centre.
        int first = x1 + 1, last = x0 - 1;
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5;
            const bool in = (e0.a * px + r0 > 0) & (e1.a * px + r1 > 0) & (e2.a * px + r2 > 0);
            first = in && x < first ? x : first;
            last = in ? x : last;
        }
        if (last >= first) fill(t.row(y) + first, last - first + 1, t.color);
    }
}

void square(const Target& t, QPointF c, double h) {
    const int r0 = std::max(firstCentreFrom(c.y() - h), t.top);
    const int r1 = std::min(firstCentreFrom(c.y() + h) - 1, t.bottom);
    const int x0 = firstCentreFrom(c.x() - h), x1 = firstCentreFrom(c.x() + h);
    for (int r = r0; r <= r1; ++r) t.span(r, x0, x1);
}

// One run of points without a break, already mapped to device pixels: the segments, and the
// pixel of every point (a segment shorter than a pixel may pass no pixel centre).
void thinRun(const Target& t, const QPointF* p, int n) {
    t.pixel(floorInt(p[0].x()), floorInt(p[0].y()));
    for (int i = 1; i < n; ++i) {
        if (!t.reaches(p[i - 1].x(), p[i].x(), 1)) continue;
        thinSegment(t, p[i - 1], p[i]);
        t.pixel(floorInt(p[i].x()), floorInt(p[i].y()));
    }
}

// Points of a run handled at once (runs are drawn in pieces of this many points).
constexpr int kPiece = 256;

// Direction of every segment i (from point i - 1 to i, i = 1..n-1): unit vector (ux, uy), length,
// and 1 / (ux uy). Done for all segments before any is drawn, two at a time, so the square roots
// and divisions overlap instead of each waiting inside the row loops. A segment of no length gets
// no usable values (it is skipped); one along an axis gets an infinite 1 / (ux uy) (not used).
void directions(const QPointF* p, int n, double* ux, double* uy, double* length, double* inverseUxUy) {
    int i = 1;
#if defined(__SSE2__)
    const double* d = reinterpret_cast<const double*>(p);
    static_assert(sizeof(QPointF) == 2 * sizeof(double));
    for (; i + 1 < n; i += 2) {
        // (x, y) of points i - 1, i, i + 1; segments i and i + 1 side by side
        const __m128d p0 = _mm_loadu_pd(d + 2 * (i - 1)), p1 = _mm_loadu_pd(d + 2 * i),
                      p2 = _mm_loadu_pd(d + 2 * (i + 1));
        const __m128d dx = _mm_sub_pd(_mm_unpacklo_pd(p1, p2), _mm_unpacklo_pd(p0, p1));
        const __m128d dy = _mm_sub_pd(_mm_unpackhi_pd(p1, p2), _mm_unpackhi_pd(p0, p1));
        const __m128d len = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)));
        const __m128d inverse = _mm_div_pd(_mm_set1_pd(1.0), len);
        const __m128d x = _mm_mul_pd(dx, inverse), y = _mm_mul_pd(dy, inverse);
        _mm_storeu_pd(ux + i, x);
        _mm_storeu_pd(uy + i, y);
        _mm_storeu_pd(length + i, len);
        _mm_storeu_pd(inverseUxUy + i, _mm_div_pd(_mm_set1_pd(1.0), _mm_mul_pd(x, y)));
    }
#endif
    for (; i < n; ++i) {
        const double dx = p[i].x() - p[i - 1].x(), dy = p[i].y() - p[i - 1].y();
        length[i] = std::sqrt(dx * dx + dy * dy);
        ux[i] = dx / length[i];
        uy[i] = dy / length[i];
        inverseUxUy[i] = 1.0 / (ux[i] * uy[i]);
    }
}

void thickRun(const Target& t, const QPointF* p, int n, double h, bool capStart, bool capEnd) {
    // Segments of no length have no direction: they are skipped, and a run that is one place only
    // is a dot.
    const auto same = [p](int i) { return p[i].x() == p[i - 1].x() && p[i].y() == p[i - 1].y(); };
    int first = 1;
    while (first < n && same(first)) ++first;
    if (first == n) {
        if (capStart && capEnd) square(t, p[0], h);
        return;
    }
    int last = n - 1;
    while (same(last)) --last;
    double uxs[kPiece], uys[kPiece], lengths[kPiece], inverses[kPiece];
    directions(p, n, uxs, uys, lengths, inverses);
    QPointF previousNormal;
    bool hasPrevious = false;
    for (int i = first; i <= last; ++i) {
        QPointF a = p[i - 1], b = p[i];
        if (a.x() == b.x() && a.y() == b.y()) continue;
        // A segment wholly left or right of the clip draws nothing (nor does its bevel, within
        // half a width of its end); the next one then has no bevel at its start either.
        if (!t.reaches(a.x(), b.x(), h + 1)) {
            hasPrevious = false;
            continue;
        }
        const double length = lengths[i], ux = uxs[i], uy = uys[i];
        const QPointF normal(-uy * h, ux * h);
        if (hasPrevious) {
            // The bevel fills the gap on the outer side of the bend; the inner side is covered by
            // the two segments.
            const double turn = previousNormal.y() * normal.x() - previousNormal.x() * normal.y();
            const double side = turn > 0 ? 1.0 : -1.0;  // chosen without a branch: turns are random
            if (turn != 0) bevel(t, a, previousNormal * side, normal * side);
        }
        double extended = length;
        if (i == first && capStart) {
            a -= QPointF(ux * h, uy * h);
            extended += h;
        }
        if (i == last && capEnd) {
            b += QPointF(ux * h, uy * h);
            extended += h;
        }
        thickSegment(t, a, b, ux, uy, inverses[i], extended, h);
        previousNormal = normal;
        hasPrevious = true;
    }
}

}  // namespace

namespace {
// A point with a value, within the range pixels can be counted in (beyond it: a gap).
bool drawable(const QPointF& p) {
    constexpr double kFar = 1e7;
    return std::abs(p.x()) < kFar && std::abs(p.y()) < kFar;  // false for NaN too
}
}  // namespace

bool supports(const QImage& image) {
    switch (image.format()) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied: return true;
        default: return false;
    }
}

void drawPolyline(QImage& image, const QRect& clip, const Mapping& mapping, const QPointF* points, int count,
                  double width, QRgb color) {
    const QRect area = clip & image.rect();
    if (area.isEmpty() || count <= 0 || !supports(image)) return;
    const Target t{image.bits(), image.bytesPerLine(), area.left(),        area.top(),
                   area.right(), area.bottom(),        color | 0xff000000u};
    const bool thin = width <= 1.0;
    const double h = width / 2;
    // Runs are mapped into a small buffer on the stack, a piece at a time; pieces overlap by one
    // point so the line goes on across them.
    QPointF mapped[kPiece];
    const bool identity = mapping.scale == 1 && mapping.dx == 0 && mapping.dy == 0;
    int start = 0;
    while (start < count) {
        while (start < count && !drawable(points[start])) ++start;
        int end = start;
        while (end < count && drawable(points[end])) ++end;
        if (end - start == 1) {
            const QPointF p(points[start].x() * mapping.scale + mapping.dx,
                            points[start].y() * mapping.scale + mapping.dy);
            if (thin)
                t.pixel((floorInt(p.x())), (floorInt(p.y())));
            else
                square(t, p, h);
        }
        for (int from = start; end - from > 1; from += kPiece - 1) {
            const int n = std::min(kPiece, end - from);
            const QPointF* run = points + from;  // points already in device pixels are used as they are
            if (!identity) {
                for (int i = 0; i < n; ++i)
                    mapped[i] = QPointF(points[from + i].x() * mapping.scale + mapping.dx,
                                        points[from + i].y() * mapping.scale + mapping.dy);
                run = mapped;
            }
            if (thin)
                thinRun(t, run, n);
            else
                thickRun(t, run, n, h, from == start, from + n >= end);
            if (from + n >= end) break;
        }
        start = end;
    }
}

}  // namespace TraceRaster
