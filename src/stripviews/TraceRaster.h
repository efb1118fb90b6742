#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>

#include <climits>
#include <cstdint>

// Draws the level traces of the strip grid straight into the pixels of a 32-bit image, without
// antialiasing, at a fraction of what QPainter's stroke costs (QPainter strokes every line wider
// than one device pixel through a general path outline, which takes most of a 20 Hz frame at a
// device pixel ratio of 2).
//
// A trace's x never decreases from one point to the next, so in every pixel column it covers one
// run of rows. A trace is first reduced to those runs (Columns); the image is then painted row by
// row (compose), each row gone over while it is in the cache, two traces in one pass, the later
// over the earlier.
//
// The runs are those of the line `width` device pixels wide (at least one): the pixels whose
// centre lies within width / 2 across of it, where the line is diagonal up to 0.3 width / 2 more
// up and down; its ends (and a point alone between two gaps) are squares one width wide. That is
// the pixels QPainter's stroke with square caps and bevel joins takes, but for a few on the edges,
// none farther than a pixel off.
//
// Thread contract: none (pure functions over the data given).
namespace TraceRaster {

// Whether compose can write into the image (opaque colours stored as plain 32-bit words).
bool supports(const QImage& image);

// The builds of the loops: for the baseline processor, and (on x86-64) for one with AVX2. Both
// give the same pixels; a build the processor lacks is never run (the baseline runs instead).
enum class Build { Baseline, Avx2 };
// The AVX2 build where the processor has it.
Build bestBuild();

// The columns one Columns holds; wider areas are drawn in pieces.
constexpr int kMaxColumns = 512;

// One trace reduced to the run of rows it covers in each of the columns [first, first + count):
// rows top[i] .. bottom[i] of column first + i, none where top[i] > bottom[i].
struct Columns {
    int first = 0;
    int count = 0;
    QRgb color = 0;
    // Rows and columns that hold every run (rowMin > rowMax when there is none); the rows may
    // reach a little past the runs.
    int rowMin = INT_MAX, rowMax = INT_MIN;
    int columnMin = INT_MAX, columnMax = INT_MIN;
    // (Room for a few columns past the last, which the drawing writes as none.)
    std::int32_t top[kMaxColumns + 4];
    std::int32_t bottom[kMaxColumns + 4];

    // Empty, for columns [first, first + count) (count at most kMaxColumns).
    void reset(int first, int count, QRgb color);
    bool empty() const { return rowMin > rowMax; }
    // Adds a line strip through `count` points in device pixels, x never decreasing, broken where
    // a point is NaN or lies farther than 1e7 from the origin (a point alone between two breaks is
    // a square dot).
    void add(const QPointF* points, int count, double width, Build build = bestBuild());
};

// Paints the pixels of `clip` (within the image) that the traces cover: each takes the colour of
// the last trace covering it; the others are left as they are.
void compose(QImage& image, const QRect& clip, const Columns* const* traces, int count, Build build = bestBuild());

}  // namespace TraceRaster
