// The two strip pages in a scrolling strip area: tiles in their cells, page sizes, the page
// switch, which grid draws, the group row, and the level history's hooks.

#include "StripViewsTestSupport.h"
#include "audio/LongBufferManager.h"
#include "core/UserSettingsManager.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/GroupButton.h"
#include "stripviews/StripPages.h"
#include "stripviews/StripTiles.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace {

// The environment's makeView is set to the tile factory, so every strip added later gets a
// ChannelStrip tile as its view. The 680 px wide area decides the column count, which is the
// viewport width over 128.
struct PagesFixture : ::testing::Test {
    std::shared_ptr<ChannelStripEnvironment> env = ChannelStripEnvironment::standalone();
    std::unique_ptr<ChannelStripManager> manager;
    QScrollArea area;
    void SetUp() override {
        manager = stripviewstest::makeManager(0, {}, env);
        manager->list().environment()->makeView = StripTiles::factory(*manager, DisplaySettings::standard());
        area.resize(5 * 128 + 40, 300);
        area.show();
        QCoreApplication::processEvents();
    }
    // No receiver registry: every strip is without a receiver.
    static LevelDisplayFeed::Collaborators noReceivers() {
        // The clock returns 0 and the receiver lookup returns null for every name.
        LevelDisplayFeed::Collaborators c;
        c.receiver = [](const QString&) -> const WirelessDevice* { return nullptr; };
        c.now = [] { return 0.0; };
        return c;
    }
    // Builds one strip per letter, with the letter as its page, the name S<i> and the id 2000 + i.
    // It replaces the whole list in a single call.
    void addStrips(const QString& pages) {
        ChannelStripList list;
        for (int i = 0; i < pages.size(); ++i) {
            auto strip = ChannelStripController::init(env, [i] { return quint32(2000 + i); });
            strip->model().setPanel(QString(pages[i]));
            strip->model().setName(QStringLiteral("S%1").arg(i));
            list.push_back(strip);
        }
        manager->list().setChannelStripControllers(list);
    }
    // Gives null when the strip's view is not a ChannelStrip.
    ChannelStrip* tile(int p) {
        return dynamic_cast<ChannelStrip*>(manager->list().channelStripControllers()[size_t(p)]->view());
    }
};

}  // namespace

// With the letters AABAAAAAA, page A holds 8 strips and page B 1. Strip 2 is B's cell 0 at the
// origin, strip 1 is A's cell 1, and strip 8 is A's cell 7.
TEST_F(PagesFixture, TilesInTheirCells) {
    StripPages pages(*manager, nullptr, noReceivers(), DisplaySettings::standard());
    pages.install();
    addStrips(QStringLiteral("AABAAAAAA"));
    ASSERT_NE(tile(0), nullptr);
    pages.setSuperView(&area);
    pages.updateChannels();
    EXPECT_EQ(tile(0)->title(), QStringLiteral("S0"));  // the strips filled their tiles
    const int columns = UserSettingsManager::sharedInstance().columns();
    EXPECT_EQ(columns, area.viewport()->width() / 128);
    EXPECT_EQ(tile(2)->parentWidget(), pages.panelB());
    EXPECT_EQ(tile(2)->geometry(), QRect(0, 0, 128, 128));
    EXPECT_EQ(tile(1)->geometry(), QRect(128, 0, 128, 128));
    EXPECT_EQ(tile(8)->parentWidget(), pages.panelA());
    EXPECT_EQ(tile(8)->geometry(), QRect((7 % columns) * 128, (7 / columns) * 128, 128, 128));
    // The page height is the number of full rows plus a spare row, or the viewport height if that
    // is taller. For example, with 5 columns this gives 8 / 5 + 1 = 2 rows, or 256 px.
    EXPECT_EQ(pages.panelA()->height(), std::max(8 / columns + 1, 1) * 128 > area.viewport()->height()
                                            ? (8 / columns + 1) * 128
                                            : area.viewport()->height());
    // Per strip, in list order: strip 2 is on page B and strip 3 is not.
    EXPECT_TRUE(pages.panelArray()[2]);
    EXPECT_FALSE(pages.panelArray()[3]);
    EXPECT_EQ(pages.ekgA()->levelCount(), 8);
    EXPECT_EQ(pages.ekgB()->levelCount(), 1);
    // the visible page's grid lies over its tiles; the other page's grid is in no view
    EXPECT_EQ(area.widget(), pages.panelA());
    EXPECT_EQ(pages.ekgA()->parentWidget(), pages.panelA());
    EXPECT_EQ(pages.ekgA()->geometry(), pages.panelA()->rect());
    EXPECT_EQ(pages.ekgB()->parentWidget(), nullptr);
    // clicks reach the tiles through the grid
    EXPECT_TRUE(pages.ekgA()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// In a 60 px area the column count falls to 1. Three strips then stack at y 0, 128 and 256, plus
// the spare row, giving 512 px.
TEST_F(PagesFixture, NarrowAreaLaysOutOneColumn) {
    StripPages pages(*manager, nullptr, noReceivers(), DisplaySettings::standard());
    pages.install();
    addStrips(QStringLiteral("AAA"));
    pages.setSuperView(&area);
    pages.updateChannels();
    // the strip area shrinks below one cell: the pages lay out again with one column
    area.resize(60, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(UserSettingsManager::sharedInstance().columns(), 1);
    EXPECT_EQ(tile(2)->geometry(), QRect(0, 256, 128, 128));
    EXPECT_EQ(pages.panelA()->height(), 4 * 128);
}

// Switching to page 1 makes B the scroll widget, moves the grid parent from A to B, and scrolls
// back to the top.
TEST_F(PagesFixture, PageSwitchAndRedraw) {
    StripPages pages(*manager, nullptr, noReceivers(), DisplaySettings::standard());
    pages.install();
    addStrips(QStringLiteral("ABAB"));
    pages.setSuperView(&area);
    pages.updateChannels();
    pages.setPanelIndex(1);
    EXPECT_EQ(area.widget(), pages.panelB());
    EXPECT_EQ(pages.ekgB()->parentWidget(), pages.panelB());
    EXPECT_EQ(pages.ekgA()->parentWidget(), nullptr);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    // the 20 Hz redraw moves only the shown page's traces
    const int a = pages.ekgA()->curveStart(), b = pages.ekgB()->curveStart();
    manager->drawChannels();
    EXPECT_EQ(pages.ekgA()->curveStart(), a);
    EXPECT_EQ(pages.ekgB()->curveStart(), b + 1);
    pages.setPanelIndex(0);
    EXPECT_EQ(area.widget(), pages.panelA());
    // the pages live on after a switch back (the scroll area did not delete them)
    EXPECT_NE(pages.panelB(), nullptr);
}

namespace {
// Gathers every message that is not debug or info, so any Qt warning fails the test.
QStringList warningsSeen;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) warningsSeen << text;
}
}  // namespace

TEST_F(PagesFixture, PlacingThePagesWarnsOfNothing) {
    StripPages pages(*manager, nullptr, noReceivers(), DisplaySettings::standard());
    pages.install();
    addStrips(QStringLiteral("AAB"));
    warningsSeen.clear();
    // The handler is swapped in only around the placing calls and restored before the check.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    pages.setSuperView(&area);
    pages.setSuperView(&area);  // again, as every start of operation does
    pages.updateChannels();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warningsSeen.isEmpty()) << warningsSeen.join("\n").toStdString();
}

// The history store reads the manager's strips through a callback. With its timer off, the test
// drives the tick by hand with update().
TEST_F(PagesFixture, GroupRowAndTheLevelHistoryHooks) {
    LongBufferManager::Collaborators collaborators;
    ChannelStripManager* m = manager.get();
    collaborators.strips = [m]() -> const ChannelStripList& { return m->list().channelStripControllers(); };
    collaborators.runTimer = false;
    LongBufferManager histories(collaborators);
    StripPages pages(*manager, &histories, noReceivers(), DisplaySettings::standard());
    pages.install();
    addStrips(QStringLiteral("ABA"));
    pages.setSuperView(&area);
    pages.updateChannels();
    QWidget groupArea;
    groupArea.resize(800, 40);
    pages.setGroupButtonView(&groupArea);
    // The 800 px row holds 8 buttons of 100 px each, so button 7 starts at x 700. Group numbers
    // start at 1: button 0 is titled "GR 1", and group 4's state shows on button 3.
    ASSERT_EQ(pages.groupButtons().size(), 8);
    EXPECT_EQ(pages.groupButtons()[7]->geometry(), QRect(700, 0, 100, 40));
    EXPECT_EQ(pages.groupButtons()[0]->myButton()->title(), QStringLiteral("GR 1"));
    manager->groups().groupButtons().setState(4, GroupStateOn);
    EXPECT_EQ(pages.groupButtons()[3]->state(), quint64(GroupStateOn));

    // the store's tick hands its audio column to the feed, which fills the pages' cells
    HistoryColumn column{};
    // With the strips on pages A, B, A, strips 0 and 2 fill A's cells 0 and 1, and strip 1 fills
    // B's cell 0.
    column[0] = 40;
    column[1] = 50;
    column[2] = 60;
    histories.produceOne(column.data(), 128);
    histories.update();
    EXPECT_EQ(pages.ekgA()->levels()[0], 40);
    EXPECT_EQ(pages.ekgA()->levels()[1], 60);
    EXPECT_EQ(pages.ekgB()->levels()[0], 50);
}
