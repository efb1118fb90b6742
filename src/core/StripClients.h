#pragma once

#include "core/ChannelStripController.h"
#include "core/GroupStates.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// What the strip rules need of the client side: the five client slots and the client link that
// carries messages to the client stations. The strip core cannot link the client link, so the
// client slots implement these two interfaces and the application hands them to the strip
// manager (ChannelStripManager::setClients). Without them the rules act on the console alone and
// send nothing.
//
// The rules that only walk a slot's strips and group states (solo clear, hard clear, snapshot
// recall, the state reports) are in ClientSlotRules, so a slot's own operations of the same name
// can call them.
//
// Thread contract: main thread only.

// One client slot.
class StripClientSlot {
public:
    virtual ~StripClientSlot() = default;

    // YES for the console's own slot ("Master"), whose strip list is the console's list.
    virtual bool isMasterClient() const = 0;
    // Addresses of the client stations attached to the slot; empty when the slot is free.
    virtual QStringList ipAddresses() const = 0;
    // The slot's strips in its own order (for "Master" the console's list object).
    virtual ChannelStripList& channelStripControllers() = 0;
    // Exclusive solo for the slot (for "Master" the console's setting).
    virtual bool soloOn() const = 0;
    virtual GroupStates groupStates() const = 0;
    virtual void setGroupStates(const GroupStates& states) = 0;
    // The slot's receiver report, the Value of "WirelessInfo" as the client link carries it.
    virtual QVariant wirelessInfo() const = 0;
};

// The client slots and the client link.
class StripClients {
public:
    virtual ~StripClients() = default;

    // The five slots in slot order; the "Master" slot is the last.
    virtual QList<StripClientSlot*> clientSlots() = 0;
    // The first slot, in slot order, that holds the address; nullptr when none does.
    virtual StripClientSlot* clientWithIP(const QString& address) = 0;
    // Sends {"Command", "Value", ...} to every connected client station.
    virtual void sendDictionaryToEveryone(const QVariantMap& message) = 0;
    // Sends it to the station connected from that address; nothing when there is none.
    virtual void sendDictionaryTo(const QVariantMap& message, const QString& address) = 0;
    // An ordered set of the items (members in order, each once) in the form the client link
    // archives as an ordered set: the group lists of "GroupAssignments".
    virtual QVariant orderedSet(const QVariantList& items) const = 0;

    // The "Master" slot; nullptr when the list has none.
    StripClientSlot* masterClient() {
        for (StripClientSlot* slot : clientSlots()) {
            if (slot && slot->isMasterClient()) return slot;
        }
        return nullptr;
    }
};
