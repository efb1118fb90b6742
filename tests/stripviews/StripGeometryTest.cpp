// Page layout and tile geometry as pure functions.

#include "stripviews/StripGeometry.h"

#include <gtest/gtest.h>

using namespace StripGeometry;

TEST(PageLayout, ColumnsNeverZero) {
    struct Case {
        double width;
        int columns;
    } cases[] = {{0, 1}, {-5, 1}, {90, 1}, {127.9, 1}, {128, 1}, {255, 1}, {256, 2}, {1280, 10}, {1919, 14}};
    for (const Case& c : cases) EXPECT_EQ(columnsForWidth(c.width), c.columns) << c.width;
    EXPECT_EQ(safeColumns(0), 1);
    EXPECT_EQ(safeColumns(-3), 1);
}

TEST(PageLayout, StripCountsAndWindowWidths) {
    struct Case {
        int strips;
        double width;
        double areaHeight;
        int columns;
        double height;
        QRectF last;  // frame of the last strip
    } cases[] = {
        {0, 1280, 600, 10, 600, {}},
        {1, 1280, 600, 10, 600, {0, 0, 128, 128}},
        {127, 1280, 600, 10, 13 * 128, {6 * 128, 12 * 128, 128, 128}},
        {128, 1280, 600, 10, 13 * 128, {7 * 128, 12 * 128, 128, 128}},
        // narrower than one cell: one column, a row per strip, nothing divides by zero
        {128, 50, 300, 1, 129 * 128, {0, 127 * 128, 128, 128}},
        {1, 0, 0, 1, 256, {0, 0, 128, 128}},
        // wide: all strips in one row, plus the spare row
        {128, 128 * 128 + 20, 100, 128, 256, {127 * 128, 0, 128, 128}},
        // 10 strips in 10 columns still get one empty row
        {10, 1280, 100, 10, 256, {9 * 128, 0, 128, 128}},
        {11, 1280, 100, 10, 256, {0, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        const PageLayout layout = layoutPages(std::vector<bool>(size_t(c.strips), false), c.width, c.areaHeight, 0);
        EXPECT_EQ(layout.columns, c.columns) << c.strips << " " << c.width;
        EXPECT_DOUBLE_EQ(layout.height, c.height) << c.strips << " " << c.width;
        ASSERT_EQ(int(layout.cells.size()), c.strips);
        if (c.strips > 0) { EXPECT_EQ(layout.cells.back().frame, c.last) << c.strips << " " << c.width; }
    }
}

TEST(PageLayout, PagesCountTheirOwnStrips) {
    // list order A, B, A: the B strip is cell 0 of its page, the second A strip cell 1 of page A
    const PageLayout layout = layoutPages({false, true, false}, 1280, 300, 0);
    ASSERT_EQ(layout.cells.size(), 3u);
    EXPECT_EQ(layout.cells[0].page, 0);
    EXPECT_EQ(layout.cells[1].page, 1);
    EXPECT_EQ(layout.cells[1].index, 0);
    EXPECT_EQ(layout.cells[2].index, 1);
    EXPECT_EQ(layout.cells[2].frame, QRectF(128, 0, 128, 128));
    EXPECT_EQ(layout.countA, 2);
    EXPECT_EQ(layout.countB, 1);
    // the visible page decides the height
    std::vector<bool> manyB(30, true);
    manyB.push_back(false);
    EXPECT_DOUBLE_EQ(layoutPages(manyB, 1280, 100, 1).height, 4 * 128);
    EXPECT_DOUBLE_EQ(layoutPages(manyB, 1280, 100, 0).height, 128);
}

TEST(PageLayout, DropPositions) {
    struct Case {
        int start, target, count, result;
    } cases[] = {
        {2, 5, 10, 4},  // boundary left of 5: the strip leaves its place first
        {5, 2, 10, 2},  // moving forward keeps the target
        {2, 10, 10, 9},  // right of the last strip: the end
        {2, 40, 10, 9},  {0, -1, 10, -1},  // before the first strip: nothing
        {12, 3, 10, -1},  // start outside the list
        {-1, 3, 10, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dropPosition(c.start, c.target, c.count), c.result) << c.start << "->" << c.target;
    EXPECT_EQ(insertionColumnAt(63), 0);
    EXPECT_EQ(insertionColumnAt(64), 1);
    EXPECT_EQ(insertionColumnAt(191), 1);
    EXPECT_EQ(pageIndexOf({1, 3}, 10), 13);
    EXPECT_EQ(pageIndexOf({1, 10}, 10), 20);  // the boundary after the row's last cell
    EXPECT_EQ(pageIndexOf({1, 11}, 10), -1);
    EXPECT_EQ(pageIndexOf({-1, 0}, 10), -1);
}

TEST(TileGeometry, FramesOfTheSquareTile) {
    const TileFrames plain = tileFrames(128, 128, false);
    EXPECT_EQ(plain.title, QRectF(0, 101, 128, 27));
    EXPECT_EQ(plain.quality, QRectF(0, 96, 128, 5));
    EXPECT_EQ(plain.input, QRectF(0, 5, 32, 27));
    EXPECT_EQ(plain.batteryText, QRectF(88, 7, 40, 14));
    EXPECT_EQ(plain.antenna1, QRectF(28, 7, 24, 14));
    EXPECT_EQ(plain.antenna2, QRectF(52, 7, 24, 14));
    EXPECT_EQ(plain.micCheck, QRectF(0, 0, 128, 28));
    const TileFrames flipped = tileFrames(128, 128, true);
    EXPECT_EQ(flipped.title, QRectF(0, 0, 128, 27));
    EXPECT_EQ(flipped.input, QRectF(0, 106, 32, 27));
    EXPECT_EQ(flipped.batteryText, QRectF(88, 108, 40, 14));
    EXPECT_EQ(flipped.micCheck, QRectF(0, 100, 128, 28));
    EXPECT_EQ(batteryMeterRect(128, false, 100), QRectF(76, 11, 13, 6));
    EXPECT_EQ(batteryMeterRect(128, false, 50), QRectF(76, 11, 6.5, 6));
    EXPECT_EQ(batteryMeterRect(128, true, 50), QRectF(76, 113, 6.5, 6));
    // A battery reported beyond the scale fills the meter exactly, or leaves it empty.
    EXPECT_EQ(batteryMeterRect(128, false, 116), QRectF(76, 11, 13, 6));
    EXPECT_EQ(batteryMeterRect(128, false, -7), QRectF(76, 11, 0, 6));
}

TEST(TileGeometry, TextRules) {
    EXPECT_EQ(trimmedTitle(QStringLiteral(" \tVox 1 \t")), QStringLiteral("Vox 1"));
    EXPECT_EQ(trimmedTitle(QString()), QStringLiteral(" "));
    EXPECT_EQ(trimmedTitle(QStringLiteral("a\n")), QStringLiteral("a\n"));
    EXPECT_EQ(titleStyle(QStringLiteral("12345678")).pointSize, 18);
    EXPECT_EQ(titleStyle(QStringLiteral("123456789")).pointSize, 16);
    EXPECT_DOUBLE_EQ(titleStyle(QStringLiteral("123456789")).heightFactor, 0.85);
    EXPECT_EQ(titleStyle(QStringLiteral("1234567890123")).pointSize, 12);
    EXPECT_EQ(inputText(98), QStringLiteral("99"));
    EXPECT_EQ(inputPointSize(98), 16);
    EXPECT_EQ(inputPointSize(99), 10);
    EXPECT_EQ(alternativeInputPointSize(QStringLiteral("ab")), 16);
    EXPECT_EQ(alternativeInputPointSize(QStringLiteral("abc")), 10);
    EXPECT_FALSE(titleTextIsWhite(0.5, 0.5, 0.5));
    EXPECT_TRUE(titleTextIsWhite(0.2, 0.2, 0.2));
    EXPECT_TRUE(titleTextIsWhite(0, 0, 1));
    EXPECT_FALSE(titleTextIsWhite(0, 1, 0));
    EXPECT_FALSE(titleTextIsWhite(0.3, 0.3, 0.3));
    EXPECT_EQ(minsToString(135), QStringLiteral("2:15"));
    EXPECT_EQ(minsToString(65), QStringLiteral("1:05"));
    EXPECT_EQ(minsToString(9), QStringLiteral("0:09"));
}

TEST(TileGeometry, AntennaLabels) {
    struct Case {
        const char* letters;
        const char* t1;
        const char* t2;
        bool w1, w2;
    } cases[] = {
        {"", "A", "B", false, false},   {"A", "A", "B", true, false},     {"B", "A", "B", false, true},
        {"AB", "A", "B", true, true},   {"C", "C", "", true, false},      {"CD", "C", "D", true, true},
        {"ABD", "AB", "D", true, true}, {"ABCD", "AB", "CD", true, true},
    };
    for (const Case& c : cases) {
        const AntennaLabels a = antennaLabels(QString::fromLatin1(c.letters));
        EXPECT_EQ(a.text1, QLatin1String(c.t1)) << c.letters;
        EXPECT_EQ(a.text2, QLatin1String(c.t2)) << c.letters;
        EXPECT_EQ(a.white1, c.w1) << c.letters;
        EXPECT_EQ(a.white2, c.w2) << c.letters;
    }
}
