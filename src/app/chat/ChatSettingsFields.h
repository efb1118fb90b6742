#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <optional>

// The fields of the chat settings tab as the operator left them, and the one check that decides
// whether the tab may take them over: every field is checked before anything is stored, so a
// wrong field stores nothing at all.
//
// The chat entries of the defaults store ("ChatSettingsDictionary"):
//   "CB 1".."CB 7"            custom message n (typed texts at most 24 characters)
//   "CB MIDI 1".."CB MIDI 7"  the MIDI trigger of custom message n, [channel, command, byte1, byte2]
//   "CB MIDI 20"              the MIDI trigger that closes the paging notifier
//   "chatSettings"            {"userMes", "snaps", "alerts", "onTop"}: 1 on, 0 off
// (their keys: DefaultsKey::chatMacroText, chatMacroMidi, chatSettings and ChatSettingsKey, in
// core/StoredKeys.h)
namespace ChatSettingsDictionary {
// Custom messages 1..7 have triggers, and the paging notifier has number 20.
inline constexpr int kCustomMessages = 7;
inline constexpr int kNotifierTrigger = 20;
}  // namespace ChatSettingsDictionary

struct ChatSettingsFields {
    static constexpr int kMaxChatNameLength = 12;
    static constexpr int kMaxCustomMessageLength = 24;
    // The notifier's close time, in seconds (0 = it stays open). The upper end keeps the close
    // timer far inside what a timer can count.
    static constexpr int kMaxFlashTimeout = 86400;
    // The two size pop-ups have four items each.
    static constexpr int kSizeItems = 4;

    QString chatUsername;
    QString flashTimeout;  // as typed
    // customMessages[n - 1] is the text of "CB n"; empty leaves the stored text as it is.
    std::array<QString, 7> customMessages;
    int fontSize = 0;
    int buttonSize = 0;
    bool listenToOSC = true;
    bool chatFlash = true;
    bool userMes = true;
    bool snaps = true;
    bool alerts = true;
    bool onTop = true;

    // What is stored now. The length limits hold for what the operator typed: a stored text
    // (imported from a preferences file, which takes texts as they are) passes unchanged.
    QString storedChatUsername;
    std::array<QString, 7> storedCustomMessages;
};

// One wrong field: its name in the tab ("chatUsername", "flashTimeout", "chat1".."chat7",
// "fontSize", "buttonSize") and the message the tab shows.
struct ChatSettingsFieldError {
    QString field;
    QString message;
    bool operator==(const ChatSettingsFieldError&) const = default;
};

// The fields that passed, with the close time as a number.
struct ChatSettingsValues {
    ChatSettingsFields fields;
    int flashTimeout = 0;
};

struct ChatSettingsCheck {
    std::optional<ChatSettingsValues> values;  // none when any field is wrong
    QList<ChatSettingsFieldError> errors;  // in the order of the tab, top to bottom
};

// Checks every field:
// - chat name: not empty (nor only spaces); a typed name at most 12 characters;
// - notifier close time: empty reads 0; otherwise a number in `locale` (a decimal comma where the
//   locale writes one) or with a decimal point; its whole seconds are taken, a negative time
//   becomes 0; above 86400 or not a number is wrong;
// - custom messages: a typed text at most 24 characters;
// - the two sizes: one of the four pop-up items (0..3).
ChatSettingsCheck checkChatSettingsFields(const ChatSettingsFields& fields, const QLocale& locale = QLocale());

// The trigger a "snapshotReceived" message stands for, [channel, command, byte1, byte2], when
// the four values make a MIDI trigger (isMidiTrigger: channel 0..15, command a status kind 128..240,
// data bytes 0..127). None otherwise.
std::optional<QVariantList> chatTriggerFromMidi(const QVariantMap& message);

// The custom message field K (1..7, top to bottom, F<K>) edits "CB <8 - K>".
inline int customMessageOfField(int k) { return ChatSettingsDictionary::kCustomMessages + 1 - k; }
