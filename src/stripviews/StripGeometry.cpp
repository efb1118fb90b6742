/*
 * Computes the strip grid, the tile element frames and the text rules as pure functions of numbers
 * and strings, with no widget state. Cell placement runs through safeColumns and cellPosition,
 * which cellRect, pageIndexOf and layoutPages share, so a column count below 1 never divides by
 * zero. Tile frames are built bottom-left and turned top-left by toTopLeft with the tile height.
 * layoutPages numbers each page's strips separately in list order and sizes both pages from the
 * visible one.
 */
#include "stripviews/StripGeometry.h"

#include <algorithm>
#include <cmath>

namespace StripGeometry {

int columnsForWidth(double width) {
    // The negated test also catches NaN; the 1e6 cap keeps the int conversion from overflowing. A
    // width of 300 gives trunc(2.34) = 2.
    if (!(width > 0)) return 1;
    const double c = std::trunc(width / kCellSize);
    return c < 1 ? 1 : int(std::min(c, 1.0e6));
}

GridPosition cellPosition(int i, int columns) {
    const int c = safeColumns(columns);
    // i = 5 with 2 columns gives row 2, column 1.
    return {i / c, i % c};
}

QRectF cellRect(int i, int columns) {
    const GridPosition p = cellPosition(i, columns);
    return QRectF(double(kCellSize) * p.column, double(kCellSize) * p.row, kCellSize, kCellSize);
}

// 4 strips in 2 columns give 3 rows: two full rows and the spare one; a negative n counts as 0.
int pageRows(int n, int columns) { return std::max(n, 0) / safeColumns(columns) + 1; }

double pageHeight(int n, int columns, double areaHeight) {
    const float h = float(pageRows(n, columns) * kCellSize);
    return std::max(double(h), areaHeight);
}

GridPosition gridPositionAt(double x, double y) {
    // floor rather than truncation, so x = -1 gives column -1, not 0.
    return {int(std::floor(y / kCellSize)), int(std::floor(x / kCellSize))};
}

// x = 100 gives floor(164 / 128) = 1; x = 50 gives 0.
int insertionColumnAt(double x) { return int(std::floor((x + kCellSize / 2.0) / kCellSize)); }

int pageIndexOf(const GridPosition& position, int columns) {
    const int c = safeColumns(columns);
    // Column c itself is allowed as an insertion point: row 1, column 3 with 3 columns gives 6.
    if (position.row < 0 || position.column < 0 || position.column > c) return -1;
    return position.row * c + position.column;
}

int dropPosition(int start, int target, int count) {
    if (start < 0 || start >= count) return -1;
    // start 1, target 4, count 5 gives 3; target 9 gives 4; start 3, target 0 gives 0.
    if (start < target) --target;
    if (target < 0) return -1;
    if (target >= count) target = count - 1;
    return target;
}

double titleOffset(double h, bool flipped) { return flipped ? std::trunc(h - 27) : 0.0; }

TileFrames tileFrames(double w, double h, bool flipped) {
    // For w = 128, q is 32: the antennas start at x 28 and 52, each 24 wide, and the battery text
    // at x 88, 40 wide.
    const float q = float(w) / 4.0f;
    const double t = titleOffset(h, flipped);
    const double band = h / 4 - 5;
    TileFrames f;
    f.picture = toTopLeft(QRectF(0, 27, w, h - 27), h);
    f.title = toTopLeft(QRectF(0, t, w, band), h);
    f.quality = toTopLeft(QRectF(0, h / 4 - 5, w, 5), h);
    f.input = toTopLeft(QRectF(0, h - 32 - t, 32, 27), h);
    f.batteryText = toTopLeft(QRectF(w - q - 8, h - 21 - t, q + 8, 14), h);
    f.antenna1 = toTopLeft(QRectF(q - 4, h - 21 - t, 0.75 * q, 14), h);
    f.antenna2 = toTopLeft(QRectF(q - 4 + 0.75 * q, h - 21 - t, 0.75 * q, 14), h);
    // With h = 128 the mic-check bar lands at top-left y 0 unflipped and y 100 flipped.
    f.micCheck = toTopLeft(flipped ? QRectF(0, 0, w, 28) : QRectF(0, 100, w, 28), h);
    return f;
}

QRectF batteryMeterRect(double h, bool flipped, int percent) {
    // 50 % gives a width of 6.5; 150 % gives 13.
    const float width = 13.0f * float(std::clamp(percent, 0, 100)) / 100.0f;
    return toTopLeft(QRectF(76, flipped ? 9 : h - 17, width, 6), h);
}

QString trimmedTitle(const QString& title) {
    qsizetype begin = 0, end = title.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(title[begin])) ++begin;
    while (end > begin && blank(title[end - 1])) --end;
    // An empty or all-blank title becomes a single space.
    if (begin == end) return QStringLiteral(" ");
    return title.mid(begin, end - begin);
}

TitleStyle titleStyle(const QString& trimmed) {
    const qsizetype n = trimmed.size();
    // The thresholds count UTF-16 units, so a character outside the BMP counts twice.
    if (n <= 8) return {18, 1.0};
    if (n <= 12) return {16, 0.85};
    return {12, 1.0};
}

// The sum is taken in 64 bits, so the largest int still gets its + 1 without overflowing.
QString inputText(int input) { return QString::number(qint64(input) + 1); }
int inputPointSize(int input) { return input >= 99 ? 10 : 16; }
int alternativeInputPointSize(const QString& text) { return text.size() <= 2 ? 16 : 10; }

float brightness(double r, double g, double b) {
    const float fr = float(r), fg = float(g), fb = float(b);
    // Pure green 1.0 gives sqrt(0.691) ≈ 0.83 (black text); grey 0.2 gives 0.2 (white text).
    return std::sqrt(0.241f * fr * fr + 0.691f * fg * fg + 0.068f * fb * fb);
}

QString minsToString(int minutes) {
    const int rest = minutes % 60;
    // 65 leaves rest 5, padded to "05", giving "1:05".
    const QString restText = rest <= 9 ? QStringLiteral("0%1").arg(rest) : QString::number(rest);
    return QStringLiteral("%1:%2").arg(minutes / 60).arg(restText);
}

AntennaLabels antennaLabels(const QString& s) {
    AntennaLabels a;
    // Three or more letters split after the second, both white: "ABC" gives "AB" and "C".
    if (s.size() >= 3) return {s.left(2), s.mid(2), true, true};
    a.text1 = QStringLiteral("A");
    a.text2 = QStringLiteral("B");
    if (s.isEmpty()) return a;
    if (s == u"A") {
        a.white1 = true;
    } else if (s == u"B") {
        a.white2 = true;
    } else if (s == u"AB") {
        a.white1 = a.white2 = true;
    } else if (s.size() == 1) {
        a.text1 = s;
        a.text2.clear();
        a.white1 = true;
    } else {
        a.text1 = s.left(1);
        a.text2 = s.mid(1, 1);
        a.white1 = a.white2 = true;
    }
    return a;
}

}  // namespace StripGeometry

namespace StripGeometry {

PageLayout layoutPages(const std::vector<bool>& onPageB, double areaWidth, double areaHeight, int visiblePage) {
    PageLayout layout;
    layout.columns = columnsForWidth(areaWidth);
    layout.cells.reserve(onPageB.size());
    for (bool b : onPageB) {
        // The reference picks the counter of the strip's page, so each page numbers from 0:
        // {false, true, false} gives A0, B0, A1.
        int& counter = b ? layout.countB : layout.countA;
        layout.cells.push_back({b ? 1 : 0, counter, cellRect(counter, layout.columns)});
        ++counter;
    }
    // Any visiblePage other than 1 sizes the pages from page A.
    const int visibleCount = visiblePage == 1 ? layout.countB : layout.countA;
    layout.width = std::max(areaWidth, 0.0);
    layout.height = pageHeight(visibleCount, layout.columns, areaHeight);
    return layout;
}

}  // namespace StripGeometry
