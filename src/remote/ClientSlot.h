#pragma once

#include <QString>
#include <QVariant>

#include <algorithm>
#include <cmath>

// The index of a client slot in RemoteClientManager::clients(): 0..3 are the remote stations'
// slots ("Client 1" to "Client 4"), 4 is the console's own slot ("Master"). A client names its
// slot with it in its "ClientID" message.
using ClientSlot = int;

namespace ClientSlots {
inline constexpr int kRemoteSlotCount = 4;
inline constexpr int kSlotCount = 5;
inline constexpr ClientSlot kMasterSlot = 4;
inline constexpr bool isValid(int slot) { return slot >= 0 && slot < kSlotCount; }
// "Client <slot + 1>" for the remote slots.
inline QString defaultName(ClientSlot slot) { return QStringLiteral("Client %1").arg(slot + 1); }
inline const QString kMasterName = QStringLiteral("Master");

// The slot a "ClientID" value names; -1 for none. A number names the slot only when it is a
// whole number in 0..kSlotCount-1, whatever its kind (1e300, 2.5, 99 or NaN name no slot; 3.0
// names slot 3). Anything that is not a number (text, a dictionary) reads as 0, as a missing
// value does.
inline ClientSlot slotFromValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool: return value.toBool() ? 1 : 0;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong: {
            const qlonglong n = value.toLongLong();
            return isValid(int(std::clamp<qlonglong>(n, -1, kSlotCount))) ? ClientSlot(n) : -1;
        }
        case QMetaType::ULongLong:
            return value.toULongLong() < quint64(kSlotCount) ? ClientSlot(value.toULongLong()) : -1;
        case QMetaType::Float:
        case QMetaType::Double: {
            const double d = value.toDouble();
            if (!std::isfinite(d) || d != std::trunc(d) || d < 0.0 || d >= double(kSlotCount)) return -1;
            return ClientSlot(d);
        }
        default: return 0;
    }
}
}  // namespace ClientSlots

// Keys of a slot's stored form (one entry of the show file's "clients" list): its strips under
// ChannelStripKeys::kControllers, and these.
namespace ClientSlotKeys {
inline const QString kAudioOutput = QStringLiteral("audioOutput");
inline const QString kName = QStringLiteral("name");
}  // namespace ClientSlotKeys
