// The single-strip history view: where each ring byte lands (wrapped ring or not), the replay
// point a click picks, and what the view paints, checked by pixels.

#include "StripViewsTestSupport.h"
#include "audio/CharRingBuffer.h"
#include "audio/LongBufferManager.h"
#include "audio/PlaybackManager.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "stripviews/HistoryTraces.h"
#include "stripviews/StripHistoryView.h"

#include <QDir>
#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <vector>

using stripviewstest::near;

namespace {

QColor colorOf(const ColorTriple& t) { return QColor::fromRgbF(t.red, t.green, t.blue); }

// Writes `count` columns into the ring, row `row` taking values[k] (the other rows 0).
void produce(CharRingBuffer& ring, int row, const std::vector<std::uint8_t>& values) {
    for (std::uint8_t v : values) {
        HistoryColumn column{};
        column[std::size_t(row)] = v;
        ring.produceOne(column.data(), LongBufferManager::kChannels);
    }
}

// A left click at `point` of the widget, as the window system delivers it.
void click(QWidget& widget, QPoint point) {
    const QPointF local(point), global(widget.mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
}

std::vector<std::uint8_t> sequence(int count, int first = 1) {
    std::vector<std::uint8_t> v;
    for (int k = 0; k < count; ++k) v.push_back(std::uint8_t(first + k));
    return v;
}

}  // namespace

TEST(HistoryTraces, ReplayDelayFromTheClickedPoint) {
    struct Case {
        float cursor;
        int ringLen;
        float rate;
        qint32 delay;
    };
    const Case cases[] = {
        {1.0f, 3000, 48000.0f, 8192},  // right edge: two blocks back
        {0.5f, 3000, 48000.0f, 7204864},  // middle: rounded back to a block, plus two
        {0.0f, 3000, 48000.0f, 14395904},  // left edge: the span less one block
        {0.0001f, 3000, 48000.0f, 14395904},  // near the left edge: the same cap
        {1.0f, 3000, 96000.0f, 8192},        {0.5f, 3000, 96000.0f, 14405632},  // 14 400 000 back rounds to 14 397 440
        {0.9f, 100, 48000.0f, 53248},  // a 10 s history: 48 000 back -> 45 056 + 8192
    };
    for (const Case& c : cases)
        EXPECT_EQ(HistoryTraces::replayDelay(c.cursor, c.ringLen, c.rate), c.delay)
            << c.cursor << " " << c.ringLen << " " << c.rate;
}

TEST(HistoryTraces, ValueMapping) {
    struct Case {
        std::uint8_t byte;
        float audio, rf;
    };
    const Case cases[] = {
        {0, -0.9f, -0.9f},
        {50, 0.0f, 0.0f},
        {100, 0.9f, 0.9f},
        {110, 0.9f, 0.9f},  // above 0 dBFS draws as 100; an RF above 100 % draws at the top
        {102, 0.9f, 0.9f},
        {255, -0.9f, HistoryTraces::kMissing},  // negative: level 0, RF no value
        {128, -0.9f, HistoryTraces::kMissing},
        {246, -0.9f, HistoryTraces::kMissing},  // an RF A of -10 %: no value
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(HistoryTraces::audioY(c.byte), c.audio, 1e-5) << int(c.byte);
        EXPECT_NEAR(HistoryTraces::rfY(c.byte), c.rf, 1e-5) << int(c.byte);
    }
    EXPECT_NEAR(HistoryTraces::qualityY(0), -0.91f, 1e-5);
    EXPECT_NEAR(HistoryTraces::qualityY(5), 0.91f, 1e-5);
    EXPECT_NEAR(HistoryTraces::pointX(0, 3000), -1.0f, 1e-6);
    EXPECT_NEAR(HistoryTraces::pointX(1500, 3000), 0.0f, 1e-6);
}

// Point 0 is the oldest column and the last point the newest, before and after the ring wraps.
TEST(HistoryTraces, PointsReadTheRingOldestFirst) {
    for (const int produced : {3, 8, 11, 24}) {
        CharRingBuffer ring(LongBufferManager::kChannels, 8);
        produce(ring, 5, sequence(produced));
        std::vector<int> shown;
        for (int i = 0; i < 8; ++i) shown.push_back(ring.row(5)[HistoryTraces::columnOf(i, ring.bufferStart(), 8)]);
        std::vector<int> expected;
        for (int i = 0; i < 8; ++i) {
            const int age = 7 - i;  // columns older than the newest
            expected.push_back(produced - age >= 1 ? produced - age : 0);
        }
        EXPECT_EQ(shown, expected) << produced << " columns";
    }
}

// The red line marks the first column of an alert stretch, a blue one every marker; after the
// ring wraps the lines stay with their columns.
TEST(HistoryTraces, AlertLinesFollowTheTracesAfterTheRingWraps) {
    // Columns written before the pattern: none, some, and enough to wrap the ring of 8.
    const std::vector<std::uint8_t> pattern{0, 1, 1, 1, 0, 1, 2, 0};
    for (const int padding : {0, 3, 13}) {
        CharRingBuffer ring(LongBufferManager::kChannels, 8);
        produce(ring, 2, std::vector<std::uint8_t>(std::size_t(padding), 0));
        produce(ring, 2, pattern);
        std::vector<int> lines;
        for (int i = 0; i < 8; ++i) lines.push_back(HistoryTraces::alertLineAt(ring, 2, i));
        EXPECT_EQ(lines, (std::vector<int>{0, 1, 0, 0, 0, 1, 2, 0})) << padding;
        EXPECT_EQ(HistoryTraces::alertLineAt(ring, 3, 1), HistoryTraces::AlertLineNone);
    }
}

struct HistoryViewFixture : ::testing::Test {
    void SetUp() override {
        savedLen = settings.longRingBufLen();
        saved = {settings.showAudio(), settings.showRFA(), settings.showRFB(), settings.showQuality()};
        settings.setLongRingBufLen(100);
        settings.setShowAudio(true);
        settings.setShowRFA(true);
        settings.setShowRFB(false);
        settings.setShowQuality(false);
        LongBufferManager::Collaborators c;
        c.runTimer = false;
        c.longRingBufLen = 100;
        history = std::make_unique<LongBufferManager>(std::move(c));
    }
    void TearDown() override {
        settings.setLongRingBufLen(savedLen);
        settings.setShowAudio(saved[0]);
        settings.setShowRFA(saved[1]);
        settings.setShowRFB(saved[2]);
        settings.setShowQuality(saved[3]);
    }
    StripHistoryView::Collaborators collaborators() {
        StripHistoryView::Collaborators c;
        c.history = history.get();
        c.playback = &playback;
        c.sampleRate = [] { return 48000.0f; };
        c.settings = &settings;
        c.palette = &ColorHelper::sharedInstance();
        return c;
    }
    void save(const QImage& image, const QString& name) {
        QDir().mkpath(KELMORA_BINARY_DIR "/artifacts/stripviews");
        EXPECT_TRUE(image.save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/stripviews/%1.png").arg(name)));
    }
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    int savedLen = 0;
    std::array<bool, 4> saved{};
    PlaybackManager playback;
    std::unique_ptr<LongBufferManager> history;
};

// Level 0 in the older half and 100 in the newer half of a wrapped ring, an RF A trace with a
// gap, and an alert stretch: each lands where the mapping puts it, at ratios 1 and 2.
TEST_F(HistoryViewFixture, PaintsTracesGapsAndAlertLinesByPixels) {
    const int row = 3;
    std::vector<std::uint8_t> level(130, 0), rf(130, 50), alert(130, 0);
    for (int k = 80; k < 130; ++k) level[std::size_t(k)] = 100;  // the newest 50 columns
    for (int k = 60; k < 70; ++k) rf[std::size_t(k)] = 255;  // no RF value for a while
    alert[105] = alert[106] = 1;  // an alert stretch
    produce(history->levelRingBuffer(), row, level);
    produce(history->rfALevelRingBuffer(), row, rf);
    produce(history->rfBLevelRingBuffer(), row, std::vector<std::uint8_t>(130, 0));
    produce(history->alertRingBuffer(), row, alert);

    const QColor audio = colorOf(ColorHelper::sharedInstance().colorForAudio());
    const QColor rfA = colorOf(ColorHelper::sharedInstance().colorForRFA());
    StripHistoryView view(collaborators());
    view.setChanIndex(row);
    view.resize(400, 200);
    EXPECT_EQ(view.maxCurvePointNo(), 100);
    for (const double ratio : {1.0, 2.0}) {
        QImage image((QSizeF(400, 200) * ratio).toSize(), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        view.render(image, true);
        save(image, QStringLiteral("history-view-x%1").arg(ratio));
        auto at = [&](double x, double y) { return image.pixelColor(int(x * ratio), int(y * ratio)); };
        // Whether the colour is within a pixel above or below (y, x).
        auto near1 = [&](double x, double y, const QColor& color) {
            for (int dy = -1; dy <= 1; ++dy)
                if (near(image.pixelColor(int(x * ratio), int(y * ratio) + dy), color, 40)) return true;
            return false;
        };
        // Point i of 100 lies at 4 i; value y at (1 - y) / 2 * 200.
        EXPECT_TRUE(near1(100, 190, audio)) << "old half at level 0 (y -0.9)";
        EXPECT_TRUE(near1(320, 10, audio)) << "new half at level 100 (y +0.9)";
        EXPECT_TRUE(near1(100, 100, rfA)) << "RF 50 in the middle";
        // Columns 60..69 of 130 written are points 30..39: the gap, closed at RF B's 0 at point 30.
        EXPECT_FALSE(near(at(4 * 35, 100), rfA, 40));
        EXPECT_TRUE(near(at(4 * 30 - 2, 150), rfA, 60) || near(at(4 * 30 - 1, 150), rfA, 60))
            << "the run closes towards RF B's value";
        // Column 105 is point 75: a red dashed line from the top down to y -0.9.
        int red = 0;
        for (int y = 0; y < 190; ++y) red += near(at(300, y), Qt::red, 30) ? 1 : 0;
        EXPECT_GT(red, 60);
        EXPECT_LT(red, 150) << "dashed";
        EXPECT_FALSE(near(at(304, 50), Qt::red, 30)) << "the stretch has one line only";
    }
}

// A click picks the replay point only while the strip records its audio; the cursor and the dark
// red background show it, back to live clears them.
TEST_F(HistoryViewFixture, ClickPicksTheReplayPointAndBackToLiveEndsIt) {
    EKGScrollView scroll(collaborators());
    scroll.resize(300, 160);
    scroll.show();
    StripHistoryView& view = *scroll.ekg();
    int started = 0;
    QObject::connect(&view, &StripHistoryView::playbackStarted, [&started] { ++started; });
    click(view, QPoint(100, 50));
    EXPECT_EQ(started, 0);
    EXPECT_EQ(playback.delayInSamples(), 0);

    view.setAudioHistoryAvailable(true);
    const int width = view.width();
    const int middle = width / 2;  // a whole pixel, as a click gives
    click(view, QPoint(middle, 50));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(playback.delayInSamples(), HistoryTraces::replayDelay(float(middle) / float(width), 100, 48000.0f));
    EXPECT_TRUE(view.replaying());
    QImage shot = view.grab().toImage();
    save(shot, QStringLiteral("history-view-replay"));
    EXPECT_TRUE(near(shot.pixelColor(width / 2 + 6, 20), QColor::fromRgbF(0.15f, 0, 0), 3)) << "dark red";
    EXPECT_TRUE(near(shot.pixelColor(width / 2, 20), Qt::red, 30)) << "cursor";

    view.stopPlayback();
    EXPECT_EQ(playback.delayInSamples(), 0);
    EXPECT_EQ(view.playbackCursor(), 0.0f);
    shot = view.grab().toImage();
    EXPECT_TRUE(near(shot.pixelColor(width / 2 + 6, 20), Qt::black, 3));
}

// Zoom makes the view up to eight times the visible width and the end stays in view; a click at
// the same fraction of the zoomed width picks the same point.
TEST_F(HistoryViewFixture, ZoomWidensTheViewAndKeepsThePresentInView) {
    EKGScrollView scroll(collaborators());
    scroll.resize(300, 160);
    scroll.show();
    const int visible = scroll.viewport()->width();
    for (const float zoom : {1.0f, 8.0f}) {
        scroll.updateScrollContent(zoom);
        scroll.goToEnd();
        EXPECT_EQ(scroll.ekg()->width(), int(float(visible) * zoom)) << zoom;
        EXPECT_TRUE(scroll.atEnd());
        scroll.ekg()->setAudioHistoryAvailable(true);
        scroll.ekg()->chooseReplayPoint(0.25 * scroll.ekg()->width());
        EXPECT_EQ(playback.delayInSamples(), HistoryTraces::replayDelay(0.25f, 100, 48000.0f)) << zoom;
    }
}
