// The console's windows on a real X server with a window manager (ctest runs these under Xvfb and
// openbox, see tests/app/with-window-manager.sh): where every window first appears, that it
// reopens where the operator moved it, that the snapshot selector stays put across a lock, and
// that the floating chat never covers the strip list editor or a modal dialog in front of it.
// Geometry is checked as the window manager reports it, stacking by the pixels on the screen.
// Saves a picture of the screen with each window at its first opening under artifacts/windows.

#include "JackServer.h"
#include "JackTestDevice.h"
#include "RunningConsoleSupport.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/ui/ChatPanel.h"
#include "app/ui/ChatWindow.h"
#include "app/ui/DeviceDialog.h"
#include "app/ui/KelmoraApplication.h"
#include "app/ui/MainWindow.h"
#include "app/ui/PlayerListWindow.h"
#include "app/ui/PlayerWindowView.h"
#include "app/ui/PreferencesWindow.h"
#include "app/ui/SnapshotEditor.h"
#include "app/ui/SnapshotSelector.h"
#include "app/ui/StripEditorWindows.h"
#include "app/ui/StripEditorWiring.h"
#include "app/ui/StripListWindow.h"
#include "app/ui/WindowPlacement.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "stripviews/ChannelStrip.h"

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
#include <QWindow>

#include <xcb/xcb.h>

#include <functional>

#include <gtest/gtest.h>

using kelmora::test::AnsweringAlerts;
using kelmora::test::indexOfUID;
using kelmora::test::waitUntil;

namespace {

const QString kArtifacts = QStringLiteral(KELMORA_BINARY_DIR "/artifacts/windows");

bool onAnXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// The window manager has framed the window and the frame has settled where it asked for.
bool framed(const QWidget& window) {
    return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed() &&
           window.frameGeometry() != window.geometry();
}

QWidget* visibleWindowNamed(const char* className) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits(className)) return w;
    return nullptr;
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

void clickTile(QWidget& tile) {
    const QPointF centre(tile.width() / 2.0, tile.height() / 2.0);
    const QPointF global = tile.mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&tile, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&tile, &release);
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
    return waitUntil([&] { return onScreen(widget.mapToGlobal(local)) == own; }, std::chrono::seconds(10));
}

void saveScreen(const QString& name) {
    QDir().mkpath(kArtifacts);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(kArtifacts + QStringLiteral("/%1.png").arg(name)));
}

// Asks the window manager to close a window, as its close button or close key does.
void askWindowManagerToClose(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* c = x11->connection();
    const char name[] = "_NET_CLOSE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window.winId());
    message.type = atom->atom;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2;  // from a pager or the like: the user's own request
    free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
}

// The console started on a private JACK server, its first strip made.
struct RunningConsole {
    kelmora::test::JackServer server;
    std::unique_ptr<JackTestDevice> mics;
    AnsweringAlerts alerts;
    std::unique_ptr<KelmoraApplication> app;

    bool start() {
        const QString network = kelmora::test::enterPrivateNetwork();
        EXPECT_TRUE(network.isEmpty()) << network.toStdString();
        if (!server.start({48000, 128, 2, 2})) return false;
        mics = std::make_unique<JackTestDevice>("mics", 2, 2);
        KelmoraApplication::Options options;
        options.alerts = &alerts;
        app = std::make_unique<KelmoraApplication>(options);
        app->show();
        DeviceDialog* dialog = app->deviceDialog();
        if (!dialog) return false;
        dialog->inputDevices()->setCurrentIndex(indexOfUID(dialog->inputDevices(), "mics"));
        dialog->outputDevices()->setCurrentIndex(indexOfUID(dialog->outputDevices(), "mics"));
        dialog->confirmButton()->click();
        if (!waitUntil([&] { return app->console().engine().isListening(); })) return false;
        MainWindow& window = app->window();
        window.move(0, 0);
        return waitUntil([&] { return framed(window) && window.frameGeometry().topLeft() == QPoint(0, 0); });
    }
};

struct WindowCase {
    const char* name;  // of the picture
    const char* className;  // of the window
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
        {"chat-panel", "ChatSplitViewController", menu("showChat")},
        {"chat-window", "ChatViewController", menu("chatWindow")},
        {"player-list", "PlayerListViewController", menu("playerList")},
        {"player-window", "PlayerWindowView",
         [](RunningConsole& c) {
             const auto strip = c.app->console().strips().list().channelStripControllers().front();
             auto* tile = dynamic_cast<ChannelStrip*>(strip->view());
             ASSERT_NE(tile, nullptr);
             c.app->console().settings().setSelectedTool(1);
             clickTile(*tile);
             c.app->console().settings().setSelectedTool(0);
         }},
        {"preferences", "SettingsTabViewController", menu("Preferences...")},
        {"mic-check-list", "MicCheckWindow", menu("micCheckList")},
    };
}

}  // namespace

// Every window: its first frame lies below the main window's header (menu bar, header controls,
// group buttons), whole on the screen; moved and closed, it reopens where it was moved to.
TEST(WindowsOnAnXServer, EveryWindowOpensClearOfTheHeaderAndReopensWhereItWasMoved) {
    if (!onAnXServer()) GTEST_SKIP() << "runs on an X server with a window manager (its own ctest entry)";
    RunningConsole c;
    ASSERT_TRUE(c.start()) << c.alerts.messages.join("\n").toStdString();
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
        }));
        const QRect first = window->frameGeometry();
        EXPECT_GT(first.top(), header.bottom()) << "frame top " << first.top() << ", header to " << header.bottom();
        EXPECT_TRUE(screen.contains(first))
            << first.x() << "," << first.y() << " " << first.width() << "x" << first.height();
        kelmora::test::spin(std::chrono::milliseconds(300));
        saveScreen(w.name);

        // Moved by the operator, closed and opened again: where it was moved to.
        const QPoint moved = first.topLeft() + QPoint(40, 30);
        window->move(moved);
        ASSERT_TRUE(waitUntil([&] { return window->frameGeometry().topLeft() == moved; }));
        if (window->inherits("ChannelStripViewController"))
            c.app->stripEditor().editor()->closeButton()->click();
        else
            window->close();
        ASSERT_TRUE(waitUntil([&] { return !visibleWindowNamed(w.className); }));
        w.open(c);
        ASSERT_TRUE(waitUntil([&] {
            window = visibleWindowNamed(w.className);
            return window && framed(*window);
        }));
        EXPECT_TRUE(waitUntil([&] { return window->frameGeometry().topLeft() == moved; }))
            << window->frameGeometry().x() << "," << window->frameGeometry().y();
        if (window->inherits("ChannelStripViewController"))
            c.app->stripEditor().editor()->closeButton()->click();
        else
            window->close();
        ASSERT_TRUE(waitUntil([&] { return !visibleWindowNamed(w.className); }));
    }
}

// The snapshot selector hides while the console is locked and comes back where it was moved.
TEST(WindowsOnAnXServer, SnapshotSelectorStaysWhereItWasMovedAcrossALock) {
    if (!onAnXServer()) GTEST_SKIP() << "runs on an X server with a window manager (its own ctest entry)";
    RunningConsole c;
    ASSERT_TRUE(c.start()) << c.alerts.messages.join("\n").toStdString();
    trigger(c.app->window(), QStringLiteral("Snapshot Selector"));
    QWidget* selector = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        selector = visibleWindowNamed("SnapshotSelector");
        return selector && framed(*selector);
    }));
    const QPoint moved(700, 500);
    selector->move(moved);
    ASSERT_TRUE(waitUntil([&] { return selector->frameGeometry().topLeft() == moved; }));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        trigger(c.app->window(), QStringLiteral("lock"));
        ASSERT_TRUE(waitUntil([&] { return !selector->isVisible(); }));
        trigger(c.app->window(), QStringLiteral("lock"));
        ASSERT_TRUE(waitUntil([&] { return framed(*selector); }));
        kelmora::test::spin(std::chrono::milliseconds(300));
        EXPECT_EQ(selector->frameGeometry().topLeft(), moved);
    }
}

// The chat floats above the main window only: the strip list editor opened over it and a modal
// dialog are in front of it; the editor's window-manager close does what its Close button does.
TEST(WindowsOnAnXServer, FloatingChatNeverCoversTheStripListEditorOrAModalDialog) {
    if (!onAnXServer()) GTEST_SKIP() << "runs on an X server with a window manager (its own ctest entry)";
    RunningConsole c;
    ASSERT_TRUE(c.start()) << c.alerts.messages.join("\n").toStdString();
    MainWindow& main = c.app->window();

    // The chat, moved to the lower right, over the main window.
    trigger(main, QStringLiteral("showChat"));
    QWidget* chat = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chat = visibleWindowNamed("ChatSplitViewController");
        return chat && framed(*chat);
    }));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint lowerRight =
        screen.bottomRight() - QPoint(chat->frameGeometry().width(), chat->frameGeometry().height());
    chat->move(lowerRight);
    ASSERT_TRUE(waitUntil([&] { return chat->frameGeometry().topLeft() == lowerRight; }));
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
    if (!chat->frameGeometry().contains(closeOnScreen)) {
        // Bring the chat over the Close button, under the editor in front.
        chat->move(closeOnScreen - QPoint(40, 40));
        ASSERT_TRUE(waitUntil([&] { return chat->frameGeometry().contains(closeOnScreen); }));
    }
    EXPECT_TRUE(shows(*editor, closeCentre)) << "the chat covers the editor's Close button";
    kelmora::test::spin(std::chrono::milliseconds(300));
    saveScreen(QStringLiteral("chat-under-strip-list-editor"));

    // The window manager's close on the editor does what Close does: the window goes.
    askWindowManagerToClose(*editor);
    EXPECT_TRUE(waitUntil([&] { return c.app->stripEditor().editor() == nullptr; }));

    // A modal dialog that belongs to the window in front comes up in front of the chat, also
    // where the chat lies over it.
    chat->raise();
    chat->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == chat; }));
    auto* dialog = new QFileDialog(WindowPlacement::dialogParent(&main), QStringLiteral("Export history"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setModal(true);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return framed(*dialog); }));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    const QPoint fieldOnScreen = field->mapToGlobal(field->rect().center());
    chat->move(chat->frameGeometry().topLeft() + (fieldOnScreen - chat->geometry().center()));
    ASSERT_TRUE(waitUntil([&] { return chat->frameGeometry().contains(fieldOnScreen); }));
    EXPECT_TRUE(shows(*dialog, field->mapTo(dialog, field->rect().center()))) << "the chat covers the file name";
    kelmora::test::spin(std::chrono::milliseconds(300));
    saveScreen(QStringLiteral("chat-under-modal-dialog"));
    dialog->reject();
}
