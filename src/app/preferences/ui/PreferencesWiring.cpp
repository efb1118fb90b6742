/*
 * Connects the preferences window and the preferences files to the running console. The
 * constructor builds the file commands, whose import hook refills an open window and pushes the
 * imported values to the strips, the master client slot and the notifications. It then adds
 * "Preferences..." to the application menu and "Import Preferences..."/"Export Preferences..." to
 * the File menu. effects() makes the hooks that the window and an import share. openPreferences()
 * makes the window on first use and only raises it after that.
 */
#include "app/preferences/ui/PreferencesWiring.h"

#include "platform/MainThread.h"
#include "app/shell/ui/WindowPlacement.h"

#include "app/shell/ShellDefaults.h"
#include "app/shell/ui/FileDialogs.h"
#include "app/shell/ui/StandardShortcuts.h"
#include "app/Console.h"
#include "core/ChannelStripManager.h"
#include "core/FileLogger.h"
#include "core/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteClientManager.h"
#include "stripviews/ChannelStrip.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// Titles must match exactly, ampersand included; a missing menu is appended, so later calls reuse
// it rather than duplicating it.
QMenu* menuNamed(QMainWindow& window, const QString& title) {
    for (QAction* action : window.menuBar()->actions())
        if (action->menu() && action->menu()->title() == title) return action->menu();
    return window.menuBar()->addMenu(title);
}

}  // namespace

PreferencesWiring::PreferencesWiring(Console& console, QMainWindow& window, Alerts& alerts, ChatTabFactory chatTab,
                                     FileChooser* files)
    : console_(console), main_(window), alerts_(alerts), chatTab_(std::move(chatTab)) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Without a chooser the wiring owns standard dialogs parented to the main window; ownFiles_ is
    // declared before commands_, so it outlives the commands that hold a reference to it.
    if (!files) {
        ownFiles_ = std::make_unique<FileDialogs>(&window);
        files = ownFiles_.get();
    }
    // The hooks are copied into the import callback; their lambdas hold references into the
    // console, which must outlive this wiring.
    const PreferencesEffects hooks = effects();
    commands_ = std::make_unique<PreferencesFileCommands>(
        UserPreferencesFile::Stores{&console_.settings(), &console_.colors()}, *files, alerts_, [this, hooks] {
            // The open window shows what was imported (and would otherwise store its old values).
            if (window_) {
                window_->general()->fill();
                window_->display()->fill();
            }
            // effects() fills every hook, so the unchecked calls below have targets.
            if (hooks.setMasterSoloOn) hooks.setMasterSoloOn(console_.settings().soloOn());
            hooks.refreshStrips();
            hooks.settingsChanged();
            hooks.chatButtonsChanged();
        });

    // Above the entries that end the run, never next to Quit: a reach that slips one row must not
    // end the show.
    QMenu* app = menuNamed(main_, QStringLiteral("&Kelmora"));
    // With no clearUserDefaultsAndQuit entry the item goes before the current last entry; in an
    // empty menu `before` is null and insertAction and insertSeparator append.
    QAction* before = app->findChild<QAction*>(QStringLiteral("clearUserDefaultsAndQuit"));
    if (!before && !app->actions().isEmpty()) before = app->actions().constLast();
    auto* open = new QAction(QStringLiteral("Preferences..."), app);
    connect(open, &QAction::triggered, this, &PreferencesWiring::openPreferences);
    app->insertAction(before, open);
    // Inserted after the new action and before `before`, so the separator falls between
    // Preferences and the entries that end the run.
    app->insertSeparator(before);
    open->setObjectName(QStringLiteral("preferences"));
    setStandardShortcut(*open, QKeySequence::Preferences);
    setApplicationWide(*open);
    open->setMenuRole(QAction::PreferencesRole);
    QMenu* file = menuNamed(main_, QStringLiteral("&File"));
    file->addSeparator();
    QAction* import =
        file->addAction(QStringLiteral("Import Preferences..."), this, [this] { commands_->importUserPreferences(); });
    import->setObjectName(QStringLiteral("importPreferences"));
    QAction* exportAction =
        file->addAction(QStringLiteral("Export Preferences..."), this, [this] { commands_->exportUserPreferences(); });
    exportAction->setObjectName(QStringLiteral("exportPreferences"));
}

PreferencesWiring::~PreferencesWiring() {
    KELMORA_ASSERT_MAIN_THREAD();
    delete window_;
}

PreferencesEffects PreferencesWiring::effects() const {
    KELMORA_ASSERT_MAIN_THREAD();
    PreferencesEffects e;
    // The lambdas capture the console's strip manager by reference, so they are valid only while
    // the console lives.
    ChannelStripManager& strips = console_.strips();
    e.refreshStrips = [&strips] {
        for (const auto& strip : strips.list().channelStripControllers()) {
            strip->update();
            // The tile redraws from the state (its subscription), then repaints whole.
            strip->changed(StripField::Appearance);
            // Only views that are ChannelStrip tiles get the full redraw; the others get only the
            // appearance change.
            if (auto* tile = dynamic_cast<ChannelStrip*>(strip->view())) tile->redraw();
        }
    };
    RemoteClientManager& clientSlots = console_.clientSlots();
    e.setMasterSoloOn = [&clientSlots](bool on) {
        // Every slot flagged as master takes the setting; with none, nothing changes.
        for (RemoteClient* slot : clientSlots.clients())
            if (slot->isMasterClient()) slot->setSoloOn(on);
    };
    e.resetWarnings = [&strips] { strips.warnings().reset(); };
    e.settingsChanged = [center = &console_.notifications()] { center->post(Notifications::kSettingsChanged); };
    e.chatButtonsChanged = [center = &console_.notifications()] { center->post(Notifications::kChatButtonsChanged); };
    return e;
}

void PreferencesWiring::openPreferences() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The QPointer turns null once the window is deleted, so the next call builds a new one and
    // reads chatTab_ again.
    if (!window_) {
        SettingsTabViewController::Collaborators c;
        c.settings = &console_.settings();
        c.colors = &console_.colors();
        c.alerts = &alerts_;
        c.effects = effects();
        c.logPath = FileLogger::logFile();
        c.chatTab = chatTab_;
        // Parented to the main window, so it goes with it; the destructor deletes it earlier, and
        // deleting a null pointer does nothing.
        window_ = new SettingsTabViewController(std::move(c), &main_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}
