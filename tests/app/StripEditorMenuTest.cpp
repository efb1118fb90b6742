// The strip list editor in the running console: the Strips menu's entry performs "showSettings",
// which opens one editor over the console's strips; Close closes it.

#include "JackServer.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ShellInterfaces.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "app/strips/ui/StripListEditorWiring.h"
#include "app/strips/ui/StripListWindow.h"
#include "core/ChannelStripManager.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Answers button 0 to every question and drops every message, so no modal dialog can stall the
// console while the test runs.
struct QuietAlerts : Alerts {
    void message(const QString&) override {}
    int ask(const QString&, const QString&, const QStringList&) override { return 0; }
};

TEST(StripEditorMenu, OpensOneEditorOverTheConsolesStripsAndCloseClosesIt) {
    kelmora::test::JackServer server;  // the MIDI input of the console reads its ports
    kelmora::test::JackServer::Options jackOptions;
    jackOptions.period = 1024;
    ASSERT_TRUE(server.start(jackOptions)) << server.errorString().toStdString();
    QuietAlerts alerts;
    KelmoraApplication::Options options;
    options.alerts = &alerts;
    KelmoraApplication app(options);
    // The loop below adds strips until there are five, asserting each creation, so the row count
    // checked later is 5 whatever the console starts with.
    auto& strips = app.console().strips().list();
    while (strips.channelStripControllers().size() < 5) ASSERT_TRUE(strips.createChannelStrip());

    QAction* open = app.window().findChild<QAction*>("openChannelStrips");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Channel Strips...");
    EXPECT_FALSE(open->shortcut().isEmpty());
    open->trigger();
    // A QPointer becomes null once the editor object is destroyed, which the wait after Close
    // depends on.
    QPointer<ChannelStripViewController> editor = app.stripEditor().editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->model().rowCount(), 5);
    // The same address shows that the model reads the console's own strip list rather than a copy
    // of it.
    EXPECT_EQ(&editor->model().controllers(), &strips.channelStripControllers());
    open->trigger();  // one editor at a time
    // The second trigger hands back the existing editor instead of building a new one.
    EXPECT_EQ(app.stripEditor().editor(), editor);
    // Counting the visible top-level editor windows confirms that the second trigger opened no
    // other editor.
    int editors = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        editors += qobject_cast<ChannelStripViewController*>(w) && w->isVisible();
    EXPECT_EQ(editors, 1);
    editor->closeButton()->click();
    // The editor is gone only after the event loop has run, so the test spins until the guarded
    // pointer clears instead of checking at once.
    EXPECT_TRUE(kelmora::test::waitUntil([&] { return editor.isNull(); }));
    EXPECT_EQ(app.stripEditor().editor(), nullptr);
}

}  // namespace
