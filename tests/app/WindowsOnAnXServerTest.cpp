// The console's windows on a real X server with a window manager (ctest runs these under Xvfb and
// openbox, see tests/app/with-window-manager.sh): where every window first appears, that it
// reopens where the operator moved it, that the snapshot selector stays put across a lock, that
// the floating chat never covers the strip list editor or a modal dialog in front of it, that
// below a main window low on the screen the chat panel and the chat window open clear of its
// header and not one over the other, and that Quit's key asks from every window that is not
// modal (this one runs offscreen as well).
// Geometry is checked as the window manager reports it, stacking by the pixels on the screen.
// Saves a picture of the screen with each window at its first opening under artifacts/windows.

#include "JackServer.h"
#include "LockVeilSupport.h"
#include "JackTestDevice.h"
#include "RunningConsoleSupport.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/chat/ui/ChatPanel.h"
#include "app/chat/ui/ChatWindow.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "app/player/ui/PlayerListWindow.h"
#include "app/player/ui/PlayerWindowsWiring.h"
#include "app/player/ui/PlayerWindowView.h"
#include "app/preferences/ui/PreferencesWindow.h"
#include "app/snapshots/ui/SnapshotEditor.h"
#include "app/snapshots/ui/SnapshotSelector.h"
#include "app/strips/ui/StripEditorWindows.h"
#include "app/strips/ui/StripListEditorWiring.h"
#include "app/strips/ui/StripListWindow.h"
#include "app/shell/ui/WindowPlacement.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "stripviews/ChannelStrip.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

using kelmora::test::RunningConsole;
using kelmora::test::waitUntil;

namespace {

const QString kArtifacts = QStringLiteral(KELMORA_BINARY_DIR "/artifacts/windows");

bool onAnXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

xcb_connection_t* xConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The frame the window manager put around the window, as the X server has it: the window's
// ancestor just below the root window. Null when the window is not framed (yet).
QRect frameOnScreen(const QWidget& window) {
    xcb_connection_t* c = xConnection();
    if (!c || !window.windowHandle()) return {};
    xcb_window_t w = xcb_window_t(window.winId());
    for (int depth = 0; depth < 8; ++depth) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree) return {};
        const xcb_window_t parent = tree->parent;
        const xcb_window_t root = tree->root;
        free(tree);
        if (parent == root) {
            if (w == xcb_window_t(window.winId())) return {};  // not reparented: no frame
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            if (!g) return {};
            const QRect frame(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
            free(g);
            return frame;
        }
        w = parent;
    }
    return {};
}

// The window is on the screen in a frame of the window manager, and Qt knows the window's place.
bool framed(const QWidget& window) {
    if (!window.isVisible() || !window.windowHandle() || !window.windowHandle()->isExposed()) return false;
    const QRect frame = frameOnScreen(window);
    return frame.isValid() && frame.contains(window.geometry());
}

// The shown window of a class, or of an object name (windows without a meta-object of their own).
QWidget* visibleWindowNamed(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->inherits(name) || w->objectName() == QLatin1String(name))) return w;
    return nullptr;
}

// The shown windows, for a failure's message.
std::string shownWindows() {
    std::string text;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        const QRect f = frameOnScreen(*w);
        const QRect g = w->geometry();
        text += std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + " frame on screen " +
                std::to_string(f.x()) + "," + std::to_string(f.y()) + " " + std::to_string(f.width()) + "x" +
                std::to_string(f.height()) + " inner " + std::to_string(g.x()) + "," + std::to_string(g.y()) +
                (w->windowHandle() && w->windowHandle()->isExposed() ? " exposed" : "") + "\n";
    }
    return text;
}

void trigger(MainWindow& window, const QString& textOrName) {
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->objectName() == textOrName || action->text() == textOrName) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no menu entry " << textOrName.toStdString();
}

// What the screen shows at a global point, and what `widget` itself draws there.
QColor onScreen(QPoint global) {
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

QColor drawnBy(QWidget& widget, QPoint local) {
    return widget.grab(QRect(local, QSize(1, 1))).toImage().pixelColor(0, 0);
}

// The screen shows `widget` (not something above it) at its own point `local`.
bool shows(QWidget& widget, QPoint local) {
    const QColor own = drawnBy(widget, local);
    return waitUntil([&] { return onScreen(widget.mapToGlobal(local)) == own; });
}

void saveScreen(const QString& name) {
    QDir().mkpath(kArtifacts);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(kArtifacts + QStringLiteral("/%1.png").arg(name)));
}

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Sends the window manager a request about a window, as a pager or the operator's own hand does.
void askWindowManager(QWidget& window, const char* request, std::array<uint32_t, 5> data) {
    xcb_connection_t* c = xConnection();
    ASSERT_NE(c, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window.winId());
    message.type = atomNamed(c, request);
    for (size_t i = 0; i < data.size(); ++i) message.data.data32[i] = data[i];
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// The operator drags the window's frame to `frameTopLeft`.
void moveByHand(QWidget& window, QPoint frameTopLeft) {
    // North-west gravity (the frame's corner), x and y given, from the user.
    askWindowManager(
        window, "_NET_MOVERESIZE_WINDOW",
        {1u | (1u << 8) | (1u << 9) | (2u << 12), uint32_t(frameTopLeft.x()), uint32_t(frameTopLeft.y()), 0, 0});
}

// The operator's close button or close key on the window's frame.
void askWindowManagerToClose(QWidget& window) {
    askWindowManager(window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2, 0, 0, 0});
}

// The console started on a private JACK server, its first strip made, its main window framed on
// the screen.
::testing::AssertionResult startFramed(RunningConsole& c) {
    if (auto started = c.start(); !started) return started;
    MainWindow& window = c.app->window();
    const bool shown = waitUntil([&] { return framed(window); });
    kelmora::test::spin(std::chrono::milliseconds(300));
    if (!shown) return ::testing::AssertionFailure() << "the main window is not framed\n" << shownWindows();
    return ::testing::AssertionSuccess();
}

// Closes a window as the operator does (the strip list editor by its Close button) and waits until
// it is gone; a window deleted on close is deleted (no event loop runs here to do it).
void closeWindow(RunningConsole& c, QWidget& window, const char* name) {
    if (window.inherits("ChannelStripViewController"))
        c.app->stripEditor().editor()->closeButton()->click();
    else
        window.close();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !visibleWindowNamed(name) && !c.app->stripEditor().editor();
    }));
}

struct WindowCase {
    const char* name;  // of the picture
    const char* className;  // of the window, or its object name
    std::function<void(RunningConsole&)> open;
};

std::vector<WindowCase> windowCases() {
    auto menu = [](const char* entry) {
        return [entry](RunningConsole& c) { trigger(c.app->window(), QString::fromUtf8(entry)); };
    };
    return {
        {"strip-list-editor", "ChannelStripViewController", menu("openChannelStrips")},
        {"snapshot-selector", "SnapshotSelector", menu("Snapshot Selector")},
        {"snapshot-editor", "SnapshotEditor", menu("Snapshot Editor...")},
        {"chat-panel", "chatPanel", menu("showChat")},
        {"chat-window", "chatWindow", menu("chatWindow")},
        {"player-list", "PlayerListViewController", menu("playerList")},
        {"player-window", "PlayerWindowView",
         [](RunningConsole& c) {
             const auto strip = c.app->console().strips().list().channelStripControllers().front();
             auto* tile = dynamic_cast<ChannelStrip*>(strip->view());
             ASSERT_NE(tile, nullptr);
             c.app->console().settings().setSelectedTool(1);
             kelmora::test::clickCentre(*tile);
             c.app->console().settings().setSelectedTool(0);
         }},
        {"preferences", "SettingsTabViewController", menu("Preferences...")},
        {"mic-check-list", "MicCheckWindow", menu("micCheckList")},
        {"new-player-editor", "PlayerEditorView",
         [](RunningConsole& c) {
             trigger(c.app->window(), QStringLiteral("playerList"));
             ASSERT_NE(c.app->playerWindows().playerList(), nullptr);
             c.app->playerWindows().playerList()->addClicked();
         }},
        {"receiver-ip-list", "WirelessListWindow", menu("Receiver IP List...")},
        {"load-window", "loadWindow", menu("showLoad")},
        {"client-outputs", "clientOutputs", menu("clientOutputPairs")},
        {"edit-channel-strip", "OneStripEditorWindow",
         [](RunningConsole& c) {
             const auto strip = c.app->console().strips().list().channelStripControllers().front();
             auto* tile = dynamic_cast<ChannelStrip*>(strip->view());
             ASSERT_NE(tile, nullptr);
             trigger(c.app->window(), QStringLiteral("editMode"));
             kelmora::test::clickCentre(*tile);
             trigger(c.app->window(), QStringLiteral("editMode"));
         }},
    };
}

// The windows of the kinds the placement rule is for that are on the screen now and not in the
// table above (by class or object name): a window added to the console without a case here.
std::string windowsNotListed() {
    std::string unknown;
    const std::vector<WindowCase> cases = windowCases();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qobject_cast<MainWindow*>(w) || !FirstFrameRule::coveredKind(*w)) continue;
        const bool listed = std::any_of(cases.begin(), cases.end(), [w](const WindowCase& c) {
            return w->inherits(c.className) || w->objectName() == QLatin1String(c.className);
        });
        if (!listed) unknown += std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + "\n";
    }
    return unknown;
}

}  // namespace

// Every window: its first frame lies below the main window's header (menu bar, header controls,
// group buttons), whole on the screen; moved and closed, it reopens where it was moved to.
TEST(WindowsOnAnXServer, EveryWindowOpensClearOfTheHeaderAndReopensWhereItWasMoved) {
    if (!onAnXServer()) GTEST_SKIP() << "runs on an X server with a window manager (its own ctest entry)";
    RunningConsole c;
    ASSERT_TRUE(startFramed(c)) << c.alerts.messages.join("\n").toStdString();
    const QRect header = WindowPlacement::headerArea(c.app->window());
    ASSERT_GT(header.height(), c.app->window().menuBar()->height());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    for (const WindowCase& w : windowCases()) {
        SCOPED_TRACE(w.name);
        w.open(c);
        QWidget* window = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            window = visibleWindowNamed(w.className);
            return window && framed(*window);
        })) << shownWindows();
        // The window manager may still adjust a frame just mapped.
        kelmora::test::spin(std::chrono::milliseconds(300));
        const QRect first = frameOnScreen(*window);
        EXPECT_GT(first.top(), header.bottom()) << "frame top " << first.top() << ", header to " << header.bottom();
        EXPECT_TRUE(screen.contains(first))
            << first.x() << "," << first.y() << " " << first.width() << "x" << first.height();
        // Over the main window, at the header's left: not in a corner of the screen away from it.
        const QRect mainFrame = frameOnScreen(c.app->window());
        EXPECT_TRUE(mainFrame.contains(first.topLeft()))
            << first.x() << "," << first.y() << " main " << mainFrame.x() << "," << mainFrame.y() << " "
            << mainFrame.width() << "x" << mainFrame.height();
        // (Within the window manager's border of where the rule puts the frame.)
        EXPECT_NEAR(first.left(),
                    std::clamp(header.left() + WindowPlacement::kMargin, screen.left(),
                               std::max(screen.left(), screen.right() + 1 - first.width())),
                    3);
        EXPECT_TRUE(FirstFrameRule::placed(*window));
        // Every window on the screen is one of this table's, so that none escapes these checks.
        EXPECT_EQ(windowsNotListed(), "");
        saveScreen(w.name);

        // Moved by the operator, closed and opened again: where it was moved to.
        const QPoint moved = first.topLeft() + QPoint(40, 30);
        const QPoint movedInner = window->geometry().topLeft() + QPoint(40, 30);
        moveByHand(*window, moved);
        // Moved on the screen, and the console has heard of it.
        ASSERT_TRUE(waitUntil([&] {
            return frameOnScreen(*window).topLeft() == moved && window->geometry().topLeft() == movedInner;
        })) << "moved to "
            << moved.x() << "," << moved.y() << "\n"
            << shownWindows();
        closeWindow(c, *window, w.className);
        w.open(c);
        ASSERT_TRUE(waitUntil([&] {
            window = visibleWindowNamed(w.className);
            return window && framed(*window);
        })) << shownWindows();
        EXPECT_TRUE(waitUntil([&] { return frameOnScreen(*window).topLeft() == moved; }))
            << "moved to " << moved.x() << "," << moved.y() << "\n"
            << shownWindows();
        closeWindow(c, *window, w.className);
    }
}

// The snapshot selector hides while the console is locked and comes back where it was moved.
TEST(WindowsOnAnXServer, SnapshotSelectorStaysWhereItWasMovedAcrossALock) {
    if (!onAnXServer()) GTEST_SKIP() << "runs on an X server with a window manager (its own ctest entry)";
    RunningConsole c;
    ASSERT_TRUE(startFramed(c)) << c.alerts.messages.join("\n").toStdString();
    trigger(c.app->window(), QStringLiteral("Snapshot Selector"));
    QWidget* selector = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        selector = visibleWindowNamed("SnapshotSelector");
        return selector && framed(*selector);
    }));
    const QPoint moved(700, 500);
    const QPoint movedInner = moved + (selector->geometry().topLeft() - frameOnScreen(*selector).topLeft());
    moveByHand(*selector, moved);
    ASSERT_TRUE(waitUntil(
        [&] { return frameOnScreen(*selector).topLeft() == moved && selector->geometry().topLeft() == movedInner; }));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        trigger(c.app->window(), QStringLiteral("lock"));
        ASSERT_TRUE(waitUntil([&] { return !selector->isVisible(); }));
        trigger(c.app->window(), QStringLiteral("lock"));
        ASSERT_TRUE(waitUntil([&] { return framed(*selector); }));
        kelmora::test::spin(std::chrono::milliseconds(300));
        EXPECT_EQ(frameOnScreen(*selector).topLeft(), moved)
            << shownWindows() << "Qt's frame " << selector->frameGeometry().y();
    }
}

// The chat floats above the main window only: the strip list editor opened over it and a modal
// dialog are in front of it; the editor's window-manager close does what its Close button does.
TEST(WindowsOnAnXServer, FloatingChatNeverCoversTheStripListEditorOrAModalDialog) {
    if (!onAnXServer()) GTEST_SKIP() << "runs on an X server with a window manager (its own ctest entry)";
    RunningConsole c;
    ASSERT_TRUE(startFramed(c)) << c.alerts.messages.join("\n").toStdString();
    MainWindow& main = c.app->window();

    // The chat, moved to the lower right, over the main window.
    trigger(main, QStringLiteral("showChat"));
    QWidget* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chat = visibleWindowNamed("chatPanel");
        return chat && framed(*chat);
    }));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint lowerRight =
        screen.bottomRight() - QPoint(frameOnScreen(*chat).width(), frameOnScreen(*chat).height());
    moveByHand(*chat, lowerRight);
    ASSERT_TRUE(waitUntil([&] { return frameOnScreen(*chat).topLeft() == lowerRight; }));
    EXPECT_TRUE(shows(*chat, QPoint(chat->width() / 2, chat->height() / 2)));
    // It stays above the main window when the main window is brought forward.
    main.raise();
    main.activateWindow();
    kelmora::test::spin(std::chrono::milliseconds(300));
    EXPECT_TRUE(shows(*chat, QPoint(chat->width() / 2, chat->height() / 2)));

    // The editor opens in front of the chat, its Close button included, wherever the two meet.
    trigger(main, QStringLiteral("openChannelStrips"));
    ChannelStripViewController* editor = c.app->stripEditor().editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitUntil([&] { return framed(*editor); }));
    QPushButton* close = editor->closeButton();
    const QPoint closeCentre = close->mapTo(editor, close->rect().center());
    const QPoint closeOnScreen = editor->mapToGlobal(closeCentre);
    if (!frameOnScreen(*chat).contains(closeOnScreen)) {
        // Bring the chat over the Close button, under the editor in front.
        moveByHand(*chat, closeOnScreen - QPoint(40, 40));
        ASSERT_TRUE(waitUntil([&] { return frameOnScreen(*chat).contains(closeOnScreen); }));
    }
    EXPECT_TRUE(shows(*editor, closeCentre)) << "the chat covers the editor's Close button";
    kelmora::test::spin(std::chrono::milliseconds(300));
    saveScreen(QStringLiteral("chat-under-strip-list-editor"));

    // The window manager's close on the editor does what Close does: the window goes.
    askWindowManagerToClose(*editor);
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return c.app->stripEditor().editor() == nullptr;
    }));

    // A modal dialog that belongs to the window in front comes up in front of the chat, also
    // where the chat lies over it.
    chat->raise();
    chat->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == chat; }));
    auto* dialog =
        new QFileDialog(WindowPlacement::dialogParent(&main), QStringLiteral("Export History as WAV and JPEG"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setModal(true);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return framed(*dialog); }));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    const QPoint fieldOnScreen = field->mapToGlobal(field->rect().center());
    moveByHand(*chat, frameOnScreen(*chat).topLeft() + (fieldOnScreen - chat->geometry().center()));
    ASSERT_TRUE(waitUntil([&] { return frameOnScreen(*chat).contains(fieldOnScreen); }));
    EXPECT_TRUE(shows(*dialog, field->mapTo(dialog, field->rect().center()))) << "the chat covers the file name";
    kelmora::test::spin(std::chrono::milliseconds(300));
    saveScreen(QStringLiteral("chat-under-modal-dialog"));
    dialog->reject();
}

// The main window low on the screen (its top at y 360 of 1080): the chat panel, then the chat
// window (720 high) open below its header, on the screen, the window not over the panel.
TEST(WindowsOnAnXServer, ChatOpensBelowTheHeaderOfALowMainWindowAndNotOverThePanel) {
    if (!onAnXServer()) GTEST_SKIP() << "runs on an X server with a window manager (its own ctest entry)";
    RunningConsole c;
    ASSERT_TRUE(startFramed(c)) << c.alerts.messages.join("\n").toStdString();
    MainWindow& main = c.app->window();
    const QPoint low(frameOnScreen(main).left(), 360);
    moveByHand(main, low);
    ASSERT_TRUE(waitUntil([&] { return frameOnScreen(main).topLeft() == low && main.geometry().top() > low.y(); }))
        << shownWindows();
    kelmora::test::spin(std::chrono::milliseconds(300));
    const QRect header = WindowPlacement::headerArea(main);
    ASSERT_GT(header.top(), 300);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    QRect frames[2];
    const std::pair<const char*, const char*> opened[] = {{"showChat", "chatPanel"}, {"chatWindow", "chatWindow"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(opened[i].second);
        trigger(main, QString::fromLatin1(opened[i].first));
        QWidget* window = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            window = visibleWindowNamed(opened[i].second);
            return window && framed(*window);
        })) << shownWindows();
        kelmora::test::spin(std::chrono::milliseconds(300));
        frames[i] = frameOnScreen(*window);
        const QRect& f = frames[i];
        EXPECT_GT(f.top(), header.bottom()) << "frame top " << f.top() << ", header to " << header.bottom() << "\n"
                                            << shownWindows();
        EXPECT_TRUE(screen.contains(f)) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
    }
    saveScreen(QStringLiteral("chat-below-a-low-main-window"));
    // The window stands away from the panel by about a title bar, the panel's title in sight.
    const QPoint apart = frames[1].topLeft() - frames[0].topLeft();
    EXPECT_GE(std::max(std::abs(apart.x()), std::abs(apart.y())), WindowPlacement::kCascade - 3)
        << "panel at " << frames[0].x() << "," << frames[0].y() << ", window at " << frames[1].x() << ","
        << frames[1].y();
    EXPECT_FALSE(frames[1].contains(frames[0].topLeft() + QPoint(10, 5))) << "the window covers the panel's corner";
}

// Quit's key works from every window of the console that is not modal, as on the main window: the
// focus in the window, Ctrl+Q asks the quit question, and "Cancel" keeps the console running.
TEST(WindowsOnAnXServer, QuitKeyAsksFromEveryWindowThatIsNotModal) {
    RunningConsole c;
    ASSERT_TRUE(onAnXServer() ? startFramed(c) : c.start()) << c.alerts.messages.join("\n").toStdString();
    const QString question = QStringLiteral("Are you sure you want to quit?");
    const auto asked = [&] { return int(c.alerts.messages.count(question)); };
    const auto quitKey = [&](QWidget& window) {
        ASSERT_TRUE(kelmora::test::activated(window)) << shownWindows();
        const int before = asked();
        c.alerts.answer = 1;  // "Cancel"
        QTest::keyClick(kelmora::test::keyTarget(window), Qt::Key_Q, Qt::ControlModifier);
        c.alerts.answer = 0;
        EXPECT_EQ(asked(), before + 1) << "focus on " << kelmora::test::describe(QApplication::focusWidget());
        EXPECT_FALSE(c.app->ending());
        EXPECT_TRUE(c.app->window().isVisible());
    };
    // The keys that reach the application from every window, and a window's own keys: none of
    // these may equal one of those, or neither would fire there.
    QList<QKeySequence> applicationKeys;
    for (QAction* a : c.app->window().findChildren<QAction*>())
        if (a->shortcutContext() == Qt::ApplicationShortcut) applicationKeys += a->shortcuts();
    EXPECT_GE(applicationKeys.size(), 10);
    const auto sharedKeys = [&](QWidget& window) {
        QList<QKeySequence> own;
        for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) own << b->shortcut();
        for (QAction* a : window.findChildren<QAction*>()) own += a->shortcuts();
        for (QShortcut* s : window.findChildren<QShortcut*>()) own += s->keys();
        QStringList shared;
        for (const QKeySequence& key : std::as_const(own))
            if (!key.isEmpty() && applicationKeys.contains(key)) shared << key.toString();
        return shared.join(QStringLiteral(", ")).toStdString();
    };
    for (const WindowCase& w : windowCases()) {
        SCOPED_TRACE(w.name);
        if (QLatin1String(w.className) == QLatin1String("OneStripEditorWindow")) {
            // The one-strip editor is window-modal: it keeps the keys while it is open, Quit's
            // asks nothing there and its own Ctrl+S saves the strip and closes it.
            w.open(c);
            QWidget* editor = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (editor = visibleWindowNamed(w.className)) != nullptr; }));
            if (!kelmora::test::activated(*editor)) {
                // A window manager may keep the focus from a dialog that asks for it; then the
                // operator clicks into it first, which this test cannot do.
                ASSERT_TRUE(onAnXServer()) << "the editor is not active";
                editor->close();
                ASSERT_TRUE(waitUntil([&] { return !visibleWindowNamed(w.className); }));
                continue;
            }
            const int before = asked();
            QTest::keyClick(kelmora::test::keyTarget(*editor), Qt::Key_Q, Qt::ControlModifier);
            EXPECT_EQ(asked(), before);
            QTest::keyClick(kelmora::test::keyTarget(*editor), Qt::Key_S, Qt::ControlModifier);
            EXPECT_TRUE(waitUntil([&] { return !visibleWindowNamed(w.className); }));
            continue;
        }
        w.open(c);
        QWidget* window = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (window = visibleWindowNamed(w.className)) != nullptr; })) << shownWindows();
        ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
        quitKey(*window);
        EXPECT_EQ(sharedKeys(*window), "");
        closeWindow(c, *window, w.className);
    }
    SCOPED_TRACE("main window");
    quitKey(c.app->window());
}
