/*
 * Tests of the main window's menus, strip area and header modes, each on a real shown window. Most
 * tests build a ShownWindow, which constructs the strip manager and the window, shows it at 1000
 * by 500 and processes events so that geometry and painting have settled before pixels are read.
 * Commands are installed through setCommands as lambdas that record calls or count them, and each
 * test compares that record with what it expects. Some tests save grabs under the build
 * directory's artifacts folder.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "TestSupport.h"
#include "app/shell/ui/MainWindow.h"
#include "platform/NotificationCenter.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "receivers/ui/WirelessListWindow.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/GroupButton.h"
#include "stripviews/SmallControls.h"
#include "stripviews/StripPages.h"
#include "stripviews/StripTiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QVariantAnimation>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

using kelmora::test::waitUntil;

namespace {

// Matches a menu bar entry's text exactly, mnemonic ampersand included, so callers pass
// "&Receivers" and not "Receivers"; entries without a submenu are skipped, and no match gives
// nullptr, which every caller asserts against.
QMenu* menuNamed(QMainWindow& window, const QString& title) {
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->text() == title) return a->menu();
    return nullptr;
}

// Looks only at the menu's own actions, not into submenus, and compares the full text, ellipsis
// included.
QAction* actionNamed(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

TEST(MainWindowMenus, ReceiverMenuOpensTheIpListAndShowsTheSerialScanWhileAnySerialScanIsSet) {
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, ChannelStripEnvironment::standalone());
    MainWindow window(strips, nullptr, DisplaySettings::standard(), ReceiverSettings::standard(), {});
    window.show();
    QMenu* receivers = menuNamed(window, "&Receivers");
    ASSERT_NE(receivers, nullptr);

    QAction* list = actionNamed(*receivers, "Receiver IP List...");
    ASSERT_NE(list, nullptr);
    list->trigger();
    // Searches every top-level widget for a visible list window; the static_cast gives the
    // lambda's two return statements one type.
    const auto ipListWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<WirelessListWindow*>(w) && w->isVisible()) return w;
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return ipListWindow() != nullptr; }));
    // A second trigger while the list is open must not add another window, so exactly one visible
    // list window is counted afterwards.
    list->trigger();  // one window at a time
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) open += qobject_cast<WirelessListWindow*>(w) && w->isVisible();
    EXPECT_EQ(open, 1);
    ipListWindow()->close();

    QAction* scan = window.findChild<QAction*>("scan3532");
    QAction* show = window.findChild<QAction*>("show3532");
    ASSERT_NE(scan, nullptr);
    ASSERT_NE(show, nullptr);
    // The scan entry shows while any serial scan is set; the addresses are the 3532 receivers'.
    struct Launch {
        bool s3532;
        int family;
        bool scanShown, addressesShown;
    };
    // Each row sets both launch settings and says what should show: the scan entry shows when
    // s3532 is on or the family is non-zero, and the addresses entry only when s3532 is on. For
    // example, {false, 2} shows the scan and hides the addresses.
    for (const Launch& l :
         {Launch{false, 0, false, false}, Launch{true, 0, true, true}, Launch{false, 1, true, false},
          Launch{false, 2, true, false}, Launch{false, 3, true, false}, Launch{true, 3, true, true}}) {
        UserSettingsManager::sharedInstance().setS3532Launch(l.s3532);
        UserSettingsManager::sharedInstance().setSoundDevicesLaunch(l.family);
        // Emitting aboutToShow runs the menu's refresh without opening a popup, so the settings
        // must be set before it.
        emit receivers->aboutToShow();
        EXPECT_EQ(scan->isVisible(), l.scanShown) << l.s3532 << " " << l.family;
        EXPECT_EQ(show->isVisible(), l.addressesShown) << l.s3532 << " " << l.family;
    }
    // s3532 stays on from the last row; family 0 leaves both entries in the state of the {true, 0}
    // row.
    UserSettingsManager::sharedInstance().setSoundDevicesLaunch(0);
    int shown = 0;
    int scans = 0;
    MainWindow::Commands commands;
    commands.show3532Addresses = [&] { ++shown; };
    commands.scanSerialReceivers = [&] { ++scans; };
    window.setCommands(commands);
    // Triggering calls the installed command once for each entry.
    show->trigger();
    scan->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(scans, 1);
}

TEST(MainWindowStrips, TilesInTheStripAreaAndGroupButtonsOnFirstShow) {
    auto env = ChannelStripEnvironment::standalone();
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, env);
    strips.list().environment()->makeView = StripTiles::factory(strips, DisplaySettings::standard());
    MainWindow window(strips, nullptr, DisplaySettings::standard(), ReceiverSettings::standard(), {});
    ChannelStripList list;
    for (int i = 0; i < 3; ++i) {
        auto strip = ChannelStripController::init(env, [i] { return quint32(3000 + i); });
        strip->model().setName(QStringLiteral("S%1").arg(i));
        list.push_back(strip);
    }
    strips.list().setChannelStripControllers(list);
    // Group buttons are made only when the strip views are first placed, not when the strips are
    // set.
    EXPECT_TRUE(window.stripPages().groupButtons().isEmpty());
    window.resize(900, 500);
    window.show();
    window.placeStripViews();
    // At a window width of 900 the strip pages hold eight group buttons, each 100 wide.
    ASSERT_EQ(window.stripPages().groupButtons().size(), 8);
    for (GroupButton* b : window.stripPages().groupButtons()) {
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->width(), 100);
    }
    for (const auto& strip : strips.list().channelStripControllers()) {
        auto* tile = dynamic_cast<ChannelStrip*>(strip->view());
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(tile->isVisible());
        EXPECT_TRUE(window.stripArea()->isAncestorOf(tile));
    }
    // The artifacts folder is created first because saving into a missing directory fails.
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    EXPECT_TRUE(window.grab().save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/main-window-strips.png")));
}

namespace {
// Members are constructed in declaration order: strips before window, which is given strips.
// Swapping the two lines would hand the window a manager that is not yet constructed.
struct ShownWindow {
    ChannelStripManager strips{NotificationCenter::defaultCenter(), {}, ChannelStripEnvironment::standalone()};
    MainWindow window{strips, nullptr, DisplaySettings::standard(), ReceiverSettings::standard(), {}};
    ShownWindow() {
        window.resize(1000, 500);
        window.show();
        QCoreApplication::processEvents();
    }
    // Grabs the widget anew on each call, so the colour reflects its current painting; p is in w's
    // own coordinates.
    QColor pixel(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }
    void save(const QString& name) {
        QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
        window.grab().save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name));
    }
};
}  // namespace

TEST(MainWindowModes, LockLaysTheVeilOverTheContentAndDisablesTheHeader) {
    ShownWindow w;
    QWidget* root = w.window.centralWidget();
    // The point comes from the strip area's geometry, which is in its parent's coordinates, and is
    // read from the central widget's grab.
    const QPoint inStrips = w.window.stripArea()->geometry().center();
    const QColor before = w.pixel(root, inStrips);
    w.window.setLocked(true);
    EXPECT_TRUE(w.window.lockView()->isVisible());
    // The veil spans the whole central widget, not just the strip area.
    EXPECT_EQ(w.window.lockView()->geometry(), root->rect());
    EXPECT_FALSE(w.window.resetButton()->isEnabled());
    EXPECT_FALSE(w.window.soloClearButton()->isEnabled());
    EXPECT_FALSE(w.window.panelButton()->isEnabled());
    EXPECT_FALSE(w.window.toolSelector()->isActive());
    EXPECT_TRUE(w.window.menuBar()->isEnabled());  // Unlock stays within reach
    const QColor veiled = w.pixel(root, inStrips);
    EXPECT_NE(veiled, before);
    // Veiled must be under half the lightness it had before: a lightness of 200 before needs one
    // under 100.
    EXPECT_LT(veiled.lightness(), before.lightness() / 2);
    w.save("main-window-locked");
    w.window.setLocked(false);
    EXPECT_FALSE(w.window.lockView()->isVisible());
    EXPECT_TRUE(w.window.resetButton()->isEnabled());
    EXPECT_TRUE(w.window.toolSelector()->isActive());
    // Once unlocked, the same pixel matches exactly, so the veil leaves nothing painted behind.
    EXPECT_EQ(w.pixel(root, inStrips), before);
}

// The once-a-second pass dims "Alert reset" while all warnings are off, and that is all it does:
// whether the button acts is the lock's alone, whatever the pass says before, during or after it.
TEST(MainWindowModes, WarningsPassOnlyDimsAlertResetAndTheLockAloneDisablesIt) {
    ShownWindow w;
    QPushButton* reset = w.window.resetButton();
    // As the header shows it (the dimmed button lets the header show through).
    const auto picture = [&] { return w.window.header()->grab(reset->geometry()).toImage(); };
    const QImage clear = picture();
    w.window.setResetButtonDimmed(true);
    EXPECT_TRUE(reset->isEnabled());
    const QImage dimmed = picture();
    EXPECT_NE(dimmed, clear);
    // Dimmer: the caption stands out less from the face.
    const auto spread = [](const QImage& image) {
        int darkest = 255;
        int lightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int l = image.pixelColor(x, y).lightness();
                darkest = std::min(darkest, l);
                lightest = std::max(lightest, l);
            }
        return lightest - darkest;
    };
    EXPECT_LT(spread(dimmed), spread(clear));

    const struct Step {
        const char* what;
        bool locked;
        bool dimmed;
    } steps[] = {
        {"locked, warnings on", true, false},       {"locked, warnings off", true, true},
        {"unlocked, warnings off", false, true},    {"unlocked, warnings on", false, false},
        {"locked again, warnings on", true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        w.window.setLocked(step.locked);
        // Two calls stand for two once-a-second passes; the enabled state must still follow only
        // the lock.
        for (int second = 0; second < 2; ++second) w.window.setResetButtonDimmed(step.dimmed);
        EXPECT_EQ(reset->isEnabled(), !step.locked);
        // The look is compared with the dimmed picture only when unlocked; while locked, only the
        // enabled state is checked.
        if (!step.locked) { EXPECT_EQ(picture() == dimmed, step.dimmed); }
    }
    w.window.setLocked(false);
}

TEST(MainWindowModes, LongClickBarGrowsToTwiceTheWidthAndGoesWhenStopped) {
    ShownWindow w;
    w.window.startLongClickBar(2.0);
    QVariantAnimation* bar = w.window.longClickAnimation();
    // 2.0 seconds gives 2000 ms, and the end value is twice the central width, so at 1000 ms the
    // bar is about one central width, within 2 pixels.
    EXPECT_EQ(bar->duration(), 2000);
    EXPECT_EQ(bar->endValue().toInt(), 2 * w.window.centralWidget()->width());
    bar->setCurrentTime(1000);
    EXPECT_TRUE(w.window.longClickBar()->isVisible());
    EXPECT_NEAR(w.window.longClickBar()->width(), w.window.centralWidget()->width(), 2);
    EXPECT_EQ(w.window.longClickBar()->height(), 2);
    // The bar is 2 pixels high and runs along the top row, so pixel (10, 0) of the header shows
    // its colour while it runs.
    const QColor c = w.pixel(w.window.header(), QPoint(10, 0));
    EXPECT_EQ(c.rgb(), MainWindow::longClickBarColor().rgb());
    w.window.stopLongClickBar();
    EXPECT_FALSE(w.window.longClickBar()->isVisible());
    EXPECT_NE(w.pixel(w.window.header(), QPoint(10, 0)).rgb(), MainWindow::longClickBarColor().rgb());
}

TEST(MainWindowModes, HeaderFlashesGreenToRedFourTimesThenComesBack) {
    ShownWindow w;
    int done = 0;
    w.window.flashHeader([&] { ++done; });
    QVariantAnimation* flash = w.window.headerFlash();
    // Four loops of 1000 ms make 4000 ms in all; red is reached at 500 ms, the middle of each
    // loop.
    EXPECT_EQ(flash->loopCount(), 4);
    EXPECT_EQ(flash->duration(), 1000);  // 0.5 s there, 0.5 s back
    const QPoint corner(3, 30);
    flash->setCurrentTime(500);
    EXPECT_EQ(w.pixel(w.window.header(), corner), QColor(255, 0, 0));
    w.save("main-window-header-flash");
    flash->setCurrentTime(3000);  // the start of the fourth cycle
    EXPECT_EQ(w.pixel(w.window.header(), corner), QColor(0, 255, 0));
    // Reaching the start of the last loop must not call the callback yet; it comes only at 4000
    // ms.
    EXPECT_EQ(done, 0);
    flash->setCurrentTime(4000);  // the end of the fourth cycle
    EXPECT_EQ(done, 1);
    EXPECT_EQ(w.pixel(w.window.header(), corner), MainWindow::headerColor());
}

TEST(MainWindowModes, SoloClearButtonClicksAndLongClicks) {
    ShownWindow w;
    QStringList calls;
    MainWindow::Commands commands;
    commands.soloClear = [&] { calls << "soloClear"; };
    commands.soloHardClear = [&] { calls << "soloHardClear"; };
    w.window.setCommands(commands);
    w.window.soloClearButton()->press();
    w.window.soloClearButton()->release();
    EXPECT_EQ(calls, QStringList{"soloClear"});
    w.window.soloClearButton()->press();
    // Holding the button past the long-click time makes the hard clear; waitUntil polls until that
    // second call arrives.
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));  // held past 0.5 s
    w.window.soloClearButton()->release();
    // The release after a long click adds no plain soloClear.
    EXPECT_EQ(calls, (QStringList{"soloClear", "soloHardClear"}));
}

TEST(MainWindowMenus, MicCheckMenuModeActsAndResets) {
    ShownWindow w;
    QStringList calls;
    bool mode = false;
    MainWindow::Commands commands;
    // The command returns the new mode, and the item's check mark follows that returned value.
    commands.toggleMicCheckMode = [&] { return mode = !mode; };
    commands.selectAct = [&](int act) { calls << QStringLiteral("act %1").arg(act); };
    commands.resetCurrentAct = [&] { calls << "resetCurrentAct"; };
    commands.resetAllActs = [&] { calls << "resetAllActs"; };
    w.window.setCommands(commands);
    QMenu* menu = menuNamed(w.window, "&Mic Check");
    ASSERT_NE(menu, nullptr);
    QAction* modeItem = w.window.findChild<QAction*>("micCheckMode");
    modeItem->trigger();
    EXPECT_TRUE(modeItem->isChecked());
    modeItem->trigger();
    EXPECT_FALSE(modeItem->isChecked());
    // The act3 item reaches selectAct with 2, a zero-based index, and it is then the only act item
    // checked.
    w.window.findChild<QAction*>("act3")->trigger();
    for (int act = 1; act <= 4; ++act)
        EXPECT_EQ(w.window.findChild<QAction*>(QStringLiteral("act%1").arg(act))->isChecked(), act == 3);
    actionNamed(*menu, "Reset Current Act...")->trigger();
    actionNamed(*menu, "Reset All Acts...")->trigger();
    EXPECT_EQ(calls, (QStringList{"act 2", "resetCurrentAct", "resetAllActs"}));
}

// The page button names the page on screen and is down while page B shows.
TEST(MainWindowStrips, PageButtonShowsThePageOnScreen) {
    ShownWindow w;
    MainWindow::Commands commands;
    commands.panel = [&w] { w.window.switchPanel(); };
    w.window.setCommands(commands);
    // Strip views are placed so that both pages exist before the button is pressed.
    w.window.placeStripViews();
    QPushButton* button = w.window.panelButton();
    const struct {
        bool click;
        const char* text;
        bool pageB;
    } steps[] = {{false, "Page A", false}, {true, "Page B", true}, {true, "Page A", false}, {true, "Page B", true}};
    for (const auto& s : steps) {
        if (s.click) button->click();
        // Processing events lets any queued update of the button and the strip area take effect
        // before they are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(button->text(), s.text);
        EXPECT_EQ(button->isChecked(), s.pageB) << s.text;
        EXPECT_EQ(w.window.stripPages().panelIndex(), s.pageB ? 1 : 0) << s.text;
        EXPECT_EQ(w.window.stripArea()->widget(), s.pageB ? static_cast<QWidget*>(w.window.stripPages().panelB())
                                                          : static_cast<QWidget*>(w.window.stripPages().panelA()));
    }
    w.save(QStringLiteral("main-window-page-b"));
    // With nothing to switch the pages, a click leaves the button as it was.
    w.window.setCommands({});
    button->click();
    EXPECT_EQ(button->text(), "Page B");
    EXPECT_TRUE(button->isChecked());
}
