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
