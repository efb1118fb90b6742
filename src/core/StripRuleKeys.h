#pragma once

#include "core/ClientCommands.h"
#include "core/NotificationNames.h"

#include <QString>

// Values used by the strip rules with the notifications they post and observe (the names and
// keys are in NotificationNames.h), and the entries of the client messages they send (the
// command names are in ClientCommands.h).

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
