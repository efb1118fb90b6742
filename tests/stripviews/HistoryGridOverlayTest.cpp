// The level-history grid: traces at computed places, the edit-mode drag reorder with its effect on
// the level histories, and the arrow keys.

#include "StripViewsTestSupport.h"
#include "audio/LongBufferManager.h"
#include "core/ColorHelper.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "stripviews/HistoryGridOverlay.h"
#include "stripviews/StripReorder.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <gtest/gtest.h>

using stripviewstest::near;

namespace {

QColor colorOf(const ColorTriple& t) { return QColor::fromRgbF(t.red, t.green, t.blue); }

// Renders the grid at a device pixel ratio onto a black page.
QImage render(HistoryGridOverlay& view, double dpr) {
    QImage image((QSizeF(view.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    view.render(&image);
    return image;
}

// Whether the column x (device-independent) has the colour within one pixel of y.
bool lineAt(const QImage& image, double x, double y, const QColor& color) {
    const double dpr = image.devicePixelRatio();
    const int px = int(x * dpr);
    for (int py = int(std::floor((y - 1) * dpr)); py <= int(std::ceil((y + 1) * dpr)); ++py)
        if (py >= 0 && py < image.height() && near(image.pixelColor(px, py), color)) return true;
    return false;
}

// Rows of column x that have the colour.
int rowsWith(const QImage& image, double x, const QColor& color) {
    const int px = int(x * image.devicePixelRatio());
    int n = 0;
    for (int py = 0; py < image.height(); ++py) n += near(image.pixelColor(px, py), color) ? 1 : 0;
    return n;
}

struct GridFixture : ::testing::Test {
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    void SetUp() override {
        settings.setColumns(4);
        settings.setEditMode(false);
        settings.setIsLocked(false);
        settings.setSoloOn(true);
        settings.setPrevSoloIndex(-1);
    }
};

}  // namespace

TEST_F(GridFixture, TracePositionsForKnownValues) {
    const QColor audio = colorOf(ColorHelper::sharedInstance().colorForAudio());
    const QColor rf = colorOf(ColorHelper::sharedInstance().colorForRF());
    struct Case {
        std::uint8_t level;
        double levelY;  // below the cell's top edge
        std::uint8_t rf;
        double rfY;  // negative: no RF line at all
        std::uint8_t storedLevel;
    } cases[] = {
        {0, 96, 0, 96, 0},
        {50, 64, 50, 96 - 64 * 0.49, 50},
        {100, 32, 100, 32 + 64 * 0.02, 100},
        {110, 32, 30, 96 - 64 * 0.294, 100},  // above 100 drawn and stored as 100
        {200, 96, 255, -1, 0},  // a negative byte is 0; RF 255 is "no value": no line
    };
    for (double dpr : {1.0, 2.0}) {
        for (const Case& c : cases) {
            HistoryGridOverlay view(nullptr, DisplaySettings::standard());
            view.resize(4 * 128, 2 * 128);
            view.setLevelCount(6);
            // cell 5: row 1, column 1
            for (int frame = 0; frame < HistoryGridOverlay::kPoints + 1; ++frame) {
                view.levels()[5] = c.level;
                view.rfLevels()[5] = c.rf;
                view.drawView();
            }
            EXPECT_EQ(view.levels()[5], c.storedLevel);
            const QImage image = render(view, dpr);
            const double top = 128, left = 128;
            for (double x : {left + 5, left + 64, left + 120}) {
                EXPECT_TRUE(lineAt(image, x, top + c.levelY, audio)) << int(c.level) << " at x " << x << " dpr " << dpr;
                if (c.rfY >= 0) {
                    if (std::abs(c.rfY - c.levelY) > 2) {
                        EXPECT_TRUE(lineAt(image, x, top + c.rfY, rf)) << int(c.rf) << " at x " << x << " dpr " << dpr;
                    }
                } else {
                    EXPECT_EQ(rowsWith(image, x, rf), 0) << "no RF value drawn at x " << x;
                }
            }
            // the other cells' levels stayed 0: a flat line at the bottom of their band
            EXPECT_TRUE(lineAt(image, 64, 96, audio));
        }
    }
}

TEST_F(GridFixture, SilentStripsLookSilentFromTheFirstFrame) {
    // A grid just made (engine start, a show opened, the other page shown for the first time)
    // that has seen only a few frames of silence: every trace lies on its band's bottom line.
    const QColor audio = colorOf(ColorHelper::sharedInstance().colorForAudio());
    const QColor rf = colorOf(ColorHelper::sharedInstance().colorForRF());
    for (const int frames : {0, 1, 5}) {
        HistoryGridOverlay view(nullptr, DisplaySettings::standard());
        view.resize(4 * 128, 128);
        view.setLevelCount(4);
        for (int frame = 0; frame < frames; ++frame) view.drawView();  // levels and RF bytes 0
        const QImage image = render(view, 1);
        for (const double x : {10.0, 64.0, 128.0 + 100, 3 * 128.0 + 64}) {
            if (frames > 0) { EXPECT_TRUE(lineAt(image, x, 96, audio)) << frames << " frames, x " << x; }
            EXPECT_LE(rowsWith(image, x, audio) + rowsWith(image, x, rf), 3) << frames << " frames, x " << x;
        }
    }
}

TEST_F(GridFixture, NewestValueAtTheRightEnd) {
    const QColor audio = colorOf(ColorHelper::sharedInstance().colorForAudio());
    HistoryGridOverlay view(nullptr, DisplaySettings::standard());
    view.resize(4 * 128, 128);
    view.setLevelCount(1);
    for (int frame = 0; frame < HistoryGridOverlay::kPoints; ++frame) {
        view.levels()[0] = 0;
        view.drawView();
    }
    // one frame of full level: it shows on the next frame, at the right end of the cell only
    view.levels()[0] = 100;
    view.drawView();
    view.levels()[0] = 0;
    view.drawView();
    const QImage image = render(view, 1);
    EXPECT_TRUE(lineAt(image, 10, 96, audio));
    EXPECT_FALSE(lineAt(image, 10, 32, audio));
    const QPointF newest = HistoryGridOverlay::tracePoint(0, 4, HistoryGridOverlay::kPoints - 1, 0.0f);
    EXPECT_NEAR(newest.x(), 127.3, 0.1);
    EXPECT_TRUE(lineAt(image, newest.x() - 0.5, 32, audio) || lineAt(image, newest.x(), 32, audio));
}

TEST_F(GridFixture, RingMovesOnlyWhenDrawing) {
    HistoryGridOverlay view(nullptr, DisplaySettings::standard());
    view.resize(512, 256);
    view.setLevelCount(0);
    view.drawView();
    EXPECT_EQ(view.curveStart(), 1);  // no cells, but the ring still moves
    view.setLevelCount(2);
    view.setDrawingEnabled(false);
    view.levels()[0] = 80;
    view.drawView();
    EXPECT_EQ(view.curveStart(), 1);
    EXPECT_EQ(view.curveValue(0, 1), -1.0f);  // silence until values come in
    view.setDrawingEnabled(true);
    view.drawView();
    EXPECT_EQ(view.curveStart(), 2);
    EXPECT_FLOAT_EQ(view.curveValue(0, 1), -0.2f);
}

TEST_F(GridFixture, DragReorderMovesStripsAndTheirHistories) {
    auto manager = stripviewstest::makeManager(8);
    LongBufferManager::Collaborators collaborators;
    ChannelStripManager* m = manager.get();
    collaborators.strips = [m]() -> const ChannelStripList& { return m->list().channelStripControllers(); };
    collaborators.runTimer = false;
    collaborators.longRingBufLen = 50;
    LongBufferManager histories(collaborators);
    // every history row holds its strip's position (plus 100 in the alert and quality rows)
    HistoryColumn column{};
    for (int p = 0; p < 8; ++p) column[size_t(p)] = std::uint8_t(p + 1);
    for (int k = 0; k < kLevelHistoryKinds; ++k) histories.ring(LevelHistoryKind(k)).produceOne(column.data(), 128);

    QStringList calls;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto edited =
        center.addObserver(Notifications::kChannelStripsEdited, [&](const Notification&) { calls << "edited"; });
    auto checked =
        center.addObserver(Notifications::kChannelStripChecked, [&](const Notification&) { calls << "checked"; });
    manager->hooks().updateChannels = [&] { calls << "updateChannels"; };
    manager->hooks().mapChannels = [&] { calls << "mapChannels"; };
    StripReorder::Engine engine{[&] { calls << "stop"; }, [&] { calls << "start"; }};

    HistoryGridOverlay view(nullptr, DisplaySettings::standard());
    view.resize(4 * 128, 3 * 128);
    view.setCollaborators({manager.get(), [&](int from, int to) {
                               return StripReorder(*manager, &histories, engine).moveStrip(from, to);
                           }});
    settings.setEditMode(true);
    // the strip at position 2 (row 0, column 2), dropped on the boundary left of position 5 (row 1,
    // column 1): it lands at position 4
    view.mouseDownAt({2 * 128 + 60, 40});
    ASSERT_TRUE(view.sourceBox().has_value());
    EXPECT_EQ(*view.sourceBox(), QRectF(256, 0, 128, 128));
    view.mouseDraggedTo({128 + 10, 128 + 50});
    EXPECT_EQ(*view.divider(), QRectF(128 - 2, 128, 3, 128));
    EXPECT_TRUE(view.mouseUpAt({128 + 10, 128 + 50}));
    EXPECT_FALSE(view.divider().has_value());
    EXPECT_FALSE(view.sourceBox().has_value());

    QList<qint64> order;
    for (const auto& c : manager->list().channelStripControllers()) order << c->model().csID() - 1000;
    EXPECT_EQ(order, QList<qint64>({0, 1, 3, 4, 2, 5, 6, 7}));
    // level, RF, RF A, RF B and diversity follow the strips; alert and quality keep their rows
    for (int k = 0; k < kLevelHistoryKinds; ++k) {
        const CharRingBuffer& ring = histories.ring(LevelHistoryKind(k));
        QList<int> rows;
        for (int p = 0; p < 8; ++p) rows << ring.getLatestSample(p);
        const QList<int> expected =
            k <= LevelHistoryKindRfDiv ? QList<int>({1, 2, 4, 5, 3, 6, 7, 8}) : QList<int>({1, 2, 3, 4, 5, 6, 7, 8});
        EXPECT_EQ(rows, expected) << "kind " << k;
    }
    // the engine is stopped around the move, and everything is refreshed in between
    EXPECT_EQ(calls, QStringList({"stop", "updateChannels", "mapChannels", "checked", "edited", "start"}));

    // released over its own cell: nothing changes
    calls.clear();
    view.mouseDownAt({128 + 60, 40});
    EXPECT_FALSE(view.mouseUpAt({128 + 30, 100}));
    // released right of the last strip: the end of the list
    view.mouseDownAt({60, 40});
    EXPECT_TRUE(view.mouseUpAt({3 * 128 + 100, 2 * 128 + 30}));
    EXPECT_EQ(manager->list().channelStripControllers().back()->model().csID(), 1000);
    // a press where no strip is starts nothing
    view.mouseDownAt({3 * 128 + 10, 2 * 128 + 10});
    EXPECT_FALSE(view.sourceBox().has_value());
    EXPECT_FALSE(view.mouseUpAt({10, 10}));
    center.removeObserver(edited);
    center.removeObserver(checked);
}

TEST_F(GridFixture, DragOutsideEditModeOrWithoutAPress) {
    auto manager = stripviewstest::makeManager(4);
    int moves = 0;
    HistoryGridOverlay view(nullptr, DisplaySettings::standard());
    view.resize(512, 256);
    view.setCollaborators({manager.get(), [&](int, int) { return ++moves, true; }});
    // a drag event with no press before it touches no marker
    view.mouseDraggedTo({100, 100});
    EXPECT_FALSE(view.divider().has_value());
    EXPECT_FALSE(view.mouseUpAt({300, 10}));
    // a press in edit mode, released after edit mode went off: the markers go, nothing moves
    settings.setEditMode(true);
    view.mouseDownAt({10, 10});
    settings.setEditMode(false);
    EXPECT_FALSE(view.mouseUpAt({300, 10}));
    EXPECT_FALSE(view.sourceBox().has_value());
    EXPECT_EQ(moves, 0);
}

TEST_F(GridFixture, ArrowKeysStepTheSolo) {
    auto manager = stripviewstest::makeManager(10, QStringLiteral("AAAAAABAAA"));
    HistoryGridOverlay view(nullptr, DisplaySettings::standard());
    view.resize(512, 384);
    view.setCollaborators({manager.get(), {}});
    std::vector<qint64> clicked;  // (Qt 6.4 compares empty QLists through memcmp(nullptr))
    auto id = NotificationCenter::defaultCenter().addObserver(Notifications::kCSClicked, [&](const Notification& n) {
        clicked.push_back(n.userInfo.value("index").toLongLong() - 1000);
    });
    struct Case {
        int previous;
        bool soloOn, locked;
        int key;
        bool used;
        std::vector<qint64> clicked;  // (Qt 6.4 compares empty QLists through memcmp(nullptr))
        int previousAfter;
    } cases[] = {
        {-1, true, false, Qt::Key_Right, false, {}, -1},  // no local solo: passed on
        {2, false, false, Qt::Key_Right, false, {}, 2},  // exclusive solo off: passed on
        {2, true, true, Qt::Key_Right, false, {}, 2},  // locked: ignored
        {2, true, false, Qt::Key_A, false, {}, 2},
        {2, true, false, Qt::Key_Right, true, {3}, 2},
        {2, true, false, Qt::Key_Left, true, {1}, 2},
        {4, true, false, Qt::Key_Down, true, {9}, 4},  // page cell 8 is list position 9: position 6 is on page B
        {1, true, false, Qt::Key_Up, true, {}, 1},  // outside the page: swallowed
        {8, true, false, Qt::Key_Right, true, {}, 8},  // page A has 9 strips: cell 9 does not exist
    };
    for (const Case& c : cases) {
        clicked.clear();
        settings.setPrevSoloIndex(c.previous);
        settings.setSoloOn(c.soloOn);
        settings.setIsLocked(c.locked);
        QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &key);
        EXPECT_EQ(key.isAccepted(), c.used) << c.previous << " key " << c.key;
        EXPECT_EQ(clicked, c.clicked) << c.previous << " key " << c.key;
        EXPECT_EQ(settings.prevSoloIndex(), c.previousAfter);
    }
    settings.setIsLocked(false);
    // a strip that is already soloed only takes the previous-solo mark
    manager->list().channelStripControllers()[3]->state().setChannelState(ChannelSoloStateSolo);
    clicked.clear();
    settings.setPrevSoloIndex(2);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &key);
    EXPECT_TRUE(clicked.empty());
    EXPECT_EQ(settings.prevSoloIndex(), 3);
    NotificationCenter::defaultCenter().removeObserver(id);
}
