#pragma once

#include <QString>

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
}  // namespace ClientSlots

// Keys of a slot's stored form (one entry of the show file's "clients" list): its strips under
// ChannelStripKeys::kControllers, and these.
namespace ClientSlotKeys {
inline const QString kAudioOutput = QStringLiteral("audioOutput");
inline const QString kName = QStringLiteral("name");
}  // namespace ClientSlotKeys

// The notification after which every slot rebuilds its channel order.
namespace ClientSlotNotifications {
inline const QString kChannelStripsEdited = QStringLiteral("ChannelStripsEdited");
}
