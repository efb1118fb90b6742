// Every file chooser the console opens names what it reads or writes: each window's Save, Load,
// Import, Export and Browse is driven with the console's real file dialogs, and the dialog that
// comes up is read (title, filters) and cancelled.

#include "RunningConsoleSupport.h"
#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/player/ui/PlayerEditorView.h"
#include "app/player/ui/PlayerListWindow.h"
#include "app/player/ui/PlayerWindowView.h"
#include "app/player/ui/PlayerWindowsWiring.h"
#include "app/preferences/PreferencesFile.h"
#include "app/shell/ui/FileDialogs.h"
#include "app/shell/ui/MainWindow.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"
#include "receivers/WirelessManager.h"
#include "receivers/ui/WirelessListWindow.h"
#include "stripviews/ChannelStrip.h"
#include "scenes/PlayerManager.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenuBar>
#include <QMainWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using kelmora::test::testHome;
using namespace shelltest;

namespace {

struct Seen {
    QString title;
    QStringList filters;
    bool save = false;
};

// Runs `action`, which opens one modal file chooser; reads the chooser that comes up and cancels
// it. Empty title: none came up.
Seen chooserOf(const std::function<void()>& action) {
    Seen seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        seen = {dialog->windowTitle(), dialog->nameFilters(), dialog->acceptMode() == QFileDialog::AcceptSave};
        dialog->reject();
    });
    poll.start();
    action();
    return seen;
}

struct Chooser {
    QString window;
    QString command;
    std::function<void()> open;
    QString title;
    QStringList filters;
    bool save;
};

}  // namespace

TEST(FileChoosers, EveryChooserNamesWhatItReadsOrWrites) {
    QMainWindow main;
    main.show();
    Log log;
    ScriptedAlerts alerts(log);
    FileDialogs files(&main);

    // The cast: the Players window and the player editor it opens.
    PlayerManager players;
    PlayerWindowsWiring cast(main, players, alerts, files);
    cast.openPlayerList();
    PlayerListViewController* list = cast.playerList();
    ASSERT_NE(list, nullptr);
    // Preferences, as the File menu's Import and Export run them.
    UserDefaults defaults(testHome() + "/choosers-defaults.plist");
    UserSettingsManager settings(defaults, testHome() + "/choosers-key");
    ColorHelper colors(defaults);
    PreferencesFileCommands preferences({&settings, &colors}, files, alerts);
    // The receiver IP list window with its own standard choosers.
    ReceiverEnvironment env;
    env.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
    env.defaults = &defaults;
    WirelessManager registry(env, std::vector<ReceiverHandlerFactory>{});
    WirelessListWindow receivers(registry, &defaults);
    receivers.show();

    const QString shows = "Show files";
    const QList<Chooser> choosers{
        {"main window",
         "Save As...",
         [&] { files.saveFile(FileKind::Show, QString()); },
         "Save Show",
         {"Show files (*.klf2)"},
         true},
        {"main window",
         "Open...",
         [&] { files.openFile(FileKind::Show); },
         "Open Show",
         {"Show files, both versions (*.klf2 *.klf)", "Show files (*.klf2)", "First-version show files (*.klf)"},
         false},
        {"File menu",
         "Export Preferences...",
         [&] { preferences.exportUserPreferences(); },
         "Export Preferences",
         {"Preferences files (*.kpf)"},
         true},
        {"File menu",
         "Import Preferences...",
         [&] { preferences.importUserPreferences(); },
         "Import Preferences",
         {"Preferences files (*.kpf)"},
         false},
        {"Players", "Save…", [&] { list->saveAsClicked(); }, "Save Players", {"Player files (*.pla)"}, true},
        {"Players", "Load…", [&] { list->loadClicked(); }, "Load Players", {"Player files (*.pla)"}, false},
        {"New player",
         "Browse…",
         [&] {
             list->addClicked();
             auto* editor = main.findChild<PlayerEditorView*>();
             ASSERT_NE(editor, nullptr);
             editor->browseClicked();
             editor->close();
         },
         "Choose Player Picture",
         {"Pictures (*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.gif)"},
         false},
        {"Receiver IP List",
         "Save",
         [&] { receivers.saveAsClicked(); },
         "Save Receiver IP List",
         {"Receiver IP lists (*.klp)"},
         true},
        {"Receiver IP List",
         "Load",
         [&] { receivers.loadClicked(); },
         "Load Receiver IP List",
         {"Receiver IP lists (*.klp)"},
         false},
        {"Receiver IP List",
         "Import CSV",
         [&] { receivers.importFromCsvClicked(); },
         "Import Receivers from CSV",
         {"Receiver CSV files (*.csv)"},
         false},
        {"player window",
         "Export…",
         [&] { files.saveFile(FileKind::HistoryExport, "Lead(1)010125_2000.wav"); },
         "Export History as WAV and JPEG",
         {"WAV audio, with its JPEG picture beside it (*.wav)"},
         true},
    };
    for (const Chooser& c : choosers) {
        SCOPED_TRACE((c.window + ": " + c.command).toStdString());
        const Seen seen = chooserOf(c.open);
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.filters, c.filters);
        EXPECT_EQ(seen.save, c.save);
        // The title names the file, never the show where no show is read or written.
        if (!c.filters.front().startsWith(shows)) { EXPECT_FALSE(seen.title.contains("Show")); }
    }
    EXPECT_TRUE(players.players().empty());  // every chooser was cancelled: nothing was loaded
}

// The same choosers as the running console opens them from its own windows: the File menu's
// Open... and Save As..., and the Export... of a strip's player window.
TEST(FileChoosers, TheRunningConsolesShowAndHistoryChoosers) {
    kelmora::test::RunningConsole c;
    ASSERT_TRUE(c.start()) << c.alerts.messages.join("\n").toStdString();
    KelmoraApplication& app = *c.app;
    const auto menuEntry = [&](const QString& text) -> QAction* {
        for (QAction* a : app.window().menuBar()->findChildren<QAction*>())
            if (a->text() == text) return a;
        return nullptr;
    };
    QAction* open = menuEntry("Open...");
    QAction* saveAs = menuEntry("Save As...");
    ASSERT_NE(open, nullptr);
    ASSERT_NE(saveAs, nullptr);

    const auto& strips = app.console().strips().list().channelStripControllers();
    ASSERT_FALSE(strips.empty());
    auto* tile = dynamic_cast<ChannelStrip*>(strips.front()->view());
    ASSERT_NE(tile, nullptr);
    app.console().settings().setSelectedTool(1);
    kelmora::test::clickCentre(*tile);
    app.console().settings().setSelectedTool(0);
    ASSERT_NE(app.playerWindow(), nullptr);

    const QList<Chooser> choosers{
        {"main window", "Save As...", [&] { saveAs->trigger(); }, "Save Show", {"Show files (*.klf2)"}, true},
        {"main window",
         "Open...",
         [&] { open->trigger(); },
         "Open Show",
         {"Show files, both versions (*.klf2 *.klf)", "Show files (*.klf2)", "First-version show files (*.klf)"},
         false},
        {"player window",
         "Export…",
         [&] { app.playerWindow()->exportButton()->click(); },
         "Export History as WAV and JPEG",
         {"WAV audio, with its JPEG picture beside it (*.wav)"},
         true},
    };
    for (const Chooser& chooser : choosers) {
        SCOPED_TRACE((chooser.window + ": " + chooser.command).toStdString());
        const Seen seen = chooserOf(chooser.open);
        EXPECT_EQ(seen.title, chooser.title);
        EXPECT_EQ(seen.filters, chooser.filters);
        EXPECT_EQ(seen.save, chooser.save);
    }
    // Every chooser was cancelled: the show is still the one strip, nothing was written.
    EXPECT_EQ(app.console().strips().list().channelStripControllers().size(), 1u);
}
