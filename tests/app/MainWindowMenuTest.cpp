#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "TestSupport.h"
#include "app/ui/MainWindow.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "receivers/ui/WirelessListWindow.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/GroupButton.h"
#include "stripviews/StripPages.h"

#include <QDir>
#include <QScrollArea>

using kelmora::test::waitUntil;

namespace {

QMenu* menuNamed(QMainWindow& window, const QString& title) {
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->text() == title) return a->menu();
    return nullptr;
}

QAction* actionNamed(QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

}  // namespace

TEST(MainWindowMenus, ReceiverMenuOpensTheIpListAndShowsTheSerialScanOnlyWhenScannedAtLaunch) {
    ChannelStripManager strips({}, ChannelStripEnvironment::standalone());
    MainWindow window(strips);
    window.show();
    QMenu* receivers = menuNamed(window, "&Receivers");
    ASSERT_NE(receivers, nullptr);

    QAction* list = actionNamed(*receivers, "Receiver IP List...");
    ASSERT_NE(list, nullptr);
    list->trigger();
    const auto ipListWindow = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<WirelessListWindow*>(w) && w->isVisible()) return w;
        return static_cast<QWidget*>(nullptr);
    };
    ASSERT_TRUE(waitUntil([&] { return ipListWindow() != nullptr; }));
    list->trigger();  // one window at a time
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) open += qobject_cast<WirelessListWindow*>(w) && w->isVisible();
    EXPECT_EQ(open, 1);
    ipListWindow()->close();

    QAction* scan = window.findChild<QAction*>("scan3532");
    ASSERT_NE(scan, nullptr);
    for (const bool launch : {false, true}) {
        UserSettingsManager::sharedInstance().setS3532Launch(launch);
        emit receivers->aboutToShow();
        EXPECT_EQ(scan->isVisible(), launch);
    }
}

TEST(MainWindowStrips, TilesInTheStripAreaAndGroupButtonsOnFirstShow) {
    auto env = ChannelStripEnvironment::standalone();
    ChannelStripManager strips({}, env);
    MainWindow window(strips);
    ChannelStripList list;
    for (int i = 0; i < 3; ++i) {
        auto strip = ChannelStripController::init(env, [i] { return quint32(3000 + i); });
        strip->model().setName(QStringLiteral("S%1").arg(i));
        list.push_back(strip);
    }
    strips.setChannelStripControllers(list);
    EXPECT_TRUE(window.stripPages().groupButtons().isEmpty());
    window.resize(900, 500);
    window.show();
    window.placeStripViews();
    ASSERT_EQ(window.stripPages().groupButtons().size(), 8);
    for (GroupButton* b : window.stripPages().groupButtons()) {
        EXPECT_TRUE(b->isVisible());
        EXPECT_EQ(b->width(), 100);
    }
    for (const auto& strip : strips.channelStripControllers()) {
        auto* tile = dynamic_cast<ChannelStrip*>(strip->view());
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(tile->isVisible());
        EXPECT_TRUE(window.stripArea()->isAncestorOf(tile));
    }
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    EXPECT_TRUE(window.grab().save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/main-window-strips.png")));
}
