// The viewer's pictures of a page of 128 strips fed by the audio engine on a private dummy JACK
// server, kept under the build folder as artifacts of the run
// (build/.../artifacts/stripviews/strip_page_dpr1.png and _dpr2.png).

#include "StripViewer.h"
#include "StripViewsTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

TEST(StripViewer, SavesTheFullPageAtBothPixelRatios) {
    const QString folder = QStringLiteral(KELMORA_BINARY_DIR "/artifacts/stripviews");
    QString error;
    const QStringList written = saveStripPage(folder, 40, &error);
    ASSERT_EQ(written.size(), 2) << error.toStdString();
    const QImage one(written[0]);
    const QImage two(written[1]);
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    EXPECT_EQ(two.size(), one.size() * 2);
    EXPECT_GE(one.width(), 10 * 128);
    EXPECT_GE(one.height(), 13 * 128);
    // the last strip (row 12, column 7) is on the page: its title band is not the black backdrop
    const QColor band = one.pixelColor(7 * 128 + 64, 12 * 128 + 126);
    EXPECT_NE(band, QColor(Qt::black));
    // and the same place at twice the pixels
    EXPECT_NE(two.pixelColor(2 * (7 * 128 + 64), 2 * (12 * 128 + 126)), QColor(Qt::black));
    // the engine's levels reached the grid: in the part of strip 0's cell that the 80 frames of
    // the run have drawn (the right 80 of 180 points), its audio trace rises and falls with the
    // test signal, above the silent line (96 below the cell's top) and below the full one (32)
    const QColor audio = QColor::fromRgbF(0.5f, 1.0f, 0.5f);
    int raised = 0;
    for (int y = 36; y < 90; ++y)
        for (int x = 76; x < 126; ++x) raised += stripviewstest::near(one.pixelColor(x, y), audio) ? 1 : 0;
    EXPECT_GT(raised, 20);
}

TEST(StripViewer, UnwritableFolderIsReported) {
    // a folder below a regular file cannot exist, also for root
    const QString file = kelmora::test::testHome() + "/plain-file";
    kelmora::test::writeFile(file, "x");
    QString error;
    EXPECT_TRUE(saveStripPage(file + "/pictures", 1, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}
