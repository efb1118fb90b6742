/*
 * Keeps the persisted user settings in atomics and strings. One table (persistedFields) describes
 * them: per settings key it gives the member, the first-run value and the rule for a missing key.
 * Reset, start-up loading, import and export all walk that table. The constructor resets to
 * first-run values and then applies the stored dictionary. Import uses the same apply, but a few
 * keys are handled differently when missing. Chat settings and the user name go straight to the
 * defaults (the name through a signed store), and an OSC/MIDI log is kept as one bounded string.
 */
#include "UserSettingsManager.h"

#include "core/StripRuleKeys.h"
#include "platform/PropertyList.h"

#include <QLocale>

#include <limits>
#include <variant>

namespace {

// What a stored or imported dictionary without a key gives.
enum class Missing {
    Zero,  // NO or 0
    Keeps,  // the value already held stays
    Value,  // the given value
    KeepsOnStartZeroOnImport  // keeps at start-up, NO on import
};

// Out-of-range integers are clamped: 3000000000 gives INT_MAX. A non-integer gives nothing, which
// apply treats as a missing key.
std::optional<int> toInt(const QVariant& v) {
    const auto n = PropertyList::toInteger(v);
    if (!n) return std::nullopt;
    if (*n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (*n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(*n);
}

}  // namespace

// The alternative held by target decides how a stored value is parsed and stored. The type of
// firstRun decides what "Zero" yields.
struct UserSettingsManager::Field {
    QString key;
    std::variant<std::atomic<bool>*, std::atomic<int>*, std::atomic<float>*, QString*> target;
    QVariant firstRun;
    Missing missing;
    QVariant missingValue = {};
};

// The table is built anew on each call and holds pointers into this object. noSignalThreshold
// shows that the two values can differ: it is 0 on first run, but -120 when the key is missing.
std::vector<UserSettingsManager::Field> UserSettingsManager::persistedFields() {
    namespace K = SettingsKey;
    using M = Missing;
    return {
        {K::actAsClient, &actAsClient_, false, M::Value, false},
        {K::soloOn, &soloOn_, true, M::Zero},
        {K::hardSoloMutesAutoSolo, &hardSoloMutesAutoSolo_, true, M::KeepsOnStartZeroOnImport},
        {K::s3532Launch, &s3532Launch_, false, M::Keeps},
        {K::debugTextOn, &debugTextOn_, false, M::Zero},
        {K::disableAllWarnings, &disableAllWarnings_, false, M::Zero},
        {K::rfRecover, &rfRecover_, true, M::Value, true},
        {K::logWarnings, &logWarnings_, false, M::Zero},
        {K::chatFlash, &chatFlash_, true, M::Zero},
        {K::flipChannelStrip, &flipChannelStrip_, false, M::Value, false},
        {K::listenToOSC, &listenToOSC_, true, M::Value, true},
        {K::bypassMIDI, &bypassMIDI_, false, M::Keeps},
        {K::persistSelectedChannels, &persistSelectedChannels_, false, M::Keeps},
        {K::showRFA, &showRFA_, true, M::Value, true},
        {K::showRFB, &showRFB_, true, M::Value, true},
        {K::showAudio, &showAudio_, true, M::Value, true},
        {K::showQuality, &showQuality_, true, M::Value, true},
        {K::showImages, &showImages_, 15, M::Keeps},
        {K::soundDevicesLaunch, &soundDevicesLaunch_, 0, M::Keeps},
        {K::chatMacroCount, &chatMacroCount_, 8, M::Value, 8},
        {K::channelStripBorder, &channelStripBorder_, 2, M::Value, 2},
        {K::warningSensitivity, &warningSensitivity_, 0, M::Zero},
        {K::lowSensitivity, &lowSensitivity_, 0, M::Zero},
        {K::rfThreshold, &rfThreshold_, 50, M::Value, 50},
        {K::batThreshold, &batThreshold_, 30, M::Value, 30},
        {K::batTimeThreshold, &batTimeThreshold_, 90, M::Value, 90},
        {K::noSignalThreshold, &noSignalThreshold_, 0, M::Value, -120},
        {K::midiChannel, &midiChannel_, 15, M::Keeps},
        {K::midiCommand, &midiCommand_, 176, M::Keeps},
        {K::chatMode, &chatMode_, 0, M::Value, 0},
        {K::bufferLength, &bufferLength_, 128, M::Value, 128},
        {K::chatFontSize, &chatFontSize_, 0, M::Value, 0},
        {K::chatButtonSize, &chatButtonSize_, 0, M::Value, 0},
        {K::gainMode, &gainMode_, 1, M::Value, 1},
        {K::titleShows, &titleShows_, 0, M::Value, 0},
        {K::flashTimeout, &flashTimeout_, 0, M::Keeps},
        {K::longClickDuration, &longClickDuration_, 0.75f, M::Keeps},
        {K::chatUsername, &chatUsername_, QStringLiteral("KLMaster"), M::Keeps},
        {K::klIdentifier, &klIdentifier_, QStringLiteral("kelmora"), M::Keeps},
        {K::chatIdentifier, &chatIdentifier_, QStringLiteral("kelmora_chat"), M::Keeps},
    };
}

// Reset comes first so that the "Keeps" fields hold a value. The Startup reading then lets
// hardSoloMutesAutoSolo keep its first-run value when the key is missing. debugTextOn is forced
// off at every start, whatever was stored.
UserSettingsManager::UserSettingsManager(UserDefaults& defaults, QString signingKeyPath)
    : defaults_(defaults), signed_(defaults, std::move(signingKeyPath)) {
    resetToFirstRun();
    if (const auto stored = defaults_.dictionaryForKey(DefaultsKey::userSettings)) apply(*stored, Reading::Startup);
    setDebugTextOn(false);
    setOSCMidiLogHistory(QString(""));
}

UserSettingsManager& UserSettingsManager::sharedInstance() {
    // A function-local static built on the first call over the standard defaults.
    static UserSettingsManager store(UserDefaults::standard());
    return store;
}

// Every table field gets its first-run value. The state that is not persisted then gets fixed
// values.
void UserSettingsManager::resetToFirstRun() {
    for (Field& f : persistedFields()) {
        std::visit(
            [&](auto* target) {
                using T = std::remove_pointer_t<decltype(target)>;
                if constexpr (std::is_same_v<T, QString>)
                    writeString(target, f.firstRun.toString());
                else if constexpr (std::is_same_v<T, std::atomic<bool>>)
                    target->store(f.firstRun.toBool(), std::memory_order_relaxed);
                else if constexpr (std::is_same_v<T, std::atomic<int>>)
                    target->store(f.firstRun.toInt(), std::memory_order_relaxed);
                else
                    target->store(f.firstRun.toFloat(), std::memory_order_relaxed);
            },
            f.target);
    }
    setIsLocked(false);
    setEditingSnapshots(false);
    setEditMode(false);
    setMicCheckMode(false);
    setHardMuting(false);
    setSendAnalyticsData(false);
    setSelectedTool(0);
    setPrevSoloIndex(0);
    setLongRingBufLen(3000);
    setColumns(10);
    setActCount(4);
    setCurrentAct(0);
    setChatReceiver(kChatRecipientAll);
    setMacroLastUpdated(0.0);
}

void UserSettingsManager::apply(const QVariantMap& settings, Reading reading) {
    for (Field& f : persistedFields()) {
        // A value of an unexpected type (a string where a number belongs, say) counts as missing.
        const QVariant stored = settings.value(f.key);
        QVariant value;
        std::visit(
            [&](auto* target) {
                using T = std::remove_pointer_t<decltype(target)>;
                if constexpr (std::is_same_v<T, QString>) {
                    // Texts are bounded as the show file's are: no window shows more.
                    if (stored.typeId() == QMetaType::QString) value = PropertyList::stringOr(stored, QString());
                } else if constexpr (std::is_same_v<T, std::atomic<bool>>) {
                    if (auto b = PropertyList::toBool(stored)) value = *b;
                } else if constexpr (std::is_same_v<T, std::atomic<int>>) {
                    if (auto i = toInt(stored)) value = *i;
                } else {
                    if (auto r = PropertyList::toReal(stored)) value = static_cast<float>(*r);
                }
            },
            f.target);

        // On import, a dictionary without rfThreshold sets 50 and one without midiChannel keeps
        // the current channel. hardSoloMutesAutoSolo becomes NO on import but stays at start-up.
        if (!value.isValid()) {
            switch (f.missing) {
                case Missing::Keeps: continue;
                case Missing::KeepsOnStartZeroOnImport:
                    if (reading == Reading::Startup) continue;
                    // A QVariant built from a meta type holds that type's default value: false, 0,
                    // 0.0 or a null QString.
                    value = QVariant(f.firstRun.metaType());  // NO
                    break;
                case Missing::Zero:
                    value = QVariant(f.firstRun.metaType());  // NO, 0 or the null string
                    break;
                case Missing::Value: value = f.missingValue; break;
            }
        }

        std::visit(
            [&](auto* target) {
                using T = std::remove_pointer_t<decltype(target)>;
                if constexpr (std::is_same_v<T, QString>)
                    writeString(target, value.toString());
                else if constexpr (std::is_same_v<T, std::atomic<bool>>)
                    target->store(value.toBool(), std::memory_order_relaxed);
                else if constexpr (std::is_same_v<T, std::atomic<int>>)
                    target->store(value.toInt(), std::memory_order_relaxed);
                else
                    target->store(value.toFloat(), std::memory_order_relaxed);
            },
            f.target);
    }
    // This console acts as a client only when the start-up dialog says so in this run, and the
    // chat-as-client choice is made anew at every start.
    setActAsClient(false);
    setChatMode(0);
}

// Anything but a dictionary is ignored and changes nothing.
void UserSettingsManager::setSettings(const QVariant& settings) {
    if (settings.typeId() != QMetaType::QVariantMap) return;
    apply(settings.toMap(), Reading::Import);
}

QVariantMap UserSettingsManager::getSettings() const {
    QVariantMap out;
    // String fields holding a null string are left out of the export.
    for (Field& f : const_cast<UserSettingsManager*>(this)->persistedFields()) {
        std::visit(
            [&](auto* target) {
                using T = std::remove_pointer_t<decltype(target)>;
                if constexpr (std::is_same_v<T, QString>) {
                    const QString s = readString(target);
                    if (!s.isNull()) out.insert(f.key, s);
                } else {
                    out.insert(f.key, QVariant::fromValue(target->load(std::memory_order_relaxed)));
                }
            },
            f.target);
    }
    // These two are always exported as NO, overriding their live values.
    out.insert(SettingsKey::actAsClient, false);
    out.insert(SettingsKey::debugTextOn, false);
    return out;
}

// The export goes into the defaults, then synchronize reports success and fills error.
bool UserSettingsManager::saveSettings(QString* error) {
    defaults_.setValue(DefaultsKey::userSettings, getSettings());
    return defaults_.synchronize(error);
}

QVariantMap UserSettingsManager::getChatSettings() const {
    QVariantMap out;
    auto copy = [&](const QString& key) {
        // Only keys present in the defaults are copied. String values are bounded through
        // stringOr, and other values pass unchanged.
        if (!defaults_.contains(key)) return;
        const QVariant value = defaults_.value(key);
        out.insert(key,
                   value.typeId() == QMetaType::QString ? QVariant(PropertyList::stringOr(value, QString())) : value);
    };
    // Macro keys run from 1 to kChatMacroKeys, each with a text key and a MIDI key.
    for (int i = 1; i <= DefaultsKey::kChatMacroKeys; ++i) {
        copy(DefaultsKey::chatMacroText(i));
        copy(DefaultsKey::chatMacroMidi(i));
    }
    copy(DefaultsKey::chatSettings);
    return out;
}

bool UserSettingsManager::setChatSettings(const QVariantMap& settings, QString* error) {
    // Every entry is written as given, under any key, without checks.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) defaults_.setValue(it.key(), it.value());
    return defaults_.synchronize(error);
}

std::optional<QString> UserSettingsManager::userDefinedName() const {
    const std::optional<QString> name = signed_.string(DefaultsKey::userName);
    // An absent name passes through as nothing. A present one is bounded through stringOr.
    if (!name) return name;
    return PropertyList::stringOr(QVariant(*name), QString());
}

bool UserSettingsManager::setUserDefinedName(const QString& name, QString* error) {
    return signed_.setString(DefaultsKey::userName, name, error);
}

// Only the exact value 1 turns logging on.
bool UserSettingsManager::logOSCMidi() const { return defaults_.integerForKey(DefaultsKey::oscRecord) == 1; }

void UserSettingsManager::addToLog(const QString& text) {
    // clock_ can replace the current time. The stamp uses the system locale.
    const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    const QString stamp = locale.toString(now, QStringLiteral("d MMM yyyy, HH:mm:ss"));
    // The lock guards only the shared log string, not the formatting above.
    kelmora::MutexLocker lock(stringMutex_);
    OSCMidiLogHistory_.append(stamp + QStringLiteral(": ") + text + QLatin1Char('\n'));
    // The oldest characters are cut from the front, so the log never exceeds kMaxOSCMidiLogLength.
    // At 10 characters over, the first 10 go.
    if (OSCMidiLogHistory_.size() > kMaxOSCMidiLogLength)
        OSCMidiLogHistory_.remove(0, OSCMidiLogHistory_.size() - kMaxOSCMidiLogLength);
}

// Another function-local singleton, created on the first call.
SettingsManager& SettingsManager::sharedInstance() {
    static SettingsManager manager;
    return manager;
}
