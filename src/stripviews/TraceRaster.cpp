#include "stripviews/TraceRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace TraceRaster {

namespace {

struct Target {
    uchar* bits;
    qsizetype stride;
    int left, top, right, bottom;  // inclusive clip
    QRgb color;

    // Pixels [x0, x1) of a row.
    void span(int row, int x0, int x1) const {
        if (row < top || row > bottom) return;
        x0 = std::max(x0, left);
        x1 = std::min(x1, right + 1);
        QRgb* p = reinterpret_cast<QRgb*>(bits + row * stride) + x0;
        // Spans are a few pixels: plain stores, no vector loop set-up.
        int n = x1 - x0;
        for (; n >= 4; n -= 4, p += 4) p[0] = p[1] = p[2] = p[3] = color;
        switch (n) {
            case 3: p[2] = color; [[fallthrough]];
            case 2: p[1] = color; [[fallthrough]];
            case 1: p[0] = color; break;
            default: break;
        }
    }
    void pixel(int x, int y) const {
        if (x < left || x > right || y < top || y > bottom) return;
        reinterpret_cast<QRgb*>(bits + y * stride)[x] = color;
    }
};

// First row (or column) whose centre is at or after v: ceil(v - 0.5), without a library call.
inline int firstCentreFrom(double v) {
    const double x = v - 0.5;
    const int i = int(x);
    return i < x ? i + 1 : i;
}
// Last row (or column) whose centre is at or before v: floor(v - 0.5).
inline int lastCentreUpTo(double v) {
    const double x = v - 0.5;
    const int i = int(x);
    return i > x ? i - 1 : i;
}
inline int floorInt(double x) {
    const int i = int(x);
    return i > x ? i - 1 : i;
}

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
// already moved out by the caps where there are any), row by row: each row's pixels lie between
// the two side lines and the two end lines, whose crossings with the row move by a fixed step.
void thickSegment(const Target& t, QPointF a, QPointF b, double h) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0) return;
    const double ux = dx / length, uy = dy / length;  // along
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
    const double yc0 = r0 + 0.5 - a.y();
    const double s0 = a.x() + (-h - ny * yc0) / nx, s1 = a.x() + (h - ny * yc0) / nx;
    const double e0 = a.x() + (-uy * yc0) / ux, e1 = a.x() + (length - uy * yc0) / ux;
    // The four crossings move on in 16.16 fixed point: rows are cheap integer steps.
    const auto fixed = [](double v) { return static_cast<std::int64_t>(v * 65536.0 + (v < 0 ? -0.5 : 0.5)); };
    const std::int64_t sStep = fixed(-ny / nx), eStep = fixed(-uy / ux);
    std::int64_t sLo = fixed(std::min(s0, s1)), sHi = fixed(std::max(s0, s1));
    std::int64_t eLo = fixed(std::min(e0, e1)), eHi = fixed(std::max(e0, e1));
    // Crossings far outside the clip are cut to it before they become pixel columns.
    const std::int64_t xMin = std::int64_t(t.left - 1) * 65536, xMax = std::int64_t(t.right + 2) * 65536;
    for (int r = r0; r <= r1; ++r) {
        const std::int64_t lo = std::max(sLo, eLo), hi = std::min(sHi, eHi);
        // first pixel whose centre is at or after lo: ceil(lo - 0.5)
        if (lo < hi) t.span(r, int((std::max(lo, xMin) + 0x7fff) >> 16), int((std::min(hi, xMax) + 0x7fff) >> 16));
        sLo += sStep;
        sHi += sStep;
        eLo += eStep;
        eHi += eStep;
    }
}

// Pixels whose centres lie in the triangle p0 p1 p2 (a bevel: a pixel or two high).
void triangle(const Target& t, QPointF p0, QPointF p1, QPointF p2) {
    struct Edge {
        double y0, y1, x0, slope;
    };
    Edge edges[3];
    int n = 0;
    const QPointF v[3] = {p0, p1, p2};
    for (int e = 0; e < 3; ++e) {
        QPointF s = v[e], f = v[(e + 1) % 3];
        if (s.y() == f.y()) continue;
        if (s.y() > f.y()) std::swap(s, f);
        edges[n++] = {s.y(), f.y(), s.x(), (f.x() - s.x()) / (f.y() - s.y())};
    }
    const double ymin = std::min({p0.y(), p1.y(), p2.y()});
    const double ymax = std::max({p0.y(), p1.y(), p2.y()});
    const int r0 = std::max(firstCentreFrom(ymin), t.top);
    const int r1 = std::min(firstCentreFrom(ymax) - 1, t.bottom);
    for (int r = r0; r <= r1; ++r) {
        const double yc = r + 0.5;
        double lo = 1e30, hi = -1e30;
        for (int e = 0; e < n; ++e) {
            const Edge& edge = edges[e];
            if (yc < edge.y0 || yc > edge.y1) continue;
            const double x = edge.x0 + (yc - edge.y0) * edge.slope;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo < hi) t.span(r, firstCentreFrom(lo), firstCentreFrom(hi));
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
        thinSegment(t, p[i - 1], p[i]);
        t.pixel(floorInt(p[i].x()), floorInt(p[i].y()));
    }
}

void thickRun(const Target& t, const QPointF* p, int n, double h, bool capStart, bool capEnd) {
    // Segments of no length have no direction: they are skipped, and a run that is one place only
    // is a dot.
    int first = -1, last = -1;
    for (int i = 1; i < n; ++i) {
        if (p[i].x() != p[i - 1].x() || p[i].y() != p[i - 1].y()) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first < 0) {
        if (capStart && capEnd) square(t, p[0], h);
        return;
    }
    QPointF previousNormal;
    bool hasPrevious = false;
    for (int i = first; i <= last; ++i) {
        QPointF a = p[i - 1], b = p[i];
        if (a.x() == b.x() && a.y() == b.y()) continue;
        const double length = std::sqrt((b.x() - a.x()) * (b.x() - a.x()) + (b.y() - a.y()) * (b.y() - a.y()));
        const QPointF u((b.x() - a.x()) / length, (b.y() - a.y()) / length);
        const QPointF normal(-u.y() * h, u.x() * h);
        if (hasPrevious) {
            // The bevel fills the gap on the outer side of the bend; the inner side is covered by
            // the two segments.
            const double turn = previousNormal.y() * normal.x() - previousNormal.x() * normal.y();
            if (turn > 0)
                triangle(t, a, a + previousNormal, a + normal);
            else if (turn < 0)
                triangle(t, a, a - previousNormal, a - normal);
        }
        if (i == first && capStart) a -= u * h;
        if (i == last && capEnd) b += u * h;
        thickSegment(t, a, b, h);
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
    constexpr int kPiece = 256;
    QPointF mapped[kPiece];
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
            for (int i = 0; i < n; ++i)
                mapped[i] = QPointF(points[from + i].x() * mapping.scale + mapping.dx,
                                    points[from + i].y() * mapping.scale + mapping.dy);
            if (thin)
                thinRun(t, mapped, n);
            else
                thickRun(t, mapped, n, h, from == start, from + n >= end);
            if (from + n >= end) break;
        }
        start = end;
    }
}

}  // namespace TraceRaster
