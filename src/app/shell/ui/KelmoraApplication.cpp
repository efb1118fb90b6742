#include "app/shell/ui/KelmoraApplication.h"

#include "platform/MainThread.h"
#include "app/shell/ui/WindowPlacement.h"

#include "app/stations/ClientCommandsWiring.h"
#include "app/Console.h"
#include "app/shell/ConsoleOperations.h"
#include "app/shell/PreferencesViewController.h"
#include "app/shell/ShellDefaults.h"
#include "app/shell/ViewController.h"
#include "app/shell/CrashReportConfirmation.h"
#include "app/shell/ui/AdvancedSettingsSheet.h"
#include "app/chat/ui/ChatSettingsWiring.h"
#include "app/chat/ui/ChatWiring.h"
#include "app/shell/ui/CrashReportDialog.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/shell/ui/MainWindow.h"
#include "app/snapshots/ui/SnapshotWindows.h"
#include "app/strips/ui/OneStripEditorWiring.h"
#include "app/player/ui/PlayerWindowView.h"
#include "app/player/ui/PlayerWindowsWiring.h"
#include "app/preferences/ui/PreferencesWiring.h"
#include "app/shell/ui/FileDialogs.h"
#include "app/strips/ui/StripListEditorWiring.h"
#include "receivers/SerialScanManager.h"
#include "receivers/ui/S3532ViewController.h"
#include "audio/JackConsoleClient.h"
#include "audio/LongBufferManager.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "core/FileLogger.h"
#include "core/UserSettingsManager.h"
#include "platform/CrashMarker.h"
#include "platform/UserDefaults.h"
#include "scenes/PlayerManager.h"
#include "stripviews/SmallControls.h"
#include "stripviews/StripPages.h"
#include "stripviews/StripTiles.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QStandardPaths>
#include <QGridLayout>
#include <QMessageBox>
#include <QProcess>
#include <QThread>

KelmoraApplication::KelmoraApplication() : KelmoraApplication(Options()) { KELMORA_ASSERT_MAIN_THREAD(); }

KelmoraApplication::KelmoraApplication(Options options) {
    KELMORA_ASSERT_MAIN_THREAD();
    // 1. The crash layer first, so that a crash anywhere later is known at the next start.
    crash_ = std::make_unique<CrashMarker>();
    crashed_ = crash_->begin();
    if (crashed_) FileLogger::writeToLogString(QStringLiteral("The previous run did not end cleanly"));
    crashPrompt_ = options.crashPrompt;

    // 2. The managers, joined.
    Console::Parts parts;
    parts.serial3532 = options.serial3532;
    parts.soundDevices = options.soundDevices;
    console_ = std::make_unique<Console>(parts);
    operations_ = std::make_unique<ConsoleOperationsOnConsole>(*console_);
    defaults_ = &console_->defaults();

    // 3. The window, its alerts, file choosers and segues. Every console strip gets its tile.
    console_->setStripViews(StripTiles::factory(console_->strips(), console_->displaySettings()));
    window_ = std::make_unique<MainWindow>(console_->strips(), &console_->history(), console_->displaySettings(),
                                           console_->receiverSettings(),
                                           LevelDisplayFeed::over(console_->strips(), console_->registry()));
    // Every other window of the console first opens below the header, over the main window.
    new FirstFrameRule(*window_);
    ORVAudioEngine& engine = console_->engine();
    window_->stripPages().setEngine({[&engine] { engine.stopListening(); }, [&engine] { engine.startListening(); }});
    if (options.alerts) {
        alerts_ = options.alerts;
    } else {
        ownAlerts_ = std::make_unique<MessageBoxAlerts>(window_.get());
        alerts_ = ownAlerts_.get();
    }
    if (options.files) {
        files_ = options.files;
    } else {
        ownFiles_ = std::make_unique<FileDialogs>(window_.get());
        files_ = ownFiles_.get();
    }
    segues_ = std::make_unique<SegueRouter>();
    console_->showEngineMessagesIn(*alerts_);

    // 4. The main window controller.
    ViewController::Collaborators c;
    c.console = operations_.get();
    c.view = window_.get();
    c.alerts = alerts_;
    c.files = files_;
    c.segues = segues_.get();
    c.settings = &console_->settings();
    c.defaults = &console_->defaults();
    c.notifications = &console_->notifications();
    controller_ = std::make_unique<ViewController>(c);
    if (ownFiles_) ownFiles_->setCurrentShow([vc = controller_.get()] { return vc->currentPath(); });
    segues_->setWindow(QStringLiteral("showPreferences"), [this] { openDeviceDialog(); });
    segues_->setWindow(QStringLiteral("editPlayer"), [this] { openPlayerWindow(); });
    segues_->setWindow(QStringLiteral("present3532"), [this] { openSerialScanSheet(); });
    segues_->setWindow(PreferencesViewController::kAdvancedSegue, [this] { openAdvancedSheet(); });

    // 5. Client commands, chat and OSC input: the dispatcher answers the link from the start of
    //    operation on (the controller's link step), the chat hub reaches the window's alarm.
    ViewController* commandsView = controller_.get();
    ClientCommandsWiring::Window w;
    w.setClientsText = [commandsView](const QString& text) { commandsView->setClientsText(text); };
    w.setStreamingText = [this](const QString& text) { window_->setMiddleLabel(text); };
    w.resetWarnings = [commandsView] { commandsView->resetClicked(); };
    w.setChatAlarm = [commandsView](bool on) { commandsView->setChatAlarm(on); };
    w.flashHeader = [commandsView] { commandsView->flashHeader(); };
    w.channelCount = [commandsView] { return commandsView->channels(); };
    w.chatHistoryChanged = [this] {
        if (chat_) chat_->chatHistoryChanged();
    };
    w.chatRecipientsChanged = [this] {
        if (chat_) chat_->chatRecipientsChanged();
    };
    w.showChatNotifier = [this](const QString& message, const QString& sender) {
        if (chat_) chat_->showChatNotifier(message, sender);
    };
    commands_ = std::make_unique<ClientCommandsWiring>(*console_, std::move(w));
    operations_->setLinkDelegate([this] { commands_->attachToLink(); });
    chat_ = std::make_unique<ChatWiring>(*console_, *window_, *controller_, *segues_);
    stripEditors_ = std::make_unique<OneStripEditorWiring>(*console_, *window_, *controller_, *segues_, *alerts_);

    // 6. MIDI input and snapshot recall, the snapshot selector and editor.
    MidiWiring::Options midi;
    midi.dismissChatNotifier = [vc = controller_.get()] { vc->dismissChatNotifier(); };
    snapshots_ = std::make_unique<SnapshotWindows>(*console_, commands_->chat(), *window_, *alerts_, std::move(midi));
    chatSettings_ = std::make_unique<ChatSettingsWiring>(*console_, commands_->chat(), console_->osc());

    MainWindow::Commands commands;
    ViewController* vc = controller_.get();
    UserSettingsManager& settings = console_->settings();
    commands.open = [vc] { vc->openDocument(); };
    commands.save = [vc] { vc->save(); };
    commands.saveAs = [vc] { vc->saveAs(); };
    // The window asks the quit question before it closes (confirmClose below).
    commands.quit = [this] { window_->close(); };
    commands.resetAlerts = [vc] { vc->resetClicked(); };
    commands.resetAlertsFromMenu = [vc] {
        vc->resetClicked();
        vc->dismissChatNotifier();
    };
    commands.chat = [vc] { vc->chatButtonClicked(); };
    commands.soloClear = [vc] { vc->soloClearClicked(); };
    commands.soloHardClear = [vc] { vc->soloHardClearClicked(); };
    commands.toggleMute = [vc] { return vc->toggleMute(); };
    commands.addMarker = [this] { console_->history().addMarker(); };
    commands.editMode = [vc](bool on) { vc->setEditMode(on); };
    commands.lock = [this, vc](bool on) {
        vc->lock(on);
        snapshots_->lock(on);
    };
    commands.toggleMicCheckMode = [vc] { return vc->toggleMicCheckMode(); };
    commands.selectAct = [vc](int act) { vc->selectAct(act); };
    commands.resetCurrentAct = [vc] { vc->resetCurrentAct(); };
    commands.resetAllActs = [vc] { vc->resetAllActs(); };
    commands.show3532Addresses = [vc] { vc->show3532Addresses(); };
    commands.scanSerialReceivers = [this] { segues_->perform(QStringLiteral("present3532")); };
    commands.hardMute = [&settings](bool on) { settings.setHardMuting(on); };
    commands.selectTool = [&settings](int tool) { settings.setSelectedTool(tool); };
    commands.about = [this] { about(); };
    commands.softwareUpdate = [this] {
        alerts_->message(ShellDefaults::updateText(QCoreApplication::applicationDirPath()));
    };
    commands.panel = [this] { window_->switchPanel(); };
    commands.clearPreferencesAndQuit = [this] { clearUserDefaultsAndQuit(); };
    commands.showLoad = [this] { showLoadWindow(); };
    window_->setCommands(std::move(commands));
    playerWindows_ = std::make_unique<PlayerWindowsWiring>(*window_, console_->players(), *alerts_, *files_);
    // A changed cast shows on the strips at once (pictures and player or role titles).
    ConsoleOperationsOnConsole* operations = operations_.get();
    playerWindows_->setCastChanged([operations] { operations->updateChannels(); });
    // The preferences window (its chat tab comes from the chat settings' factory) and files.
    preferencesWiring_ =
        std::make_unique<PreferencesWiring>(*console_, *window_, *alerts_, chatSettings_->tabFactory(), files_);
    stripEditor_ = std::make_unique<StripListEditorWiring>(*console_, *window_, *segues_, *alerts_);
    window_->confirmClose = [this] { return quitWithoutAsking_ || tryToQuit(); };
    window_->onClose = [this] { endRun(); };
    controller_->viewDidLoad();
}

KelmoraApplication::~KelmoraApplication() {
    KELMORA_ASSERT_MAIN_THREAD();
    delete dialog_;
    controller_->setPlayerWindow(nullptr);
    playerWindow_.reset();
    chatSettings_.reset();
    snapshots_.reset();
    stripEditors_.reset();
    chat_.reset();
    playerWindows_.reset();
    preferencesWiring_.reset();
    commands_.reset();
    controller_.reset();
    console_->setStripViews(nullptr);
    window_.reset();
    operations_.reset();
    console_.reset();
    // What the pieces stored while they went away goes as well.
    if (clearDefaults_) clearStoredDefaults(false);
}

void KelmoraApplication::show() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (ending_) return;
    window_->show();
    appeared_ = true;
    // A settings file that could not be read was moved aside: the operator learns it at once.
    if (!shown_) ShellDefaults::reportUnreadableSettings(console_->settings().defaults(), *alerts_);
    // The run may have ended while an alert was open (a signal): nothing more starts.
    if (ending_) return;
    // After a crashed run the operator is asked about the report before anything else.
    if (crashed_ && !crash_->lastReport().isEmpty()) {
        CrashReportDialog dialog(window_.get());
        CrashReportConfirmation::confirm(*crash_, crashPrompt_ ? *crashPrompt_ : dialog, *alerts_, console_->log());
    }
    if (ending_) return;
    if (!shown_) commands_->startOscInput();
    shown_ = true;
    controller_->viewDidAppear();
}

void KelmoraApplication::openSerialScanSheet() {
    const ReceiverSettings receivers = console_->receiverSettings();
    S3532ViewController::Settings settings;
    settings.s3532Launch = [receivers] { return receivers.s3532Launch(); };
    settings.soundDevicesLaunch = [receivers] { return receivers.soundDevicesLaunch(); };
    scanSheet_ =
        presentSerialScanSheet(window_.get(), &console_->serial3532(), &console_->soundDevices(), std::move(settings));
}

S3532ViewController* KelmoraApplication::serialScanSheet() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return scanSheet_.data();
}

void KelmoraApplication::openDeviceDialog() {
    // The run is ending: the client stays closed.
    if (ending_) return;
    JackConsoleClient& jack = console_->jack();
    jack.open();
    PreferencesViewController::Collaborators p;
    p.devices = &jack;
    p.sampleRate = [&jack](const AudioDevice&) { return jack.sampleRate(); };
    p.alerts = alerts_;
    p.settings = &console_->settings();
    p.defaults = &console_->defaults();
    p.previousRunCrashed = [this] { return crashed_; };
    p.devicesChanged = [this](const QString& in, const QString& out, const QString& file) {
        controller_->devicesChanged(in, out, file);
    };
    p.close = [this] {
        if (dialog_) dialog_->hide();
    };
    p.quit = [this] {
        // The start-up dialog's own Quit: nothing runs yet, nothing to ask.
        quitWithoutAsking_ = true;
        window_->close();
    };
    p.changed = [this] {
        if (dialog_) dialog_->refresh();
    };
    p.segues = segues_.get();
    p.startClient = [this](const QString&) {
        // This console is the master: the client station is a program of its own.
        alerts_->message(QStringLiteral("This console cannot act as a client station. Turn off \"Act as client\" "
                                        "under Advanced... to start the console."));
        return false;
    };
    const QString audioSetup = ShellDefaults::audioSetupProgram();
    if (!audioSetup.isEmpty()) p.openAudioSetup = [audioSetup] { QProcess::startDetached(audioSetup, {}); };
    preferences_ = std::make_unique<PreferencesViewController>(p);
    dialog_ = new DeviceDialog(*preferences_, window_.get());
    preferences_->appear();
    dialog_->refresh();
    dialog_->setModal(true);
    dialog_->show();
}

void KelmoraApplication::openPlayerWindow() {
    PlayerWindowView::Live live;
    live.history = &console_->history();
    ORVAudioEngine& engine = console_->engine();
    live.sampleRate = [&engine] { return engine.sampleRate(); };
    live.settings = &console_->settings();
    live.playback = &console_->playback();
    live.colors = &console_->colors();
    live.defaults = &console_->defaults();
    live.notifications = &console_->notifications();
    live.alerts = alerts_;
    live.chooseExportPath = [this](const QString& proposal) {
        return files_->saveFile(
            FileKind::HistoryExport,
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(proposal));
    };
    auto window =
        std::make_unique<PlayerWindowView>(console_->strips(), console_->players(), std::move(live), window_.get());
    window->updatePlayer(controller_->playerIndex(), controller_->channelIndex());
    window->lock(console_->settings().isLocked());
    controller_->setPlayerWindow(window.get());
    playerWindow_ = std::move(window);  // a closed one goes
    playerWindow_->show();
}

AdvancedSettingsSheet* KelmoraApplication::advancedSheet() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return advancedSheet_;
}
PerformanceViewController* KelmoraApplication::loadWindow() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return loadWindow_;
}

void KelmoraApplication::openAdvancedSheet() {
    if (!dialog_ || !preferences_) return;
    if (!advancedSheet_) advancedSheet_ = new AdvancedSettingsSheet(console_->settings(), *alerts_, dialog_);
    preferences_->prepareAdvanced(advancedSheet_->controller());
    advancedSheet_->show();
    advancedSheet_->raise();
}

void KelmoraApplication::showLoadWindow() {
    if (!loadWindow_) {
        loadWindow_ = new PerformanceViewController(console_->performance(), window_.get());
        loadWindow_->setWindowFlag(Qt::Window);
        loadWindow_->setObjectName(QStringLiteral("loadWindow"));
        loadWindow_->resize(320, loadWindow_->sizeHint().height());
    }
    loadWindow_->show();
    loadWindow_->raise();
    loadWindow_->activateWindow();
}

bool KelmoraApplication::clearUserDefaultsAndQuit() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (alerts_->ask(QStringLiteral("Are you sure you want to clear user preferences and quit? This also clears the "
                                    "players and wireless IP addresses. Please make sure they are saved as a file "
                                    "first."),
                     QString(), {QStringLiteral("Quit"), QStringLiteral("Cancel")}) != 0)
        return false;
    clearDefaults_ = true;
    quitWithoutAsking_ = true;
    window_->close();
    return true;
}

void KelmoraApplication::clearStoredDefaults(bool tell) {
    defaults_->clear();
    QString error;
    if (defaults_->synchronize(&error)) return;
    const QString text = QStringLiteral("The preferences could not be cleared: %1").arg(error);
    if (tell) {
        alerts_->message(text);
    } else {
        qWarning().noquote() << text;
    }
}

bool KelmoraApplication::tryToQuit() {
    KELMORA_ASSERT_MAIN_THREAD();
    return alerts_->ask(QStringLiteral("Are you sure you want to quit?"), QString(),
                        {QStringLiteral("Quit"), QStringLiteral("Cancel")}) == 0;
}

void KelmoraApplication::quitWithoutAsking() {
    KELMORA_ASSERT_MAIN_THREAD();
    quitWithoutAsking_ = true;
    // Not through the main window's close: that waits for whatever modal loop is running.
    endRun();
}

void KelmoraApplication::endRun() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (ending_) return;
    ending_ = true;
    quitWithoutAsking_ = true;
    if (hooks_.begins) hooks_.begins();
    playerWindows_->closeAll();
    // After "Clear Preferences and Quit" nothing is stored: the next start is a first start.
    if (clearDefaults_) {
        clearStoredDefaults(true);
    } else if (appeared_) {
        controller_->viewWillDisappear();
    } else {
        // Asked to end before the window ever appeared: nothing was changed, nothing is stored
        // (a large store is not written back unchanged).
        FileLogger::write(QStringLiteral("Kelmora quit"));
    }
    crash_->end();
    if (hooks_.stored) hooks_.stored();
    // The console leaves the sound server before the process goes: the server then drops its
    // client and ports at once, instead of finding them behind a dead process and waiting out
    // the client. Closing waits for the process callback to end and stops it for good, so the
    // engine, units and MIDI input it renders are torn down afterwards with no callback on
    // them. After the settings are stored: a server that does not answer delays nothing that
    // matters, and the ending's last resort (hooks_.stored) ends the process all the same.
    console_->jack().close();
    // Not quit(): that asks every window to close first and gives up when one refuses (the strip
    // list editor closes only through its own Close). exit() leaves every running event loop,
    // modal ones included, and a loop started afterwards returns at once. With no loop running
    // (the request came before the main loop) there is nothing to leave: main() sees ending().
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void KelmoraApplication::about() {
    const QString version =
        ShellDefaults::versionText(QStringLiteral(KELMORA_BUILD_VERSION), QStringLiteral(KELMORA_BUILD_COMMIT));
    if (ownAlerts_) {
        // A box wide enough for the whole name in its title and the version with the commit.
        QMessageBox box(window_.get());
        box.setWindowTitle(QStringLiteral("About Kelmora"));
        box.setText(QStringLiteral("<b>Kelmora</b>"));
        box.setInformativeText(version);
        box.setStandardButtons(QMessageBox::Ok);
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addItem(new QSpacerItem(360, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                          grid->columnCount());
        box.exec();
        return;
    }
    alerts_->message(version);
}
