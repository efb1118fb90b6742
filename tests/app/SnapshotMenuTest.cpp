// The snapshot windows in the running console: the "Snapshots" menu opens the selector and the
// editor with their shortcuts, and the selector hides while the console is locked.

#include "JackServer.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ShellInterfaces.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "app/snapshots/ui/SnapshotWindows.h"
#include "audio/JackConsoleClient.h"
#include "audio/JackMidiInput.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

struct QuietAlerts : Alerts {
    void message(const QString&) override {}
    int ask(const QString&, const QString&, const QStringList&) override { return 0; }
};

QAction* actionNamed(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

TEST(SnapshotMenu, OpensSelectorAndEditorAndHidesTheSelectorWhileLocked) {
    kelmora::test::JackServer server;  // the MIDI input of the console reads its ports
    kelmora::test::JackServer::Options jackOptions;
    jackOptions.period = 1024;
    ASSERT_TRUE(server.start(jackOptions)) << server.errorString().toStdString();
    QuietAlerts alerts;
    KelmoraApplication::Options options;
    options.alerts = &alerts;
    KelmoraApplication app(options);
    SnapshotWindows& windows = app.snapshotWindows();
    ASSERT_NE(windows.midi().input(), nullptr) << "MIDI is not bypassed by default";
    // On JACK the MIDI input reads a port of the console's own JACK client.
    EXPECT_TRUE(windows.midi().input()->isRunning());
    ASSERT_NE(windows.midi().jackMidi(), nullptr);
    EXPECT_EQ(windows.midi().jackMidi()->portName(), app.console().jack().clientName() + ":midi_in");

    QAction* selector = actionNamed(windows.menu(), "Snapshot Selector");
    QAction* editor = actionNamed(windows.menu(), "Snapshot Editor...");
    ASSERT_TRUE(selector && editor);
    EXPECT_FALSE(selector->shortcut().isEmpty());
    EXPECT_FALSE(editor->shortcut().isEmpty());
    selector->trigger();
    ASSERT_NE(windows.selector(), nullptr);
    EXPECT_TRUE(windows.selector()->isVisible());
    EXPECT_EQ(windows.selector()->windowTitle(), "1 snapshots");
    editor->trigger();
    ASSERT_NE(windows.editor(), nullptr);
    EXPECT_TRUE(windows.editor()->isVisible());

    QAction* lock = app.window().findChild<QAction*>("lock");
    ASSERT_NE(lock, nullptr);
    lock->trigger();
    EXPECT_FALSE(windows.selector()->isVisible());
    selector->trigger();  // not while locked
    EXPECT_FALSE(windows.selector()->isVisible());
    lock->trigger();
    EXPECT_TRUE(windows.selector()->isVisible());
}

}  // namespace
