// The main window under the lock (its menus refuse what the locked header refuses), and what
// stands between the operator and the end of the show (the close button's question, Cancel as
// the question's default answer).
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/shell/ui/MainWindow.h"
#include "platform/NotificationCenter.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "stripviews/SmallControls.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>

using kelmora::test::waitUntil;

namespace {

QAction* menuItem(QMainWindow& window, const QString& menu, const QString& item) {
    for (QAction* m : window.menuBar()->actions()) {
        if (!m->menu() || m->text() != menu) continue;
        for (QAction* a : m->menu()->actions())
            if (a->text() == item) return a;
    }
    return nullptr;
}

}  // namespace

TEST(MainWindowLock, MenuCommandsFollowTheLock) {
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, ChannelStripEnvironment::standalone());
    MainWindow window(strips, nullptr, DisplaySettings::standard(), ReceiverSettings::standard(), {});
    QStringList calls;
    MainWindow::Commands commands;
    commands.selectTool = [&](int tool) { calls << QStringLiteral("tool %1").arg(tool); };
    commands.soloClear = [&] { calls << "soloClear"; };
    commands.resetAlerts = [&] { calls << "resetAlerts"; };
    commands.toggleMute = [&] {
        calls << "mute";
        return true;
    };
    commands.hardMute = [&](bool) { calls << "hardMute"; };
    commands.editMode = [&](bool) { calls << "editMode"; };
    commands.open = [&] { calls << "open"; };
    commands.save = [&] { calls << "save"; };
    commands.addMarker = [&] { calls << "addMarker"; };
    window.setCommands(commands);
    window.show();

    const struct Item {
        const char* menu;
        const char* item;
        bool underLock;  // still usable while locked
    } items[] = {
        {"&Tools", "Solo Tool", false},
        {"&Tools", "Player Tool", false},
        {"&Tools", "Solo and Player Tool", false},
        {"&Strips", "Solo Clear", false},
        {"&Strips", "Reset Alerts", false},
        {"&Strips", "Mute", false},
        {"&Strips", "Hard Muting", false},
        {"&Edit", "Edit Mode", false},
        {"&File", "Open...", false},
        {"&File", "Save", true},
        {"&Strips", "Add Marker", true},
        {"&Edit", "Lock", true},
    };
    window.setLocked(true);
    // A disabled item answers neither its menu entry nor its shortcut (Ctrl+1/2/3 for the tools):
    // both go through the item's activation.
    const int before = UserSettingsManager::sharedInstance().selectedTool();
    for (const Item& i : items) {
        QAction* a = menuItem(window, i.menu, i.item);
        ASSERT_NE(a, nullptr) << i.item;
        EXPECT_EQ(a->isEnabled(), i.underLock) << i.item;
        if (!i.underLock) a->trigger();
    }
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
    EXPECT_EQ(UserSettingsManager::sharedInstance().selectedTool(), before);

    window.setLocked(false);
    for (const Item& i : items) EXPECT_TRUE(menuItem(window, i.menu, i.item)->isEnabled()) << i.item;
    menuItem(window, "&Tools", "Player Tool")->trigger();
    calls.removeDuplicates();  // the selector reports the tool as well
    EXPECT_EQ(calls, QStringList{"tool 1"});
    // The open item hidden during the start-up dialog stays off when the lock ends.
    window.showOpenInMenu(false);
    window.setLocked(true);
    window.setLocked(false);
    EXPECT_FALSE(window.openAction()->isEnabled());
    window.showOpenInMenu(true);
    EXPECT_TRUE(window.openAction()->isEnabled());
}

TEST(MainWindowQuit, TheCloseButtonAsksTheQuitQuestion) {
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, ChannelStripEnvironment::standalone());
    MainWindow window(strips, nullptr, DisplaySettings::standard(), ReceiverSettings::standard(), {});
    int asked = 0, closed = 0;
    bool answer = false;
    window.confirmClose = [&] {
        ++asked;
        return answer;
    };
    window.onClose = [&] { ++closed; };
    window.show();
    // The title bar's close button sends the window a close event, as close() does.
    EXPECT_FALSE(window.close());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(window.isVisible());
    answer = true;
    EXPECT_TRUE(window.close());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(closed, 1);
}

TEST(MainWindowQuit, EnterAndEscapeAnswerCancel) {
    QWidget parent;
    parent.show();
    MessageBoxAlerts alerts(&parent);
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        QString defaultButton;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box->defaultButton()) defaultButton = box->defaultButton()->text();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
        });
        const int answer = alerts.ask(QStringLiteral("Are you sure you want to quit?"), QString(),
                                      {QStringLiteral("Quit"), QStringLiteral("Cancel")});
        EXPECT_EQ(defaultButton, "Cancel");
        EXPECT_EQ(answer, 1) << "key " << key;
    }
}
