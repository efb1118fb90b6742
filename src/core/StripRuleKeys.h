#pragma once

#include <QString>

// Names and keys used by the strip rules: the notifications they post and observe, and the client
// messages they send.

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

// Client messages: {"Command": name, "Value": payload}.
namespace ClientCommand {
inline const QString kCommand = QStringLiteral("Command");
inline const QString kValue = QStringLiteral("Value");
inline const QString kAct = QStringLiteral("Act");

inline const QString kSCPOnChannel = QStringLiteral("SCPOnChannel");
inline const QString kChannelWarnings = QStringLiteral("ChannelWarnings");
inline const QString kBatteryData = QStringLiteral("BatteryData");
inline const QString kBatteryTimeData = QStringLiteral("BatteryTimeData");
inline const QString kAntennaData = QStringLiteral("AntennaData");
inline const QString kChannels = QStringLiteral("Channels");
inline const QString kSnapshot = QStringLiteral("Snapshot");
inline const QString kGroupNames = QStringLiteral("GroupNames");
inline const QString kGroupAssignments = QStringLiteral("GroupAssignments");
inline const QString kWirelessInfo = QStringLiteral("WirelessInfo");
inline const QString kSoloedChannels = QStringLiteral("SoloedChannels");
inline const QString kActiveChannels = QStringLiteral("ActiveChannels");
inline const QString kGroupStates = QStringLiteral("GroupStates");
inline const QString kAutoSoloedChannels = QStringLiteral("AutoSoloedChannels");
inline const QString kMicCheckArray = QStringLiteral("MicCheckArray");
inline const QString kHardMuteArray = QStringLiteral("HardMuteArray");
}  // namespace ClientCommand

// Entries of "MicCheckArray" and "HardMuteArray".
namespace StripEntryKey {
inline const QString kCsID = QStringLiteral("csID");
inline const QString kUser = QStringLiteral("user");
inline const QString kChecked = QStringLiteral("checked");
inline const QString kNeedsChecking = QStringLiteral("needsChecking");
inline const QString kNote = QStringLiteral("note");
inline const QString kTime = QStringLiteral("time");
inline const QString kHardMute = QStringLiteral("hardMute");
}  // namespace StripEntryKey
