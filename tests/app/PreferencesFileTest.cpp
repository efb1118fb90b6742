// The preferences file ("kpf"): a round trip through a temporary defaults file, hostile files
// refused with a message and nothing changed, a failed export reported, and imported settings
// still there after the console restarts over the same defaults file.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/preferences/PreferencesFile.h"
#include "app/shell/ShellInterfaces.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/BinaryPlistWriter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// Keeps every alert instead of showing it: message() and ask() both add their main text to texts,
// ask() also adds its informative text to details and always answers 0, so a test reads the reason
// for a refusal from details.
struct RecordingAlerts : Alerts {
    QStringList texts;
    QStringList details;
    void message(const QString& text) override { texts << text; }
    int ask(const QString& text, const QString& informative, const QStringList&) override {
        texts << text;
        details << informative;
        return 0;
    }
};

// Answers every save and open dialog with the same path; the export test clears it to act as a
// cancelled dialog.
struct FixedChooser : FileChooser {
    QString path;
    QString saveFile(FileKind, const QString&) override { return path; }
    QString openFile(FileKind) override { return path; }
};

// One console's settings over a defaults file; made again over the same file, it is a restart.
struct Console {
    // Members are built in declaration order (defaults, settings, colors), so defaults already
    // exists when settings and colors are given it; reordering the fields would hand them an
    // object not yet built.
    explicit Console(const QString& defaultsPath, const QString& keyPath)
        : defaults(defaultsPath), settings(defaults, keyPath), colors(defaults) {}
    // Pointers into this Console, so the commands built from them must not outlive it.
    UserPreferencesFile::Stores stores() { return {&settings, &colors}; }
    UserDefaults defaults;
    UserSettingsManager settings;
    ColorHelper colors;
};

class PreferencesFileTest : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so the defaults and key files never carry over
    // from one test to the next.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        console_ = std::make_unique<Console>(path("defaults.plist"), path("key"));
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // The old console is destroyed before the new one is made, so only one console is over the
    // defaults file when it is read again.
    void restart() {
        console_.reset();
        console_ = std::make_unique<Console>(path("defaults.plist"), path("key"));
    }
    void writeRoot(const QString& file, const QVariant& root) { ASSERT_TRUE(PropertyList::writeFile(file, root)); }
    // Imports the file with the console's import command, which takes it over; `alerts` keeps
    // what the command said.
    void importWithTheCommand(const QString& file, RecordingAlerts& alerts) {
        FixedChooser chooser;
        chooser.path = file;
        PreferencesFileCommands importer(console_->stores(), chooser, alerts);
        ASSERT_TRUE(importer.importUserPreferences());
    }

    QTemporaryDir dir_;
    std::unique_ptr<Console> console_;
};

TEST_F(PreferencesFileTest, ExportedFileImportedOnAnotherConsoleGivesTheSameSettingsAndSurvivesARestart) {
    UserSettingsManager& s = console_->settings;
    s.setRfThreshold(35);
    s.setBufferLength(256);
    s.setLongClickDuration(1.5f);
    s.setKlIdentifier("stage-left");
    s.setSoloOn(false);
    console_->defaults.setValue("CB 2", "Places please");
    console_->defaults.setValue("CB MIDI 2", QVariantList{1, 176, 10, 64});
    console_->defaults.setValue("chatSettings", QVariantMap{{"userMes", 1}, {"snaps", 0}, {"alerts", 1}, {"onTop", 0}});
    // A key the export must leave out: the check below finds no "CB MIDI 20" in the exported chat
    // part, while "CB MIDI 2" goes through.
    console_->defaults.setValue("CB MIDI 20", QVariantList{0, 144, 60, 100});
    console_->colors.saveColorForKey(DefaultsKey::colorForRF, {0.25, 0.5, 0.75, 1.0});
    console_->defaults.setValue(DefaultsKey::lineThickness, 3.0);
    // Taken before the export and compared with the second console after the import, so any value
    // the file loses or alters shows up as a difference.
    const QVariantMap exportedGeneral = s.getSettings();
    const QVariantMap exportedChat = s.getChatSettings();
    const QVariantMap exportedColor = console_->colors.getColorSettings();

    FixedChooser chooser;
    chooser.path = path("show-prefs");  // the extension is added
    RecordingAlerts alerts;
    PreferencesFileCommands exporter(console_->stores(), chooser, alerts);
    ASSERT_TRUE(exporter.exportUserPreferences());
    EXPECT_TRUE(alerts.texts.isEmpty());
    // The chooser gave "show-prefs", so this checks that ".kpf" was appended.
    ASSERT_TRUE(QFile::exists(path("show-prefs.kpf")));
    EXPECT_TRUE(
        PropertyList::readFile(path("show-prefs.kpf"))->toMap().value("chat").toMap().value("CB MIDI 20").isNull());

    // A second console with its own, empty defaults file takes the file over.
    Console other(path("other.plist"), path("other-key"));
    chooser.path = path("show-prefs.kpf");
    int imported = 0;
    // The fourth argument is called after a successful import; the count shows it ran exactly once
    // here and, in the hostile cases, never.
    PreferencesFileCommands importer(other.stores(), chooser, alerts, [&] { ++imported; });
    ASSERT_TRUE(importer.importUserPreferences()) << alerts.details.join(' ').toStdString();
    EXPECT_EQ(imported, 1);
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.details.join(' ').toStdString();
    EXPECT_EQ(other.settings.getSettings(), exportedGeneral);
    EXPECT_EQ(other.settings.getChatSettings(), exportedChat);
    EXPECT_EQ(other.colors.getColorSettings(), exportedColor);
    // Saved with four components (alpha 1.0), but only the three colour components are compared.
    EXPECT_EQ(other.colors.colorForRF(), (ColorTriple{0.25f, 0.5f, 0.75f}));
    EXPECT_FLOAT_EQ(other.colors.lineThickness(), 3.0f);

    // Restarted over the same defaults file: everything is still there (the general part too).
    Console restarted(path("other.plist"), path("other-key"));
    // A third console over other.plist reads only the file, so these checks show the import was
    // written to disk, not just held in memory.
    EXPECT_EQ(restarted.settings.getSettings(), exportedGeneral);
    EXPECT_EQ(restarted.settings.getChatSettings(), exportedChat);
    EXPECT_EQ(restarted.colors.colorForRF(), (ColorTriple{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(restarted.settings.rfThreshold(), 35);
    EXPECT_EQ(restarted.settings.bufferLength(), 256);
}

TEST_F(PreferencesFileTest, AFileOfOnlyColoursChangesOnlyTheColours) {
    console_->defaults.setValue("CB 1", "Stand by");
    console_->settings.setRfThreshold(44);
    writeRoot(path("colours.kpf"),
              QVariantMap{{"color", QVariantMap{{"colorForQL", QVariantList{0, 1, 0}}}}, {"chat", QVariantMap{}}});
    // Called without the command, so there are no alerts; a failure is read from result.error
    // instead.
    const auto result = UserPreferencesFile::import(path("colours.kpf"), console_->stores());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(console_->colors.colorForQL(), (ColorTriple{0, 1, 0}));
    EXPECT_EQ(console_->defaults.value("CB 1").toString(), "Stand by");
    EXPECT_EQ(console_->settings.rfThreshold(), 44);
}

// Hostile files: each is refused with a message naming why, and nothing changes.
struct Hostile {
    // Also the base name of the file written, so each case imports its own path.
    const char* name;
    std::function<void(const QString& file)> make;
    // Text the alert detail must contain, and (compared case-insensitively) contain no more than
    // once.
    const char* mentions;
};

class HostileImport : public PreferencesFileTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileImport, IsRefusedWithAMessageAndNothingChanges) {
    console_->settings.setRfThreshold(44);
    console_->defaults.setValue("CB 1", "Stand by");
    // Saved first so that the bytes of defaults.plist are a known state to compare after the
    // refused import.
    ASSERT_TRUE(console_->settings.saveSettings());
    const QVariantMap before = console_->defaults.dictionaryRepresentation();
    const QByteArray fileBefore = kelmora::test::readFile(path("defaults.plist"));

    const QString file = path(QStringLiteral("%1.kpf").arg(GetParam().name));
    GetParam().make(file);
    FixedChooser chooser;
    chooser.path = file;
    RecordingAlerts alerts;
    int imported = 0;
    PreferencesFileCommands importer(console_->stores(), chooser, alerts, [&] { ++imported; });
    EXPECT_FALSE(importer.importUserPreferences());
    EXPECT_EQ(imported, 0);
    ASSERT_EQ(alerts.texts, QStringList{"Problem importing settings!"});
    EXPECT_TRUE(alerts.details.first().contains(QString::fromUtf8(GetParam().mentions)))
        << alerts.details.first().toStdString();
    // Said once: the reason does not repeat what the sentence says.
    EXPECT_LE(alerts.details.first().count(QString::fromUtf8(GetParam().mentions), Qt::CaseInsensitive), 1)
        << alerts.details.first().toStdString();
    // Checked both in memory and byte for byte on disk, so a refused import may neither change a
    // value nor rewrite the file.
    EXPECT_EQ(console_->defaults.dictionaryRepresentation(), before);
    EXPECT_EQ(kelmora::test::readFile(path("defaults.plist")), fileBefore);
    EXPECT_EQ(console_->settings.rfThreshold(), 44);
}

// A free void function, because gtest's ASSERT macros can only be used where the function returns
// void.
void writePlist(const QString& file, const QVariant& root) { ASSERT_TRUE(PropertyList::writeFile(file, root)); }

// A binary property list whose one array refers to itself-like fan-out: each level holds the
// previous level sixteen times, so a few hundred bytes would expand to 16^12 values.
QByteArray binaryBomb() {
    // Only fifteen objects are written (the string, twelve arrays, the key and the dict), yet
    // 16^12 leaves hang under the top array, so a reader that expands references instead of
    // counting them would run out of memory.
    BinaryPlistWriter w;
    BinaryPlistWriter::Ref previous = w.addString(u"boom");
    for (int level = 0; level < 12; ++level) previous = w.addArray(std::vector<BinaryPlistWriter::Ref>(16, previous));
    // Put under "general" so that an import would reach it; the case expects "not a property
    // list", meaning the file is refused while it is read.
    const BinaryPlistWriter::Ref general = w.addDict({{w.addString(u"general"), previous}});
    return w.finish(general);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileImport,
    ::testing::Values(
        Hostile{"wrongType",
                [](const QString& f) {
                    // A string where a number belongs; the message must name the key.
                    writePlist(f, QVariantMap{{"general", QVariantMap{{"rfThreshold", "high"}}}});
                },
                "rfThreshold"},
        Hostile{"outOfRangeAfterAGoodValue",
                [](const QString& f) {
                    // rfThreshold 30 is valid and "CB 1" is harmless, but batThreshold 100 is out
                    // of range, so the whole file is refused; rfThreshold staying 44 shows the
                    // good value was not taken either.
                    writePlist(f, QVariantMap{{"general", QVariantMap{{"rfThreshold", 30}, {"batThreshold", 100}}},
                                              {"chat", QVariantMap{{"CB 1", "Go"}}}});
                },
                "Battery threshold must be between 1 % and 99 %"},
        Hostile{"twoNumberColour",
                [](const QString& f) {
                    // A colour with two components instead of three or four.
                    writePlist(f, QVariantMap{{"color", QVariantMap{{"colorForAudio", QVariantList{0.5, 0.5}}}}});
                },
                "colorForAudio"},
        Hostile{"notAPlist", [](const QString& f) { kelmora::test::writeFile(f, "this is no property list"); },
                "not a property list"},
        Hostile{"rootIsAnArray",
                [](const QString& f) {
                    // Valid property list, but its root is an array, not a dictionary.
                    writePlist(f, QVariantList{1, 2});
                },
                "dictionary"},
        Hostile{"hundredMegabytes",
                [](const QString& f) {
                    QFile file(f);
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                    // Nothing is written into the file, so the refusal must come from its size
                    // alone.
                    ASSERT_TRUE(file.resize(100LL * 1024 * 1024));  // sparse: no 100 MB written
                },
                "too large"},
        Hostile{"binaryBomb", [](const QString& f) { kelmora::test::writeFile(f, binaryBomb()); },
                "not a property list"},
        Hostile{"aFolder", [](const QString& f) { ASSERT_TRUE(QDir().mkpath(f)); }, "not a file"}));

TEST_F(PreferencesFileTest, UnknownKeysAreLeftOutAndNamedWhileTheRestIsTakenOver) {
    writePlist(path("stranger.kpf"),
               QVariantMap{{"general", QVariantMap{{"rfThreshold", 30}, {"PreviousShowFile", "/tmp/evil.klf2"}}},
                           {"chat", QVariantMap{{"CB 1", "Go"}, {"UserIPS", QVariantList{"127.0.0.5"}}}},
                           {"players", QVariantList{}},
                           {"autoLaunch", true}});
    RecordingAlerts alerts;
    ASSERT_NO_FATAL_FAILURE(importWithTheCommand(path("stranger.kpf"), alerts));
    EXPECT_EQ(console_->settings.rfThreshold(), 30);
    EXPECT_EQ(console_->defaults.value("CB 1").toString(), "Go");
    // Only one detail is expected, so all four unknown names must appear in that single line.
    for (const char* key : {"PreviousShowFile", "UserIPS", "players", "autoLaunch"}) {
        EXPECT_FALSE(console_->defaults.contains(key)) << key;
        ASSERT_EQ(alerts.details.size(), 1);
        EXPECT_TRUE(alerts.details.first().contains(key)) << key;
    }
    // Written to disk: the general part too.
    Console restarted(path("defaults.plist"), path("key"));
    // Reading the file again shows the general part of the import reached the disk, not just the
    // chat keys.
    EXPECT_EQ(restarted.settings.rfThreshold(), 30);
}

// The client and chat modes are choices of this run (the start-up dialog), not preferences: an
// import takes the file's general values over but leaves each of them as this run chose it.
TEST_F(PreferencesFileTest, AnImportTakesTheGeneralValuesOverButKeepsThisRunsChoices) {
    UserSettingsManager& s = console_->settings;
    struct RunChoice {
        QString key;
        QVariant chosen;  // this run's value
        QVariant inFile;  // the file's, another one
        std::function<void(const QVariant&)> choose;
        std::function<QVariant()> value;
    };
    const RunChoice choices[] = {
        {SettingsKey::actAsClient, true, false, [&](const QVariant& v) { s.setActAsClient(v.toBool()); },
         [&] { return QVariant(s.actAsClient()); }},
        {SettingsKey::chatMode, 1, 0, [&](const QVariant& v) { s.setChatMode(v.toInt()); },
         [&] { return QVariant(s.chatMode()); }},
    };
    s.setRfThreshold(44);
    s.setBufferLength(512);
    QVariantMap general{{SettingsKey::rfThreshold, 30}, {SettingsKey::bufferLength, 256}};
    // Each run choice is set to this run's value while the file carries a different one, so
    // keeping the chosen value shows the import skipped that key.
    for (const RunChoice& c : choices) {
        c.choose(c.chosen);
        general.insert(c.key, c.inFile);
    }
    writePlist(path("run-choices.kpf"), QVariantMap{{"general", general}});

    RecordingAlerts alerts;
    ASSERT_NO_FATAL_FAILURE(importWithTheCommand(path("run-choices.kpf"), alerts));
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.details.join(' ').toStdString();
    for (const RunChoice& c : choices) EXPECT_EQ(c.value(), c.chosen) << c.key.toStdString();
    // The other general values in the same file are still taken over.
    EXPECT_EQ(s.rfThreshold(), 30);
    EXPECT_EQ(s.bufferLength(), 256);
}

TEST_F(PreferencesFileTest, ThousandsOfUnknownKeysAreNamedAFewAndCounted) {
    QVariantMap general{{"rfThreshold", 31}};
    // Width 4 padded with '0' gives stray0000 to stray2999, so the names sort in number order.
    for (int i = 0; i < 3000; ++i) general.insert(QStringLiteral("stray%1").arg(i, 4, 10, QLatin1Char('0')), i);
    // With this key there are 3001 unknown keys, and " and 2996 more" means five of them are
    // named.
    general.insert(QStringLiteral("a") + QString(5000, QLatin1Char('x')), 1);  // a key longer than any line
    writePlist(path("strays.kpf"), QVariantMap{{"general", general}});
    RecordingAlerts alerts;
    ASSERT_NO_FATAL_FAILURE(importWithTheCommand(path("strays.kpf"), alerts));
    EXPECT_EQ(console_->settings.rfThreshold(), 31);
    ASSERT_EQ(alerts.details.size(), 1);
    const QString& text = alerts.details.first();
    // The detail stays under 600 characters although one unknown key alone is 5001 long.
    EXPECT_LT(text.size(), 600) << text.size();
    EXPECT_TRUE(text.contains("stray0000")) << text.toStdString();
    EXPECT_TRUE(text.contains("stray0003")) << text.toStdString();
    // Only the first few names are given; a late one such as stray2999 is only counted.
    EXPECT_FALSE(text.contains("stray2999")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(" and 2996 more")) << text.toStdString();
}

TEST_F(PreferencesFileTest, AFailedExportIsReportedAndWritesNothing) {
    kelmora::test::writeFile(path("plain-file"), "x");
    FixedChooser chooser;
    chooser.path = path("plain-file/prefs.kpf");  // under a regular file: ENOTDIR, also for root
    RecordingAlerts alerts;
    PreferencesFileCommands exporter(console_->stores(), chooser, alerts);
    EXPECT_FALSE(exporter.exportUserPreferences());
    ASSERT_EQ(alerts.texts, QStringList{"Problem exporting settings!"});
    // The detail names the path that failed, so the user can see which folder was wrong.
    EXPECT_TRUE(alerts.details.first().contains("plain-file")) << alerts.details.first().toStdString();

    // Cancel writes nothing and says nothing.
    chooser.path.clear();
    alerts.texts.clear();
    EXPECT_FALSE(exporter.exportUserPreferences());
    EXPECT_TRUE(alerts.texts.isEmpty());
}

}  // namespace
