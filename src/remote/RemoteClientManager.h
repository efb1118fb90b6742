#pragma once

#include "core/ChannelStripManager.h"
#include "core/EngineClientSlots.h"
#include "core/LevelHistoryClients.h"
#include "platform/MainThread.h"
#include "platform/ThreadAnnotations.h"
#include "remote/RemoteClient.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <cstdint>
#include <memory>

// The device output channels of the output stream, in stream order: the monitor pair first, then
// the pair of every slot that has one, in slot order.
using OutputChannelMap = QList<int>;

// The one owner of the five client slots: "Client 1" to "Client 4" (slots 0..3) for remote
// stations and "Master" (slot 4), the console itself. Attaches client stations to slots, switches
// their streams, keeps the slots' strip copies in step with the console's strips, builds the
// output map and stores and restores the slots.
//
// It is what the others see of the slots:
// - the strip list's ClientSlotSink (copies follow created, removed and re-mapped strips);
// - the strip rules' StripClients (the slots and the client link);
// - the level history's LevelHistoryClients (each slot's view of the level columns);
// - the audio engine's EngineClientSlots (each slot's audio port, strips and output pair).
//
// Addresses are dotted IPv4 text; an IPv4-mapped IPv6 text names the same station.
//
// Thread contract: main thread only (the audio callback reaches the slots only through the
// engine's own lists and the slots' audio ports).
class RemoteClientManager : public ClientSlotSink,
                            public StripClients,
                            public LevelHistoryClients,
                            public EngineClientSlots {
public:
    // Five fresh slots over the environment's console strips; observes Notifications::kChannelStripsEdited on
    // `stripEdits` (none: not observed) and builds the output map once.
    RemoteClientManager(std::shared_ptr<RemoteClientEnvironment> environment, NotificationCenter* stripEdits);
    ~RemoteClientManager() override;
    RemoteClientManager(const RemoteClientManager&) = delete;
    RemoteClientManager& operator=(const RemoteClientManager&) = delete;

    // The slots the application built over the strip list, the client link server and the
    // receiver registry (setSharedInstance); without them, plain slots over no console strips.
    static RemoteClientManager& sharedInstance();
    static void setSharedInstance(RemoteClientManager* manager);

    // Takes the monitor pair, the device's channel counts and the buffer length from the engine,
    // asks it to rebuild its lists after every slot list change, and hands it the slots.
    void attachAudioEngine(ClientSlotsEngine& engine);

    RemoteClientEnvironment& environment() { return *environment_; }

    // The five slots, index = ClientSlot.
    QList<RemoteClient*> clients() const;
    RemoteClient& client(ClientSlot slot) { return *clients_[size_t(slot)]; }
    const RemoteClient& client(ClientSlot slot) const { return *clients_[size_t(slot)]; }

    // Dotted IPv4 text for IPv4 and IPv4-mapped IPv6 addresses; anything else as given.
    static QString canonicalAddress(const QString& address);

    // The first slot, in slot order, with the address attached; nullptr when none.
    RemoteClient* clientWithIP(const QString& address) override;
    const RemoteClient* clientWithIP(const QString& address) const;
    // Detaches the address from every slot that holds it (also from the streams of the other
    // slots), then attaches it to the slot. False when the slot number is not 0..4 (the address
    // is then attached nowhere).
    bool addClient(const QString& address, ClientSlot slot);
    // Detaches the address from the first slot holding it, and from its stream. False when no
    // slot holds it.
    bool removeClient(const QString& address);
    // Switches the stream of the address's slot on (emptying the slot's stream rings first) or
    // off for that address. Nothing for an address without a slot.
    void startStreamTo(const QString& address);
    void stopStreamTo(const QString& address);

    // Every remote slot's copy of the console strip takes over its name, input, stream channel and
    // recording.
    void updateController(ChannelStripController& consoleStrip) override;
    // A console strip was added or removed: every remote slot adds or drops its copy.
    void addController(ChannelStripController& consoleStrip) override;
    void removeController(ChannelStripController& consoleStrip) override;

    // After strips were added, removed, reordered or edited: every slot rebuilds its channel
    // order, and the audio engine takes the lists as they are now. Logs "Updating channels".
    void channelStripsEdited();
    // Every slot's copies take their stream channel from their console strips.
    void updateInputStreamPositions();
    // Every remote slot takes over a snapshot's group memberships.
    void updateControllersFromSnapshot(const StripSnapshot& snapshot);

    // Builds the output map and the output-stream positions of the slots. A slot's pair is used
    // only when it lies inside the output device (odd audioOutput from 1 to outputChannels - 1).
    // The caller hands the map to the engine (mapOutputChannels), which then also takes the
    // positions.
    OutputChannelMap updateOutputChannelMap();
    // Output-stream channel of each slot's pair (2, 4, ...), -1 for none, in slot order.
    QList<int> clientOutputsInStream() const override {
        KELMORA_ASSERT_MAIN_THREAD();
        return clientOutputsInStream_;
    }

    // The show file's "clients": five slot dictionaries in slot order.
    QVariantList propertyArray() const;
    // Restores slots 0..3 from exactly four entries (a bare strip array is the older form of an
    // entry), then rebuilds the output map. False, nothing changed, for any other count.
    bool updateFromPropertyArray(const QVariantList& list);

    // Names of the four remote slots, in slot order.
    QStringList clientNames() const;
    // Names of the slots with a client attached, slot order, joined by ", ".
    QString connectedClients() const;

    // What the strip rules ask of the slots and the client link: the five slots, a message to
    // everyone or to one address, and an ordered set as the client link archives it.
    QList<StripClientSlot*> clientSlots() override;
    void sendDictionaryToEveryone(const QVariantMap& message) override;
    void sendDictionaryTo(const QVariantMap& message, const QString& address) override;
    QVariant orderedSet(const QVariantList& items) const override;

    // What the level history asks of the slots: the slot count, the addresses of a slot and a
    // level column in the slot's order (one byte per enabled strip).
    int slotCount() const override { return ClientSlots::kSlotCount; }
    QStringList slotAddresses(int slot) const override;
    QByteArray rearrangeLevels(int slot, const std::uint8_t* column, int length) override;

    // What the audio engine asks of the slots: a slot's audio port and strips.
    std::shared_ptr<ClientAudioPort> audioPort(int slot) const override;
    ChannelStripList channelStripControllers(int slot) const override;

private:
    static inline RemoteClientManager* installed_ = nullptr;
    std::shared_ptr<RemoteClientEnvironment> environment_;
    std::array<std::unique_ptr<RemoteClient>, ClientSlots::kSlotCount> clients_;
    // Set only by updateOutputChannelMap() and attachAudioEngine(), on the main thread.
    QList<int> clientOutputsInStream_ GUARDED_BY(kelmora::mainThread);
    QPointer<ClientSlotsEngine> engine_ GUARDED_BY(kelmora::mainThread);
    QObject observerOwner_;
};
