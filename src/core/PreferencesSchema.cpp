/*
 * Describes every stored preference as a Field (part, key, kind, optional range, allowed list and
 * length limit) and checks dictionaries read from a preferences file against that list.
 * checkFile() splits the top dictionary into its general, chat and colour parts. checkPart() runs
 * each known key through checkValue(), which dispatches on the kind to a checker that either
 * returns the normalised value or writes a problem text. Unknown keys are gathered as ignored
 * paths. applyGeneral() merges the accepted general values over the store's current settings while
 * keeping the two run choices.
 */
#include "PreferencesSchema.h"

#include "core/ColorHelper.h"
#include "core/MidiTrigger.h"
#include "core/StoredKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/PropertyList.h"

#include <cmath>
#include <limits>

namespace {

using Part = PreferencesSchema::Part;
using Kind = PreferencesSchema::Kind;
using Field = PreferencesSchema::Field;
using OutOfRange = PreferencesSchema::OutOfRange;

// The widest strip border the display tab offers.
constexpr int kMaxBorderWidth = 6;
// Keys of the chat display options inside "chatSettings".
const QStringList kChatDisplayKeys{ChatSettingsKey::userMes, ChatSettingsKey::snaps, ChatSettingsKey::alerts,
                                   ChatSettingsKey::onTop};
// A group colour list may hold at most this many dictionaries; checkGroupColors refuses a longer
// list outright.
constexpr int kGroupColorSlots = 9;

Field plain(Part part, const QString& key, Kind kind) {
    Field f;
    f.part = part;
    f.key = key;
    f.kind = kind;
    // Every text field starts with the file's text limit; a caller can lower it afterwards, as the
    // identifier field does with 64.
    if (kind == Kind::Text) f.maxLength = PropertyList::kMaxFileTextLength;
    return f;
}

// Refuse is the default; only fields built with Clamp have an out-of-range value pulled to the
// nearer bound instead of being reported.
Field ranged(Part part, const QString& key, Kind kind, double min, double max, QString message = {},
             OutOfRange outOfRange = OutOfRange::Refuse) {
    Field f = plain(part, key, kind);
    f.min = min;
    f.max = max;
    f.hasRange = true;
    f.outOfRange = outOfRange;
    f.rangeMessage = std::move(message);
    return f;
}

// The order of this list is the order in which checkPart reports problems, so moving a field
// changes which problem comes first for a file.
QList<Field> makeFields() {
    namespace K = SettingsKey;
    namespace D = DefaultsKey;
    const Part G = Part::General;
    QList<Field> f;
    // The general tab's checks, in the order it makes them.
    f << ranged(G, K::rfThreshold, Kind::Integer, 20, 80, QStringLiteral("RF alert must be between 20 % and 80 %"));
    f << ranged(G, K::batThreshold, Kind::Integer, 1, 99,
                QStringLiteral("Battery threshold must be between 1 % and 99 %"));
    f << ranged(G, K::batTimeThreshold, Kind::Integer, 1, 780,
                QStringLiteral("Battery time threshold must be between 1 and 780 minutes"));
    Field noSignal = ranged(G, K::noSignalThreshold, Kind::Integer, -180, -60,
                            QStringLiteral("No signal threshold must be between -180 dBFS and -60 dBFS"));
    // 0 is accepted even though it lies outside -180..-60, because checkInteger tests alsoAllowed
    // before the range.
    noSignal.alsoAllowed = 0;
    f << noSignal;
    // This field has no range, only the allowed list, so 128 passes while 100 is refused with the
    // fixed message below.
    Field buffer = plain(G, K::bufferLength, Kind::Integer);
    buffer.allowed = PreferencesSchema::bufferLengths();
    buffer.rangeMessage = QStringLiteral("Buffer length must be 64, 128, 256 or 512 frames");
    f << buffer;
    // Clamping means a stored 7.5 becomes 5 and -1 becomes 0, instead of producing a problem.
    f << ranged(G, K::longClickDuration, Kind::Real, 0, 5, {}, OutOfRange::Clamp);
    for (const QString& key : {K::logWarnings, K::soloOn, K::hardSoloMutesAutoSolo, K::s3532Launch, K::debugTextOn,
                               K::bypassMIDI, K::persistSelectedChannels, K::disableAllWarnings, K::rfRecover})
        f << plain(G, key, Kind::Switch);
    f << ranged(G, K::soundDevicesLaunch, Kind::Integer, 0, 3);
    f << ranged(G, K::warningSensitivity, Kind::Integer, 0, 2);
    f << ranged(G, K::lowSensitivity, Kind::Integer, 0, 3);
    f << ranged(G, K::gainMode, Kind::Integer, 0, 1);
    Field identifier = plain(G, K::klIdentifier, Kind::Text);
    identifier.maxLength = 64;
    f << identifier;
    // The display tab's settings.
    f << ranged(G, K::showImages, Kind::Integer, 0, 100);
    f << ranged(G, K::channelStripBorder, Kind::Integer, 1, kMaxBorderWidth);
    f << ranged(G, K::titleShows, Kind::Integer, 0, 3);
    f << plain(G, K::flipChannelStrip, Kind::Switch);
    // The chat tab's settings.
    f << plain(G, K::chatUsername, Kind::Text);
    f << plain(G, K::chatFlash, Kind::Switch);
    // With the int maximum as the upper bound, rangeText would say "must be 0 or more"; in
    // practice any negative value is clamped to 0.
    f << ranged(G, K::flashTimeout, Kind::Integer, 0, std::numeric_limits<int>::max(), {}, OutOfRange::Clamp);
    f << ranged(G, K::chatFontSize, Kind::Integer, 0, 3);
    f << ranged(G, K::chatButtonSize, Kind::Integer, 0, 3);
    f << plain(G, K::listenToOSC, Kind::Switch);
    f << ranged(G, K::chatMacroCount, Kind::Integer, 0, 8);
    // Kept by the store, set elsewhere (start-up dialog, history view) or stored only.
    f << plain(G, K::chatIdentifier, Kind::Text);
    for (const QString& key : {K::actAsClient, K::showRFA, K::showRFB, K::showAudio, K::showQuality})
        f << plain(G, key, Kind::Switch);
    f << ranged(G, K::chatMode, Kind::Integer, 0, 1);
    f << ranged(G, K::midiChannel, Kind::Integer, 0, 15);
    f << ranged(G, K::midiCommand, Kind::Integer, 0, 255);

    // Each chat macro number from 1 to kChatMacroKeys gets one text field and one MIDI trigger
    // field.
    for (int n = 1; n <= D::kChatMacroKeys; ++n) f << plain(Part::Chat, D::chatMacroText(n), Kind::Text);
    for (int n = 1; n <= D::kChatMacroKeys; ++n) f << plain(Part::Chat, D::chatMacroMidi(n), Kind::MidiTrigger);
    f << plain(Part::Chat, D::chatSettings, Kind::ChatDisplay);

    for (const QString& key : {D::colorForAudio, D::colorForRF, D::colorForRFA, D::colorForRFB, D::colorForQL,
                               D::colorForChannelStripBorder})
        f << plain(Part::Color, key, Kind::ColorTriple);
    f << ranged(Part::Color, D::lineThickness, Kind::Real, 1, 4);
    f << plain(Part::Color, D::groupColors, Kind::GroupColors);
    return f;
}

// Ten significant digits with 'g' print bounds such as -180 or 0.5 without trailing zeros.
QString number(double v) { return QString::number(v, 'g', 10); }

// A field's own message wins. Otherwise the text is built from the key and the bounds; for
// example, a 0..3 field reads "must be between 0 and 3", and an open-ended field reads "or more".
QString rangeText(const Field& f) {
    if (!f.rangeMessage.isEmpty()) return f.rangeMessage;
    if (f.max == std::numeric_limits<int>::max())
        return QStringLiteral("\"%1\" must be %2 or more").arg(f.key, number(f.min));
    return QStringLiteral("\"%1\" must be between %2 and %3").arg(f.key, number(f.min), number(f.max));
}

// A number 0..1 (a colour component).
std::optional<double> unitNumber(const QVariant& v) {
    const auto r = PropertyList::toReal(v);
    // A value that toReal cannot read, one that is not finite, or one outside 0..1 all give no
    // value.
    if (!r || !std::isfinite(*r) || *r < 0.0 || *r > 1.0) return std::nullopt;
    return r;
}

// A whole number within [lo, hi].
std::optional<int> wholeIn(const QVariant& v, int lo, int hi) {
    // A boolean is refused before conversion, so true never passes as 1.
    if (v.typeId() == QMetaType::Bool) return std::nullopt;
    const auto n = PropertyList::toInteger(v);
    if (!n || *n < lo || *n > hi) return std::nullopt;
    // A real must carry no fraction: 3.0 gives 3, while 3.5 is refused whatever toInteger made of
    // it.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        if (v.toDouble() != static_cast<double>(*n)) return std::nullopt;
    }
    return static_cast<int>(*n);
}

QVariant checkInteger(const Field& f, const QVariant& value, QString* problem) {
    const auto n = PropertyList::toInteger(value);
    if (!n) {
        *problem = QStringLiteral("\"%1\" must be a whole number").arg(f.key);
        return {};
    }
    // The extra allowed value is accepted before either the allowed list or the range is
    // consulted.
    if (f.alsoAllowed && *n == *f.alsoAllowed) return static_cast<int>(*n);
    if (!f.allowed.isEmpty()) {
        // The bounds test stops the narrowing cast from turning a large 64-bit value into one that
        // happens to match an allowed entry.
        if (*n >= std::numeric_limits<int>::min() && *n <= std::numeric_limits<int>::max() &&
            f.allowed.contains(static_cast<int>(*n)))
            return static_cast<int>(*n);
        *problem = rangeText(f);
        return {};
    }
    // A field without a range is still held to the int limits, so the cast to int at the end
    // cannot narrow.
    const qint64 lo = f.hasRange ? static_cast<qint64>(f.min) : std::numeric_limits<int>::min();
    const qint64 hi = f.hasRange ? static_cast<qint64>(f.max) : std::numeric_limits<int>::max();
    if (*n < lo || *n > hi) {
        // For example, flashTimeout read as -3 is stored as 0, and a value above the maximum is
        // stored as the maximum.
        if (f.outOfRange == OutOfRange::Clamp) return static_cast<int>(*n < lo ? lo : hi);
        *problem = f.hasRange ? rangeText(f) : QStringLiteral("\"%1\" is too large").arg(f.key);
        return {};
    }
    return static_cast<int>(*n);
}

QVariant checkReal(const Field& f, const QVariant& value, QString* problem) {
    const auto r = PropertyList::toReal(value);
    if (!r || !std::isfinite(*r)) {
        *problem = QStringLiteral("\"%1\" must be a number").arg(f.key);
        return {};
    }
    double v = *r;
    // Outside the range, Refuse reports the problem, while Clamp replaces the value with the
    // nearer bound, e.g. a line thickness of 6 becomes 4.
    if (f.hasRange && (v < f.min || v > f.max)) {
        if (f.outOfRange == OutOfRange::Refuse) {
            *problem = rangeText(f);
            return {};
        }
        v = v < f.min ? f.min : f.max;
    }
    // The long-click time is a single-precision setting; the line thickness is stored as a double.
    if (f.key == SettingsKey::longClickDuration) return static_cast<float>(v);
    return v;
}

QVariant checkColorTriple(const Field& f, const QVariant& value, QString* problem) {
    // Anything that is not a list becomes an empty list and so fails the size test, reaching the
    // shared problem text.
    const QVariantList list = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
    if (list.size() == 3) {
        QVariantList out;
        for (const QVariant& c : list) {
            const auto v = unitNumber(c);
            // A bad component stops the loop early; the size check below then fails, so the whole
            // colour is refused and no partial colour is returned.
            if (!v) break;
            out << static_cast<float>(*v);
        }
        if (out.size() == 3) return out;
    }
    *problem = QStringLiteral("\"%1\" must be a colour of three numbers from 0 to 1").arg(f.key);
    return {};
}

QVariant checkMidiTrigger(const Field& f, const QVariant& value, QString* problem) {
    const QVariantList list = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
    if (list.size() == 4) {
        // Each element must first be a whole number in the int range, so 144.5 or true fail.
        // isMidiTrigger then checks the MIDI ranges: [0, 144, 60, 100] passes, and [0, 145, 60,
        // 100] fails because 145 is not a multiple of 16.
        const auto whole = [](const QVariant& v) {
            return wholeIn(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        };
        const auto channel = whole(list[0]);
        const auto command = whole(list[1]);
        const auto byte1 = whole(list[2]);
        const auto byte2 = whole(list[3]);
        if (channel && command && byte1 && byte2 && isMidiTrigger(*channel, *command, *byte1, *byte2))
            return QVariantList{*channel, *command, *byte1, *byte2};
    }
    *problem = QStringLiteral("\"%1\" must be a MIDI trigger of four numbers: channel 0 to 15, command 128 to 240, "
                              "two data bytes 0 to 127")
                   .arg(f.key);
    return {};
}

QVariant checkGroupColors(const Field& f, const QVariant& value, QString* problem) {
    const QVariantList list = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
    // The list itself must be a list of at most nine entries; each entry must be a dictionary, or
    // the loop stops.
    if (value.typeId() == QMetaType::QVariantList && list.size() <= kGroupColorSlots) {
        QVariantList out;
        for (const QVariant& entry : list) {
            if (entry.typeId() != QMetaType::QVariantMap) break;
            const QVariantMap d = entry.toMap();
            QVariantMap colour;
            bool good = true;
            for (const QString& k : {ColorDictionaryKey::red, ColorDictionaryKey::green, ColorDictionaryKey::blue,
                                     ColorDictionaryKey::alpha}) {
                // Only alpha may be missing, and it is then filled with 1.0, so the output
                // dictionary always has all four components.
                if (!d.contains(k) && k == ColorDictionaryKey::alpha) {
                    colour.insert(k, 1.0);
                    continue;
                }
                const auto v = unitNumber(d.value(k));
                if (!v) {
                    good = false;
                    break;
                }
                colour.insert(k, *v);
            }
            // An entry is refused when a component failed, when it holds keys beyond the four, or
            // when it has three keys one of which is alpha, which means one colour key is absent.
            if (!good || d.size() > colour.size() || (d.size() == 3 && d.contains(ColorDictionaryKey::alpha))) break;
            out << colour;
        }
        // Any early break leaves out shorter than the input, which refuses the whole list; an
        // empty list passes as an empty result.
        if (out.size() == list.size()) return out;
    }
    *problem = QStringLiteral("\"%1\" must be a list of at most nine colours, each with \"red\", \"green\", \"blue\" "
                              "and \"alpha\" from 0 to 1")
                   .arg(f.key);
    return {};
}

}  // namespace

const QList<PreferencesSchema::Field>& PreferencesSchema::fields() {
    // The list is built once on first use; field() hands out pointers into it, and these stay
    // valid for the life of the program.
    static const QList<Field> all = makeFields();
    return all;
}

const PreferencesSchema::Field* PreferencesSchema::field(Part part, const QString& key) {
    // Linear search on both part and key, because the same key could be listed under more than one
    // part.
    for (const Field& f : fields())
        if (f.part == part && f.key == key) return &f;
    return nullptr;
}

QString PreferencesSchema::partName(Part part) {
    switch (part) {
        case Part::General: return PreferencesPart::general;
        case Part::Chat: return PreferencesPart::chat;
        case Part::Color: return PreferencesPart::color;
    }
    // Reached only for a value outside the enum.
    return {};
}

QList<int> PreferencesSchema::bufferLengths() { return {64, 128, 256, 512}; }

QVariant PreferencesSchema::checkValue(const Field& f, const QVariant& value, QString* problem) {
    QString local;
    // When the caller passes no pointer, the checkers write into a local string, so they can
    // always write through why.
    QString& why = problem ? *problem : local;
    // Cleared first, because callers such as checkPart treat a non-empty problem as failure.
    why.clear();
    switch (f.kind) {
        case Kind::Switch:
            if (const auto b = PropertyList::toBool(value)) return *b;
            why = QStringLiteral("\"%1\" must be on or off (a boolean)").arg(f.key);
            return {};
        case Kind::Integer: return checkInteger(f, value, &why);
        case Kind::Real: return checkReal(f, value, &why);
        case Kind::Text:
            if (value.typeId() != QMetaType::QString) {
                why = QStringLiteral("\"%1\" must be a text").arg(f.key);
                return {};
            }
            // A negative maxLength disables the length check.
            if (f.maxLength >= 0 && value.toString().size() > f.maxLength) {
                why = QStringLiteral("\"%1\" must be at most %2 characters long").arg(f.key).arg(f.maxLength);
                return {};
            }
            return value.toString();
        case Kind::ColorTriple: return checkColorTriple(f, value, &why);
        case Kind::MidiTrigger: return checkMidiTrigger(f, value, &why);
        case Kind::ChatDisplay: {
            if (value.typeId() != QMetaType::QVariantMap) {
                why = QStringLiteral("\"%1\" must be a dictionary").arg(f.key);
                return {};
            }
            const QVariantMap in = value.toMap();
            QVariantMap out;
            for (const QString& k : kChatDisplayKeys) {
                // A missing display option is left out of the result rather than filled with a
                // default.
                if (!in.contains(k)) continue;
                // An option may be 0, 1 or a boolean. wholeIn refuses booleans, so b catches them,
                // and true is stored as 1, leaving the output with integers only.
                const auto n = wholeIn(in.value(k), 0, 1);
                const auto b =
                    in.value(k).typeId() == QMetaType::Bool ? PropertyList::toBool(in.value(k)) : std::optional<bool>();
                if (!n && !b) {
                    why = QStringLiteral("\"%1\" in \"%2\" must be 0 or 1").arg(k, f.key);
                    return {};
                }
                out.insert(k, n ? *n : int(*b));
            }
            return out;
        }
        case Kind::GroupColors: return checkGroupColors(f, value, &why);
    }
    return {};
}

PreferencesSchema::Check PreferencesSchema::checkPart(Part part, const QVariantMap& values) {
    Check check;
    QVariantMap accepted;
    // Every field of the part in its order, so that the first problem is the one the window checks first.
    for (const Field& f : fields()) {
        // Keys absent from the file are skipped, so a part can be accepted with only some of its
        // fields.
        if (f.part != part || !values.contains(f.key)) continue;
        QString problem;
        const QVariant v = checkValue(f, values.value(f.key), &problem);
        // A refused field is left out of accepted, while the rest of the part is still taken.
        if (!problem.isEmpty()) {
            check.problems << Problem{part, f.key, problem};
            continue;
        }
        accepted.insert(f.key, v);
    }
    const QString prefix = partName(part) + QLatin1Char('/');
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Unknown keys are recorded as "part/key". Unknown options inside chatSettings are
        // recorded one level deeper as "part/chatSettings/option".
        if (!field(part, it.key())) {
            check.ignored << prefix + it.key();
        } else if (part == Part::Chat && it.key() == DefaultsKey::chatSettings &&
                   it.value().typeId() == QMetaType::QVariantMap) {
            const QVariantMap display = it.value().toMap();
            for (auto d = display.cbegin(); d != display.cend(); ++d)
                if (!kChatDisplayKeys.contains(d.key()))
                    check.ignored << prefix + it.key() + QLatin1Char('/') + d.key();
        }
    }
    // Only this part's slot is set; the other two are left unset, which checkFile relies on when
    // merging.
    switch (part) {
        case Part::General: check.general = accepted; break;
        case Part::Chat: check.chat = accepted; break;
        case Part::Color: check.color = accepted; break;
    }
    return check;
}

PreferencesSchema::Check PreferencesSchema::checkFile(const QVariant& root) {
    Check check;
    if (root.typeId() != QMetaType::QVariantMap) {
        check.problems << Problem{Part::General, QString(), QStringLiteral("The file does not hold a dictionary")};
        return check;
    }
    const QVariantMap top = root.toMap();
    for (auto it = top.cbegin(); it != top.cend(); ++it) {
        // Unknown top-level keys and known parts that are not dictionaries both end up in ignored.
        const bool known = it.key() == PreferencesPart::general || it.key() == PreferencesPart::chat ||
                           it.key() == PreferencesPart::color;
        // A part that is not a dictionary counts as missing.
        if (!known || it.value().typeId() != QMetaType::QVariantMap) check.ignored << it.key();
    }
    // The parts in a fixed order, general first, so that the first problem is the same for every file.
    for (const Part part : {Part::General, Part::Chat, Part::Color}) {
        const QVariant value = top.value(partName(part));
        if (value.typeId() != QMetaType::QVariantMap) continue;
        Check one = checkPart(part, value.toMap());
        check.ignored << one.ignored;
        check.problems << one.problems;
        // Each part's check fills only its own slot, so copying the slots that are set merges the
        // three results.
        if (one.general) check.general = one.general;
        if (one.chat) check.chat = one.chat;
        if (one.color) check.color = one.color;
    }
    return check;
}

void PreferencesSchema::applyGeneral(UserSettingsManager& store, const QVariantMap& checked) {
    // Starting from the full current settings keeps every key the file does not mention at its
    // present value.
    QVariantMap all = store.getSettings();
    // getSettings() writes the debug switch as off; the switch keeps its value unless it is set here.
    all.insert(SettingsKey::debugTextOn, store.debugTextOn());
    for (auto it = checked.cbegin(); it != checked.cend(); ++it)
        if (field(Part::General, it.key())) all.insert(it.key(), it.value());
    setSettingsKeepingRunChoices(store, all);
}

void PreferencesSchema::setSettingsKeepingRunChoices(UserSettingsManager& store, const QVariantMap& settings) {
    // actAsClient and chatMode are read before setSettings and written back after it, so settings
    // passed in, such as those from a file, cannot change these two even though both are general
    // fields.
    const bool actAsClient = store.actAsClient();
    const int chatMode = store.chatMode();
    store.setSettings(settings);
    store.setActAsClient(actAsClient);
    store.setChatMode(chatMode);
}
