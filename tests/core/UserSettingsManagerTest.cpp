/*
 * Tests the settings store UserSettingsManager, built in each test over a UserDefaults for a
 * per-test plist file and a signing key path. The tests cover first-run values, importing a
 * dictionary with setSettings, start-up from a stored "UserSettings" dictionary, saving, chat
 * macros, the signed user name, the OSC/MIDI log, reads from another thread and the settings
 * slices. Import and start-up handle missing keys differently, and the tests check them side by
 * side. The helpers give each test its own directory, the 40-field first-run dictionary and a
 * comparison that ignores number kinds.
 */
#include "core/UserSettingsManager.h"
#include "core/ColorHelper.h"
#include "core/SettingsSlices.h"
#include "core/StripWarnings.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include "platform/PropertyList.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <thread>

namespace {

// Appends the running gtest case's name to the test home, so tests with different names keep
// separate defaults files and keys and never see each other's saved state.
QString testDir() {
    return kelmora::test::testHome() + "/" +
           QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
}
QString defaultsPath() { return testDir() + "/defaults.plist"; }
QString keyPath() { return testDir() + "/signing.key"; }

// Writes a "UserSettings" entry to the defaults file as an earlier run would have left it.
void storeUserSettings(const QVariantMap& settings) {
    // Writes through its own UserDefaults and synchronizes, so a UserDefaults opened later on the
    // same path finds the entry at start-up.
    UserDefaults d(defaultsPath());
    d.setValue("UserSettings", settings);
    ASSERT_TRUE(d.synchronize());
}

// The persisted settings as a fresh installation has them.
QVariantMap firstRunSettings() {
    // Exactly 40 keys, the count that FirstRunValues, whenMissing and the round trip all check.
    // These values are not all the missing-key values: noSignalThreshold is 0 here but -120 when a
    // dictionary lacks it.
    return {
        {"actAsClient", false},
        {"soloOn", true},
        {"hardSoloMutesAutoSolo", true},
        {"s3532Launch", false},
        {"debugTextOn", false},
        {"disableAllWarnings", false},
        {"rfRecover", true},
        {"logWarnings", false},
        {"chatFlash", true},
        {"flipChannelStrip", false},
        {"listenToOSC", true},
        {"bypassMIDI", false},
        {"persistSelectedChannels", false},
        {"showRFA", true},
        {"showRFB", true},
        {"showAudio", true},
        {"showQuality", true},
        {"showImages", 15},
        {"soundDevicesLaunch", 0},
        {"chatMacroCount", 8},
        {"channelStripBorder", 2},
        {"warningSensitivity", 0},
        {"lowSensitivity", 0},
        {"rfThreshold", 50},
        {"batThreshold", 30},
        {"batTimeThreshold", 90},
        {"noSignalThreshold", 0},
        {"midiChannel", 15},
        {"midiCommand", 176},
        {"chatMode", 0},
        {"bufferLen", 128},
        {"chatFontSize", 0},
        {"chatButtonSize", 0},
        {"gainMode", 1},
        {"titleShows", 0},
        {"flashTimeout", 0},
        {"longClickDuration", 0.75},
        {"chatUsername", "KLMaster"},
        {"klIdentifier", "kelmora"},
        {"chatIdentifier", "kelmora_chat"},
    };
}

// Compares a settings dictionary with expected values, number kinds aside (a stored int and an
// expected int compare by value, a float by value within float precision).
void expectSettings(const QVariantMap& actual, const QVariantMap& expected) {
    // QVariantMap keys come back sorted, so this fails on any missing or extra key, whatever the
    // insertion order.
    EXPECT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant a = actual.value(it.key());
        const QVariant e = it.value();
        // The expected value's kind picks the check. Strings and bools must also match in kind, so
        // an int 1 stored for a bool field fails.
        if (e.typeId() == QMetaType::QString) {
            EXPECT_EQ(a.typeId(), QMetaType::QString) << qPrintable(it.key());
            EXPECT_EQ(a.toString(), e.toString()) << qPrintable(it.key());
        } else if (e.typeId() == QMetaType::Bool) {
            EXPECT_EQ(a.typeId(), QMetaType::Bool) << qPrintable(it.key());
            EXPECT_EQ(a.toBool(), e.toBool()) << qPrintable(it.key());
        } else {
            // Every other value is compared as float. A stored qint64 128, an int 128 and a double
            // 128.0 all pass against 128, and 0.75 passes within float precision.
            EXPECT_FLOAT_EQ(a.toFloat(), e.toFloat()) << qPrintable(it.key());
        }
    }
}

}  // namespace

TEST(UserSettingsManager, FirstRunValues) {
    UserDefaults defaults(defaultsPath());
    UserSettingsManager s(defaults, keyPath());
    expectSettings(s.getSettings(), firstRunSettings());
    // Run-time flags are not part of the dictionary, so its size stays at the 40 persisted fields.
    EXPECT_EQ(s.getSettings().size(), 40);
    // Run-time flags start from their own values.
    EXPECT_FALSE(s.isLocked());
    EXPECT_FALSE(s.editMode());
    EXPECT_EQ(s.longRingBufLen(), 3000);
    EXPECT_EQ(s.columns(), 10);
    EXPECT_EQ(s.actCount(), 4);
    EXPECT_EQ(s.currentAct(), 0);
    EXPECT_EQ(s.chatReceiver(), "All");
    EXPECT_EQ(s.macroLastUpdated(), 0.0);
    EXPECT_EQ(s.OSCMidiLogHistory(), "");
    EXPECT_EQ(SettingsManager::channels(), 128);
}

TEST(UserSettingsManager, StartupAndImportApplyTheMissingKeyRules) {
    // Settings held before the dictionary is read: every field away from its first-run value.
    QVariantMap held = firstRunSettings();
    // Moves every held field away from its first-run value. Bools flip, strings gain "-held", the
    // one double becomes 3.5 and ints gain 7 (bufferLen 128 becomes 135). A kept value can then be
    // told apart from a fixed one.
    for (auto it = held.begin(); it != held.end(); ++it) {
        const QVariant v = it.value();
        if (v.typeId() == QMetaType::Bool)
            it.value() = !v.toBool();
        else if (v.typeId() == QMetaType::QString)
            it.value() = v.toString() + "-held";
        else if (v.typeId() == QMetaType::Double)
            it.value() = 3.5;
        else
            it.value() = v.toInt() + 7;
    }

    // What an empty dictionary gives, field by field: the fixed value, or "keeps" (nullopt).
    const std::map<QString, std::optional<QVariant>> whenMissing = {
        {"actAsClient", false},
        {"soloOn", false},
        {"s3532Launch", std::nullopt},
        {"debugTextOn", false},
        {"disableAllWarnings", false},
        {"rfRecover", true},
        {"logWarnings", false},
        {"chatFlash", false},
        {"flipChannelStrip", false},
        {"listenToOSC", true},
        {"bypassMIDI", std::nullopt},
        {"persistSelectedChannels", std::nullopt},
        {"showRFA", true},
        {"showRFB", true},
        {"showAudio", true},
        {"showQuality", true},
        {"showImages", std::nullopt},
        {"soundDevicesLaunch", std::nullopt},
        {"chatMacroCount", 8},
        {"channelStripBorder", 2},
        {"warningSensitivity", 0},
        {"lowSensitivity", 0},
        {"rfThreshold", 50},
        {"batThreshold", 30},
        {"batTimeThreshold", 90},
        {"noSignalThreshold", -120},
        {"midiChannel", std::nullopt},
        {"midiCommand", std::nullopt},
        {"chatMode", 0},
        {"bufferLen", 128},
        {"chatFontSize", 0},
        {"chatButtonSize", 0},
        {"gainMode", 1},
        {"titleShows", 0},
        {"flashTimeout", std::nullopt},
        {"longClickDuration", std::nullopt},
        {"chatUsername", std::nullopt},
        {"klIdentifier", std::nullopt},
        {"chatIdentifier", std::nullopt},
        // Kept at start-up, turned off by an import (checked separately below).
        {"hardSoloMutesAutoSolo", std::nullopt},
    };
    // A std::map cannot hold a key twice, so 40 entries means every persisted field has a rule.
    ASSERT_EQ(whenMissing.size(), 40u);

    // Import of an empty dictionary over the held values.
    UserDefaults defaults(defaultsPath());
    UserSettingsManager s(defaults, keyPath());
    s.setSettings(held);
    // The first call sets the held values. The second imports an empty dictionary over them, which
    // is a dictionary and so does change things, unlike the non-dictionaries in ImportQuirks.
    s.setSettings(QVariantMap{});
    QVariantMap expected;
    // A fixed rule gives its value and a "keeps" rule gives the held value. For example,
    // midiChannel stays at 15 + 7 = 22 and soloOn becomes false.
    for (const auto& [key, value] : whenMissing) expected.insert(key, value ? *value : held.value(key));
    // Its rule is "keeps" because start-up keeps it, but an import turns it off.
    expected["hardSoloMutesAutoSolo"] = false;
    // Whatever the import held, the dictionary reports these two as false.
    expected["actAsClient"] = false;
    expected["debugTextOn"] = false;
    expectSettings(s.getSettings(), expected);

    // Start-up with a stored empty dictionary: "keeps" means the first-run value, and
    // hardSoloMutesAutoSolo stays on.
    storeUserSettings({});
    UserDefaults stored(defaultsPath());
    // There are no held values at start-up, so "keeps" falls back to the first-run value:
    // midiChannel comes back 15, but soloOn still takes its fixed false.
    UserSettingsManager started(stored, keyPath());
    expected.clear();
    for (const auto& [key, value] : whenMissing) expected.insert(key, value ? *value : firstRunSettings().value(key));
    expected["hardSoloMutesAutoSolo"] = true;
    expectSettings(started.getSettings(), expected);
    // The accessors agree with the dictionary. noSignalThreshold is -120 from the missing-key
    // rule, not the first-run 0.
    EXPECT_FALSE(started.soloOn());
    EXPECT_FALSE(started.chatFlash());
    EXPECT_EQ(started.noSignalThreshold(), -120);
}

TEST(UserSettingsManager, ImportQuirks) {
    UserDefaults defaults(defaultsPath());
    UserSettingsManager s(defaults, keyPath());

    // debugTextOn: an import turns it on for this run; a stored one is ignored at start-up.
    s.setSettings(QVariantMap{{"debugTextOn", true}, {"actAsClient", true}, {"chatMode", 1}});
    EXPECT_TRUE(s.debugTextOn());
    EXPECT_FALSE(s.actAsClient());
    EXPECT_EQ(s.chatMode(), 0);
    EXPECT_FALSE(s.getSettings().value("debugTextOn").toBool());  // never stored as on

    // The same three values stored and read at start-up are all ignored.
    storeUserSettings({{"debugTextOn", true}, {"actAsClient", true}, {"chatMode", 1}});
    UserDefaults stored(defaultsPath());
    UserSettingsManager started(stored, keyPath());
    EXPECT_FALSE(started.debugTextOn());
    EXPECT_FALSE(started.actAsClient());
    EXPECT_EQ(started.chatMode(), 0);

    // Something that is not a dictionary changes nothing (an empty dictionary would).
    s.setSoloOn(true);
    s.setNoSignalThreshold(0);
    // A null variant, a list and a bare string are not dictionaries. soloOn stays true and
    // noSignalThreshold stays 0, where an empty dictionary would give false and -120.
    for (const QVariant& notADictionary : {QVariant(), QVariant(QVariantList{1, 2}), QVariant("soloOn")}) {
        s.setSettings(notADictionary);
        EXPECT_TRUE(s.soloOn());
        EXPECT_EQ(s.noSignalThreshold(), 0);
    }

    // Number kinds are read leniently, as files from other machines mix them; a value of the
    // wrong kind counts as missing.
    s.setSettings(QVariantMap{{"soloOn", 1},
                              {"rfRecover", 0.0},
                              {"bufferLen", 256.0},
                              {"rfThreshold", 60.9},
                              {"gainMode", false},
                              {"longClickDuration", 2},
                              {"flashTimeout", qint64(1) << 40},
                              {"batThreshold", "45"},
                              {"chatUsername", 12},
                              {"klIdentifier", "show_a"},
                              {"midiChannel", QVariantList{3}}});
    // The int 1 reads as true, and 0.0 for rfRecover reads as false.
    EXPECT_TRUE(s.soloOn());
    EXPECT_FALSE(s.rfRecover());
    EXPECT_EQ(s.bufferLength(), 256);
    // 60.9 is truncated to 60, not rounded. gainMode's false reads as the number 0.
    EXPECT_EQ(s.rfThreshold(), 60);
    EXPECT_EQ(s.gainMode(), 0);
    EXPECT_FLOAT_EQ(s.longClickDuration(), 2.0f);
    // 2^40 does not fit an int, so the stored flashTimeout is clamped to the int maximum.
    EXPECT_EQ(s.flashTimeout(), std::numeric_limits<int>::max());
    // The string "45" counts as missing, so the fixed value 30 applies. chatUsername given 12 also
    // counts as missing, but its rule keeps the current text, as does midiChannel given a list.
    EXPECT_EQ(s.batThreshold(), 30);  // not a number: the missing-key value
    EXPECT_EQ(s.chatUsername(), "KLMaster");  // not a string: kept
    EXPECT_EQ(s.klIdentifier(), "show_a");
    EXPECT_EQ(s.midiChannel(), 15);  // kept
}

TEST(UserSettingsManager, RoundTripThroughTheDefaultsFileOnDisk) {
    // Every field differs from its first-run value, including a non-ASCII chat name and an empty,
    // non-null chatIdentifier.
    QVariantMap changed{
        {"actAsClient", true},
        {"soloOn", false},
        {"hardSoloMutesAutoSolo", false},
        {"s3532Launch", true},
        {"debugTextOn", true},
        {"disableAllWarnings", true},
        {"rfRecover", false},
        {"logWarnings", true},
        {"chatFlash", false},
        {"flipChannelStrip", true},
        {"listenToOSC", false},
        {"bypassMIDI", true},
        {"persistSelectedChannels", true},
        {"showRFA", false},
        {"showRFB", false},
        {"showAudio", false},
        {"showQuality", false},
        {"showImages", 80},
        {"soundDevicesLaunch", 3},
        {"chatMacroCount", 12},
        {"channelStripBorder", 4},
        {"warningSensitivity", 2},
        {"lowSensitivity", 3},
        {"rfThreshold", 20},
        {"batThreshold", 99},
        {"batTimeThreshold", 780},
        {"noSignalThreshold", -180},
        {"midiChannel", 3},
        {"midiCommand", 144},
        {"chatMode", 1},
        {"bufferLen", 512},
        {"chatFontSize", 2},
        {"chatButtonSize", 3},
        {"gainMode", 0},
        {"titleShows", 3},
        {"flashTimeout", 30},
        {"longClickDuration", 1.25},
        {"chatUsername", QString::fromUtf8("Régie – FOH")},
        {"klIdentifier", "kelmora2"},
        {"chatIdentifier", ""},
    };
    ASSERT_EQ(changed.size(), 40);
    {
        UserDefaults defaults(defaultsPath());
        UserSettingsManager s(defaults, keyPath());
        s.setSettings(changed);
        QString error;
        // The block's end destroys the manager and its UserDefaults before the file is read back.
        ASSERT_TRUE(s.saveSettings(&error)) << qPrintable(error);
    }

    // On disk: one dictionary with property-list kinds per field.
    const auto onDisk = PropertyList::readFile(defaultsPath());
    ASSERT_TRUE(onDisk);
    const QVariantMap stored = onDisk->toMap().value("UserSettings").toMap();
    EXPECT_EQ(stored.size(), 40);
    EXPECT_EQ(stored.value("soloOn").typeId(), QMetaType::Bool);
    // Integers are written as property-list integers and come back as qint64, and the fractional
    // field as a double.
    EXPECT_EQ(stored.value("bufferLen").typeId(), QMetaType::LongLong);
    EXPECT_EQ(stored.value("longClickDuration").typeId(), QMetaType::Double);
    EXPECT_EQ(stored.value("chatIdentifier").typeId(), QMetaType::QString);
    // Set to true above, yet both are written as false.
    EXPECT_FALSE(stored.value("actAsClient").toBool());
    EXPECT_FALSE(stored.value("debugTextOn").toBool());

    // The next run reads back everything but the per-run choices.
    UserDefaults defaults(defaultsPath());
    UserSettingsManager next(defaults, keyPath());
    QVariantMap expected = changed;
    expected["actAsClient"] = false;
    expected["debugTextOn"] = false;
    // chatMode also comes back 0 at start-up, as in ImportQuirks, although it was set to 1 before
    // saving.
    expected["chatMode"] = 0;
    expectSettings(next.getSettings(), expected);
}

TEST(UserSettingsManager, NullStringIsLeftOutOfTheSettings) {
    UserDefaults defaults(defaultsPath());
    UserSettingsManager s(defaults, keyPath());
    // A null QString is dropped from the dictionary, while an empty one set on klIdentifier is
    // kept as "", which gives 39 keys.
    s.setChatIdentifier(QString());
    s.setKlIdentifier(QString(""));
    const QVariantMap out = s.getSettings();
    EXPECT_FALSE(out.contains("chatIdentifier"));
    EXPECT_EQ(out.value("klIdentifier").toString(), "");
    EXPECT_EQ(out.size(), 39);
}

TEST(UserSettingsManager, ChatSettingsGateway) {
    UserDefaults defaults(defaultsPath());
    UserSettingsManager s(defaults, keyPath());
    EXPECT_TRUE(s.getChatSettings().isEmpty());

    // Values written straight into the user defaults. The manager reads them on each call, not
    // only at construction.
    defaults.setValue("CB 3", "Stand by");
    defaults.setValue("CB 8", "not a macro key");
    defaults.setValue("unrelated", 1);
    // Only "CB 3" is returned. "CB 8" and the unrelated key are written but left out.
    EXPECT_EQ(s.getChatSettings(), (QVariantMap{{"CB 3", "Stand by"}}));

    // Every entry goes into the user defaults unchanged, whatever its key, and reaches the disk.
    const QVariantMap chat{{"CB 1", "Go"},
                           {"CB MIDI 1", QVariantMap{{"byte1", 60}}},
                           {"chatSettings", QVariantMap{{"onTop", true}, {"snaps", false}}},
                           {"somethingElse", 2.5}};
    // A fresh UserDefaults on the same path then reads the entries, so they reached the file.
    ASSERT_TRUE(s.setChatSettings(chat));
    UserDefaults reread(defaultsPath());
    EXPECT_EQ(reread.stringForKey("CB 1"), "Go");
    EXPECT_EQ(reread.doubleForKey("somethingElse"), 2.5);
    UserSettingsManager next(reread, keyPath());
    const QVariantMap got = next.getChatSettings();
    // somethingElse is stored but not returned. CB 3 from earlier is still there, and the keys
    // come back sorted.
    EXPECT_EQ(got.keys(), QStringList({"CB 1", "CB 3", "CB MIDI 1", "chatSettings"}));
    EXPECT_EQ(got.value("chatSettings").toMap().value("onTop").toBool(), true);
}

TEST(UserSettingsManager, SignedUserName) {
    {
        UserDefaults defaults(defaultsPath());
        UserSettingsManager s(defaults, keyPath());
        // The user name is optional and empty on a fresh store. Setting it returns whether it was
        // stored.
        EXPECT_FALSE(s.userDefinedName());
        ASSERT_TRUE(s.setUserDefinedName("Anna"));
        EXPECT_EQ(s.userDefinedName(), "Anna");
    }
    {
        UserDefaults defaults(defaultsPath());
        UserSettingsManager s(defaults, keyPath());
        EXPECT_EQ(s.userDefinedName(), "Anna");  // the next run verifies it
        // Changed outside the signed store.
        defaults.setValue("UserName", "Mallory");
        EXPECT_FALSE(s.userDefinedName());
    }
}

TEST(UserSettingsManager, LogOSCMidiNeedsTheIntegerOne) {
    struct Case {
        QVariant stored;
        bool expected;
    };
    // Only the integer 1, the bool true and the double 1.0 count as on. Null, 0, 2 and the string
    // "1" do not.
    const Case cases[] = {{QVariant(), false}, {1, true},   {true, true},         {0, false},
                          {2, false},          {1.0, true}, {QString("1"), false}};
    UserDefaults defaults(defaultsPath());
    UserSettingsManager s(defaults, keyPath());
    for (const Case& c : cases) {
        // The manager already exists, so each case checks that logOSCMidi reads the stored value
        // on every call.
        defaults.setValue("oscRecord", c.stored);
        EXPECT_EQ(s.logOSCMidi(), c.expected) << qPrintable(c.stored.toString());
    }
}

TEST(UserSettingsManager, OSCMidiLogLinesAndLimit) {
    UserDefaults defaults(defaultsPath());
    UserSettingsManager s(defaults, keyPath());
    // A fixed clock makes the timestamp predictable. Each line becomes the locale-formatted stamp,
    // ": ", the text and a newline.
    s.setClockForTesting([] { return QDateTime(QDate(2025, 3, 7), QTime(19, 42, 5)); });
    s.addToLog("/kelmora/solo 3");
    s.addToLog("CC 176 7 127");
    const QString stamp = QLocale::system().toString(QDateTime(QDate(2025, 3, 7), QTime(19, 42, 5)),
                                                     QStringLiteral("d MMM yyyy, HH:mm:ss"));
    EXPECT_EQ(s.OSCMidiLogHistory(), stamp + ": /kelmora/solo 3\n" + stamp + ": CC 176 7 127\n");

    // Long lines: the log never holds more than its limit, and keeps the newest text.
    const qsizetype limit = UserSettingsManager::kMaxOSCMidiLogLength;
    // 30 lines of about 5,000 characters each go past the limit. After every append, the history
    // is trimmed from the front.
    for (int i = 0; i < 30; ++i) {
        s.addToLog(QString(5000, QLatin1Char('a' + i % 26)) + QString::number(i));
        EXPECT_LE(s.OSCMidiLogHistory().size(), limit);
    }
    EXPECT_TRUE(s.OSCMidiLogHistory().endsWith(QString(5000, QLatin1Char('a' + 29 % 26)) + "29\n"));
    // Once full, the trimmed history sits exactly at the limit and ends with the newest line.
    EXPECT_EQ(s.OSCMidiLogHistory().size(), limit);

    // One line longer than the limit leaves exactly its last part.
    const QString huge = QString(limit + 100, QLatin1Char('z')) + "END";
    s.addToLog(huge);
    // A line longer than the limit leaves only its last limit characters: limit − 4 'z's, then
    // "END" and the newline, 4 characters that fill the limit. The stamp at its front is cut away.
    EXPECT_EQ(s.OSCMidiLogHistory(), QString(limit - 4, QLatin1Char('z')) + "END\n");
}

TEST(UserSettingsManager, FlagsAreReadableFromAnotherThreadWhileWritten) {
    UserDefaults defaults(defaultsPath());
    UserSettingsManager s(defaults, keyPath());
    std::atomic<bool> stop{false};
    // The lambda captures the manager by reference, so it must be joined before the manager goes
    // out of scope.
    std::thread reader([&] {
        // The audio callback reads numbers and flags without a lock; strings come whole.
        while (!stop.load()) {
            const int g = s.gainMode();
            // A value is 0 or 1 and never anything in between, and a name is one of the two whole
            // strings, never a mix.
            EXPECT_TRUE(g == 0 || g == 1);
            const QString name = s.chatUsername();
            EXPECT_TRUE(name == "KLMaster" || name == QString(64, 'x'));
        }
    });
    // 20,000 writes alternate both fields, so the reader sees many changes during its loop.
    for (int i = 0; i < 20000; ++i) {
        s.setGainMode(i % 2);
        s.setChatUsername(i % 2 ? QString(64, 'x') : QString("KLMaster"));
    }
    stop = true;
    reader.join();
}

// Texts the preferences give are bounded where the store reads them, as a show file's are: a
// stored chat name, chat macro or user name of 100,000 characters comes back cut to the bound.
TEST(UserSettingsManager, LongTextsFromThePreferencesAreCut) {
    // The three texts come from the stored settings dictionary, a raw "CB 3" entry and the signed
    // user name.
    const QString huge(100000, QLatin1Char('x'));
    storeUserSettings({{"chatUsername", huge}, {"klIdentifier", QStringLiteral("short")}});
    UserDefaults defaults(defaultsPath());
    defaults.setValue("CB 3", huge);
    UserSettingsManager s(defaults, keyPath());
    ASSERT_TRUE(s.setUserDefinedName(huge));
    // Counts only the cuts made from here on, by the reads below, not those made while storing or
    // at construction.
    const qint64 cutBefore = PropertyList::cutTextCount();
    const struct {
        const char* what;
        QString text;
    } reads[] = {
        {"chat name", s.chatUsername()},
        {"chat macro", s.getChatSettings().value("CB 3").toString()},
        {"user name", s.userDefinedName().value_or(QString())},
    };
    // Each long text comes back as its first kMaxFileTextLength characters, while the short
    // klIdentifier is unchanged.
    for (const auto& read : reads) EXPECT_EQ(read.text, huge.left(PropertyList::kMaxFileTextLength)) << read.what;
    EXPECT_EQ(s.klIdentifier(), "short");
    // At least two of these reads went through the counted cut.
    EXPECT_GE(PropertyList::cutTextCount(), cutBefore + 2);
}

// The slices read and write the store they were made over: a preference changed in the store is
// what every holder of a slice reads next, and a slice's setter lands in the store that is saved.
TEST(SettingsSlices, ReadAndWriteThroughToTheirStore) {
    UserDefaults defaults(defaultsPath());
    UserSettingsManager store(defaults, keyPath());
    ColorHelper palette(defaults);
    // The slices are const yet expose setters, which write to the store they were built over, not
    // to a copy.
    const DisplaySettings display(store, palette);
    const ChatSettings chat(store);
    const ReceiverSettings receivers(store);
    const ClientLinkSettings link(store);
    const AudioSettings audio(store);

    store.setFlipChannelStrip(true);
    store.setCurrentAct(2);
    store.setChatUsername(QStringLiteral("FOH"));
    store.setChatFlash(false);
    store.setSoundDevicesLaunch(2);
    store.setKlIdentifier(QStringLiteral("Stage Left"));
    store.setHardSoloMutesAutoSolo(false);
    store.setGainMode(1);
    EXPECT_TRUE(display.flipChannelStrip());
    EXPECT_EQ(display.currentAct(), 2);
    // Same address: the slices hold the palette and the defaults they were given, not copies.
    EXPECT_EQ(&display.palette(), &palette);
    EXPECT_EQ(chat.chatUsername(), QStringLiteral("FOH"));
    EXPECT_EQ(receivers.chatUsername(), QStringLiteral("FOH"));
    EXPECT_FALSE(chat.chatFlash());
    EXPECT_EQ(&chat.defaults(), &defaults);
    EXPECT_EQ(receivers.soundDevicesLaunch(), 2);
    EXPECT_EQ(link.klIdentifier(), QStringLiteral("Stage Left"));
    EXPECT_FALSE(link.hardSoloMutesAutoSolo());
    EXPECT_EQ(audio.gainMode(), 1);

    // Setters on a slice land in the store, seen through both its accessors and getSettings.
    display.setColumns(7);
    display.setShowRFB(false);
    display.setSelectedTool(3);
    EXPECT_EQ(store.columns(), 7);
    EXPECT_EQ(store.selectedTool(), 3);
    EXPECT_EQ(store.getSettings().value(QStringLiteral("showRFB")), QVariant(false));

    // The warnings pass takes the values of the moment, not the store.
    store.setRfThreshold(35);
    store.setDisableAllWarnings(true);
    // from copies the current values. The later change to 80 leaves the copy at 35.
    const WarningSettings warnings = WarningSettings::from(store);
    store.setRfThreshold(80);
    EXPECT_EQ(warnings.rfThreshold, 35);
    EXPECT_TRUE(warnings.disableAllWarnings);
}
