#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

// The client slots as the level history sees them. The client-slot manager implements this; the
// application hands it to the level-history store (LongBufferManager::setClients). Until then (and
// in a console without clients) nothing is sent.
//
// Thread contract: called on the main thread only, from the 0.1 s tick.
class LevelHistoryClients {
public:
    virtual ~LevelHistoryClients() = default;
    // Number of slots, in slot order (the four remote slots, then "Master").
    virtual int slotCount() const = 0;
    // Addresses of the client stations attached to the slot; empty for a free slot, which then
    // receives nothing.
    virtual QStringList slotAddresses(int slot) const = 0;
    // The slot's view of a column in console strip order: one byte per enabled strip of the
    // slot's own list, in the slot's order, at most 128 bytes (rearrangeLevels:levelCount: of the
    // slot).
    virtual QByteArray rearrangeLevels(int slot, const std::uint8_t* column, int length) = 0;
    // Sends a {"Command", "Value"} message to the client station at the address; an address the
    // client link no longer knows is skipped.
    virtual void sendDictionaryTo(const QVariantMap& message, const QString& address) = 0;
};
