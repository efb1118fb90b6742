/*
 * Implements StripEditsConsole by forwarding each step to one of the console's managers, and
 * carries out the strip list editor's operations through that interface, the view, the prompt and
 * the alerts. Every operation that changes the list stops the engine first and starts it again
 * when done. Add many and remove store their remaining steps in pending_ and let pause_ run them
 * after kPauseMilliseconds; while pending_ is set, busy() makes every other operation return
 * early. Patch and unpatch change the console's strips, found by csID, and push each change to the
 * client slots' copies. Close checks the output pairs, then runs the console's rebuild steps in a
 * fixed order.
 */
#include "app/strips/StripListEdits.h"

#include "app/shell/ShellInterfaces.h"
#include "app/strips/TypedNumber.h"
#include "audio/LongBufferManager.h"
#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripManager.h"
#include "core/ClientCommands.h"
#include "core/ClientSlotRules.h"
#include "core/FileLogger.h"
#include "core/NotificationNames.h"
#include "core/StripSolo.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "remote/ClientManager.h"
#include "remote/RemoteClientManager.h"

#include <QLoggingCategory>
#include <QSet>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcStripEdits, "kelmora.app.stripedits")

namespace {

const QString kYes = QStringLiteral("Yes");
const QString kCancel = QStringLiteral("Cancel");

// The csIDs in list order; acceptDrop takes them before and after a move to tell the histories how
// the rows moved.
QList<qint64> csIDsOf(const ChannelStripList& list) {
    QList<qint64> ids;
    ids.reserve(qsizetype(list.size()));
    for (const auto& strip : list) ids << strip->model().csID();
    return ids;
}

// True only when the operator picks Yes, the first button; Cancel or any other answer counts as
// no.
bool yes(Alerts& alerts, const QString& question) { return alerts.ask(question, QString(), {kYes, kCancel}) == 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The console's managers

StripEditsConsoleOnManagers::StripEditsConsoleOnManagers(Collaborators with) : with_(with) {}

// The engine steps do nothing when no engine is set, and outputChannel then returns 0.
void StripEditsConsoleOnManagers::stopEngine() {
    if (with_.engine) with_.engine->stopListening();
}
void StripEditsConsoleOnManagers::startEngine() {
    if (with_.engine) with_.engine->startListening();
}
void StripEditsConsoleOnManagers::setEngineMute(bool mute) {
    if (with_.engine) with_.engine->setMute(mute);
}
int StripEditsConsoleOnManagers::outputChannel() const { return with_.engine ? with_.engine->outputChannel() : 0; }
void StripEditsConsoleOnManagers::endReplays() {
    // Replays end by setting the playback delay to zero samples.
    if (with_.playback) with_.playback->setDelayInSamples(0);
}
void StripEditsConsoleOnManagers::mapOutputChannels() {
    if (!with_.clientSlots) return;
    // The client slots build the map from their pairs; it reaches the engine only when an engine
    // is set.
    const OutputChannelMap map = with_.clientSlots->updateOutputChannelMap();
    if (with_.engine) with_.engine->mapOutputChannels(map);
}
void StripEditsConsoleOnManagers::updateChannels() {
    if (with_.strips && with_.strips->hooks().updateChannels) with_.strips->hooks().updateChannels();
}
void StripEditsConsoleOnManagers::mapChannels() {
    // Without an engine, the strip list recomputes its input stream positions itself.
    if (with_.engine)
        with_.engine->mapChannels();
    else if (with_.strips)
        with_.strips->list().updateInputStreamPositions();
}

QList<int> StripEditsConsoleOnManagers::clientOutputs() const {
    QList<int> outputs;
    if (!with_.clientSlots) return outputs;
    // One entry per remote slot in slot order, so index i is slot i; the list is empty without
    // client slots, which checkOutputs reads as no client pairs.
    for (int slot = 0; slot < ClientSlots::kRemoteSlotCount; ++slot)
        outputs << with_.clientSlots->client(slot).audioOutput();
    return outputs;
}

ChannelStripList& StripEditsConsoleOnManagers::slotStrips(int slot) {
    return with_.clientSlots->client(slot).channelStripControllers();
}

void StripEditsConsoleOnManagers::copyConsoleLayout(int slot) {
    if (!with_.clientSlots || !with_.strips) return;
    RemoteClient& client = with_.clientSlots->client(slot);
    // The slot's list is replaced by copies of the console's controllers, in console order.
    client.updateWithControllers(with_.strips->list().channelStripControllers());
    // The copies share the console strips' recordings.
    client.updateLongBufferReferences();
}

void StripEditsConsoleOnManagers::sendToSlot(int slot, const QVariantMap& message) {
    if (!with_.link) return;
    // The message goes to every address the slot has; nothing is sent without a link.
    for (const QString& address : with_.clientSlots->client(slot).ipAddresses())
        with_.link->sendDictionaryTo(message, address);
}

void StripEditsConsoleOnManagers::sendWirelessInfo() {
    if (!with_.clientSlots) return;
    // Runs over all kSlotCount slots, not only the kRemoteSlotCount remote ones that clientOutputs
    // covers.
    for (int slot = 0; slot < ClientSlots::kSlotCount; ++slot) {
        RemoteClient& client = with_.clientSlots->client(slot);
        // Stream positions are updated first so that the wireless info sent next reflects the
        // edited list.
        client.updateInputStreamPositions();
        sendToSlot(slot, ClientSlotRules::message(ClientCommand::kWirelessInfo, client.wirelessInfo()));
    }
}

void StripEditsConsoleOnManagers::sendAutoSolos() {
    if (!with_.clientSlots) return;
    for (int slot = 0; slot < ClientSlots::kSlotCount; ++slot) {
        RemoteClient& client = with_.clientSlots->client(slot);
        // A slot gets the message only when updating its auto-solos returns true.
        if (!StripSolo::updateAutoSolos(client.channelStripControllers())) continue;
        sendToSlot(slot, ClientSlotRules::message(ClientCommand::kAutoSoloedChannels, client.autoSoloedChannels()));
    }
}

void StripEditsConsoleOnManagers::updateClients() {
    if (with_.strips) with_.strips->sync().updateClients();
}
void StripEditsConsoleOnManagers::sendMicCheckArrayToEveryone() {
    if (with_.strips) with_.strips->sync().sendMicCheckArrayToEveryone();
}
void StripEditsConsoleOnManagers::rearrangeHistories(const QList<qint64>& oldOrder, const QList<qint64>& newOrder) {
    if (with_.history) with_.history->rearrangeStripRows(oldOrder, newOrder);
}
void StripEditsConsoleOnManagers::checkInputChannels() {
    if (with_.history) with_.history->checkInputChannels();
}
void StripEditsConsoleOnManagers::post(const QString& notification) {
    if (with_.notifications) with_.notifications->post(notification);
}

// ---------------------------------------------------------------------------------------------
// The edits

StripListEdits::StripListEdits(ChannelStripManager& strips, StripEditsConsole& console, StripListEditorView& view,
                               TextPrompt& prompt, Alerts& alerts, QObject* parent)
    : QObject(parent), strips_(strips), console_(console), view_(view), prompt_(prompt), alerts_(alerts) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The default pause is a precise single-shot timer with this object as its context, so Qt
    // drops the timer if the edits are destroyed first; the destructor then runs the pending steps
    // itself.
    pause_ = [this](int milliseconds, std::function<void()> then) {
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, this, std::move(then));
    };
}

StripListEdits::~StripListEdits() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The window that owns the edits may be half gone: the remaining steps leave it alone.
    windowGone_ = true;
    // Runs any pending steps now, so the engine that add many or remove stopped is started again.
    finishPending();
}

void StripListEdits::reload() {
    // reload and tell leave the window alone once destruction has begun.
    if (!windowGone_) view_.reloadTable();
}

void StripListEdits::tell(const QString& text) {
    if (!windowGone_) alerts_.message(text);
}

ChannelStripList& StripListEdits::shownList() {
    const int segment = view_.segment();
    // Segments 1..4 show the own copies of slots 0..3; 0 or any other value shows the console's
    // list.
    if (segment >= 1 && segment <= ClientSlots::kRemoteSlotCount) return console_.slotStrips(segment - 1);
    return strips_.list().channelStripControllers();
}

ChannelStripList StripListEdits::selectedStrips() {
    ChannelStripList& shown = shownList();
    QList<int> rows = view_.selectedRows();
    // Rows are sorted, duplicates are removed and out-of-range rows are dropped, so the result is
    // in list order without repeats.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    ChannelStripList selected;
    for (int row : rows) {
        if (row >= 0 && row < int(shown.size())) selected.push_back(shown[size_t(row)]);
    }
    return selected;
}

void StripListEdits::pauseThen(std::function<void()> then) {
    // pending_ stays set until the pause fires, which is what busy() reports.
    pending_ = std::move(then);
    pause_(kPauseMilliseconds, [this] { finishPending(); });
}

void StripListEdits::finishPending() {
    if (!pending_) return;
    // pending_ is cleared before the steps run, so busy() is false inside them and a second call
    // finds nothing to do.
    auto then = std::move(pending_);
    pending_ = nullptr;
    then();
}

bool StripListEdits::refuseWhileBusy(const char* operation) const {
    if (!busy()) return false;
    qCInfo(lcStripEdits, "%s ignored: the previous change is not finished", operation);
    return true;
}

void StripListEdits::addClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Allowed only on the console's own list (segment 0).
    if (refuseWhileBusy("Add") || view_.segment() != 0) return;
    qCInfo(lcStripEdits, "Add clicked");
    // The engine is muted before the stop and, on success, unmuted only after the restart.
    console_.setEngineMute(true);
    console_.stopEngine();
    FileLogger::writeToLogString(QStringLiteral("Adding channel"));
    if (strips_.list().createChannelStrip()) {
        view_.reloadTable();
        console_.startEngine();
        console_.setEngineMute(false);
        return;
    }
    // The engine runs again before the alert waits for the operator.
    console_.setEngineMute(false);
    console_.startEngine();
    alerts_.message(QStringLiteral("Can't create a new channel strip. You are either out of channel strips or there "
                                   "are no audio inputs available on your input device."));
}

void StripListEdits::addMany() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (refuseWhileBusy("Add many") || view_.segment() != 0) return;
    const std::optional<QString> answer = prompt_.askText(QStringLiteral("How many channels?"));
    if (!answer) return;
    // A count of zero or less creates nothing, though the engine is still stopped and restarted.
    const int n = typedInteger(*answer);
    // Example: 128 is refused with a message before the engine stops, while 127 goes ahead.
    if (n > kMaxAddAtOnce) {
        alerts_.message(QStringLiteral("Can't add more than %1 channels at a time!").arg(kMaxAddAtOnce));
        return;
    }
    console_.stopEngine();
    qCInfo(lcStripEdits, "Stopped");
    pauseThen([this, n] {
        qCInfo(lcStripEdits, "Slept");
        FileLogger::writeToLogString(QStringLiteral("Adding many channels"));
        bool refused = false;
        // Creation stops at the first refusal, and strips created before it stay.
        for (int i = 0; i < n && !refused; ++i) refused = !strips_.list().createChannelStrip();
        reload();
        console_.startEngine();
        // The engine runs again before the alert waits for the operator.
        if (refused) {
            tell(QStringLiteral("Can't create all channel strips. You are either out of channel strips or there are "
                                "no audio inputs available on your input device."));
        }
    });
}

void StripListEdits::removeClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (refuseWhileBusy("Remove") || view_.segment() != 0) return;
    console_.stopEngine();
    // The rows are read when the pause ends, as the list is then.
    pauseThen([this] {
        // If destruction has begun, no rows are read and nothing is removed, but the engine still
        // restarts.
        const QList<int> rows = windowGone_ ? QList<int>() : view_.selectedRows();
        const QSet<int> positions(rows.begin(), rows.end());
        const int count = int(strips_.list().channelStripControllers().size());
        // all is true when every selected row is in range and the rows cover the whole list.
        // Example: with 3 strips, rows {0,1,2} are refused with a message, while rows {0,2} are
        // removed.
        const bool all =
            count > 0 &&
            std::all_of(positions.begin(), positions.end(), [count](int p) { return p >= 0 && p < count; }) &&
            positions.size() >= count;
        // An empty selection changes nothing and shows no message.
        if (!all && !positions.isEmpty() && strips_.list().removeChannelStrips(positions)) reload();
        console_.startEngine();
        if (all) tell(QStringLiteral("You can't remove all the channel strips!"));
    });
}

void StripListEdits::patchSelectedClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (refuseWhileBusy("Patch")) return;
    // Works on any segment, because a client layout's rows are mapped to console strips below.
    const ChannelStripList selected = selectedStrips();
    if (selected.empty()) {
        alerts_.message(QStringLiteral("Select the channels first."));
        return;
    }
    const std::optional<QString> answer = prompt_.askText(QStringLiteral("Enter the first input channel"));
    // The table is redrawn even when the prompt was cancelled.
    view_.reloadTable();
    if (!answer) return;

    // An input is -1 (none) or an input of the device; a range that leaves the device is refused
    // as a whole, before anything changes.
    const int g = int(selected.size());
    const qint64 firstShown = typedInteger(*answer);
    // The operator types inputs counting from 1, and the model counts from 0. Example: 3 strips
    // with 5 typed give first 4 and last 6; a device with 6 inputs (0..5) has no input 6, so the
    // whole patch is refused.
    const qint64 first = firstShown - 1;
    const qint64 last = first + g - 1;
    const int inputs = strips_.list().availableChannels();
    if (first < 0 || last >= inputs) {
        alerts_.message(inputs <= 0 ? QStringLiteral("The input device has no inputs to patch to.")
                                    : QStringLiteral("%1 channels starting at input %2 do not fit: the input device "
                                                     "has the inputs 1 to %3.")
                                          .arg(g)
                                          .arg(firstShown)
                                          .arg(inputs));
        return;
    }

    // The console strips behind the selected rows (a client layout's rows are copies of them).
    ChannelStripList& console = strips_.list().channelStripControllers();
    ChannelStripList targets;
    for (const auto& strip : selected) {
        // Selected rows whose csID has no console strip are left out.
        if (auto own = StripList::controllerByID(strip->model().csID(), console)) targets.push_back(own);
    }
    QSet<qint64> selectedIDs;
    for (const auto& strip : targets) selectedIDs.insert(strip->model().csID());
    ChannelStripList conflicts;
    for (const auto& strip : console) {
        const int input = strip->model().audioInput();
        // Any other console strip whose input lies in first..last is a conflict.
        if (!selectedIDs.contains(strip->model().csID()) && input >= first && input <= last) conflicts.push_back(strip);
    }
    ClientSlotSink* copies = strips_.list().clientSlotSink();
    if (!conflicts.empty()) {
        // Cancel here returns before any strip is changed.
        if (!yes(alerts_, QStringLiteral("Some channel inputs must be set to NONE. Are you sure you want to continue")))
            return;
        for (const auto& strip : conflicts) {
            strip->model().setAudioInput(-1);
            // Each change is pushed to the client slots' copies of that strip.
            if (copies) copies->updateController(*strip);
        }
    }
    // Inputs are given consecutively, in the order of the selected rows.
    int input = int(first);
    for (const auto& strip : targets) {
        strip->model().setAudioInput(input++);
        if (copies) copies->updateController(*strip);
    }
    view_.reloadTable();
}

void StripListEdits::unpatchSelectedClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (refuseWhileBusy("Unpatch")) return;
    const ChannelStripList selected = selectedStrips();
    if (selected.empty()) {
        alerts_.message(QStringLiteral("Select the channels first."));
        return;
    }
    // The count in the question includes selected rows that have no console strip; those rows are
    // skipped below.
    if (!yes(alerts_, QStringLiteral("Are you sure you want to set the audio input to NONE on %1 channels?")
                          .arg(selected.size())))
        return;
    ChannelStripList& console = strips_.list().channelStripControllers();
    ClientSlotSink* copies = strips_.list().clientSlotSink();
    for (const auto& strip : selected) {
        auto own = StripList::controllerByID(strip->model().csID(), console);
        if (!own) continue;
        own->model().setAudioInput(-1);
        if (copies) copies->updateController(*own);
    }
    view_.reloadTable();
}

void StripListEdits::copyLayout() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (refuseWhileBusy("Copy layout")) return;
    const int segment = view_.segment();
    // Works only from a client layout (segment 1..4); on the console's own list nothing happens.
    if (segment < 1 || segment > ClientSlots::kRemoteSlotCount) return;
    if (!yes(alerts_,
             QStringLiteral("Old layout will be overwritten. Are you sure you want to copy layout from master?")))
        return;
    console_.stopEngine();
    console_.copyConsoleLayout(segment - 1);
    view_.reloadTable();
    console_.startEngine();
}

std::optional<int> StripListEdits::dropPosition(const QList<int>& rows, int dropRow, int count) {
    // dropRow may equal count, which is a drop after the last row.
    if (rows.isEmpty() || dropRow < 0 || dropRow > count) return std::nullopt;
    int above = 0;
    for (int row : rows) {
        if (row < 0 || row >= count || row == dropRow) return std::nullopt;
        if (row < dropRow) ++above;
    }
    // Example: rows {1,2} dropped before row 4 of 5 have two rows above, so they land at 2; row
    // {3} dropped before row 1 lands at 1. A repeated row would be counted twice, so the caller
    // passes deduplicated rows.
    return dropRow - above;
}

bool StripListEdits::acceptDrop(const QList<int>& rows, int dropRow) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (refuseWhileBusy("Drop")) return false;
    ChannelStripList& list = shownList();
    QList<int> dragged = rows;
    std::sort(dragged.begin(), dragged.end());
    dragged.erase(std::unique(dragged.begin(), dragged.end()), dragged.end());
    const std::optional<int> position = dropPosition(dragged, dropRow, int(list.size()));
    if (!position) return false;

    console_.stopEngine();
    const QList<qint64> oldOrder = csIDsOf(list);
    ChannelStripList moved;
    // Rows are removed from the highest down so that lower indices stay valid, and inserting each
    // at the front keeps moved in ascending order. Example: A B C D E with rows {1,2} dropped at 4
    // becomes A D E, then inserting B C at 2 gives A D B C E.
    for (auto it = dragged.rbegin(); it != dragged.rend(); ++it) {
        moved.insert(moved.begin(), list[size_t(*it)]);
        list.erase(list.begin() + *it);
    }
    list.insert(list.begin() + *position, moved.begin(), moved.end());
    const QList<qint64> newOrder = csIDsOf(list);
    // The histories follow the console's order; a client layout's order is its own.
    if (view_.segment() == 0) console_.rearrangeHistories(oldOrder, newOrder);

    QList<int> selection;
    // The moved rows stay selected at their new positions.
    for (int i = 0; i < int(moved.size()); ++i) selection << *position + i;
    view_.setSelectedRows(selection);
    view_.reloadTable();
    console_.startEngine();
    return true;
}

bool StripListEdits::checkOutputs() const {
    KELMORA_ASSERT_MAIN_THREAD();
    QList<int> firstChannels;
    // The console's first channel counts when it is 0 or more; StripEditsConsoleOnManagers reports
    // 0 (pair 1-2) when it has no engine.
    if (const int console = console_.outputChannel(); console >= 0) firstChannels << console;
    for (int output : console_.clientOutputs()) {
        // Values of 0 or less are skipped (-1 is none), and a client's second channel minus one is
        // its first channel. Example: the console on 2 and a client on 3 both start at 2, so the
        // result is false.
        if (output <= 0) continue;
        if (firstChannels.contains(output - 1)) return false;
        firstChannels << output - 1;
    }
    return true;
}

bool StripListEdits::closeClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Refused while busy or when a pair is shared; false keeps the window open with nothing
    // applied.
    if (refuseWhileBusy("Close")) return false;
    if (!checkOutputs()) {
        alerts_.message(
            QStringLiteral("One output channel pair can only be assigned to one client or master at a time!"));
        return false;
    }
    // The output map, channels and input mapping are rebuilt and the slots are told while the
    // engine is stopped; the input check and the mic-check array follow the restart.
    console_.stopEngine();
    console_.endReplays();
    console_.mapOutputChannels();
    console_.updateChannels();
    console_.mapChannels();
    console_.sendWirelessInfo();
    console_.sendAutoSolos();
    console_.updateClients();
    console_.post(Notifications::kChannelStripsEdited);
    console_.startEngine();
    console_.checkInputChannels();
    console_.sendMicCheckArrayToEveryone();
    console_.post(Notifications::kChannelStripChecked);
    view_.closeWindow();
    return true;
}
