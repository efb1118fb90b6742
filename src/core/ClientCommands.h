#pragma once

#include <QString>

// The client link's messages: {"Command": name, "Value": payload} (a few carry more keys, such as
// "Act"), and the names of the commands the console sends. The one definition for every library
// that builds or reads such messages: the strip rules, the client slots, the level history and
// the link itself.
namespace ClientCommand {
inline const QString kCommand = QStringLiteral("Command");
inline const QString kValue = QStringLiteral("Value");
inline const QString kAct = QStringLiteral("Act");

// The greeting: the names of the four remote slots.
inline const QString kClientNames = QStringLiteral("ClientNames");
// A station's answer: the slot it takes.
inline const QString kClientID = QStringLiteral("ClientID");

// What a station asks of the console (besides "ClientID" and "ActiveChannels").
inline const QString kIOSClientVersion = QStringLiteral("iOSClientVersion");
inline const QString kRegisterToChat = QStringLiteral("RegisterToChat");
inline const QString kChatMessageFromClient = QStringLiteral("ChatMessageFromClient");
inline const QString kChannelClicked = QStringLiteral("ChannelClicked");
inline const QString kPlaybackStarted = QStringLiteral("PlaybackStarted");
inline const QString kPlaybackStopped = QStringLiteral("PlaybackStopped");
inline const QString kSoloOn = QStringLiteral("SoloOn");
inline const QString kStreamingMode = QStringLiteral("StreamingMode");
inline const QString kStreamingChannels = QStringLiteral("StreamingChannels");
inline const QString kExistingPlayers = QStringLiteral("ExistingPlayers");
inline const QString kResetChannel = QStringLiteral("ResetChannel");
inline const QString kChannelLongClicked = QStringLiteral("ChannelLongClicked");
inline const QString kChannelCheckClicked = QStringLiteral("ChannelCheckClicked");
inline const QString kHardMuteClicked = QStringLiteral("HardMuteClicked");
inline const QString kGroupLongClicked = QStringLiteral("GroupLongClicked");
inline const QString kGroupClicked = QStringLiteral("GroupClicked");
inline const QString kStartStream = QStringLiteral("StartStream");
inline const QString kResetWarnings = QStringLiteral("ResetWarnings");
inline const QString kClear = QStringLiteral("Clear");
inline const QString kHardClear = QStringLiteral("HardClear");
inline const QString kStopStream = QStringLiteral("StopStream");
// Extra keys of some station messages.
inline const QString kCSID = QStringLiteral("CSID");
inline const QString kDelayInSamples = QStringLiteral("DelayInSamples");
inline const QString kWantsToStream = QStringLiteral("WantsToStream");
inline const QString kType = QStringLiteral("type");

// The initial data a station receives when it takes a slot (with the state reports below).
inline const QString kInitialDataReady = QStringLiteral("InitialDataReady");
inline const QString kGroupColors = QStringLiteral("GroupColors");
inline const QString kZoomColors = QStringLiteral("ZoomColors");
inline const QString kChannelCount = QStringLiteral("ChannelCount");
inline const QString kSampleRate = QStringLiteral("SampleRate");
inline const QString kChatMessageHistory = QStringLiteral("ChatMessageHistory");
inline const QString kAACAvailable = QStringLiteral("AACAvailable");
inline const QString kBatteryThreshold = QStringLiteral("BatteryThreshold");
inline const QString kNewPlayer = QStringLiteral("NewPlayer");
// The strip list editor opened and closed (Value YES).
inline const QString kOpenedEditing = QStringLiteral("OpenedEditing");
inline const QString kClosedEditing = QStringLiteral("ClosedEditing");
inline const QString kSnapshotNames = QStringLiteral("SnapshotNames");

// Strip warnings, receivers, strips and snapshots.
inline const QString kSCPOnChannel = QStringLiteral("SCPOnChannel");
inline const QString kChannelWarnings = QStringLiteral("ChannelWarnings");
inline const QString kBatteryData = QStringLiteral("BatteryData");
inline const QString kBatteryTimeData = QStringLiteral("BatteryTimeData");
inline const QString kAntennaData = QStringLiteral("AntennaData");
inline const QString kChannels = QStringLiteral("Channels");
inline const QString kSnapshot = QStringLiteral("Snapshot");
inline const QString kGroupNames = QStringLiteral("GroupNames");
inline const QString kGroupAssignments = QStringLiteral("GroupAssignments");

// A client slot's state reports.
inline const QString kWirelessInfo = QStringLiteral("WirelessInfo");
inline const QString kSoloedChannels = QStringLiteral("SoloedChannels");
inline const QString kActiveChannels = QStringLiteral("ActiveChannels");
inline const QString kGroupStates = QStringLiteral("GroupStates");
inline const QString kAutoSoloedChannels = QStringLiteral("AutoSoloedChannels");
inline const QString kMicCheckArray = QStringLiteral("MicCheckArray");
// One strip's mic check of the current act, after a check click.
inline const QString kMicCheckState = QStringLiteral("MicCheckState");
inline const QString kHardMuteArray = QStringLiteral("HardMuteArray");

// Chat: the registry and the lines the console forwards.
inline const QString kChatClients = QStringLiteral("ChatClients");
inline const QString kChatColors = QStringLiteral("ChatColors");
inline const QString kChatMessageFromServer = QStringLiteral("ChatMessageFromServer");

// Level history: one column per message.
inline const QString kLevelData = QStringLiteral("LevelData");
inline const QString kRfLevelData = QStringLiteral("RfLevelData");
inline const QString kRfLevelDataA = QStringLiteral("RfLevelDataA");
inline const QString kRfLevelDataB = QStringLiteral("RfLevelDataB");
inline const QString kRfLevelDataDiv = QStringLiteral("RfLevelDataDiv");
inline const QString kQLData = QStringLiteral("QLData");
inline const QString kQualityLevelData = QStringLiteral("QualityLevelData");

// Audio streams.
inline const QString kStreamData = QStringLiteral("StreamData");
inline const QString kAACStreamDataStereo = QStringLiteral("AACStreamDataStereo");
inline const QString kAACStreamDataMono = QStringLiteral("AACStreamDataMono");
// A stream message's data: the left (or only) side, and the right side of a stereo PCM message.
inline const QString kLeftValue = QStringLiteral("LeftValue");
inline const QString kRightValue = QStringLiteral("RightValue");
}  // namespace ClientCommand

// Keys of a "WirelessInfo" entry: the receiver channel's name and frequency.
namespace WirelessInfoKey {
inline const QString kName = QStringLiteral("Name");
inline const QString kFrequency = QStringLiteral("Frequency");
}  // namespace WirelessInfoKey
