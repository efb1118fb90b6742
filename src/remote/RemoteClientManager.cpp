/*
 * Owns the fixed array of client slots and hands them every station and console event. Addresses
 * are first normalized by canonicalAddress, then looked up or attached slot by slot, in slot
 * order. Console strip changes reach only the remote slots, while strip edits and stream positions
 * reach every slot. All outward effects go through function members of the shared environment:
 * sending messages, reading engine channel counts and refreshing lists. Those members stay empty
 * until attachAudioEngine or a station link fills them. updateOutputChannelMap runs at
 * construction and after a restore, so clientOutputsInStream_ always has one entry per slot.
 */
#include "remote/RemoteClientManager.h"

#include "core/NotificationNames.h"
#include "platform/LimitedLog.h"
#include "core/ChannelStripKeys.h"
#include "core/SettingsSlices.h"
#include "platform/NotificationCenter.h"
#include "platform/MainThread.h"

#include <QHostAddress>

namespace {

// Formats the address list as "{(a, b)}" for the stream log lines; an empty list gives "{()}".
QString addressSetText(const QStringList& addresses) { return QStringLiteral("{(%1)}").arg(addresses.join(", ")); }

}  // namespace

// A null environment is replaced by a default one, so environment_ is never null and later calls
// dereference it without checks.
RemoteClientManager::RemoteClientManager(std::shared_ptr<RemoteClientEnvironment> environment,
                                         NotificationCenter* stripEdits)
    : environment_(environment ? std::move(environment) : std::make_shared<RemoteClientEnvironment>()) {
    for (int s = 0; s < ClientSlots::kSlotCount; ++s) {
        // Each slot gets its index, the same environment as every other slot and a back pointer to
        // this manager.
        clients_[size_t(s)] = std::make_unique<RemoteClient>(s, environment_);
        clients_[size_t(s)]->clients_ = this;
    }
    // Without a notification center the manager never hears strip edits, and channelStripsEdited
    // runs only when called directly.
    if (stripEdits) {
        stripEdits->addObserver(
            Notifications::kChannelStripsEdited, [this](const Notification&) { channelStripsEdited(); },
            &observerOwner_);
    }
    // Fills clientOutputsInStream_ from the slots' initial outputs, so positions exist before any
    // restore.
    updateOutputChannelMap();
}

RemoteClientManager::~RemoteClientManager() {
    // Each hook is cleared only while it still points at this manager, so a manager that replaced
    // this one keeps its registrations.
    if (ChannelStripManager* console = environment_->console) {
        if (console->list().clientSlotSink() == this) console->list().setClientSlotSink(nullptr);
        if (console->clients() == this) console->setClients(nullptr);
    }
    // engine_ is a QPointer, so an engine that is already destroyed reads as null here and is not
    // touched.
    if (engine_ && engine_->clientSlots() == this) engine_->setClientSlots(nullptr);
}

RemoteClientManager& RemoteClientManager::sharedInstance() {
    // An installed manager always wins; the fallback below is built once on first use and never
    // deleted.
    if (installed_) return *installed_;
    // Without the application's slots: five slots over no console strips, sending nothing.
    static RemoteClientManager* plain = [] {
        auto environment = std::make_shared<RemoteClientEnvironment>();
        // The settings are copied into each lambda, so the fallback's environment depends on no
        // other object.
        const ClientLinkSettings settings = ClientLinkSettings::standard();
        environment->soloOn = [settings] { return settings.soloOn(); };
        environment->persistSelectedChannels = [settings] { return settings.persistSelectedChannels(); };
        environment->hardSoloMutesAutoSolo = [settings] { return settings.hardSoloMutesAutoSolo(); };
        return new RemoteClientManager(environment, &NotificationCenter::defaultCenter());
    }();
    return *plain;
}

void RemoteClientManager::setSharedInstance(RemoteClientManager* manager) { installed_ = manager; }

QList<RemoteClient*> RemoteClientManager::clients() const {
    QList<RemoteClient*> list;
    // The pointers stay owned by clients_ and live as long as the manager does.
    for (const auto& c : clients_) list.append(c.get());
    return list;
}

QString RemoteClientManager::canonicalAddress(const QString& address) {
    QHostAddress parsed;
    // Text that does not parse comes back exactly as given; a mapped IPv6 text (::ffff: followed
    // by an IPv4 address) converts through toIPv4Address, so both spellings name the same slot.
    if (!parsed.setAddress(address.trimmed())) return address;
    bool isV4 = false;
    const quint32 v4 = parsed.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address;
}

const RemoteClient* RemoteClientManager::clientWithIP(const QString& address) const {
    const QString key = canonicalAddress(address);
    for (const auto& c : clients_) {
        // Matching is exact on the canonical text, and the first slot in slot order wins when
        // several hold the address.
        if (c->ipAddresses_.contains(key)) return c.get();
    }
    return nullptr;
}

RemoteClient* RemoteClientManager::clientWithIP(const QString& address) {
    // Reuses the const lookup; the cast only gives back the access this non-const overload already
    // has.
    return const_cast<RemoteClient*>(std::as_const(*this).clientWithIP(address));
}

bool RemoteClientManager::addClient(const QString& address, ClientSlot slot) {
    KELMORA_ASSERT_MAIN_THREAD();
    const QString key = canonicalAddress(address);
    for (const auto& c : clients_) {
        // Skips free slots and slots without the address.
        if (c->isFree() || !c->ipAddresses_.contains(key)) continue;
        // The second argument is false only for the target slot itself. Re-adding an address to
        // its own slot keeps its stream target, while other slots also drop the address from their
        // streams.
        c->detachAddress(key, c->slot() != slot);
        limitedInfo(lcClientSlots(), "Removed client from slot %1", c->slot());
        if (c->isFree()) limitedInfo(lcClientSlots(), "Slot empty -> reset");
    }
    // Validation comes after the detach loop, so an invalid slot number still removes the address
    // everywhere and leaves it attached nowhere.
    if (!ClientSlots::isValid(slot)) return false;
    client(slot).attachAddress(key);
    limitedInfo(lcClientSlots(), "Added client to slot %1", slot);
    return true;
}

bool RemoteClientManager::removeClient(const QString& address) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Only the first slot holding the address is changed; passing true also removes it from that
    // slot's stream targets.
    RemoteClient* slot = clientWithIP(address);
    if (!slot) return false;
    limitedInfo(lcClientSlots(), "Removed client from slot %1", slot->slot());
    slot->detachAddress(canonicalAddress(address), true);
    return true;
}

void RemoteClientManager::startStreamTo(const QString& address) {
    KELMORA_ASSERT_MAIN_THREAD();
    RemoteClient* slot = clientWithIP(address);
    if (!slot) return;
    // The main thread is the stream rings' consumer: drop what is buffered from the old stream.
    slot->streamBuffer(0).clear();
    slot->streamBuffer(1).clear();
    slot->addStreamTarget(canonicalAddress(address));
    limitedInfo(lcClientSlots(), "Now streaming to %1", addressSetText(slot->streamTo()));
}

void RemoteClientManager::stopStreamTo(const QString& address) {
    KELMORA_ASSERT_MAIN_THREAD();
    RemoteClient* slot = clientWithIP(address);
    if (!slot) {
        limitedInfo(lcClientSlots(), "Now streaming to ");
        return;
    }
    // The canonical form is removed, matching what startStreamTo added.
    slot->removeStreamTarget(canonicalAddress(address));
    limitedInfo(lcClientSlots(), "Now streaming to %1", addressSetText(slot->streamTo()));
}

void RemoteClientManager::updateController(ChannelStripController& consoleStrip) {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const auto& c : clients_) {
        // The master slot is the console itself and keeps no copies, so only remote slots follow
        // the console strip.
        if (!c->isMasterClient()) c->updateController(consoleStrip);
    }
}

void RemoteClientManager::addController(ChannelStripController& consoleStrip) {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const auto& c : clients_) {
        if (!c->isMasterClient()) c->addController(consoleStrip);
    }
}

void RemoteClientManager::removeController(ChannelStripController& consoleStrip) {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const auto& c : clients_) {
        if (!c->isMasterClient()) c->removeController(consoleStrip);
    }
}

void RemoteClientManager::channelStripsEdited() {
    KELMORA_ASSERT_MAIN_THREAD();
    qCInfo(lcClientSlots, "Updating channels");
    // Unlike the controller calls above, every slot rebuilds its order here, master included.
    for (const auto& c : clients_) c->updateChannelOrder();
    // Only attachAudioEngine sets refreshAudioLists; before that no engine list is refreshed.
    if (environment_->refreshAudioLists) environment_->refreshAudioLists();
}

void RemoteClientManager::updateInputStreamPositions() {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const auto& c : clients_) c->updateInputStreamPositions();
}

void RemoteClientManager::updateControllersFromSnapshot(const StripSnapshot& snapshot) {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const auto& c : clients_) {
        if (!c->isMasterClient()) c->updateControllersFromSnapshot(snapshot);
    }
}

OutputChannelMap RemoteClientManager::updateOutputChannelMap() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Example: with monitor 0 and 8 outputs, slots with audio outputs 3, 4 and 7 extend the map
    // {0,1} with 2,3 and 6,7. They get positions 2, -1 and 4, because channel 4 is even and is
    // skipped.
    const int monitor = environment_->outputChannelOrDefault();
    const int outputs = environment_->outputChannelsOrDefault();
    // The monitor pair always takes stream channels 0 and 1, which is why slot positions start at
    // 2.
    OutputChannelMap map{monitor, monitor + 1};
    // Rebuilt with exactly one entry per slot, so it can be indexed by slot number.
    clientOutputsInStream_.clear();
    int next = 2;
    for (const auto& c : clients_) {
        const qint32 second = c->audioOutput();
        // A pair outside the device (or an even channel, whose pair would start one channel off)
        // would route the stream to channels the device does not have.
        const bool usable = second >= 1 && second < outputs && (second % 2) == 1;
        if (!usable) {
            clientOutputsInStream_ << -1;
            continue;
        }
        clientOutputsInStream_ << next;
        // The odd channel is the second of its pair, so the pair is second - 1 and second.
        map << second - 1 << second;
        next += 2;
    }
    return map;
}

QVariantList RemoteClientManager::propertyArray() const {
    QVariantList list;
    for (const auto& c : clients_) list.append(c->propertyArray());
    return list;
}

bool RemoteClientManager::updateFromPropertyArray(const QVariantList& list) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Exactly kRemoteSlotCount entries are required; a list of any other length changes no slot.
    if (list.size() != ClientSlots::kRemoteSlotCount) {
        qCWarning(lcClientSlots, "Incorrect amount of clients!!");
        return false;
    }
    for (int s = 0; s < ClientSlots::kRemoteSlotCount; ++s) {
        const QVariant& entry = list[s];
        // An entry that is not a map is taken as the bare strip list and gets the slot's default
        // name.
        if (entry.typeId() == QMetaType::QVariantMap) {
            clients_[size_t(s)]->updateFromPropertyArray(entry.toMap());
        } else {
            // The older form: the bare strip list of the slot.
            const QVariantMap older{{ChannelStripKeys::kControllers, entry},
                                    {ClientSlotKeys::kName, ClientSlots::defaultName(s)}};
            clients_[size_t(s)]->updateFromPropertyArray(older);
        }
    }
    // Restored slots may carry new audio outputs, so the map and the positions are rebuilt.
    updateOutputChannelMap();
    return true;
}

QStringList RemoteClientManager::clientNames() const {
    QStringList names;
    for (int s = 0; s < ClientSlots::kRemoteSlotCount; ++s) {
        const QString name = client(s).clientName();
        // A null name becomes an empty string, so each remote slot yields one non-null entry.
        names << (name.isNull() ? QStringLiteral("") : name);
    }
    return names;
}

QString RemoteClientManager::connectedClients() const {
    QStringList names;
    for (const auto& c : clients_) {
        // Any occupied slot counts, master included, in slot order.
        if (!c->isFree()) names << c->clientName();
    }
    return names.join(QStringLiteral(", "));
}

QList<StripClientSlot*> RemoteClientManager::clientSlots() {
    QList<StripClientSlot*> list;
    for (const auto& c : clients_) list.append(c.get());
    return list;
}

void RemoteClientManager::sendDictionaryToEveryone(const QVariantMap& message) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (environment_->sendDictionaryToEveryone) environment_->sendDictionaryToEveryone(message);
}

QVariant RemoteClientManager::orderedSet(const QVariantList& items) const {
    KeyedOrderedSet set;
    for (const QVariant& item : items) {
        // A duplicate keeps its first position; contains compares QVariant values.
        if (!set.items.contains(item)) set.items.append(item);
    }
    return QVariant::fromValue(set);
}

QStringList RemoteClientManager::slotAddresses(int slot) const {
    // An out-of-range slot gives an empty result instead of indexing clients_, as in the accessors
    // below.
    if (!ClientSlots::isValid(slot)) return {};
    return client(slot).ipAddresses();
}

std::shared_ptr<ClientAudioPort> RemoteClientManager::audioPort(int slot) const {
    if (!ClientSlots::isValid(slot)) return nullptr;
    return client(slot).audioPort();
}

ChannelStripList RemoteClientManager::channelStripControllers(int slot) const {
    if (!ClientSlots::isValid(slot)) return {};
    return client(slot).channelStripControllers();
}

void RemoteClientManager::attachAudioEngine(ClientSlotsEngine& engine) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The lambdas capture the engine by reference, so the engine must outlive every call made
    // through these environment members.
    environment_->outputChannel = [&engine] { return engine.outputChannel(); };
    environment_->outputChannels = [&engine] { return engine.outputChannels(); };
    environment_->availableChannels = [&engine] { return engine.availableChannels(); };
    environment_->bufferLen = [&engine] { return engine.bufferLen(); };
    environment_->refreshAudioLists = [&engine] { engine.refreshLists(); };
    // Each slot's mix buffers are sized to the engine's buffer length before the engine is handed
    // the slots.
    for (const auto& c : clients_) c->ensureMixCapacity(engine.bufferLen());
    engine_ = &engine;
    // Registering last means the engine first sees slots that already use its channel counts and
    // buffer length.
    engine.setClientSlots(this);
}

QByteArray RemoteClientManager::rearrangeLevels(int slot, const std::uint8_t* column, int length) {
    if (!ClientSlots::isValid(slot)) return {};
    int count = 0;
    // The slot sets count to the number of level bytes; QByteArray copies them, so the result does
    // not depend on the slot's buffer.
    const std::uint8_t* levels = client(slot).rearrangeLevels(column, &count, length);
    return QByteArray(reinterpret_cast<const char*>(levels), count);
}

void RemoteClientManager::sendDictionaryTo(const QVariantMap& message, const QString& address) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Until a station link fills sendDictionaryTo, the message is dropped; the same holds for
    // sendDictionaryToEveryone.
    if (environment_->sendDictionaryTo) environment_->sendDictionaryTo(message, address);
}
