#pragma once

#include <QRectF>
#include <QString>

#include <array>
#include <vector>

// Pure geometry and text rules of the strip views, kept apart from the widgets so that they can
// be checked without a display.
//
// Two coordinate systems meet here. The strip rules are stated with the origin at the bottom
// left and y upwards (the cell grid counts rows from the top, but the tile's elements are placed
// from its bottom edge). Widgets draw with the origin at the top left. toTopLeft() turns one
// into the other; every rectangle this header returns is already top-left based.
namespace StripGeometry {

// Edge of one grid cell (and of a strip tile) in device-independent pixels.
inline constexpr int kCellSize = 128;
// Width reserved for the vertical scroll bar on a page's grid overlay.
inline constexpr int kScrollerWidth = 15;

// A rectangle given with a bottom-left origin inside a box of height h, in top-left coordinates.
inline QRectF toTopLeft(const QRectF& bottomLeft, double h) {
    return QRectF(bottomLeft.x(), h - bottomLeft.y() - bottomLeft.height(), bottomLeft.width(), bottomLeft.height());
}

// ---- Page grid ----

// Columns of a strip area `width` pixels wide: whole cells, never fewer than one, so a window
// narrower than one cell still lays its strips out (one per row) instead of dividing by zero.
int columnsForWidth(double width);
// A column count as stored in the settings: anything below 1 counts as 1.
inline int safeColumns(int columns) { return columns < 1 ? 1 : columns; }

struct GridPosition {
    int row = 0;
    int column = 0;
};
// Cell i of a page with C columns (C below 1 counts as 1): row trunc(i / C), column i mod C.
GridPosition cellPosition(int i, int columns);
// Top-left based frame of cell i: x = 128 * column, y = 128 * row.
QRectF cellRect(int i, int columns);
// Height of a page of n strips: one row more than its full rows, and never less than the strip
// area: max((n / C + 1) * 128, areaHeight).
double pageHeight(int n, int columns, double areaHeight);
// Number of rows the page of n strips shows (including the spare row).
int pageRows(int n, int columns);

// The grid position under a point (top-left coordinates of the page); negative coordinates give
// negative rows or columns.
GridPosition gridPositionAt(double x, double y);
// The cell boundary nearest to the point: trunc((x + 64) / 128).
int insertionColumnAt(double x);
// Page-relative index of a grid position: row * C + column (C below 1 counts as 1). Column C is
// the boundary right of the last cell of a row (an insertion point); positions left of the page,
// right of that boundary or above the page give -1.
int pageIndexOf(const GridPosition& position, int columns);

// Where a strip dragged from list position `start` lands when it is dropped on list position
// `target` (the position of the insertion point) in a list of `count` strips: the strip leaves
// its old place first, so a target behind it moves one back; a target past the end is the last
// position. -1 when the drop does nothing: start outside the list, or a target before the first
// strip.
int dropPosition(int start, int target, int count);

// ---- Strip tile (w x h, normally 128 x 128) ----

struct TileFrames {
    QRectF picture;  // player picture
    QRectF title;  // title label and title band
    QRectF quality;  // quality bar
    QRectF input;  // input number
    QRectF batteryText;
    QRectF antenna1;
    QRectF antenna2;
    QRectF micCheck;  // mic-check bar
};
// Frames of the tile's elements for the flip setting, top-left based. The title band is at the
// bottom of an unflipped tile and at the top of a flipped one.
TileFrames tileFrames(double w, double h, bool flipped);
// Title offset t: trunc(h - 27) when flipped, else 0 (bottom-left based).
double titleOffset(double h, bool flipped);
// Battery meter: x 76, width 13 * percent / 100 (single precision, the percent limited to 0..100:
// a transmitter may report more than 100 % or less than 0), height 6; bottom-left y 9
// when flipped, h - 17 otherwise.
QRectF batteryMeterRect(double h, bool flipped, int percent);

// ---- Text rules ----

// Title after trimming spaces and tabs (not line breaks) at both ends; empty becomes " ".
QString trimmedTitle(const QString& title);
struct TitleStyle {
    int pointSize = 18;
    double heightFactor = 1.0;  // of the band height h/4 - 5
};
// Up to 8 characters 18 pt; 9 to 12 characters 16 pt at 0.85 of the band height; more 12 pt.
TitleStyle titleStyle(const QString& trimmed);
// Input number text: n + 1; 16 pt, or 10 pt from n = 99 on.
QString inputText(int input);
int inputPointSize(int input);
// Alternative input text: 16 pt up to 2 characters, else 10 pt.
int alternativeInputPointSize(const QString& text);
// Perceived brightness sqrt(0.241 r² + 0.691 g² + 0.068 b²) (single precision); title text is
// white below 0.3, black otherwise.
float brightness(double r, double g, double b);
inline bool titleTextIsWhite(double r, double g, double b) { return brightness(r, g, b) < 0.3f; }
// "h:mm" of a number of minutes: 135 -> "2:15", 65 -> "1:05".
QString minsToString(int minutes);

// What the two antenna labels show for the active antenna letters.
struct AntennaLabels {
    QString text1;
    QString text2;
    bool white1 = false;  // dark grey otherwise
    bool white2 = false;
};
AntennaLabels antennaLabels(const QString& letters);

}  // namespace StripGeometry

namespace StripGeometry {

// The whole layout of both pages for a strip list, as a pure function of the list's pages, the
// strip area's size and the visible page.
struct PageLayout {
    int columns = 1;
    // Both pages take the size of the visible one: one row more than its full rows, at least the
    // strip area's height, the strip area's width.
    double width = 0;
    double height = 0;
    // Per strip in list order: its page (0 "A", 1 "B"), its cell index on that page and its frame.
    struct Cell {
        int page = 0;
        int index = 0;
        QRectF frame;
    };
    std::vector<Cell> cells;
    int countA = 0;
    int countB = 0;
};
// `onPageB[p]` is YES when the strip at list position p is on page "B".
PageLayout layoutPages(const std::vector<bool>& onPageB, double areaWidth, double areaHeight, int visiblePage);

}  // namespace StripGeometry
