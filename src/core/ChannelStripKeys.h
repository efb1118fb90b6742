#pragma once

#include <QString>

// Keys of a strip's dictionary form: the strip's entry in show files ("chanList"), in a client
// slot's "controllers" list and in the "Channels" message to clients.
namespace ChannelStripKeys {

inline const QString kName = QStringLiteral("name");
inline const QString kIndexInInputStream = QStringLiteral("indexInInputStream");
inline const QString kWirelessName = QStringLiteral("wirelessName");
inline const QString kPlayerName = QStringLiteral("playerName");
inline const QString kPanel = QStringLiteral("panel");
inline const QString kAudioInput = QStringLiteral("audioInput");
inline const QString kPan = QStringLiteral("pan");
inline const QString kGain = QStringLiteral("gain");
inline const QString kScpEnabled = QStringLiteral("scpEnabled");
inline const QString kAutoSolo = QStringLiteral("autoSolo");
inline const QString kRfWarnEnabled = QStringLiteral("rfWarnEnabled");
inline const QString kChannelEnabled = QStringLiteral("channelEnabled");
inline const QString kCsID = QStringLiteral("csID");
inline const QString kLinkGroup = QStringLiteral("linkGroup");
inline const QString kAudioHistory = QStringLiteral("audioHistory");
inline const QString kPlayerVisible = QStringLiteral("playerVisible");

// Beside the 16 keys above in a show file's strip entry: the mic-check records of every act.
inline const QString kMicCheckStates = QStringLiteral("micCheckStates");

// Keys of one stored mic-check record.
inline const QString kNeedsChecking = QStringLiteral("needsChecking");
inline const QString kNote = QStringLiteral("note");

// The show file's strip list.
inline const QString kChanList = QStringLiteral("chanList");
inline const QString kClients = QStringLiteral("clients");
inline const QString kControllers = QStringLiteral("controllers");

// Values with a meaning of their own.
inline const QString kNoDevice = QStringLiteral("No device");
inline const QString kNoPlayer = QStringLiteral("No player");
inline const QString kNoLinkGroup = QStringLiteral("None");
inline const QString kPanelA = QStringLiteral("A");
inline const QString kPanelB = QStringLiteral("B");
inline const QString kDefaultStripName = QStringLiteral("Channel strip");

}  // namespace ChannelStripKeys
