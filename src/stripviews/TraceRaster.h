#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>

// Draws the level traces of the strip grid straight into the pixels of a 32-bit image, without
// antialiasing, as QPainter draws the same line strips with a solid pen, at a fraction of the cost
// (QPainter strokes every line wider than one device pixel through a general path outline, which
// takes most of a 20 Hz frame at a device pixel ratio of 2).
//
// A line one device pixel wide (or thinner) sets one pixel per step along its longer axis. A wider
// line sets every pixel whose centre lies within width / 2 of a segment, with square caps at the
// ends of a line strip and bevels where two segments meet. A single point of a strip (between two
// gaps) is a square one line width wide.
//
// Thread contract: none (pure functions over the image given).
namespace TraceRaster {

// Where the points go: device pixel = point * scale + offset.
struct Mapping {
    double scale = 1;
    double dx = 0;
    double dy = 0;
};

// Whether drawPolyline can write into the image (opaque colours stored as plain 32-bit words).
bool supports(const QImage& image);

// One line strip through `count` points, broken where a point is NaN or lies farther than 1e7
// from the origin (a point alone between two breaks is drawn as a dot), `width` device pixels wide, in an opaque colour. Pixels outside
// `clip` (device pixels, within the image) are left untouched.
void drawPolyline(QImage& image, const QRect& clip, const Mapping& mapping, const QPointF* points, int count,
                  double width, QRgb color);

}  // namespace TraceRaster
