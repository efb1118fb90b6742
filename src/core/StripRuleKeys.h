#pragma once

#include "core/ClientCommands.h"

#include <QString>

// Names and keys used by the strip rules: the notifications they post and observe, and the entries
// of the client messages they send (the command names are in ClientCommands.h).

// Notification names.
namespace StripNotification {
// {"index": csID, "sender": "master" or a client address}
inline const QString kCSClicked = QStringLiteral("CSClicked");
inline const QString kCSLongClicked = QStringLiteral("CSLongClicked");
inline const QString kChannelCheckClicked = QStringLiteral("ChannelCheckClicked");
inline const QString kHardMuteClicked = QStringLiteral("HardMuteClicked");
// {"index": group number 1..8} plus "sender" when a client sent it.
inline const QString kGroupClicked = QStringLiteral("GroupClicked");
inline const QString kGroupLongClicked = QStringLiteral("GroupLongClicked");
// {"index": position in the snapshot list}
inline const QString kSnapshotSelected = QStringLiteral("snapshotSelected");
inline const QString kSnapshotsUpdated = QStringLiteral("SnapshotsUpdated");
// No userInfo: a strip's mic check changed.
inline const QString kChannelStripChecked = QStringLiteral("ChannelStripChecked");
// {"message", "sender", "recipient", "type"}: a chat line for the chat hub.
inline const QString kChatMessage = QStringLiteral("ChatMessage");
}  // namespace StripNotification

// userInfo keys.
namespace StripNotificationKey {
inline const QString kIndex = QStringLiteral("index");
inline const QString kSender = QStringLiteral("sender");
inline const QString kMessage = QStringLiteral("message");
inline const QString kRecipient = QStringLiteral("recipient");
inline const QString kType = QStringLiteral("type");
}  // namespace StripNotificationKey

// The "sender" of a click made on the console itself.
inline const QString kMasterSender = QStringLiteral("master");
// Chat recipient meaning everybody.
inline const QString kChatRecipientAll = QStringLiteral("All");
// Chat line type of signal-condition and receiver alerts.
inline constexpr int kChatMessageTypeAlert = 1;

// Entries of "MicCheckArray" and "HardMuteArray": the strip's ChannelStripKeys::kCsID, a mic-check
// record's ChannelStripKeys::kNeedsChecking and kNote, and these.
namespace StripEntryKey {
inline const QString kUser = QStringLiteral("user");
inline const QString kChecked = QStringLiteral("checked");
inline const QString kTime = QStringLiteral("time");
inline const QString kHardMute = QStringLiteral("hardMute");
}  // namespace StripEntryKey
