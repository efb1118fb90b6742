#pragma once

#include <QString>

// The keys the console reads and writes in its stores: the one place each is spelled. Their texts
// are part of the files already written (defaults.plist, preferences files): never change one.
// (The keys of a strip's dictionary are in ChannelStripKeys.h, those of the client link's
// messages in ClientCommands.h; the cast list's entry, "players", is in scenes/PlayerKeys.h beside
// the keys of a player, as the scenes library does not link this one.)

// Keys of the persisted settings inside the "UserSettings" dictionary.
namespace SettingsKey {
inline const QString actAsClient = QStringLiteral("actAsClient");
inline const QString soloOn = QStringLiteral("soloOn");
inline const QString hardSoloMutesAutoSolo = QStringLiteral("hardSoloMutesAutoSolo");
inline const QString s3532Launch = QStringLiteral("s3532Launch");
inline const QString debugTextOn = QStringLiteral("debugTextOn");
inline const QString disableAllWarnings = QStringLiteral("disableAllWarnings");
inline const QString rfRecover = QStringLiteral("rfRecover");
inline const QString logWarnings = QStringLiteral("logWarnings");
inline const QString chatFlash = QStringLiteral("chatFlash");
inline const QString flipChannelStrip = QStringLiteral("flipChannelStrip");
inline const QString listenToOSC = QStringLiteral("listenToOSC");
inline const QString bypassMIDI = QStringLiteral("bypassMIDI");
inline const QString persistSelectedChannels = QStringLiteral("persistSelectedChannels");
inline const QString showRFA = QStringLiteral("showRFA");
inline const QString showRFB = QStringLiteral("showRFB");
inline const QString showAudio = QStringLiteral("showAudio");
inline const QString showQuality = QStringLiteral("showQuality");
inline const QString showImages = QStringLiteral("showImages");
inline const QString soundDevicesLaunch = QStringLiteral("soundDevicesLaunch");
inline const QString chatMacroCount = QStringLiteral("chatMacroCount");
inline const QString channelStripBorder = QStringLiteral("channelStripBorder");
inline const QString warningSensitivity = QStringLiteral("warningSensitivity");
inline const QString lowSensitivity = QStringLiteral("lowSensitivity");
inline const QString rfThreshold = QStringLiteral("rfThreshold");
inline const QString batThreshold = QStringLiteral("batThreshold");
inline const QString batTimeThreshold = QStringLiteral("batTimeThreshold");
inline const QString noSignalThreshold = QStringLiteral("noSignalThreshold");
inline const QString midiChannel = QStringLiteral("midiChannel");
inline const QString midiCommand = QStringLiteral("midiCommand");
inline const QString chatMode = QStringLiteral("chatMode");
inline const QString bufferLength = QStringLiteral("bufferLen");
inline const QString chatFontSize = QStringLiteral("chatFontSize");
inline const QString chatButtonSize = QStringLiteral("chatButtonSize");
inline const QString gainMode = QStringLiteral("gainMode");
inline const QString titleShows = QStringLiteral("titleShows");
inline const QString flashTimeout = QStringLiteral("flashTimeout");
inline const QString longClickDuration = QStringLiteral("longClickDuration");
inline const QString chatUsername = QStringLiteral("chatUsername");
inline const QString klIdentifier = QStringLiteral("klIdentifier");
inline const QString chatIdentifier = QStringLiteral("chatIdentifier");
}  // namespace SettingsKey

// User-defaults keys kept by the settings store.
namespace DefaultsKey {
inline const QString userSettings = QStringLiteral("UserSettings");
inline const QString chatSettings = QStringLiteral("chatSettings");
inline const QString oscRecord = QStringLiteral("oscRecord");
// Kept in the signed store.
inline const QString userName = QStringLiteral("UserName");
// Text and learned MIDI trigger of chat macro 1..7 (trigger 20: the paging notifier closes).
inline QString chatMacroText(int n) { return QStringLiteral("CB %1").arg(n); }
inline QString chatMacroMidi(int n) { return QStringLiteral("CB MIDI %1").arg(n); }
inline constexpr int kChatMacroKeys = 7;
// The palette.
inline const QString colorForAudio = QStringLiteral("colorForAudio");
inline const QString colorForRF = QStringLiteral("colorForRF");
inline const QString colorForRFA = QStringLiteral("colorForRFA");
inline const QString colorForRFB = QStringLiteral("colorForRFB");
inline const QString colorForQL = QStringLiteral("colorForQL");
inline const QString colorForChannelStripBorder = QStringLiteral("colorForChannelStripBorder");
inline const QString lineThickness = QStringLiteral("lineThickness");
// Array of nine ColorDictionary values: entry 0 strips in no group, entries 1..8 groups 1 to 8.
inline const QString groupColors = QStringLiteral("groupColors");
// The main window: its frame, the show's settings dictionary, the chosen audio devices, the show
// file last opened and the automatic launch.
inline const QString mainWindowFrame = QStringLiteral("mainWindowAutoSave8");
inline const QString settings = QStringLiteral("Settings");
inline const QString inputDeviceUID = QStringLiteral("InputDeviceUID");
inline const QString outputDeviceUID = QStringLiteral("OutputDeviceUID");
inline const QString audioInputDevice = QStringLiteral("AudioInputDevice");
inline const QString previousShowFile = QStringLiteral("PreviousShowFile");
inline const QString autoLaunch = QStringLiteral("autoLaunch");
inline const QString autoLaunchTime = QStringLiteral("autoLaunchTime");
// The receiver IP list: rows of [dotted address text, family code].
inline const QString userIPs = QStringLiteral("UserIPS");
// Window frames and view states.
inline const QString channelWindowFrame = QStringLiteral("channelWindowAutoSave7");
inline const QString micCheckWindowFrame = QStringLiteral("micCheckWindowAutoSave2");
inline const QString snapWindowFrame = QStringLiteral("snapWindowAutoSave2");
inline const QString snapSelectorWindowFrame = QStringLiteral("snapSelectorWindowAutoSave2");
inline const QString chatWindowFrame = QStringLiteral("chatWindowAutoSave");
inline const QString chatNotifierWindowFrame = QStringLiteral("chatNotifierWindowAutoSave2");
inline const QString chatSplitWindowFrame = QStringLiteral("chatSplitWindowAutoSaveWin");
inline const QString chatSplitDivider = QStringLiteral("chatSplitWindowAutoSave5");
inline const QString chatExpand = QStringLiteral("chatExpand");
inline const QString playerWindowFrame = QStringLiteral("playerWindowAutoSave9");
inline const QString horizontalZoom = QStringLiteral("horizontalZoom");
}  // namespace DefaultsKey

// Entries of the "chatSettings" dictionary: 1 on, 0 off.
namespace ChatSettingsKey {
inline const QString userMes = QStringLiteral("userMes");
inline const QString snaps = QStringLiteral("snaps");
inline const QString alerts = QStringLiteral("alerts");
inline const QString onTop = QStringLiteral("onTop");
}  // namespace ChatSettingsKey
