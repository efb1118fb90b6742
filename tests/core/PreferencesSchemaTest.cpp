// The keys of a preferences file and the ranges the preferences windows accept: every boundary,
// the wrong types, and the all-or-nothing take-over of a set of general settings.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/ColorHelper.h"
#include "core/PreferencesSchema.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

using Part = PreferencesSchema::Part;

// One boundary row: the part of the file, the key, the value offered, whether checkValue accepts
// it, and what it hands back. Refused rows leave stored empty because it is compared only on
// acceptance.
struct Boundary {
    Part part;
    const char* key;
    QVariant value;
    bool accepted;
    QVariant stored;  // the value taken over (when accepted)
};

// Parameterized over Boundary, so each table row runs and reports as its own test instance.
class PreferencesBoundaries : public ::testing::TestWithParam<Boundary> {};

TEST_P(PreferencesBoundaries, AcceptsTheRangeAndRefusesJustOutside) {
    const Boundary& b = GetParam();
    // A null field means the schema has no such key in that part; the ASSERT stops this instance
    // before the dereference.
    const PreferencesSchema::Field* f = PreferencesSchema::field(b.part, QString::fromLatin1(b.key));
    ASSERT_NE(f, nullptr) << b.key;
    QString problem;
    // Acceptance is read only from the problem text, empty meaning accepted. The returned value
    // can differ from the input: clamped, turned into a bool or narrowed to float.
    const QVariant v = PreferencesSchema::checkValue(*f, b.value, &problem);
    EXPECT_EQ(problem.isEmpty(), b.accepted)
        << b.key << " = " << b.value.toString().toStdString() << ": " << problem.toStdString();
    // The stored value is checked only when accepted, since a refused value hands back nothing to
    // compare.
    if (b.accepted) { EXPECT_EQ(v, b.stored) << b.key; }
}

// Three doubles inside 0..1 for a colour; the row expects them back as floats.
const QVariant kTriple = QVariantList{0.0, 0.5, 1.0};

// Each range is probed just inside and just outside, for example rfThreshold refuses 19 and 81 but
// takes 20 and 80. noSignalThreshold takes 0 and -60 down to -180 but refuses -59, 1 and -181.
// longClickDuration and flashTimeout clamp instead of refusing: -1.0 becomes 0 and 7.2 becomes 5.
// The integer 1 is taken as true for soloOn, and 50.0 as 50 for rfThreshold, but strings are
// refused. Colours need exactly three numbers inside 0..1, and "CB MIDI" lists need exactly four
// entries.
INSTANTIATE_TEST_SUITE_P(
    Table, PreferencesBoundaries,
    ::testing::Values(
        Boundary{Part::General, "rfThreshold", 19, false, {}}, Boundary{Part::General, "rfThreshold", 20, true, 20},
        Boundary{Part::General, "rfThreshold", 80, true, 80}, Boundary{Part::General, "rfThreshold", 81, false, {}},
        Boundary{Part::General, "batThreshold", 0, false, {}}, Boundary{Part::General, "batThreshold", 1, true, 1},
        Boundary{Part::General, "batThreshold", 99, true, 99}, Boundary{Part::General, "batThreshold", 100, false, {}},
        Boundary{Part::General, "batTimeThreshold", 0, false, {}},
        Boundary{Part::General, "batTimeThreshold", 1, true, 1},
        Boundary{Part::General, "batTimeThreshold", 780, true, 780},
        Boundary{Part::General, "batTimeThreshold", 781, false, {}},
        Boundary{Part::General, "noSignalThreshold", 0, true, 0},
        Boundary{Part::General, "noSignalThreshold", -59, false, {}},
        Boundary{Part::General, "noSignalThreshold", -60, true, -60},
        Boundary{Part::General, "noSignalThreshold", -180, true, -180},
        Boundary{Part::General, "noSignalThreshold", -181, false, {}},
        Boundary{Part::General, "noSignalThreshold", 1, false, {}},
        // The store's buffer lengths; 1024 is not one of them.
        Boundary{Part::General, "bufferLen", 64, true, 64}, Boundary{Part::General, "bufferLen", 512, true, 512},
        Boundary{Part::General, "bufferLen", 1024, false, {}}, Boundary{Part::General, "bufferLen", 100, false, {}},
        // The long-click time and the notifier's time-out are clamped, not refused.
        Boundary{Part::General, "longClickDuration", -1.0, true, 0.0f},
        Boundary{Part::General, "longClickDuration", 7.2, true, 5.0f},
        Boundary{Part::General, "longClickDuration", 1.5, true, 1.5f},
        Boundary{Part::General, "flashTimeout", -3, true, 0}, Boundary{Part::General, "flashTimeout", 30, true, 30},
        Boundary{Part::General, "klIdentifier", QString(64, 'k'), true, QString(64, 'k')},
        Boundary{Part::General, "klIdentifier", QString(65, 'k'), false, {}},
        Boundary{Part::General, "channelStripBorder", 0, false, {}},
        Boundary{Part::General, "channelStripBorder", 2, true, 2},
        Boundary{Part::General, "showImages", 100, true, 100}, Boundary{Part::General, "showImages", 101, false, {}},
        Boundary{Part::General, "titleShows", 3, true, 3}, Boundary{Part::General, "titleShows", 4, false, {}},
        // Files written elsewhere mix the kinds of numbers: a switch stored as an integer reads.
        Boundary{Part::General, "soloOn", 1, true, true}, Boundary{Part::General, "soloOn", true, true, true},
        Boundary{Part::General, "soloOn", QStringLiteral("yes"), false, {}},
        Boundary{Part::General, "rfThreshold", QStringLiteral("50"), false, {}},
        Boundary{Part::General, "rfThreshold", 50.0, true, 50}, Boundary{Part::General, "chatUsername", 3, false, {}},
        Boundary{Part::Color, "lineThickness", 0.5, false, {}}, Boundary{Part::Color, "lineThickness", 1, true, 1.0},
        Boundary{Part::Color, "lineThickness", 4.0, true, 4.0}, Boundary{Part::Color, "lineThickness", 4.5, false, {}},
        Boundary{Part::Color, "colorForRF", kTriple, true, QVariantList{0.0f, 0.5f, 1.0f}},
        Boundary{Part::Color, "colorForRF", QVariantList{0.5, 0.5}, false, {}},
        Boundary{Part::Color, "colorForRF", QVariantList{0.5, 0.5, 0.5, 0.5}, false, {}},
        Boundary{Part::Color, "colorForRF", QVariantList{0.5, 1.5, 0.5}, false, {}},
        Boundary{Part::Color, "colorForRF", QVariantList{0.5, QStringLiteral("x"), 0.5}, false, {}},
        Boundary{Part::Chat, "CB MIDI 1", QVariantList{1, 176, 10, 64}, true, QVariantList{1, 176, 10, 64}},
        Boundary{Part::Chat, "CB MIDI 1", QVariantList{16, 176, 10, 64}, false, {}},
        Boundary{Part::Chat, "CB MIDI 1", QVariantList{1, 177, 10, 64}, false, {}},
        Boundary{Part::Chat, "CB MIDI 1", QVariantList{1, 176, 128, 64}, false, {}},
        Boundary{Part::Chat, "CB MIDI 1", QVariantList{1, 176, 10}, false, {}},
        Boundary{Part::Chat, "CB 3", QStringLiteral("Places please"), true, QStringLiteral("Places please")},
        Boundary{Part::Chat, "CB 3", QVariantList{}, false, {}},
        Boundary{Part::Chat, "chatSettings", QVariantMap{{"snaps", 0}, {"onTop", 1}}, true,
                 QVariantMap{{"snaps", 0}, {"onTop", 1}}},
        Boundary{Part::Chat, "chatSettings", QVariantMap{{"snaps", 2}}, false, {}}));

// groupColors takes a list of red/green/blue/alpha dictionaries: nine are accepted, but ten, a
// component of 2.0 or an entry that is not a dictionary are refused.
TEST(PreferencesSchema, GroupColoursTakeAtMostNineColourDictionaries) {
    const PreferencesSchema::Field* f = PreferencesSchema::field(Part::Color, DefaultsKey::groupColors);
    ASSERT_NE(f, nullptr);
    const QVariantMap grey{{"red", 0.5}, {"green", 0.5}, {"blue", 0.5}, {"alpha", 1.0}};
    QString problem;
    PreferencesSchema::checkValue(*f, QVariantList(9, grey), &problem);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    PreferencesSchema::checkValue(*f, QVariantList(10, grey), &problem);
    EXPECT_FALSE(problem.isEmpty());
    QVariantMap bad = grey;
    bad.insert("red", 2.0);
    PreferencesSchema::checkValue(*f, QVariantList{grey, bad}, &problem);
    EXPECT_FALSE(problem.isEmpty());
    PreferencesSchema::checkValue(*f, QVariantList{grey, QStringLiteral("red")}, &problem);
    EXPECT_FALSE(problem.isEmpty());
}

TEST(PreferencesSchema, AFileKeepsItsPartsLeavesOutStrangersAndNamesEveryWrongValue) {
    // Known keys sit beside keys the schema does not keep ("PreviousShowFile", "autoLaunch", "CB
    // MIDI 20", "chatExpand") and beside parts it does not read ("players", "UserIPS").
    const QVariantMap root{
        {"general", QVariantMap{{"rfThreshold", 40}, {"PreviousShowFile", "/tmp/x.klf2"}, {"autoLaunch", true}}},
        {"chat", QVariantMap{{"CB 1", "Go"}, {"CB MIDI 20", QVariantList{0, 144, 1, 1}}, {"chatExpand", 1}}},
        {"color", QVariantMap{{"colorForAudio", QVariantList{1, 0, 0}}}},
        {"players", QVariantList{}},
        {"UserIPS", QVariantList{}}};
    PreferencesSchema::Check check = PreferencesSchema::checkFile(root);
    // Strangers do not spoil the file: they go into ignored, prefixed with their part, not into
    // problems.
    EXPECT_TRUE(check.ok());
    EXPECT_EQ(*check.general, (QVariantMap{{"rfThreshold", 40}}));
    EXPECT_EQ(*check.chat, (QVariantMap{{"CB 1", "Go"}}));
    QStringList ignored = check.ignored;
    // Sorted so the comparison does not depend on the order checkFile lists strangers in.
    ignored.sort();
    EXPECT_EQ(ignored, (QStringList{"UserIPS", "chat/CB MIDI 20", "chat/chatExpand", "general/PreviousShowFile",
                                    "general/autoLaunch", "players"}));

    // Two wrong values: both named, the first in the order the window checks them.
    const QVariantMap wrong{{"general", QVariantMap{{"batThreshold", 0}, {"rfThreshold", 81}}},
                            {"color", QVariantMap{{"colorForRF", QVariantList{1, 0}}}}};
    // QVariantMap keeps its keys sorted, so batThreshold comes first in the input. The problems
    // still start with rfThreshold, which shows the order comes from the schema's checks and not
    // from the file.
    check = PreferencesSchema::checkFile(wrong);
    ASSERT_EQ(check.problems.size(), 3);
    EXPECT_EQ(check.problems[0].key, "rfThreshold");
    // The exact wording is checked, since the preferences window shows this text.
    EXPECT_EQ(check.problems[0].message, "RF alert must be between 20 % and 80 %");
    EXPECT_EQ(check.problems[1].key, "batThreshold");
    EXPECT_EQ(check.problems[2].part, Part::Color);

    // A root that is not a dictionary; a part that is not one counts as missing.
    EXPECT_FALSE(PreferencesSchema::checkFile(QVariantList{}).ok());
    // A part that is a string is not a problem: the file stays ok, general has no value, and the
    // part's name goes into ignored.
    check = PreferencesSchema::checkFile(QVariantMap{{"general", QStringLiteral("x")}});
    EXPECT_TRUE(check.ok());
    EXPECT_FALSE(check.general.has_value());
    EXPECT_EQ(check.ignored, QStringList{"general"});
}

TEST(PreferencesSchema, TakingOverGeneralValuesKeepsTheOthersAndTheModesOfThisRun) {
    // The temporary directory holds both the defaults file and the key file, so the store touches
    // no real settings.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.plist"));
    UserSettingsManager store(defaults, dir.filePath("key"));
    // These values are outside the map applied below. They include the run-time modes actAsClient,
    // chatMode and debugTextOn, which all must survive the take-over.
    store.setSoloOn(false);
    store.setChatUsername("FOH");
    store.setActAsClient(true);
    store.setChatMode(1);
    store.setDebugTextOn(true);
    // Only the two given keys change; every setting not named in the map keeps its earlier value.
    PreferencesSchema::applyGeneral(store, {{"rfThreshold", 33}, {"bufferLen", 256}});
    EXPECT_EQ(store.rfThreshold(), 33);
    EXPECT_EQ(store.bufferLength(), 256);
    EXPECT_FALSE(store.soloOn());
    EXPECT_EQ(store.chatUsername(), "FOH");
    EXPECT_TRUE(store.actAsClient());
    EXPECT_EQ(store.chatMode(), 1);
    EXPECT_TRUE(store.debugTextOn());
}

}  // namespace
