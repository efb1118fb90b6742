/*
 * Implements ConsoleOperations by forwarding each call to the managers reachable from the Console:
 * engine, strips, client slots, scenes, link, registry, players and performance. Most methods are
 * one-line delegations, and a few chain steps whose order matters: toggleMute reads back, takeLoad
 * reads then resets, and micChecksChanged runs three steps. The object keeps two pieces of state
 * of its own. attachDelegate_ is stored by setLinkDelegate and run by attachLinkDelegate, and
 * warningsTimer_ owns the timer that runs the warnings pass. The client-slot loops visit only the
 * slots below ClientSlots::kMasterSlot; the master slot is handled on its own.
 */
#include "app/shell/ConsoleOperations.h"

#include "app/Console.h"
#include "app/strips/StripRulesWiring.h"
#include "audio/LongBufferManager.h"
#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripKeys.h"
#include "core/ChannelStripManager.h"
#include "core/NotificationNames.h"
#include "core/PerformanceManager.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "receivers/SerialScanManager.h"
#include "receivers/WirelessManager.h"
#include "remote/ChatManager.h"
#include "remote/ClientManager.h"
#include "remote/ClientSlot.h"
#include "remote/RemoteClientManager.h"
#include "scenes/PlayerManager.h"
#include "scenes/Snapshot.h"
#include "scenes/SnapshotManager.h"

#include <QTimer>

// Only a reference is held, so the Console must outlive this object.
ConsoleOperationsOnConsole::ConsoleOperationsOnConsole(Console& console) : console_(console) {}

// Defined here rather than in the header because QTimer is only forward-declared there, and
// unique_ptr needs the complete type to destroy warningsTimer_.
ConsoleOperationsOnConsole::~ConsoleOperationsOnConsole() = default;

void ConsoleOperationsOnConsole::addFirstSnapshot() { console_.scenes().addSnapshot(0); }
void ConsoleOperationsOnConsole::startDiscovery() { console_.registry().startDiscovery(); }

// Sets the device UIDs that initializeEngine later opens; call it before initializeEngine.
void ConsoleOperationsOnConsole::setEngineDevices(const QString& inputUID, const QString& outputUID) {
    console_.engine().setCurrentInputDeviceUID(inputUID);
    console_.engine().setCurrentOutputDeviceUID(outputUID);
}
QString ConsoleOperationsOnConsole::engineInputDeviceUID() const { return console_.engine().currentInputDeviceUID(); }
QString ConsoleOperationsOnConsole::engineOutputDeviceUID() const { return console_.engine().currentOutputDeviceUID(); }
int ConsoleOperationsOnConsole::initializeEngine() { return console_.engine().initializeEngineWithCurrentDevices(); }
QString ConsoleOperationsOnConsole::engineError() const { return console_.engine().lastError(); }
double ConsoleOperationsOnConsole::sampleRate() const { return console_.engine().sampleRate(); }
void ConsoleOperationsOnConsole::setOutputChannel(int channel) { console_.engine().setOutputChannel(channel); }
int ConsoleOperationsOnConsole::outputChannel() const { return console_.engine().outputChannel(); }
int ConsoleOperationsOnConsole::outputChannels() const { return console_.engine().outputChannels(); }
void ConsoleOperationsOnConsole::mapChannels() { console_.engine().mapChannels(); }
// The client slots recompute their output-channel map, and that result goes straight to the
// engine, so the engine's map follows the slots' current state.
void ConsoleOperationsOnConsole::mapOutputChannels() {
    console_.engine().mapOutputChannels(console_.clientSlots().updateOutputChannelMap());
}
void ConsoleOperationsOnConsole::startEngine() { console_.engine().startListening(); }
void ConsoleOperationsOnConsole::stopEngine() { console_.engine().stopListening(); }
bool ConsoleOperationsOnConsole::isEngineRunning() const { return console_.engine().isListening(); }
// Flips the engine's mute and reads it back, so the return value is what the engine holds after
// the set, e.g. unmuted in, true out.
bool ConsoleOperationsOnConsole::toggleMute() {
    console_.engine().setMute(!console_.engine().mute());
    return console_.engine().mute();
}

int ConsoleOperationsOnConsole::stripCount() const {
    return int(console_.strips().list().channelStripControllers().size());
}
bool ConsoleOperationsOnConsole::createChannelStrip() { return console_.strips().list().createChannelStrip(); }
// The hook is optional; when none is installed, the call does nothing.
void ConsoleOperationsOnConsole::updateChannels() {
    if (auto& hook = console_.strips().hooks().updateChannels) hook();
}
// The error string is written whenever a pointer is given, even when it is empty. Success is
// judged only by that string being empty, so a load with some refused entries returns false.
bool ConsoleOperationsOnConsole::loadStrips(const CheckedStripList& strips, QString* error) {
    const ChannelStripManager::LoadResult result = console_.strips().list().loadStrips(strips);
    if (error) *error = result.error;
    return result.error.isEmpty();
}
QVariantList ConsoleOperationsOnConsole::stripProperties() const { return console_.strips().list().propertyArray(); }
void ConsoleOperationsOnConsole::updateClientsOfStrips() { console_.strips().sync().updateClients(); }
void ConsoleOperationsOnConsole::checkInputChannels() { console_.history().checkInputChannels(); }

// The master slot is given the console's own controller list, and exclusiveSolo sets its solo
// state.
void ConsoleOperationsOnConsole::masterSlotTakesConsoleStrips(bool exclusiveSolo) {
    RemoteClient& master = console_.clientSlots().client(ClientSlots::kMasterSlot);
    master.setChannelStripControllers(console_.strips().list().channelStripControllers());
    master.setSoloOn(exclusiveSolo);
}
bool ConsoleOperationsOnConsole::loadClientSlots(const QVariantList& four) {
    return console_.clientSlots().updateFromPropertyArray(four);
}
// The loop stops below kMasterSlot, so the master slot is not rebuilt here. It gets its strips
// through masterSlotTakesConsoleStrips.
void ConsoleOperationsOnConsole::rebuildClientSlotsFromConsole() {
    for (int s = 0; s < ClientSlots::kMasterSlot; ++s) {
        console_.clientSlots().client(s).updateWithControllers(console_.strips().list().channelStripControllers());
    }
}
// Uses the same slot range as rebuildClientSlotsFromConsole, so the master slot's references are
// left as they are.
void ConsoleOperationsOnConsole::relinkSlotHistories() {
    for (int s = 0; s < ClientSlots::kMasterSlot; ++s) console_.clientSlots().client(s).updateLongBufferReferences();
}
void ConsoleOperationsOnConsole::clientSlotsEdited() { console_.clientSlots().channelStripsEdited(); }
void ConsoleOperationsOnConsole::updateInputStreamPositions() { console_.clientSlots().updateInputStreamPositions(); }
QVariantList ConsoleOperationsOnConsole::clientSlotProperties() const { return console_.clientSlots().propertyArray(); }
// Auto-solos are recomputed from this slot's controllers before the announcement, which is
// addressed to this one client through the pointer.
void ConsoleOperationsOnConsole::updateSlotStates(int slot) {
    RemoteClient& client = console_.clientSlots().client(slot);
    console_.strips().solo().updateAutoSolos(client.channelStripControllers());
    StationSync::announce(console_.strips().list(), StationReply::SlotStates, &client);
}

// With no snapshots, the current snapshot is set to nullptr, which clears the selection.
void ConsoleOperationsOnConsole::selectFirstSnapshot() {
    const auto& list = console_.scenes().snapshots();
    console_.scenes().setCurrentSnapshot(list.empty() ? nullptr : list.front());
}
bool ConsoleOperationsOnConsole::replaceSnapshots(const QVariant& array) {
    return console_.scenes().updateFromPropertyArray(array);
}
int ConsoleOperationsOnConsole::snapshotCount() const { return int(console_.scenes().snapshots().size()); }
// Precondition: position must lie in 0..snapshotCount()-1, because the vector is indexed here
// without a check.
void ConsoleOperationsOnConsole::selectSnapshot(int position) {
    console_.scenes().setCurrentSnapshot(console_.scenes().snapshots()[size_t(position)]);
}
int ConsoleOperationsOnConsole::selectedSnapshot() const { return console_.scenes().indexOfSelectedSnapshot(); }
QVariantList ConsoleOperationsOnConsole::snapshotProperties() const { return console_.scenes().propertyArray(); }
// When the conversion yields nothing, no groups are changed.
void ConsoleOperationsOnConsole::applyCurrentSnapshot() {
    if (auto snapshot = SceneStripSnapshots::toStripSnapshot(console_.scenes().currentSnapshot())) {
        console_.strips().groups().applySnapshot(*snapshot);
    }
}
// When no snapshot is returned, the names are not stored anywhere.
void ConsoleOperationsOnConsole::setCurrentGroupNames(const QStringList& names) {
    if (auto snapshot = console_.scenes().currentOrFirstSnapshot()) snapshot->setGroupNames(names);
}
// Each call adds one ChannelSettings that pairs a strip's csID with one group number.
void ConsoleOperationsOnConsole::addCurrentGroupMember(qint64 csID, int group) {
    if (auto snapshot = console_.scenes().currentOrFirstSnapshot()) {
        snapshot->addChannelSettings(ChannelSettings(csID, group));
    }
}
// Only the strip at the back of the list is edited. With an empty list the method returns before
// touching anything, so the caller's csID keeps its old value; csID may be null.
void ConsoleOperationsOnConsole::setLastStripFromFirstVersion(const QString& name, int pan, bool rfWarn, bool scp,
                                                              int input, const QString& wirelessName, qint64* csID) {
    const ChannelStripList& list = console_.strips().list().channelStripControllers();
    if (list.empty()) return;
    ChannelStripModel& model = list.back()->model();
    model.setName(name);
    model.setPan(pan);
    model.setRfWarnEnabled(rfWarn);
    model.setScpEnabled(scp);
    model.setAudioInput(input);
    model.setWirelessName(wirelessName);
    if (csID) *csID = model.csID();
}

// Does nothing until setLinkDelegate has supplied a function.
void ConsoleOperationsOnConsole::attachLinkDelegate() {
    if (attachDelegate_) attachDelegate_();
}
bool ConsoleOperationsOnConsole::startLink() { return console_.link().startListening(); }
// Each call replaces warningsTimer_, which destroys any earlier timer, so only one warnings timer
// runs. Every 1000 ms the pass runs on the event loop.
void ConsoleOperationsOnConsole::startWarningsTimer(std::function<void()> pass) {
    warningsTimer_ = std::make_unique<QTimer>();
    warningsTimer_->setInterval(1000);
    QObject::connect(warningsTimer_.get(), &QTimer::timeout, [pass = std::move(pass)] { pass(); });
    warningsTimer_->start();
}

StripActions& ConsoleOperationsOnConsole::stripActions() { return console_.strips().actions(); }
void ConsoleOperationsOnConsole::routeConsoleClicks(QObject* owner, ConsoleStripClicks* routing) {
    console_.strips().setConsoleClicks(owner, routing);
}
// The audio input is zero-based and the label shows it one-based, e.g. name "Vox" on input 0 gives
// "Vox(1)". An unknown csID gives an empty string.
QString ConsoleOperationsOnConsole::stripLabel(qint64 csID) const {
    auto strip = console_.strips().list().controllerByID(csID);
    if (!strip) return {};
    return QStringLiteral("%1(%2)").arg(strip->model().name()).arg(strip->model().audioInput() + 1);
}
void ConsoleOperationsOnConsole::setPreviouslyClickedChannel(const QString& label) {
    console_.strips().setPreviouslyClickedChannel(label);
}
// Warnings are updated before isWarningOn is read, so the result reflects this pass.
bool ConsoleOperationsOnConsole::updateStripWarnings() {
    console_.strips().warnings().updateWarnings();
    return console_.strips().warnings().isWarningOn();
}
void ConsoleOperationsOnConsole::resetAlerts() { console_.strips().warnings().reset(); }
void ConsoleOperationsOnConsole::soloClear() { console_.strips().solo().clear(); }
void ConsoleOperationsOnConsole::soloHardClear() { console_.strips().solo().hardClear(); }
// The load is read before the reset, so each call returns the load gathered since the previous
// call.
int ConsoleOperationsOnConsole::takeLoad() {
    PerformanceManager& performance = console_.performance();
    const int load = performance.getLoad();
    performance.reset();
    return load;
}
int ConsoleOperationsOnConsole::indexOfStrip(qint64 csID) const {
    return console_.strips().list().indexOfChannelStripID(csID);
}
int ConsoleOperationsOnConsole::playerForStrip(int position) const {
    return console_.players().indexOfPlayerInChannelStripIndex(position);
}

void ConsoleOperationsOnConsole::sendToEveryone(const QVariantMap& message) {
    console_.link().sendDictionaryToEveryone(message);
}
bool ConsoleOperationsOnConsole::resetMicChecks(int act) { return console_.strips().sync().resetMicChecks(act); }
// Order: solo states are refreshed, the notification is posted, and then the mic-check array goes
// to every client.
void ConsoleOperationsOnConsole::micChecksChanged() {
    console_.strips().solo().updateStates();
    console_.notifications().post(Notifications::kChannelStripChecked);
    console_.strips().sync().sendMicCheckArrayToEveryone();
}
// Both ends are checked, e.g. position 3 in a three-strip list or -1 both give nullopt.
std::optional<QString> ConsoleOperationsOnConsole::wirelessNameAt(int position) const {
    const ChannelStripList& list = console_.strips().list().channelStripControllers();
    if (position < 0 || size_t(position) >= list.size()) return std::nullopt;
    return list[size_t(position)]->model().wirelessName();
}
// The registry is searched by name. An unknown name gives nullopt; otherwise frequency, battery
// and battery text are copied into a Receiver.
std::optional<ConsoleOperations::Receiver> ConsoleOperationsOnConsole::receiverNamed(const QString& name) const {
    const auto device = console_.registry().deviceNamed(name);
    if (!device) return std::nullopt;
    return Receiver{device->freq(), device->battery(), device->batteryString()};
}
// Asks PlaybackManager statically rather than through the console.
bool ConsoleOperationsOnConsole::isReplaying() const { return PlaybackManager::isPlaying(); }
void ConsoleOperationsOnConsole::show3532Addresses(bool shown) {
    if (shown)
        console_.serial3532().showAddresses();
    else
        console_.serial3532().hideAddresses();
}
