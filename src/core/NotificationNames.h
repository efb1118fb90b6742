#pragma once

#include <QString>

// Every notification the console posts or observes on its notification centre, and the keys of
// their userInfo dictionaries: the one place these names are spelled.

namespace Notifications {
// A strip was clicked, long-clicked, check-clicked or hard-mute-clicked:
// {"index": csID, "sender": "master" or a client address}.
inline const QString kCSClicked = QStringLiteral("CSClicked");
inline const QString kCSLongClicked = QStringLiteral("CSLongClicked");
inline const QString kChannelCheckClicked = QStringLiteral("ChannelCheckClicked");
inline const QString kHardMuteClicked = QStringLiteral("HardMuteClicked");
// A tile was double-clicked: {"index": position}.
inline const QString kCSDoubleClicked = QStringLiteral("CSDoubleClicked");
// A pointer went down on / up from a strip tile or a group button (no userInfo).
inline const QString kChannelClickStarted = QStringLiteral("ChannelClickStarted");
inline const QString kChannelClickEnded = QStringLiteral("ChannelClickEnded");
// {"index": group number 1..8} plus "sender" when a client sent it.
inline const QString kGroupClicked = QStringLiteral("GroupClicked");
inline const QString kGroupLongClicked = QStringLiteral("GroupLongClicked");
// {"index": position in the snapshot list}
inline const QString kSnapshotSelected = QStringLiteral("snapshotSelected");
// The snapshot list changed (no userInfo).
inline const QString kSnapshotsUpdated = QStringLiteral("SnapshotsUpdated");
// One incoming MIDI message, posted on the main thread: {"byte1", "byte2", "channel" 0..15,
// "command" = status AND 0xF0}.
inline const QString kSnapshotReceived = QStringLiteral("snapshotReceived");
// No userInfo: a strip's mic check changed.
inline const QString kChannelStripChecked = QStringLiteral("ChannelStripChecked");
// No userInfo: the strip list was edited (strips added, removed, reordered or changed).
inline const QString kChannelStripsEdited = QStringLiteral("ChannelStripsEdited");
// {"message", "sender", "recipient", "type"}: a chat line for the chat hub.
inline const QString kChatMessage = QStringLiteral("ChatMessage");
// The settings windows were applied (no userInfo).
inline const QString kSettingsChanged = QStringLiteral("SettingsChanged");
// The chat macro texts changed (no userInfo).
inline const QString kChatMessagesChanged = QStringLiteral("ChatMessagesChanged");
// The chat button preferences changed (no userInfo).
inline const QString kChatButtonsChanged = QStringLiteral("ChatButtonsChanged");
// The console was locked or unlocked: {"lockOn": bool}.
inline const QString kKelmoraLocked = QStringLiteral("KelmoraLocked");
// An audio converter was made: {"IsDifferent": bool}.
inline const QString kAudioDescriptionDiffer = QStringLiteral("AudioDescriptionDiffer");
}  // namespace Notifications

// userInfo keys.
namespace NotificationKey {
inline const QString kIndex = QStringLiteral("index");
inline const QString kSender = QStringLiteral("sender");
inline const QString kMessage = QStringLiteral("message");
inline const QString kRecipient = QStringLiteral("recipient");
inline const QString kType = QStringLiteral("type");
// Of "snapshotReceived".
inline const QString kByte1 = QStringLiteral("byte1");
inline const QString kByte2 = QStringLiteral("byte2");
inline const QString kChannel = QStringLiteral("channel");
inline const QString kCommand = QStringLiteral("command");
// Of "KelmoraLocked".
inline const QString kLockOn = QStringLiteral("lockOn");
// Of "AudioDescriptionDiffer".
inline const QString kIsDifferent = QStringLiteral("IsDifferent");
}  // namespace NotificationKey
