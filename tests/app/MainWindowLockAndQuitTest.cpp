// The main window under the lock (its menus refuse what the locked header refuses, its veil holds
// against the keyboard and the pointer), and what stands between the operator and the end of the
// show (the close button's question, Cancel as the question's default answer).
#include <gtest/gtest.h>

#include "LockVeilSupport.h"
#include "OneGroupSnapshots.h"
#include "TestSupport.h"
#include "app/shell/ui/MainWindow.h"
#include "platform/NotificationCenter.h"
#include "core/ChannelStripManager.h"
#include "core/NotificationNames.h"
#include "core/StripSnapshot.h"
#include "core/UserSettingsManager.h"
#include "stripviews/GroupButton.h"
#include "stripviews/HistoryGridOverlay.h"
#include "stripviews/SmallControls.h"
#include "stripviews/StripPages.h"
#include "stripviews/StripTiles.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>

using kelmora::test::VeiledControl;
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

// The veil over the main window's content stops every control under it, by the keyboard as by
// the pointer: the group buttons, the header's buttons and tool selector, the strip area; none of
// them takes the focus (by Tab or by a click) or acts on Space, Return, Enter or the arrows, and
// the menu entries the lock disables stay disabled. Unlocked, the same keys make them act.
TEST(MainWindowLock, NothingUnderTheVeilTakesTheFocusOrAKey) {
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    ChannelStripManager::Hooks hooks;
    hooks.bypassMIDI = [] { return true; };
    hooks.actAsClient = [] { return false; };
    ChannelStripManager strips(center, hooks, ChannelStripEnvironment::standalone());
    OneGroupSnapshots groups{2003, 2004};  // group 1: strips 4 and 5
    strips.setSnapshots(&groups);
    strips.list().environment()->makeView = StripTiles::factory(strips, DisplaySettings::standard());
    MainWindow window(strips, nullptr, DisplaySettings::standard(), ReceiverSettings::standard(), {});
    ChannelStripList list;
    for (int i = 0; i < 8; ++i) {
        auto strip = ChannelStripController::init(strips.list().environment(), [i] { return quint32(2000 + i); });
        strip->model().setName(QStringLiteral("S%1").arg(i + 1));
        strip->model().setAudioInput(i);
        list.push_back(strip);
    }
    strips.list().setChannelStripControllers(list);
    // What the header's buttons asked the controller to do.
    QStringList calls;
    MainWindow::Commands commands;
    commands.resetAlerts = [&] { calls << "reset"; };
    commands.soloClear = [&] { calls << "soloClear"; };
    commands.soloHardClear = [&] { calls << "soloClear"; };
    commands.chat = [&] { calls << "chat"; };
    commands.panel = [&] { window.switchPanel(); };
    commands.selectTool = [&](int tool) { calls << QStringLiteral("tool %1").arg(tool); };
    window.setCommands(commands);
    int stripClicks = 0;
    const auto clicks = center.addObserver(Notifications::kCSClicked, [&](const Notification&) { ++stripClicks; });
    window.resize(1000, 600);
    window.show();
    window.placeStripViews();
    window.screenResize();
    QApplication::processEvents();
    // A strip soloed by the last console click: the strip area's arrow keys move that solo.
    settings.setSoloOn(true);
    settings.setPrevSoloIndex(0);
    settings.setSelectedTool(0);
    window.toolSelector()->selectTool(0);
    calls.clear();

    // Groups, solos, tool, page, what the header's buttons asked for, strip clicks.
    const auto state = [&] {
        QString s;
        for (GroupButton* g : window.stripPages().groupButtons()) s += QString::number(g->state());
        s += QStringLiteral(" solo ");
        for (const auto& strip : strips.list().channelStripControllers())
            s += QString::number(int(strip->state().channelState()));
        s += QStringLiteral(" tool %1 page %2 strip clicks %3 ")
                 .arg(settings.selectedTool())
                 .arg(window.stripPages().panelIndex())
                 .arg(stripClicks);
        return s + calls.join(QLatin1Char(','));
    };
    GroupButton* group = nullptr;
    for (GroupButton* g : window.stripPages().groupButtons())
        if (g->isVisible() && !group) group = g;
    ASSERT_NE(group, nullptr);
    const QString start = state();
    auto* grid = window.findChild<HistoryGridOverlay*>(QStringLiteral("ekgA"));
    ASSERT_NE(grid, nullptr);
    const std::vector<VeiledControl> controls{
        {"group button", group->myButton()},
        {"page button", window.panelButton()},
        {"tool selector", window.toolSelector(), Qt::Key_Right},
        {"alert reset", window.resetButton()},
        {"solo clear", window.soloClearButton()},
        {"chat button", window.chatButton()},
        {"strip area", grid, Qt::Key_Right},
    };
    const auto lockedEntries = [&] {
        QStringList enabled;
        for (const char* name : {"editMode", "hardMuting"}) {
            auto* a = window.findChild<QAction*>(QString::fromLatin1(name));
            if (a && a->isEnabled()) enabled << name;
        }
        if (window.openAction()->isEnabled()) enabled << "open";
        return enabled;
    };

    settings.setIsLocked(true);
    window.setLocked(true);
    kelmora::test::expectVeilHolds(window, *window.lockView(), controls, state);
    EXPECT_TRUE(lockedEntries().isEmpty()) << lockedEntries().join(", ").toStdString();
    // The menu bar lies outside the veil: the lock can be lifted.
    EXPECT_FALSE(window.lockView()->covers(window.menuBar()));

    settings.setIsLocked(false);
    window.setLocked(false);
    EXPECT_FALSE(window.lockView()->isVisible());
    EXPECT_EQ(lockedEntries().size(), 3);
    kelmora::test::expectControlsAct(window, controls, state, 40, [&](const VeiledControl& c) {
        if (c.widget == group->myButton()) {
            group->myButton()->press();
            group->myButton()->release();
        }
        if (c.widget == window.panelButton()) window.switchPanel();
        if (c.widget == window.toolSelector()) window.toolSelector()->selectTool(0);
    });
    // Groups, solos, tool and page as they were.
    EXPECT_EQ(state().section(QStringLiteral(" strip"), 0, 0), start.section(QStringLiteral(" strip"), 0, 0));
    center.removeObserver(clicks);
    settings.setSoloOn(false);
    settings.setPrevSoloIndex(-1);
}
