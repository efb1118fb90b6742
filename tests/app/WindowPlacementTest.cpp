// Where the console's windows first appear and how their frames are kept, headless: the rule
// that keeps a first frame clear of the main window's header (also of a main window low on the
// screen, the chat window included) and away from the windows already standing there, a window
// that comes back where it was moved (stored frame or, without an autosave name, for the run), a
// stored frame that wins over the first placement, and a floating window that is a tool window of
// the main window.

#include "TestSupport.h"
#include "app/chat/ui/ChatWindow.h"
#include "app/shell/ui/WindowPlacement.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/ChatManager.h"

#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct FirstFrameCase {
    const char* what;
    QSize frame;
    int minimumHeight;
    QRect expected;
};

// A main window at the screen's top left whose header ends at y 159, on a 1280 x 1024 screen.
const QRect kHeader(0, 0, 1100, 160);
const QRect kScreen(0, 0, 1280, 1024);

// A main window with a menu bar, a header row and the group buttons, like the console's.
struct MainWithHeader {
    QMainWindow main;
    QWidget* header;
    QWidget* groups;
    MainWithHeader() {
        main.menuBar()->addMenu(QStringLiteral("File"));
        auto* root = new QWidget(&main);
        auto* layout = new QVBoxLayout(root);
        header = new QWidget(root);
        header->setObjectName(QStringLiteral("header"));
        header->setFixedHeight(60);
        groups = new QWidget(root);
        groups->setObjectName(QStringLiteral("groupArea"));
        groups->setFixedHeight(40);
        layout->addWidget(header);
        layout->addWidget(groups);
        layout->addStretch(1);
        main.setCentralWidget(root);
        main.setGeometry(10, 10, 700, 500);
        main.show();
    }
};

}  // namespace

TEST(WindowPlacement, FirstFrameLiesBelowTheHeaderAndOnTheScreen) {
    const int below = kHeader.bottom() + 1 + WindowPlacement::kMargin;  // 184
    const FirstFrameCase cases[] = {
        {"fits below, at the header's left", {400, 300}, 100, {24, below, 400, 300}},
        {"too wide: moved left to stay on the screen", {1270, 300}, 100, {10, below, 1270, 300}},
        {"too tall: shortened to the room below", {400, 900}, 600, {24, below, 400, 1024 - below}},
        {"too tall and too stiff: bottom on the screen", {400, 1000}, 1000, {24, 24, 400, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WindowPlacement::firstFrame(c.frame, c.minimumHeight, kHeader, kScreen), c.expected);
    }
    // A main window low on the screen: a window with no room below goes above its header.
    const QRect lowHeader(0, 600, 1100, 160);
    EXPECT_EQ(WindowPlacement::firstFrame({400, 500}, 500, lowHeader, kScreen), QRect(24, 100, 400, 500));
}

// A first frame where another window's frame already stands steps across and down, clear of
// every window there, still below the header and on the screen.
TEST(WindowPlacement, FirstFrameStepsAwayFromTheWindowsStandingThere) {
    const int below = kHeader.bottom() + 1 + WindowPlacement::kMargin;  // 184
    const int step = WindowPlacement::kCascade;
    const QRect lowHeader(0, 600, 1100, 160);
    struct Case {
        const char* what;
        QSize frame;
        int minimumHeight;
        QRect header;
        QList<QPoint> taken;
        QRect expected;
    };
    const Case cases[] = {
        {"nothing stands there", {400, 300}, 100, kHeader, {{500, 500}}, {24, below, 400, 300}},
        {"a window stands there", {400, 300}, 100, kHeader, {{24, below}}, {24 + step, below + step, 400, 300}},
        {"a few pixels off counts", {400, 300}, 100, kHeader, {{30, below - 5}}, {24 + step, below + step, 400, 300}},
        {"two stand there, one cascaded",
         {400, 300},
         100,
         kHeader,
         {{24 + step, below + step}, {24, below}},
         {24 + 2 * step, below + 2 * step, 400, 300}},
        {"at the screen's bottom: shorter",
         {400, 840},
         100,
         kHeader,
         {{24, below}},
         {24 + step, below + step, 400, 810}},
        {"may not be shorter: across only", {400, 840}, 840, kHeader, {{24, below}}, {24 + step, below, 400, 840}},
        {"above the header: across only", {400, 500}, 500, lowHeader, {{24, 100}}, {24 + step, 100, 400, 500}},
        {"no room across: over it", {1270, 300}, 100, kHeader, {{10, below}}, {10, below, 1270, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect frame = WindowPlacement::firstFrame(c.frame, c.minimumHeight, c.header, kScreen, c.taken);
        EXPECT_EQ(frame, c.expected);
        EXPECT_TRUE(frame.bottom() < c.header.top() || frame.top() > c.header.bottom());
        EXPECT_TRUE(kScreen.contains(frame));
    }
}

TEST(WindowPlacement, HeaderReachesDownToTheGroupButtons) {
    MainWithHeader m;
    const QRect header = WindowPlacement::headerArea(m.main);
    EXPECT_EQ(header.top(), m.main.frameGeometry().top());
    EXPECT_EQ(header.bottom(), m.groups->mapToGlobal(QPoint(0, m.groups->height() - 1)).y());
    EXPECT_EQ(header.width(), m.main.frameGeometry().width());
}

// A window with an autosave name and one without: the first showing clear of the header; moved,
// hidden and shown again, where it was moved to; the stored frame under the autosave name.
TEST(WindowPlacement, WindowsComeBackWhereTheyWereMoved) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    MainWithHeader m;
    struct Case {
        const char* what;
        UserDefaults* defaults;
        QString key;
    };
    const Case cases[] = {{"stored frame", &defaults, QStringLiteral("testWindowAutoSave")},
                          {"for the run", nullptr, QString()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window(&m.main, Qt::Window);
        window.resize(300, 200);
        auto* keeper = new FrameKeeper(window, c.defaults, c.key);
        window.show();
        const QRect header = WindowPlacement::headerArea(m.main);
        EXPECT_GT(window.frameGeometry().top(), header.bottom());
        const QPoint moved = window.pos() + QPoint(37, 23);
        window.move(moved);
        window.hide();
        window.move(0, 0);  // what a window manager may report once the window is off the screen
        window.show();
        EXPECT_EQ(window.pos(), moved);
        window.hide();
        if (c.defaults) { EXPECT_EQ(c.defaults->dataForKey(c.key), keeper->frame()); }
    }

    // A stored frame wins over the first placement, also over the header: the operator put it
    // there. A window made anew under the same name takes it.
    QPoint put;
    {
        QWidget earlier(&m.main, Qt::Window);
        new FrameKeeper(earlier, &defaults, QStringLiteral("storedAutoSave"));
        earlier.show();
        earlier.move(30, 60);
        put = earlier.pos();
        earlier.hide();
    }
    QWidget window(&m.main, Qt::Window);
    new FrameKeeper(window, &defaults, QStringLiteral("storedAutoSave"));
    window.show();
    EXPECT_EQ(window.pos(), put);
}

// Floating is a tool window of the main window, never one on top of everything; the frame and
// the showing survive the change both ways.
TEST(WindowPlacement, FloatingWindowIsAToolWindowOfTheMainWindow) {
    MainWithHeader m;
    QWidget window(&m.main, Qt::Window | Qt::WindowStaysOnTopHint);
    new FrameKeeper(window, nullptr, QString());
    window.show();
    window.move(window.pos() + QPoint(50, 20));
    const QRect frame = window.geometry();
    for (const bool floats : {true, false, true}) {
        SCOPED_TRACE(floats);
        WindowPlacement::setFloating(window, floats);
        EXPECT_EQ(window.windowType(), floats ? Qt::Tool : Qt::Window);
        EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(window.parentWidget(), &m.main);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.geometry(), frame);
    }
}

// Windows made without a frame keeper of their own, of every kind the console opens, follow the
// rule once it is installed: first shown below the header at its left, over the main window, and
// shown again where they were moved. Alerts and file choosers are left to come up over their window.
TEST(WindowPlacement, TheRuleReachesWindowsWithoutAKeeperOfTheirOwn) {
    MainWithHeader m;
    new FirstFrameRule(m.main);
    const QRect header = WindowPlacement::headerArea(m.main);
    struct Case {
        const char* what;
        std::function<QWidget*()> make;
    };
    const Case cases[] = {
        {"ordinary window of the main window", [&] { return new QWidget(&m.main, Qt::Window); }},
        {"dialog", [&] { return new QDialog(&m.main); }},
        {"tool window", [&] { return new QWidget(&m.main, Qt::Tool); }},
        {"window made as a child, then a window",
         [&] {
             auto* w = new QWidget(&m.main);
             w->setWindowFlag(Qt::Window);
             return w;
         }},
        {"window of its own", [&] { return new QWidget(nullptr, Qt::Window); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QWidget> window(c.make());
        window->setObjectName(QString::fromLatin1(c.what));  // a kind of its own
        window->resize(300, 200);
        window->show();
        EXPECT_TRUE(FirstFrameRule::placed(*window));
        EXPECT_EQ(window->frameGeometry().topLeft(),
                  QPoint(header.left() + WindowPlacement::kMargin, header.bottom() + 1 + WindowPlacement::kMargin));
        EXPECT_TRUE(m.main.frameGeometry().intersects(window->frameGeometry()));
        const QPoint moved = window->pos() + QPoint(31, 17);
        window->move(moved);
        window->hide();
        window->show();
        EXPECT_EQ(window->pos(), moved);
    }

    // A window made anew for each opening opens where the last one of its kind closed.
    QPoint left;
    {
        QDialog first(&m.main);
        first.setObjectName(QStringLiteral("editor"));
        first.show();
        first.move(first.pos() + QPoint(44, 22));
        left = first.pos();
        first.hide();
    }
    QDialog second(&m.main);
    second.setObjectName(QStringLiteral("editor"));
    second.show();
    EXPECT_EQ(second.pos(), left);

    // A window with a keeper of its own keeps its stored frame.
    QWidget own(&m.main, Qt::Window);
    new FrameKeeper(own, nullptr, {});
    own.show();
    own.move(400, 300);
    const QPoint put = own.pos();
    own.hide();
    own.show();
    EXPECT_EQ(own.pos(), put);

    // Standard alerts and choosers are not the rule's.
    QMessageBox box(&m.main);
    QFileDialog chooser(&m.main);
    EXPECT_FALSE(FirstFrameRule::coveredKind(box));
    EXPECT_FALSE(FirstFrameRule::coveredKind(chooser));
}

// A main window low on the screen (its top at y 360 of 1080): the chat window, taller than the
// room below the header and than the room above it, opens below the header, shorter than its
// usual minimum but with room for all its content; so does any window the rule places, below a
// real main window low on its screen.
TEST(WindowPlacement, WindowsOpenBelowTheHeaderOfAMainWindowLowOnTheScreen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    NotificationCenter center;
    UserSettingsManager settings(defaults);
    ColorHelper colors(defaults);
    ChatManager::Environment e;
    e.defaults = &defaults;
    e.notifications = &center;
    e.consoleChatName = [] { return QStringLiteral("FOH"); };
    ChatManager chat(e);
    ChatViewsEnvironment env;
    env.chat = &chat;
    env.colors = &colors;
    env.settings = &settings;
    env.defaults = &defaults;
    env.notifications = &center;
    ChatViewController window(env);
    ASSERT_EQ(window.height(), 720);
    const QRect screen(0, 0, 1920, 1080);
    const QRect header(400, 360, 1100, 190);  // title bar, menu bar, header controls, group buttons
    WindowPlacement::placeClearOfHeader(window, header, screen, {});
    // (Never shown: the rule allows for the window manager's frame.)
    const QRect frame = window.frameGeometry().adjusted(0, 0, 0, WindowPlacement::kFrameAllowance);
    EXPECT_GT(frame.top(), header.bottom()) << "frame from y " << frame.top();
    EXPECT_LE(frame.bottom(), screen.bottom());
    EXPECT_GE(window.height(), window.minimumSizeHint().height());
    EXPECT_EQ(window.minimumHeight(), window.height());

    // Through the rule, below a main window low on the screen, a window whose stated minimum
    // does not fit below its header.
    MainWithHeader m;
    new FirstFrameRule(m.main);
    const QRect available = m.main.screen()->availableGeometry();
    m.main.move(10, available.bottom() - 400);
    const QRect low = WindowPlacement::headerArea(m.main);
    ASSERT_LT(available.bottom() - low.bottom(), 300);
    QWidget tall(&m.main, Qt::Window);
    auto* layout = new QVBoxLayout(&tall);
    auto* content = new QWidget(&tall);
    content->setMinimumHeight(60);
    layout->addWidget(content);
    tall.setMinimumHeight(300);
    tall.resize(300, 500);
    tall.show();
    EXPECT_GT(tall.frameGeometry().top(), low.bottom());
    EXPECT_LE(tall.frameGeometry().bottom(), available.bottom());
    EXPECT_GE(tall.height(), content->minimumHeight());
}

// Windows the rule places, of every kind (the rule's own, one with a keeper and autosave name of
// its own as the chat views have), open where no other stands: each steps across and down from
// the ones shown before, all below the header. A window the operator put over another comes back
// there; a window that is closed leaves its place to the next.
TEST(WindowPlacement, PlacedWindowsOpenWhereNoOtherStands) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.plist")));
    MainWithHeader m;
    new FirstFrameRule(m.main);
    const QRect header = WindowPlacement::headerArea(m.main);
    const QPoint first(header.left() + WindowPlacement::kMargin, header.bottom() + 1 + WindowPlacement::kMargin);
    const QPoint step(WindowPlacement::kCascade, WindowPlacement::kCascade);

    QWidget panel(&m.main, Qt::Tool);
    new FrameKeeper(panel, &defaults, QStringLiteral("panelAutoSave"));
    QWidget window(&m.main, Qt::Window);
    new FrameKeeper(window, &defaults, QStringLiteral("windowAutoSave"));
    QDialog dialog(&m.main);
    QWidget* const opened[] = {&panel, &window, &dialog};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        opened[i]->resize(300, 200);
        opened[i]->show();
        EXPECT_EQ(opened[i]->frameGeometry().topLeft(), first + i * step);
        EXPECT_GT(opened[i]->frameGeometry().top(), header.bottom());
    }

    // Put over the panel by the operator, the window comes back there.
    window.move(panel.pos());
    window.hide();
    window.show();
    EXPECT_EQ(window.pos(), panel.pos());

    // The dialog's place, once it is closed, goes to the next window.
    dialog.hide();
    QWidget next(&m.main, Qt::Window);
    next.setObjectName(QStringLiteral("next"));
    next.resize(300, 200);
    next.show();
    EXPECT_EQ(next.frameGeometry().topLeft(), first + step);
}
