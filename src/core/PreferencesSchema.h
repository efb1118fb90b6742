#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class ColorHelper;
class UserSettingsManager;

// The one place that knows every key a preferences file ("kpf") carries, in its three parts:
//
// - "general": the persisted user settings (the "UserSettings" dictionary);
// - "chat": "CB 1".."CB 7" (texts), "CB MIDI 1".."CB MIDI 7" (MIDI triggers) and "chatSettings";
// - "color": the trace and border colours, "lineThickness" and "groupColors";
//
// with each key's type and the range the preferences windows accept. The windows and the file
// import check whole sets of values through here before anything is stored: every value is
// checked first, and only a set without a wrong value is taken over (all or nothing).
//
// Thread contract: the functions are pure; apply*() run on the main thread (the store's).
namespace PreferencesPart {
inline const QString general = QStringLiteral("general");
inline const QString chat = QStringLiteral("chat");
inline const QString color = QStringLiteral("color");
}  // namespace PreferencesPart

class PreferencesSchema {
public:
    enum class Part { General, Chat, Color };
    enum class Kind {
        Switch,  // a boolean (numbers read leniently: 0 is off)
        Integer,  // a whole number (a real is truncated, as the settings store reads it)
        Real,  // a number
        Text,  // a string of at most maxLength characters
        ColorTriple,  // an array of exactly three numbers 0..1
        MidiTrigger,  // an array of four integers [channel 0..15, command 128..240, data 0..127, data 0..127]
        ChatDisplay,  // a dictionary of "userMes", "snaps", "alerts", "onTop": each 0 or 1
        GroupColors,  // an array of at most nine dictionaries "red", "green", "blue", "alpha" (0..1)
    };
    // What a value outside [min, max] gives: a refusal, or the nearer end of the range.
    enum class OutOfRange { Refuse, Clamp };

    struct Field {
        Part part = Part::General;
        QString key;
        Kind kind = Kind::Switch;
        double min = 0;
        double max = 0;
        bool hasRange = false;
        OutOfRange outOfRange = OutOfRange::Refuse;
        // Integer fields: the only values accepted (empty: the range decides).
        QList<int> allowed;
        // Integer fields: a value accepted beside the range (the no-signal threshold's 0 = off).
        std::optional<int> alsoAllowed;
        qsizetype maxLength = -1;
        // The message of a refused value; empty: a message built from the key and the range.
        QString rangeMessage;
    };

    // One wrong value: where it is and what is wrong with it.
    struct Problem {
        Part part;
        QString key;
        QString message;
    };

    // A checked set of values: the accepted values of each part present (in the types the stores
    // read), the keys that are no part of the preferences and were left out ("part/key" inside a
    // part, "key" at the top), and every wrong value (empty when the set can be taken over).
    struct Check {
        std::optional<QVariantMap> general;
        std::optional<QVariantMap> chat;
        std::optional<QVariantMap> color;
        QStringList ignored;
        QList<Problem> problems;
        bool ok() const { return problems.isEmpty(); }
    };

    // Every field, general first; within a part in the order the windows check them.
    static const QList<Field>& fields();
    static const Field* field(Part part, const QString& key);
    static QString partName(Part part);

    // The buffer lengths the settings store accepts, in frames.
    static QList<int> bufferLengths();

    // Checks one value. The accepted value (normalised: clamped where the field clamps, in the
    // type the store reads), or the problem.
    static QVariant checkValue(const Field& field, const QVariant& value, QString* problem);

    // Checks every entry of one part: keys of the part are checked, other keys are ignored.
    static Check checkPart(Part part, const QVariantMap& values);
    // Checks a whole preferences file's root value. A root that is not a dictionary is one
    // problem; a part that is present but is not a dictionary is treated as missing (and named
    // among the ignored keys); keys other than the three parts are ignored.
    static Check checkFile(const QVariant& root);

    // Takes over checked general values (only keys of the general part, all checked): the
    // settings present are set, the others keep their values; this run's client and chat modes
    // stay as they are. Nothing is saved.
    static void applyGeneral(UserSettingsManager& store, const QVariantMap& checked);
    // Sets the store's settings to `settings` as an import does, but the client and chat modes
    // are choices of this run (start-up dialog), not preferences: they keep their values. Every
    // import of preferences sets them through here. Nothing is saved.
    static void setSettingsKeepingRunChoices(UserSettingsManager& store, const QVariantMap& settings);
};
