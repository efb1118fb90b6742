/*
 * Keeps one client slot's strip list, audio port and addresses in step with the console. Remote
 * slots hold their own copies of console strips, matched by csID and capped at kMaxStrips. The
 * "Master" slot reads the console's list and refuses every list change here. Every replacement or
 * change of ownStrips_ ends in stripsChanged() so the engine rebuilds its lists, and every address
 * change ends in refreshAddressFlags() so the port's atomics match the address lists.
 * updateChannelOrder() has to run after a strip-list change and before rearrangeLevels(), which
 * reads the order it built. Solo, snapshot and report logic is handed to ClientSlotRules.
 */
#include "remote/RemoteClient.h"

#include "platform/LimitedLog.h"
#include "core/ChannelStripKeys.h"
#include "core/ClientCommands.h"
#include "core/ChannelStripManager.h"
#include "core/ClientSlotRules.h"
#include "core/SettingsSlices.h"
#include "platform/PropertyList.h"

#include <QHash>
#include <QSet>

#include <algorithm>

// Category for the rate-limited warnings about strips left out of a slot.
Q_LOGGING_CATEGORY(lcClientSlots, "kelmora.remote.slots")

namespace {

// A static empty list lets consoleStrips() return a reference when no console is set; it lives for
// the whole program.
const ChannelStripList& emptyStrips() {
    static const ChannelStripList empty;
    return empty;
}

// Hardware buffer lengths the engine accepts (periods above 1024 frames are refused).
constexpr int kMaxBufferLen = 1024;
// Used when bufferLen is unset or returns zero or less.
constexpr int kDefaultBufferLen = 128;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Environment

const ChannelStripList& RemoteClientEnvironment::consoleStrips() const {
    // With no console, the shared empty list is returned, so the caller sees no strips.
    return console ? console->list().channelStripControllers() : emptyStrips();
}

// Lookup order: the environment's own function, then the strip manager's hook, then 0.
int RemoteClientEnvironment::availableChannelsOrDefault() const {
    if (availableChannels) return availableChannels();
    if (console && console->hooks().availableChannels) return console->hooks().availableChannels();
    return 0;
}

// Example: a bufferLen returning 4096 gives 1024; one returning 0 or -5 gives 128; an unset one
// gives 128.
int RemoteClientEnvironment::bufferLenOrDefault() const {
    const int frames = bufferLen ? bufferLen() : kDefaultBufferLen;
    return frames > 0 ? std::min(frames, kMaxBufferLen) : kDefaultBufferLen;
}

// An unset function reads as off, as do the two settings below.
bool RemoteClientEnvironment::soloOnSetting() const { return soloOn && soloOn(); }

bool RemoteClientEnvironment::persistSelectedChannelsSetting() const {
    return persistSelectedChannels && persistSelectedChannels();
}

bool RemoteClientEnvironment::hardSoloMutesAutoSoloSetting() const {
    return hardSoloMutesAutoSolo && hardSoloMutesAutoSolo();
}

// Without a console, copies are built in the standalone strip environment.
std::shared_ptr<ChannelStripEnvironment> RemoteClientEnvironment::stripEnvironment() const {
    return console ? console->list().environment() : ChannelStripEnvironment::standalone();
}

// ---------------------------------------------------------------------------------------------
// Slot

RemoteClient::RemoteClient(ClientSlot slot, std::shared_ptr<RemoteClientEnvironment> environment)
    : slot_(slot), environment_(environment ? std::move(environment) : std::make_shared<RemoteClientEnvironment>()),
      clientName_(slot == ClientSlots::kMasterSlot ? ClientSlots::kMasterName : ClientSlots::defaultName(slot)),
      aacConverter_(std::make_unique<AACConverter>()),
      audioPort_(std::make_shared<ClientAudioPort>(environment_->bufferLenOrDefault())) {
    // At construction the slot has no addresses, so the port starts marked free and without stream
    // targets.
    aacConverter_->createConverter();
    audioPort_->setStreamingChannels(1);
    refreshAddressFlags();
    // Identity order until updateChannelOrder() runs: the n-th enabled strip reads byte n of the
    // column.
    for (int k = 0; k < kMaxStrips; ++k) channelOrder_[size_t(k)] = k;
}

RemoteClient::~RemoteClient() = default;

ChannelStripList& RemoteClient::channelStripControllers() {
    // For "Master" without a console this falls back to ownStrips_, which none of the mutators in
    // this class fill for "Master".
    if (isMasterClient() && environment_->console) return environment_->console->list().channelStripControllers();
    return ownStrips_;
}

const ChannelStripList& RemoteClient::channelStripControllers() const {
    if (isMasterClient()) return environment_->consoleStrips();
    return ownStrips_;
}

// Keeps the given controller pointers themselves, not copies. Null entries are skipped and only
// the first strip with each csID is kept. Example: [A, null, A', B], where A' has A's csID, gives
// [A, B].
bool RemoteClient::setChannelStripControllers(const ChannelStripList& strips) {
    if (isMasterClient()) return false;
    ChannelStripList kept;
    QSet<qint64> seen;
    for (const auto& strip : strips) {
        // Once 128 strips are kept, every later entry is skipped.
        if (!strip || int(kept.size()) >= kMaxStrips) continue;
        if (seen.contains(strip->model().csID())) continue;
        seen.insert(strip->model().csID());
        kept.push_back(strip);
    }
    ownStrips_ = std::move(kept);
    stripsChanged();
    return true;
}

bool RemoteClient::soloOn() const { return isMasterClient() ? environment_->soloOnSetting() : soloOn_; }

void RemoteClient::setStreamingChannels(int channels) {
    // A client's number: the stream is stereo for exactly 2.
    audioPort_->setStreamingChannels(channels == 2 ? 2 : 1);
}

void RemoteClient::ensureMixCapacity(int bufferLen) {
    // The port is replaced only when its mix ring is too small for the new buffer length.
    if (audioPort_->mixBuffers[0].capacityBytes() >= ClientAudioPort::mixRingBytes(bufferLen)) return;
    // The engine keeps the old port for as long as its lists hold it.
    auto port = std::make_shared<ClientAudioPort>(bufferLen);
    // The new port carries over the stream width and the replay values. refreshAddressFlags()
    // below sets its free and stream-target flags again from the address lists.
    port->setStreamingChannels(audioPort_->streamingChannels());
    port->setPlayedCSID(audioPort_->playedCSID());
    port->setDelayInSamples(audioPort_->delayInSamples());
    audioPort_ = std::move(port);
    refreshAddressFlags();
}

// --- strips ----------------------------------------------------------------------------------

std::shared_ptr<ChannelStripController> RemoteClient::controllerByID(qint64 csID) const {
    // Returns the first strip with the csID in the slot's current list.
    return StripList::controllerByID(csID, channelStripControllers());
}

// Past 128 strips, no copy is built at all. A repeated csID is built and then discarded. Both
// count as dropped.
ChannelStripList RemoteClient::makeCopies(const QList<QVariantMap>& dictionaries) const {
    ChannelStripList copies;
    QSet<qint64> seen;
    const auto stripEnvironment = environment_->stripEnvironment();
    int dropped = 0;
    for (const QVariantMap& dictionary : dictionaries) {
        if (int(copies.size()) >= kMaxStrips) {
            ++dropped;
            continue;
        }
        auto copy = ChannelStripController::initFromDictionaryWithoutView(dictionary, stripEnvironment);
        if (seen.contains(copy->model().csID())) {
            ++dropped;
            continue;
        }
        seen.insert(copy->model().csID());
        copies.push_back(std::move(copy));
    }
    // One warning per call, however many strips were dropped.
    if (dropped > 0) {
        limitedWarning(lcClientSlots(), "Slot %1: %2 strips left out (a strip twice, or more than %3)", slot_, dropped,
                       kMaxStrips);
    }
    return copies;
}

void RemoteClient::addController(const ChannelStripController& consoleStrip) {
    if (isMasterClient()) return;
    const qint64 csID = consoleStrip.model().csID();
    // A copy that already exists is skipped without a warning, before the cap is checked; a full
    // slot does warn.
    if (controllerByID(csID)) return;
    if (int(ownStrips_.size()) >= kMaxStrips) {
        limitedWarning(lcClientSlots(), "Slot %1 holds %2 strips; no copy added", slot_, kMaxStrips);
        return;
    }
    // The copy is built from the console strip's dictionary and then shares the console strip's
    // recording buffer.
    auto copy = ChannelStripController::initFromDictionaryWithoutView(consoleStrip.model().property(),
                                                                      environment_->stripEnvironment());
    copy->setLongBuffer(consoleStrip.longBuffer());
    ownStrips_.push_back(std::move(copy));
    stripsChanged();
}

void RemoteClient::removeController(const ChannelStripController& consoleStrip) {
    if (isMasterClient()) return;
    const qint64 csID = consoleStrip.model().csID();
    // Searches from the end, so only the last copy with the csID is removed. std::next(it).base()
    // turns the reverse iterator into a forward iterator at the same element. stripsChanged() runs
    // only when something was removed.
    for (auto it = ownStrips_.rbegin(); it != ownStrips_.rend(); ++it) {
        if ((*it)->model().csID() != csID) continue;
        ownStrips_.erase(std::next(it).base());
        stripsChanged();
        return;
    }
}

void RemoteClient::updateController(const ChannelStripController& consoleStrip) {
    if (isMasterClient()) return;
    const qint64 csID = consoleStrip.model().csID();
    // Only the last copy with the csID is updated, and membership of the list does not change, so
    // stripsChanged() is not called.
    for (auto it = ownStrips_.rbegin(); it != ownStrips_.rend(); ++it) {
        ChannelStripController& copy = **it;
        if (copy.model().csID() != csID) continue;
        copy.model().setName(consoleStrip.model().name());
        copy.model().setAudioInput(consoleStrip.model().audioInput());
        copy.model().setIndexInInputStream(consoleStrip.model().indexInInputStream());
        copy.setLongBuffer(consoleStrip.longBuffer());
        return;
    }
}

// Null entries are skipped. Copies come from the strips' dictionaries, so they have no recordings
// until updateLongBufferReferences() runs.
bool RemoteClient::updateWithControllers(const ChannelStripList& consoleStrips) {
    if (isMasterClient()) return false;
    QList<QVariantMap> dictionaries;
    dictionaries.reserve(qsizetype(consoleStrips.size()));
    for (const auto& strip : consoleStrips) {
        if (strip) dictionaries.append(strip->model().property());
    }
    ownStrips_ = makeCopies(dictionaries);
    stripsChanged();
    return true;
}

void RemoteClient::updateLongBufferReferences() {
    if (isMasterClient()) return;
    // The first console strip with a csID supplies the buffer. A copy whose csID the console lacks
    // keeps its current buffer.
    QHash<qint64, std::shared_ptr<LongAudioRingBuffer>> buffers;
    for (const auto& console : environment_->consoleStrips()) {
        if (!buffers.contains(console->model().csID())) buffers.insert(console->model().csID(), console->longBuffer());
    }
    for (const auto& copy : ownStrips_) {
        const auto found = buffers.constFind(copy->model().csID());
        if (found != buffers.constEnd()) copy->setLongBuffer(*found);
    }
}

// --- channel order and levels ----------------------------------------------------------------

void RemoteClient::updateChannelOrder() {
    // Position of the first console strip with each csID.
    QHash<qint64, int> consolePositions;
    const ChannelStripList& console = environment_->consoleStrips();
    for (int p = 0; p < int(console.size()); ++p) {
        const qint64 csID = console[size_t(p)]->model().csID();
        if (!consolePositions.contains(csID)) consolePositions.insert(csID, p);
    }
    for (int k = 0; k < kMaxStrips; ++k) channelOrder_[size_t(k)] = k;
    // n advances only for enabled strips, so a disabled strip's entry is overwritten by the next
    // strip. Example: A (enabled, console position 5), B (disabled, 2), C (enabled, 7) give
    // order[0]=5 and order[1]=7. Entries past the last enabled strip stay as the identity.
    int n = 0;
    for (const auto& strip : channelStripControllers()) {
        // Only 128 enabled strips fit the arrays (and a level column).
        if (n >= kMaxStrips) break;
        const int p = consolePositions.value(strip->model().csID(), -1);
        // A copy without its console strip has no level: it must not read another strip's byte.
        channelOrder_[size_t(n)] = (p >= 0 && p < kMaxStrips) ? p : -1;
        if (strip->model().channelEnabled()) ++n;
    }
}

// levels_ is zeroed on every call. Strips whose order is -1, whose position lies past
// columnLength, or that are read with a null column get 0. The walk counts enabled strips the same
// way updateChannelOrder() does, so a stale order after a list change reads stale positions.
const std::uint8_t* RemoteClient::rearrangeLevels(const std::uint8_t* column, int* levelCount, int columnLength) {
    levels_.fill(0);
    const int usable = std::clamp(columnLength, 0, kMaxStrips);
    int i = 0;
    for (const auto& strip : channelStripControllers()) {
        if (i >= kMaxStrips) break;
        const int p = channelOrder_[size_t(i)];
        if (column && p >= 0 && p < usable) levels_[size_t(i)] = column[p];
        if (strip->model().channelEnabled()) ++i;
    }
    // The count of enabled strips, at most 128.
    if (levelCount) *levelCount = i;
    return levels_.data();
}

void RemoteClient::updateInputStreamPositions() {
    // The console's own strips get their stream channels from the strip list itself (by position,
    // so that strips sharing a csID in an old show file each keep their own).
    if (isMasterClient()) return;
    // A copy's stream channel is its console strip's rank among the captured strips. Example:
    // console inputs [3, 9, 0] with 8 available give 0, -1, 1. The first console strip with a csID
    // decides its value.
    const int available = environment_->availableChannelsOrDefault();
    QHash<qint64, int> streamIndex;
    int next = 0;
    for (const auto& console : environment_->consoleStrips()) {
        const int input = console->model().audioInput();
        const bool captured = input >= 0 && input < available;
        const qint64 csID = console->model().csID();
        if (!streamIndex.contains(csID)) streamIndex.insert(csID, captured ? next : -1);
        if (captured) ++next;
    }
    for (const auto& copy : ownStrips_) {
        // Copies whose csID the console lacks get -1.
        copy->model().setIndexInInputStream(streamIndex.value(copy->model().csID(), -1));
    }
}

// --- solo and groups -------------------------------------------------------------------------

void RemoteClient::soloClear() { ClientSlotRules::soloClear(*this); }

void RemoteClient::soloHardClear() { ClientSlotRules::soloHardClear(*this); }

void RemoteClient::updateControllersFromSnapshot(const StripSnapshot& snapshot) {
    // Without the manager there is nobody to send through: the states still follow the snapshot.
    struct Silent : StripClients {
        QList<StripClientSlot*> clientSlots() override { return {}; }
        StripClientSlot* clientWithIP(const QString&) override { return nullptr; }
        void sendDictionaryToEveryone(const QVariantMap&) override {}
        void sendDictionaryTo(const QVariantMap&, const QString&) override {}
        QVariant orderedSet(const QVariantList& items) const override { return items; }
    } silent;
    // The two settings are read from the environment at the time of each call.
    ClientSlotRules::updateControllersFromSnapshot(*this, snapshot, clients_ ? *clients_ : silent,
                                                   environment_->persistSelectedChannelsSetting(),
                                                   environment_->hardSoloMutesAutoSoloSetting());
}

// --- reports ---------------------------------------------------------------------------------

QVariantList RemoteClient::hardSoloedChannels() const {
    return ClientSlotRules::hardSoloedChannels(channelStripControllers());
}

QVariantList RemoteClient::activeChannels() const { return ClientSlotRules::activeChannels(channelStripControllers()); }

QVariantList RemoteClient::autoSoloedChannels() const {
    return ClientSlotRules::autoSoloedChannels(channelStripControllers());
}

QVariant RemoteClient::wirelessInfo() const { return QVariant::fromValue(wirelessInfoDictionary()); }

NumberKeyedDictionary RemoteClient::wirelessInfoDictionary() const {
    NumberKeyedDictionary info;
    // Empty when no receiver lookup is set.
    if (!environment_->receiverFrequency) return info;
    const ChannelStripList& strips = channelStripControllers();
    // Keys are positions in the slot's full list, disabled strips included. The receiver name
    // comes from the console strip, not the copy. Strips with no console match or an unknown
    // receiver are left out, so keys can skip numbers.
    for (int i = 0; i < int(strips.size()); ++i) {
        const auto console =
            StripList::controllerByID(strips[size_t(i)]->model().csID(), environment_->consoleStrips());
        if (!console) continue;
        const QString receiver = console->model().wirelessName();
        const std::optional<qint64> frequency = environment_->receiverFrequency(receiver);
        if (!frequency) continue;
        info.entries.insert(i,
                            QVariantMap{{WirelessInfoKey::kName, receiver}, {WirelessInfoKey::kFrequency, *frequency}});
    }
    return info;
}

QVariantList RemoteClient::hardMuteArray() const { return ClientSlotRules::hardMuteArray(channelStripControllers()); }

void RemoteClient::sendChannelAndGroupStates() {
    // Without a manager, nothing is sent.
    if (clients_) ClientSlotRules::sendChannelAndGroupStates(*this, *clients_);
}

// --- persistence -----------------------------------------------------------------------------

QVariantMap RemoteClient::propertyArray() const {
    QVariantList controllers;
    for (const auto& strip : channelStripControllers()) controllers.append(strip->model().property());
    QVariantMap dictionary{{ChannelStripKeys::kControllers, controllers}, {ClientSlotKeys::kAudioOutput, audioOutput_}};
    // A null name is left out of the dictionary; an empty but non-null name is stored.
    if (!clientName_.isNull()) dictionary.insert(ClientSlotKeys::kName, clientName_);
    return dictionary;
}

bool RemoteClient::updateFromPropertyArray(const QVariantMap& dictionary) {
    // A missing name falls back to a null QString.
    clientName_ = PropertyList::stringOr(dictionary.value(ClientSlotKeys::kName), QString());

    // The pair (audioOutput - 1, audioOutput) must lie inside the current output device: an odd
    // channel from 1 to outputChannels - 1. A file from another set-up may hold anything.
    const std::optional<qint64> stored = PropertyList::toInteger(dictionary.value(ClientSlotKeys::kAudioOutput));
    const int outputs = environment_->outputChannelsOrDefault();
    // Example with 8 outputs: 1, 3, 5 and 7 are kept; 0, 8 and 9 become -1. A missing value
    // becomes -1, and so does every value when outputs is 0.
    audioOutput_ = (stored && *stored >= 1 && *stored < outputs && (*stored % 2) == 1) ? qint32(*stored) : -1;

    // "Master" keeps the console's list, but its name and output pair are still restored. A
    // non-list "controllers" value, or entries that are not maps, give fewer strips or none. The
    // method returns true in every case.
    if (!isMasterClient()) {
        QList<QVariantMap> dictionaries;
        const QVariant controllers = dictionary.value(ChannelStripKeys::kControllers);
        if (controllers.typeId() == QMetaType::QVariantList) {
            for (const QVariant& entry : controllers.toList()) {
                if (entry.typeId() == QMetaType::QVariantMap) dictionaries.append(entry.toMap());
            }
        }
        ownStrips_ = makeCopies(dictionaries);
        stripsChanged();
    }
    return true;
}

// --- addresses -------------------------------------------------------------------------------

void RemoteClient::attachAddress(const QString& address) {
    // An address is stored once; the flags are refreshed even when nothing changed.
    if (!ipAddresses_.contains(address)) ipAddresses_.append(address);
    refreshAddressFlags();
}

bool RemoteClient::detachAddress(const QString& address, bool alsoFromStream) {
    // Removes every occurrence. The result reports only the attached list, not the stream list.
    const bool removed = ipAddresses_.removeAll(address) > 0;
    if (alsoFromStream) streamTo_.removeAll(address);
    refreshAddressFlags();
    return removed;
}

void RemoteClient::addStreamTarget(const QString& address) {
    if (!streamTo_.contains(address)) streamTo_.append(address);
    refreshAddressFlags();
}

bool RemoteClient::removeStreamTarget(const QString& address) {
    const bool removed = streamTo_.removeAll(address) > 0;
    refreshAddressFlags();
    return removed;
}

void RemoteClient::refreshAddressFlags() {
    // Every change to ipAddresses_ or streamTo_ in this class ends here, so the port's atomics
    // match the lists.
    audioPort_->setIsFree(ipAddresses_.isEmpty());
    audioPort_->setHasStreamTargets(!streamTo_.isEmpty());
}

// --- audio side ------------------------------------------------------------------------------

void RemoteClient::stripsChanged() {
    // With no hook set, nothing happens.
    if (environment_->refreshAudioLists) environment_->refreshAudioLists();
}
