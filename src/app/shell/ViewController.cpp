/*
 * Drives the main window: the start-up hand-over from the device dialog, reading, converting and
 * saving show files, routing strip clicks by tool and mode, and the status labels and alarms. Work
 * on the console goes through ConsoleOperations, and the window, alerts, file choosers and segues
 * are reached through the collaborators. devicesChanged must run before the console is in use.
 * viewDidLoad adds the first snapshot and the observers, and the destructor removes those
 * observers. Alerts raised inside a DeferredAlerts scope are queued and shown only when the
 * outermost scope ends, so nested operations report after the engine has restarted.
 */
#include "app/shell/ViewController.h"

#include "app/shell/ConsoleOperations.h"
#include "audio/VXAudioFloatConverter.h"
#include "core/ChannelStripController.h"
#include "core/ClientCommands.h"
#include "core/ChannelStripKeys.h"
#include "core/FileLogger.h"
#include "core/LongAudioRingBuffer.h"
#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/ClientSlot.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Reads the kernel's MemAvailable line, which is given in kB: "MemAvailable: 2048000 kB" gives
// 2048000 * 1024 bytes. Returns -1 when the file cannot be opened or has no such line, and
// recordingsThatFit treats -1 as unknown.
qint64 memAvailable() {
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith("MemAvailable:")) continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2) return parts[1].toLongLong() * 1024;
    }
    return -1;
}
}  // namespace

ViewController::ViewController(Collaborators collaborators, QObject* parent)
    : QObject(parent), c_(std::move(collaborators)) {
    KELMORA_ASSERT_MAIN_THREAD();
    Q_ASSERT(c_.notifications);
    // Missing collaborators get defaults: memory from /proc/meminfo, usage events written to the
    // log as "key=value" pairs, and the log file's size.
    if (!c_.availableMemory) c_.availableMemory = memAvailable;
    if (!c_.analytics) {
        c_.analytics = [](const QString& event, const QVariantMap& properties) {
            QStringList parts;
            for (auto it = properties.begin(); it != properties.end(); ++it)
                parts << it.key() + QLatin1Char('=') + it.value().toString();
            FileLogger::write(QStringLiteral("Usage event: %1 (%2)").arg(event, parts.join(QStringLiteral(", "))));
        };
    }
    if (!c_.logFileSize) {
        c_.logFileSize = [] { return QFileInfo(FileLogger::logFile()).size(); };
        // logFilePath is set here only together with the default size function; when logFileSize
        // is supplied, the path stays as given.
        c_.logFilePath = FileLogger::logFile();
    }
}

ViewController::~ViewController() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Each observer added in viewDidLoad is removed here, so no notification reaches a destroyed
    // controller.
    for (const quint64 id : observers_) c_.notifications->removeObserver(id);
}

// With no store of its own, the controller uses the settings manager's store; settings() asserts
// that the manager exists.
UserDefaults& ViewController::defaults() const { return c_.defaults ? *c_.defaults : settings().defaults(); }
UserSettingsManager& ViewController::settings() const {
    Q_ASSERT(c_.settings);
    return *c_.settings;
}

// ---------------------------------------------------------------- start and quit

void ViewController::viewDidLoad() {
    KELMORA_ASSERT_MAIN_THREAD();
    currentDocumentName_ = kUntitled;
    openingShown_ = false;
    // A snapshot exists before any file is read.
    c_.console->addFirstSnapshot();
    NotificationCenter& center = *c_.notifications;
    observers_ << center.addObserver(Notifications::kChannelStripsEdited,
                                     [this](const Notification&) { c_.view->screenResize(); });
    // The console's tiles call the click routing directly; their notifications are for others.
    c_.console->routeConsoleClicks(this, this);
    observers_ << center.addObserver(Notifications::kChannelClickStarted,
                                     [this](const Notification&) { clickStarted(); });
    observers_ << center.addObserver(Notifications::kChannelClickEnded, [this](const Notification&) { clickEnded(); });
    observers_ << center.addObserver(Notifications::kAudioDescriptionDiffer,
                                     [this](const Notification& n) { audioDescriptionDiffer(n.userInfo); });
    // Discovery runs only when this console is not acting as a client.
    if (!settings().actAsClient()) c_.console->startDiscovery();
    c_.view->setLeftLabel(QStringLiteral("0 clients connected"));
    c_.view->setMiddleLabel(QStringLiteral("Streaming: OFF"));
    FileLogger::write(QStringLiteral("Kelmora launched"));
}

void ViewController::viewDidAppear() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The frame is restored on every appearance, but the preferences segue opens only on the
    // first, guarded by openingShown_.
    c_.view->restoreFrame(defaults().value(DefaultsKey::mainWindowFrame).toByteArray());
    updateWindowTitle();
    if (openingShown_) return;
    openingShown_ = true;
    if (c_.segues) {
        // The prepare hook hides the open item while the device dialog is up; devicesChanged shows
        // it again.
        c_.segues->setPrepare(QStringLiteral("showPreferences"), [this] { c_.view->showOpenInMenu(false); });
        c_.segues->perform(QStringLiteral("showPreferences"));
    }
}

void ViewController::devicesChanged(const QString& inputUID, const QString& outputUID, const QString& defaultFile) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Runs once: operating_ stays set, so later hand-overs are ignored.
    if (operating_) return;
    operating_ = true;
    ConsoleOperations& console = *c_.console;
    // An unattended start comes back with audio: what the start has to say waits until the
    // engine and the link run.
    DeferredAlerts deferred(*this);
    // 1. Devices to the engine and the defaults.
    console.setEngineDevices(inputUID, outputUID);
    // The chosen devices are stored and synchronized before the engine opens them, so they stay
    // stored even if opening fails.
    defaults().setValue(DefaultsKey::inputDeviceUID, inputUID);
    defaults().setValue(DefaultsKey::outputDeviceUID, outputUID);
    defaults().synchronize();
    // 2. Open the devices.
    channels_ = console.initializeEngine();
    // A channel count of 0 or less alerts only when the engine gives a reason.
    if (channels_ <= 0 && !console.engineError().isEmpty()) alert(console.engineError());
    // 3. Monitor on the first pair.
    console.setOutputChannel(0);
    // 4. The "Master" slot is the console's own strips.
    console.masterSlotTakesConsoleStrips(settings().soloOn());
    // 5. The link server reports to the command dispatcher.
    console.attachLinkDelegate();
    // 6. The warnings pass, once a second.
    console.startWarningsTimer([this] { updateWarnings(); });
    // 7. Status line and the open item.
    updateStatusMessage();
    c_.view->showOpenInMenu(true);
    // 8. The show file, or the first snapshot.
    if (!defaultFile.isEmpty()) {
        // A show file that fails to open leaves the console on the first snapshot, the same as
        // starting with no file.
        if (!openShowFile(defaultFile, true)) console.selectFirstSnapshot();
    } else {
        console.selectFirstSnapshot();
    }
    // 9. At least one strip.
    if (console.stripCount() == 0 && !console.createChannelStrip()) {
        alert(QStringLiteral("Can't create the first channel strip!"));
    }
    console.updateChannels();
    // 11. Strip views into the strip area.
    c_.view->placeStripViews();
    // 12. A huge log file is worth a word.
    if (c_.logFileSize() > kLogFileWarnBytes) {
        // The alert is deferred like the others, so it shows after the link has started.
        alert(
            QStringLiteral("Kelmora log file is getting huge. Please consider deleting it at %1").arg(c_.logFilePath));
    }
    // 13. Audio and the client link.
    console.mapChannels();
    console.startEngine();
    console.startLink();
    // 14. The serial receivers to scan at launch: the scan sheet runs the scans.
    if ((settings().s3532Launch() || settings().soundDevicesLaunch() > 0) && c_.segues)
        c_.segues->perform(QStringLiteral("present3532"));
    // 15. Every slot's auto-solos and states.
    for (int slot = 0; slot <= ClientSlots::kMasterSlot; ++slot) console.updateSlotStates(slot);
    // 16. - 18.
    console.clientSlotsEdited();
    console.applyCurrentSnapshot();
    c_.view->screenResize();
}

void ViewController::viewWillDisappear() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The live show is stored in the defaults as one show dictionary, followed by the window
    // frame, and each write is synchronized at once.
    defaults().setValue(DefaultsKey::settings, settingsDictionary());
    defaults().synchronize();
    defaults().setValue(DefaultsKey::mainWindowFrame, c_.view->saveFrame());
    defaults().synchronize();
    FileLogger::write(QStringLiteral("Kelmora quit"));
}

void ViewController::startEngine() { c_.console->startEngine(); }

void ViewController::alert(const QString& text) {
    // Inside a DeferredAlerts scope the text is queued in order; outside one it shows at once.
    if (deferred_)
        deferred_->append(text);
    else
        c_.alerts->message(text);
}

// Only the scope that finds no queue installs one. Nested scopes, such as updateWithSettings
// inside devicesChanged, add to the outer queue.
ViewController::DeferredAlerts::DeferredAlerts(ViewController& vc) : vc_(vc), outermost_(!vc.deferred_) {
    if (outermost_) vc_.deferred_ = &texts_;
}

ViewController::DeferredAlerts::~DeferredAlerts() {
    if (!outermost_) return;
    // The queue is unhooked before the messages show, so alerts raised while a message is up show
    // directly instead of joining a list that is being read.
    vc_.deferred_ = nullptr;
    for (const QString& text : std::as_const(texts_)) vc_.c_.alerts->message(text);
}
void ViewController::stopEngine() { c_.console->stopEngine(); }

// ---------------------------------------------------------------- show files

QVariantMap ViewController::settingsDictionary() const {
    KELMORA_ASSERT_MAIN_THREAD();
    ConsoleOperations& console = *c_.console;
    QVariantMap show;
    show.insert(ShowFile::Key::kChanList, console.stripProperties());
    show.insert(ShowFile::Key::kOutputChannel, console.outputChannel());
    const QString in = console.engineInputDeviceUID();
    const QString out = console.engineOutputDeviceUID();
    // Device identifiers are written only when both are known; a null one leaves both keys out.
    if (!in.isNull() && !out.isNull()) {
        show.insert(ShowFile::Key::kInputDeviceUID, in);
        show.insert(ShowFile::Key::kOutputDeviceUID, out);
    }
    show.insert(ShowFile::Key::kClients, console.clientSlotProperties());
    show.insert(ShowFile::Key::kSelectedSnapshot, console.selectedSnapshot());
    // The player and chat windows are always recorded as closed.
    show.insert(ShowFile::Key::kPlayerOpen, false);
    show.insert(ShowFile::Key::kChatOpen, false);
    show.insert(ShowFile::Key::kSnapshots, console.snapshotProperties());
    return show;
}

void ViewController::alertNotes(const QStringList& notes) {
    for (const QString& note : notes) alert(note);
}

void ViewController::updateWithSettings(const ShowFile::Show& show) {
    KELMORA_ASSERT_MAIN_THREAD();
    ConsoleOperations& console = *c_.console;
    // The engine stops only while the show is applied; its alerts come after the restart.
    DeferredAlerts deferred(*this);
    // The engine restarts at the end only if it was running on entry.
    const bool wasRunning = console.isEngineRunning();
    if (wasRunning) console.stopEngine();
    // The monitor pair must exist on the device: 0 <= v and v + 2 <= outputs.
    qint64 v = show.outputChannel;
    const int n = console.outputChannels();
    // For example, with 8 outputs a stored pair starting at 7 needs channels 8-9. Since 7 + 2 > 8,
    // the alert names 8-9 and the monitor moves to 1-2.
    if (v < 0 || v + 2 > n) {
        alert(QStringLiteral("Output channels in file (%1-%2) are not available in current hardware (%3 "
                             "channels available)!. Output is now set to channels 1-2.")
                  .arg(v + 1)
                  .arg(v + 2)
                  .arg(n));
        v = 0;
    }
    QString stripError;
    // What the file holds beyond what the console took (strips over the cap, unknown groups).
    QStringList lost = show.notes;
    // Recording buffers are first cut down to what memory holds. A failed strip load joins the
    // notes, so a later save warns about it.
    if (!console.loadStrips(recordingsThatFit(show.chanList), &stripError)) {
        lost << stripError;
        alert(stripError);
    }
    // droppedStrips_ is what save() asks about; it is empty when the file held nothing that the
    // console left out.
    droppedStrips_ = lost.join(QLatin1Char(' '));
    if (show.clients) {
        QVariantList four = *show.clients;
        // The file's last client entry is not passed on. Without a clients list, the slots are
        // rebuilt from the console's strips.
        if (!four.isEmpty()) four.removeLast();
        console.loadClientSlots(four);
    } else {
        console.rebuildClientSlotsFromConsole();
    }
    console.relinkSlotHistories();
    console.clientSlotsEdited();
    console.setOutputChannel(int(v));
    if (show.snapshots) console.replaceSnapshots(*show.snapshots);
    console.stopEngine();
    console.mapOutputChannels();
    const qint64 selected = show.selectedSnapshot.value_or(-1);
    // A missing or out-of-range selection falls back to the first snapshot, for example -1, or 5
    // when there are five snapshots.
    if (selected >= 0 && selected < console.snapshotCount()) {
        console.selectSnapshot(int(selected));
    } else {
        console.selectFirstSnapshot();
    }
    console.applyCurrentSnapshot();
    if (wasRunning) console.startEngine();
    // Slots 0 through kMasterSlot, the master included, are updated after the restart.
    for (int slot = 0; slot <= ClientSlots::kMasterSlot; ++slot) console.updateSlotStates(slot);
    console.updateClientsOfStrips();
    console.checkInputChannels();
    c_.view->screenResize();
    // The scope is still open here, so these notes queue behind any earlier alerts and show when
    // this method returns.
    alertNotes(show.notes);
}

CheckedStripList ViewController::recordingsThatFit(const CheckedStripList& chanList) {
    // When memory is unknown (-1), the list is left as it is.
    const qint64 available = c_.availableMemory();
    if (available < 0) return chanList;
    // Without a running rate, 48000 Hz is assumed. Each recording strip needs
    // findLength(kRecordingSeconds, rate) floats.
    const int rate = c_.console->sampleRate() > 0 ? int(c_.console->sampleRate()) : 48000;
    const qint64 perStrip =
        LongAudioRingBuffer::findLength(ChannelStripController::kRecordingSeconds, rate) * qint64(sizeof(float));
    int wanted = 0;
    for (const QVariantMap& entry : chanList.entries()) {
        if (entry.value(ChannelStripKeys::kAudioHistory).toBool()) ++wanted;
    }
    // kMemoryReserveBytes is held back, and room never goes below 0.
    const qint64 room = std::max<qint64>(0, available - kMemoryReserveBytes);
    // Nothing is cut when no strip records or when all of them fit. A zero perStrip also returns
    // here, so the division below never sees 0.
    if (wanted == 0 || qint64(wanted) * perStrip <= room) return chanList;
    // For example, take room of 1.0 GB, 0.3 GB per strip and five recording strips. They need 1.5
    // GB, which is more than 1.0 GB, so fit = 3, and the fourth and fifth recording strips in list
    // order lose their recording.
    const int fit = int(room / perStrip);
    alert(QStringLiteral("The recordings of %1 channel strips need %2 GB of memory, but only %3 GB are "
                         "available. Kelmora runs with the recordings of the first %4 of them.")
              .arg(wanted)
              .arg(double(wanted) * double(perStrip) / 1e9, 0, 'f', 1)
              .arg(double(available) / 1e9, 0, 'f', 1)
              .arg(fit));
    CheckedStripList result = chanList;
    int kept = 0;
    for (qsizetype i = 0; i < result.size(); ++i) {
        QVariantMap strip = result.entries()[i];
        // kept counts only recording strips, so ++kept > fit turns off each recording strip after
        // the first fit.
        if (strip.value(ChannelStripKeys::kAudioHistory).toBool() && ++kept > fit) {
            strip.insert(ChannelStripKeys::kAudioHistory, false);
            result.replace(i, strip);
        }
    }
    return result;
}

void ViewController::openFromKlfFile(const ShowFile::FirstVersionShow& show) {
    KELMORA_ASSERT_MAIN_THREAD();
    ConsoleOperations& console = *c_.console;
    // A converted show starts with no dropped parts, so save() will not warn about the parts
    // dropped from the previous file.
    droppedStrips_.clear();
    // The empty list clears every strip before the first-version strips are created.
    console.loadStrips(CheckedStripList(), nullptr);
    console.setCurrentGroupNames(show.groupNames);
    for (int i = 0; i < show.strips.size(); ++i) {
        const ShowFile::FirstVersionStrip& s = show.strips[i];
        if (!console.createChannelStrip()) continue;  // the list is full
        qint64 csID = 0;
        // Strip i takes audio input i, and csID receives the new strip's identifier for the group
        // membership.
        console.setLastStripFromFirstVersion(s.name, s.pan, s.rfWarnEnabled, s.scpEnabled, i, s.wirelessName, &csID);
        if (s.group > 0) console.addCurrentGroupMember(csID, s.group);
    }
    console.mapOutputChannels();
    console.updateChannels();
    console.mapChannels();
    console.updateInputStreamPositions();
    console.applyCurrentSnapshot();
    alertNotes(show.notes);
}

bool ViewController::openShowFile(const QString& path, bool atStart) {
    KELMORA_ASSERT_MAIN_THREAD();
    QString error;
    // The first version is recognized by its extension alone and is applied here without a
    // conversion prompt.
    if (ShowFile::isFirstVersion(path)) {
        const auto show = ShowFile::readFirstVersion(path, &error);
        if (!show) {
            alert(QStringLiteral("The show file %1 could not be opened. %2").arg(path, error));
            return false;
        }
        openFromKlfFile(*show);
        // A converted show has no file of its own until it is saved: a plain save must never
        // write the new format into the first-version file.
        if (atStart) {
            currentPath_.clear();
            updateWindowTitle();
        }
        return true;
    }
    const auto show = ShowFile::read(path, &error);
    if (!show) {
        alert(QStringLiteral("The show file %1 could not be opened. %2").arg(path, error));
        return false;
    }
    updateWithSettings(*show);
    // A klf2 file becomes the current document; openDocument also stores it as the previous show
    // through rememberPath.
    currentDocumentName_ = ShowFile::documentName(path);
    currentPath_ = path;
    updateWindowTitle();
    return true;
}

bool ViewController::writeShow(const QString& path) {
    // Save errors are shown directly rather than through alert(), so they appear at once even
    // inside a DeferredAlerts scope.
    QString error;
    if (ShowFile::write(path, settingsDictionary(), &error)) return true;
    c_.alerts->message(QStringLiteral("The show file %1 could not be saved. %2").arg(path, error));
    return false;
}

// The path becomes both the current document and the previous show file stored for the next start.
void ViewController::rememberPath(const QString& path) {
    currentPath_ = path;
    currentDocumentName_ = ShowFile::documentName(path);
    updateWindowTitle();
    defaults().setValue(DefaultsKey::previousShowFile, path);
    defaults().synchronize();
}

void ViewController::save() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Without a file, as with a new or converted show, saving turns into Save As.
    if (currentPath_.isEmpty()) {
        saveAs();
        return;
    }
    // The file still holds what the console could not take (strips over the cap, unknown
    // groups): a plain save would drop it from the file without a word.
    if (!droppedStrips_.isEmpty() &&
        c_.alerts->ask(QStringLiteral("The show file %1 was opened without part of what it holds.").arg(currentPath_),
                       droppedStrips_ +
                           QStringLiteral(" Saving replaces the file with what the console holds now, and the "
                                          "rest is lost from it."),
                       {QStringLiteral("Save"), QStringLiteral("Cancel")}) != 0)
        return;
    // Only answer 0 (Save) gets here. A failed write keeps droppedStrips_, so the next save asks
    // again.
    if (!writeShow(currentPath_)) return;
    droppedStrips_.clear();
    currentDocumentName_ = ShowFile::documentName(currentPath_);
    updateWindowTitle();
}

void ViewController::saveAs() {
    KELMORA_ASSERT_MAIN_THREAD();
    QString path = c_.files->saveFile(FileKind::Show, QString());
    if (path.isEmpty()) return;
    // Any other extension gets .klf2 appended: "show" becomes "show.klf2", and "show.txt" becomes
    // "show.txt.klf2".
    if (QFileInfo(path).suffix() != ShowFile::kExtension) path += QLatin1Char('.') + ShowFile::kExtension;
    if (!writeShow(path)) return;
    droppedStrips_.clear();
    // rememberPath also records the file as the previous show.
    rememberPath(path);
}

void ViewController::openDocument() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The monitors and the recordings keep running while the operator chooses: the engine stops
    // only while the chosen show is applied (updateWithSettings, and around a conversion below).
    const QString path = c_.files->openFile(FileKind::Show);
    if (path.isEmpty()) return;
    if (ShowFile::isFirstVersion(path)) {
        const int answer = c_.alerts->ask(QStringLiteral("You are opening a klf-file which was created by Kelmora 1"),
                                          QStringLiteral("Would you like to convert it to Kelmora 2 compatible "
                                                         "klf2-format?"),
                                          {QStringLiteral("Convert"), QStringLiteral("Cancel")});
        // Any answer but 0 (Convert) returns before the file is even read.
        if (answer != 0) return;
        QString error;
        const auto show = ShowFile::readFirstVersion(path, &error);
        if (!show) {
            c_.alerts->message(QStringLiteral("The show file %1 could not be opened. %2").arg(path, error));
            return;
        }
        {
            // This scope ends before the questions below, so conversion alerts show after the
            // engine restarts and before any replace question.
            DeferredAlerts deferred(*this);
            const bool wasRunning = c_.console->isEngineRunning();
            if (wasRunning) stopEngine();
            openFromKlfFile(*show);
            if (wasRunning) startEngine();
        }
        // The new file sits beside the old one, so "a.klf" becomes "a.klf2", and the first-version
        // file itself is not written.
        const QString newPath = path + QLatin1Char('2');
        bool write = true;
        if (QFileInfo::exists(newPath)) {
            write = c_.alerts->ask(
                        QStringLiteral("A file named %1 already exists. Do you want to replace it?").arg(newPath),
                        QString(), {QStringLiteral("Replace"), QStringLiteral("Cancel")}) == 0;
        }
        if (write && writeShow(newPath)) {
            c_.alerts->message(
                QStringLiteral("New file created with filename %1. Please check all your settings.").arg(newPath));
            rememberPath(newPath);
        } else {
            // The converted show is live but has no file: the next save asks for one.
            currentPath_.clear();
            currentDocumentName_ = ShowFile::documentName(newPath);
            updateWindowTitle();
        }
        return;
    }
    // A failed open alerts inside openShowFile and leaves the current document and path as they
    // were.
    if (openShowFile(path, false)) {
        c_.console->applyCurrentSnapshot();
        rememberPath(path);
    }
}

// ---------------------------------------------------------------- clicks

void ViewController::stripClicked(qint64 csID) {
    KELMORA_ASSERT_MAIN_THREAD();
    const int tool = settings().selectedTool();
    // Edit mode takes precedence over any tool: the click only records the strip for the edit
    // sheet.
    if (settings().editMode()) {
        clickedCS_ = csID;
        if (c_.segues) c_.segues->perform(QStringLiteral("editChannelStrip"));
        return;
    }
    // Tools 1 and 2 point the player window at the strip. An open window is reused and updated
    // only when the strip or player differs. Tool 1 stops there, while tool 2 goes on to the
    // normal click.
    if (tool == 1 || tool == 2) {
        channelIndex_ = c_.console->indexOfStrip(csID);
        playerIndex_ = c_.console->playerForStrip(channelIndex_);
        if (playerWindow_ && !playerWindow_->isClosed()) {
            if (playerWindow_->channelIndex() != channelIndex_ || playerWindow_->playerIndex() != playerIndex_)
                playerWindow_->updatePlayer(playerIndex_, channelIndex_);
        } else if (c_.segues) {
            c_.segues->perform(QStringLiteral("editPlayer"));
        }
        if (tool == 1) return;
    }
    // Every other tool gets the normal click, sent as coming from the console.
    c_.console->stripActions().click(csID, StripSender::console());
    const QString label = c_.console->stripLabel(csID);
    // An empty label leaves the chat button and the previously clicked channel as they were.
    if (!label.isEmpty()) {
        if (chatWindows_) chatWindows_->updateButtonText(label);
        c_.console->setPreviouslyClickedChannel(label);
    }
}

void ViewController::stripLongClicked(qint64 csID) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Long clicks do nothing in edit mode, while the hard-mute clicks below have no such check.
    if (settings().editMode()) return;
    c_.console->stripActions().longClick(csID, StripSender::console());
}

void ViewController::stripHardMuteClicked(qint64 csID) {
    KELMORA_ASSERT_MAIN_THREAD();
    c_.console->stripActions().hardMuteClick(csID, StripSender::console());
}

void ViewController::stripCheckClicked(qint64 csID) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Check clicks count only in mic check mode, and they are recorded under the chat user name.
    if (!settings().micCheckMode()) return;
    c_.console->stripActions().checkClick(csID, StripSender::console(), settings().chatUsername());
}

void ViewController::clickStarted() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (settings().editMode()) return;
    const double d = settings().longClickDuration();
    // A duration outside 0..5 s falls back to the default: 2.5 gives 2.5 s, while 7 or -1 gives
    // kDefaultLongClickSeconds.
    c_.view->startLongClickBar(d >= 0 && d <= 5 ? d : kDefaultLongClickSeconds);
}

void ViewController::clickEnded() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (settings().editMode()) return;
    c_.view->stopLongClickBar();
}

void ViewController::lock(bool locked) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The lock is posted first for other observers, then applied to the windows held here, the
    // stored flag and the main window.
    c_.notifications->post(Notifications::kKelmoraLocked, {{NotificationKey::kLockOn, locked}});
    if (playerWindow_ && !playerWindow_->isClosed()) playerWindow_->lock(locked);
    if (chatWindows_) chatWindows_->lock(locked);
    settings().setIsLocked(locked);
    c_.view->setLocked(locked);
}

void ViewController::resetClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    c_.console->resetAlerts();
    setResetAlarm(false);
}

void ViewController::dismissChatNotifier() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (chatWindows_) chatWindows_->dismissNotifier();
}

void ViewController::clearChat() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (chatWindows_) chatWindows_->clearChat();
}

void ViewController::chatButtonClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    setChatAlarm(false);
    showHideChat();
}

void ViewController::showHideChat() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (c_.segues) c_.segues->perform(QStringLiteral("showSplit"));
}

void ViewController::soloClearClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    c_.console->soloClear();
}
void ViewController::soloHardClearClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    c_.console->soloHardClear();
}
bool ViewController::toggleMute() {
    KELMORA_ASSERT_MAIN_THREAD();
    return c_.console->toggleMute();
}

// ---------------------------------------------------------------- status

void ViewController::updateWarnings() {
    // Runs once a second from the warnings timer started in devicesChanged.
    KELMORA_ASSERT_MAIN_THREAD();
    c_.view->setResetButtonDimmed(settings().disableAllWarnings());
    const int load = c_.console->takeLoad();
    // A load above 90 % turns the label red; 90 itself stays plain.
    c_.view->setLoadLabel(QStringLiteral("Audio Processing Usage %1 %").arg(load), load > 90);
    setResetAlarm(c_.console->updateStripWarnings());
    updatePlayerReceiverLine();
    // Hard muting wins over mic check mode. Acts are shown counting from 1, so act 0 reads "ACT
    // 1".
    if (settings().hardMuting()) {
        c_.view->setModeLabel(QStringLiteral("HARD MUTING"));
    } else if (settings().micCheckMode()) {
        c_.view->setModeLabel(QStringLiteral("MIC CHECK ACT %1").arg(settings().currentAct() + 1));
    } else {
        c_.view->setModeLabel(QString());
    }
}

void ViewController::updateStatusMessage() {
    KELMORA_ASSERT_MAIN_THREAD();
    // For example, 16 channels at 48000 Hz read "16 channels / 48000.00 Hz".
    statusMessage_ = QStringLiteral("%1 channels / %2 Hz").arg(channels_).arg(c_.console->sampleRate(), 0, 'f', 2);
    // While edit mode is on its label stays; the new message shows when edit mode ends.
    if (!editModeShown_) c_.view->setRightLabel(statusMessage_, false);
}

void ViewController::setEditMode(bool on) {
    KELMORA_ASSERT_MAIN_THREAD();
    settings().setEditMode(on);
    // editModeShown_ holds back status updates while the edit label shows; turning edit mode off
    // restores the latest status.
    editModeShown_ = on;
    if (on) {
        c_.view->setRightLabel(QStringLiteral("EDIT MODE ON"), true);
    } else {
        c_.view->setRightLabel(statusMessage_, false);
    }
    c_.view->setStripPointer(on);
}

void ViewController::updateWindowTitle() {
    KELMORA_ASSERT_MAIN_THREAD();
    c_.view->setWindowTitle(QStringLiteral("Kelmora - %1").arg(currentDocumentName_));
}

void ViewController::setResetAlarm(bool on) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Unchanged states are skipped, so the once-a-second warnings pass does not redraw the alarm.
    if (resetAlarm_ == on) return;
    resetAlarm_ = on;
    c_.view->setResetAlarm(on);
}

void ViewController::setChatAlarm(bool on) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (chatAlarm_ == on) return;
    chatAlarm_ = on;
    c_.view->setChatAlarm(on);
}

void ViewController::setClientsText(const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    c_.view->setLeftLabel(text);
}

void ViewController::updatePlayerReceiverLine() {
    // Nothing changes while replaying, with no open player window, or when the strip has no
    // wireless name; in those cases the line keeps its last text.
    if (!playerWindow_ || playerWindow_->isClosed() || c_.console->isReplaying()) return;
    const auto name = c_.console->wirelessNameAt(playerWindow_->channelIndex());
    if (!name) return;
    const auto receiver = c_.console->receiverNamed(*name);
    if (!receiver) {
        playerWindow_->setBatteryText(QStringLiteral("No wireless receiver assigned"));
        return;
    }
    // freq is read in thousandths of a MHz, so 518250 shows as "FREQ: 518.250 MHz"; a value of 0
    // or less shows no frequency.
    const QString freq =
        receiver->freq > 0 ? QStringLiteral("FREQ: %1 MHz").arg(receiver->freq / 1000.0, 0, 'f', 3) : QString();
    QString line;
    // A battery text from the receiver wins. Otherwise -1 shows an unknown level, -2 a receiver
    // that cannot be found, and any other value a percentage.
    if (!receiver->batteryString.isEmpty())
        line = QStringLiteral("Receiver %1 BAT: %2  %3").arg(*name, receiver->batteryString, freq);
    else if (receiver->battery == -1)
        line = QStringLiteral("Receiver %1 BAT: ? %  %2").arg(*name, freq);
    else if (receiver->battery == -2)
        line = QStringLiteral("Receiver %1 can't be found  %2").arg(*name, freq);
    else
        line = QStringLiteral("Receiver %1 BAT: %2%  %3").arg(*name, QString::number(receiver->battery), freq);
    playerWindow_->setBatteryText(line);
}

void ViewController::flashHeader() {
    KELMORA_ASSERT_MAIN_THREAD();
    // A flash in progress absorbs new requests, and the view's done callback clears the flag.
    if (headerFlashing_) return;
    headerFlashing_ = true;
    c_.view->flashHeader([this] { headerFlashing_ = false; });
}

void ViewController::show3532Addresses() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The alert is modal in the widget layer, so the addresses stay shown until the operator
    // dismisses it.
    c_.console->show3532Addresses(true);
    c_.alerts->message(QStringLiteral("Now showing 3532 addresses..."));
    c_.console->show3532Addresses(false);
}

void ViewController::audioDescriptionDiffer(const QVariantMap& userInfo) {
    KELMORA_ASSERT_MAIN_THREAD();
    const QString device = defaults().value(DefaultsKey::audioInputDevice).toString();
    // Events go out only when an input device is stored and analytics are allowed.
    if (device.isEmpty() || !settings().sendAnalyticsData()) return;
    const bool different = userInfo.value(NotificationKey::kIsDifferent).toBool();
    c_.analytics(different ? QStringLiteral("Audio Devices Differ") : QStringLiteral("Audio Devices OK"),
                 {{QStringLiteral("Input"), device}});
}

bool ViewController::toggleMicCheckMode() {
    KELMORA_ASSERT_MAIN_THREAD();
    settings().setMicCheckMode(!settings().micCheckMode());
    c_.console->micChecksChanged();
    return settings().micCheckMode();
}

void ViewController::selectAct(int act) {
    KELMORA_ASSERT_MAIN_THREAD();
    settings().setCurrentAct(act);
    c_.console->micChecksChanged();
}

bool ViewController::resetCurrentAct() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Answer 0 is Reset; any other answer returns false without touching any act.
    if (c_.alerts->ask(QStringLiteral("Are you sure you reset the current act?"), QString(),
                       {QStringLiteral("Reset"), QStringLiteral("Cancel")}) != 0)
        return false;
    c_.console->resetMicChecks(settings().currentAct());
    c_.console->micChecksChanged();
    return true;
}

bool ViewController::resetAllActs() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (c_.alerts->ask(QStringLiteral("Are you sure you reset all acts?"), QString(),
                       {QStringLiteral("Reset"), QStringLiteral("Cancel")}) != 0)
        return false;
    // The act count is read again after each act.
    for (int act = 0; act < settings().actCount(); ++act) c_.console->resetMicChecks(act);
    c_.console->micChecksChanged();
    return true;
}
