// The main window controller against recording fakes: the fixed order of the start of
// operation and quit, show files (parse before apply, failures change nothing), click routing.

#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/shell/ViewController.h"
#include "core/FileLogger.h"
#include "core/LongAudioRingBuffer.h"
#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// Builds one ViewController on recording fakes that all write to the same Log, so calls from the
// console, view and alerts land in one ordered list and tests can compare their positions. The
// settings are the process-wide singleton, so values one test sets outlive its rig; that is why
// several tests put settings back at their end.
struct Rig {
    Log log;
    RecordingConsole console{log};
    RecordingView view{log};
    ScriptedAlerts alerts{log};
    ScriptedFiles files;
    SegueRouter segues;
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    // A local notification center owned by the rig, so notifications a test posts reach only this
    // rig's controller and its own observers.
    NotificationCenter center;
    // Both values are read through the lambdas each time the controller asks, so a test may change
    // them after construction. With memory at -1 the recordings test expects all five recordings
    // kept and no alert.
    qint64 logSize = 0;
    qint64 memory = -1;
    // Declared last, so it is destroyed first, before the fakes and the center it was given
    // pointers to.
    std::unique_ptr<ViewController> vc;

    Rig() {
        ViewController::Collaborators c;
        c.settings = &UserSettingsManager::sharedInstance();
        c.console = &console;
        c.view = &view;
        c.alerts = &alerts;
        c.files = &files;
        c.segues = &segues;
        c.notifications = &center;
        // Captures this, so the controller always reads the rig's current logSize rather than the
        // value at construction.
        c.logFileSize = [this] { return logSize; };
        c.logFilePath = QStringLiteral("/home/op/KLLogFile.txt");
        c.availableMemory = [this] { return memory; };
        vc = std::make_unique<ViewController>(c);
        // Reset here because the singleton may hold the tool or edit mode an earlier test left;
        // the click routing cases depend on both.
        settings.setSelectedTool(0);
        settings.setEditMode(false);
    }
    // Position of the first exact match in the shared call list, or -1 when the call never
    // happened.
    int indexOf(const QString& call) const { return log.calls.indexOf(call); }
};

// A minimal strip dictionary whose csID is 1000 plus the index: strip(1) gives name "S1" and csID
// 1001.
QVariantMap strip(int i) { return {{"name", QStringLiteral("S%1").arg(i)}, {"csID", 1000 + i}}; }

// A show map with the given number of strips, output pair 2, snapshot 1 selected, two empty
// snapshots and five client entries. The ShowFile test expects those five clients back, and the
// apply test shows that five entries load as four slots.
QVariantMap showWith(int strips) {
    QVariantList list;
    for (int i = 0; i < strips; ++i) list << strip(i);
    return {{"chanList", list},
            {"outputChannel", 2},
            {"selectedSnapshot", 1},
            {"snapshots", QVariantList{QVariantMap{}, QVariantMap{}}},
            {"clients", QVariantList{QVariantMap{}, QVariantMap{}, QVariantMap{}, QVariantMap{}, QVariantMap{}}}};
}

}  // namespace

// viewDidLoad and the first viewDidAppear open the preferences window; a second viewDidAppear must
// not open it again.
TEST(ViewController, StartOfOperationRunsInItsFixedOrder) {
    Rig rig;
    bool dialogOpened = false;
    rig.segues.setWindow("showPreferences", [&] { dialogOpened = true; });
    rig.vc->viewDidLoad();
    rig.vc->viewDidAppear();
    EXPECT_TRUE(dialogOpened);
    rig.vc->viewDidAppear();  // the dialog opens on the first appearance only
    EXPECT_EQ(rig.log.calls.count("showOpenInMenu 0"), 1);
    EXPECT_EQ(rig.view.left, "0 clients connected");
    EXPECT_EQ(rig.view.middle, "Streaming: OFF");
    EXPECT_EQ(rig.view.title, "Kelmora - Untitled");
    rig.log.calls.clear();

    // The shared solo setting is fixed first so the expected start list does not depend on what an
    // earlier test left.
    rig.settings.setSoloOn(false);
    rig.vc->devicesChanged("system", "system", QString());
    // The whole start is compared as one joined string, so any reordering shows up in full. Strips
    // are created, placed and mapped before the engine starts, the link starts after it, the slot
    // states go out after that, and the snapshot is applied before the final screenResize.
    const QStringList expected{"setEngineDevices system system",
                               "initializeEngine",
                               "setOutputChannel 0",
                               "masterSlotTakesConsoleStrips 0",
                               "attachLinkDelegate",
                               "startWarningsTimer",
                               "showOpenInMenu 1",
                               "selectFirstSnapshot",
                               "createChannelStrip",
                               "updateChannels",
                               "placeStripViews",
                               "mapChannels",
                               "startEngine",
                               "startLink",
                               "updateSlotStates 0",
                               "updateSlotStates 1",
                               "updateSlotStates 2",
                               "updateSlotStates 3",
                               "updateSlotStates 4",
                               "clientSlotsEdited",
                               "applyCurrentSnapshot",
                               "screenResize"};
    EXPECT_EQ(rig.log.calls.join("\n").toStdString(), expected.join("\n").toStdString());
    // The status line shows the console's channel count and its rate with two decimals; the edit
    // mode test changes the rate to 96000 and expects "96000.00".
    EXPECT_EQ(rig.view.right, "16 channels / 48000.00 Hz");
    // The chosen input device is written to the standard user defaults, so it outlasts the rig.
    EXPECT_EQ(UserDefaults::standard().value(DefaultsKey::inputDeviceUID).toString(), "system");
    // Once per run.
    rig.log.calls.clear();
    // A second device change records nothing: the start of operation runs once per controller.
    rig.vc->devicesChanged("other", "other", QString());
    EXPECT_TRUE(rig.log.calls.isEmpty());
}

TEST(ViewController, StartAlertsWhenNoStripCanBeMadeAndWhenTheLogIsHuge) {
    Rig rig;
    // Makes creating the first strip fail, which must raise its alert.
    rig.console.canCreate = false;
    // One byte past 1000000; the quiet rig below uses exactly 1000000 and gets no alert, so only a
    // size above 1000000 warns.
    rig.logSize = 1000001;
    rig.vc->viewDidLoad();
    rig.vc->devicesChanged("in", "out", QString());
    // An unattended start comes back with audio: the alerts come once the engine and link run.
    EXPECT_GT(rig.indexOf("alert Can't create the first channel strip!"), rig.indexOf("startLink"));
    EXPECT_TRUE(rig.alerts.messages.contains(
        "Kelmora log file is getting huge. Please consider deleting it at /home/op/KLLogFile.txt"));
    // A second rig started without viewDidLoad, with a log of exactly 1000000 bytes and the
    // default console, must raise no alert at all.
    Rig quiet;
    quiet.logSize = 1000000;
    quiet.vc->devicesChanged("in", "out", QString());
    EXPECT_TRUE(quiet.alerts.messages.isEmpty());
}

// The serial scan sheet opens at the start of operation, after the link listens and before the
// slots' states go out, whenever a serial scan is set.
TEST(ViewController, StartOpensTheSerialScanSheetWhenAnySerialScanIsSet) {
    // One launch setting per case: the s3532 flag, the sound device family and whether the sheet
    // must open. Only the case with the flag off and family 0 opens no sheet; each of families 1
    // to 3 opens it alone or with the flag.
    struct Launch {
        bool s3532;
        int family;
        bool sheet;
    };
    for (const Launch& l : {Launch{false, 0, false}, Launch{true, 0, true}, Launch{false, 1, true},
                            Launch{false, 2, true}, Launch{false, 3, true}, Launch{true, 2, true}}) {
        Rig rig;
        rig.settings.setS3532Launch(l.s3532);
        rig.settings.setSoundDevicesLaunch(l.family);
        // The segue logs into the shared call list so the sheet's position can be checked against
        // the engine calls.
        rig.segues.setWindow("present3532", [&rig] { rig.log.calls << "present3532"; });
        rig.vc->devicesChanged("in", "out", QString());
        // A label for failure messages, so a failing case names its flag and family.
        const QString setting = QStringLiteral("%1 %2").arg(l.s3532).arg(l.family);
        ASSERT_EQ(rig.log.calls.count("present3532"), l.sheet ? 1 : 0) << setting.toStdString();
        if (l.sheet) {
            // The sheet must sit directly after startLink and directly before the first slot
            // state.
            EXPECT_EQ(rig.indexOf("present3532"), rig.indexOf("startLink") + 1) << setting.toStdString();
            EXPECT_EQ(rig.indexOf("updateSlotStates 0"), rig.indexOf("present3532") + 1) << setting.toStdString();
        }
    }
    // Put back the shared launch settings so later tests start with no serial scan.
    UserSettingsManager::sharedInstance().setS3532Launch(false);
    UserSettingsManager::sharedInstance().setSoundDevicesLaunch(0);
}

// On quit the settings reach the disk before the frame is taken, and the quit is logged last.
TEST(ViewController, QuitStoresSettingsThenFrameThenLogs) {
    // The quit test deletes both stored keys and syncs, so the disk copy holds neither until the
    // controller writes them.
    Rig rig;
    rig.vc->viewDidLoad();
    UserDefaults::standard().remove(DefaultsKey::settings);
    UserDefaults::standard().remove(DefaultsKey::mainWindowFrame);
    UserDefaults::standard().synchronize();
    const QString path = UserDefaults::standard().filePath();
    // Counts quit lines in the shared log file, which keeps lines from earlier runs, so the test
    // compares with the count taken before quitting.
    const auto quits = [] { return kelmora::test::readFile(FileLogger::logFile()).count("Kelmora quit"); };
    const qsizetype quitsBefore = quits();
    bool settingsOnDiskFirst = false;
    qsizetype quitsAtFrame = -1;
    // Runs while the frame is stored. A fresh UserDefaults on the same file path only sees
    // chanList if the settings were already on disk at that moment.
    rig.view.whenFrameSaved = [&] {
        settingsOnDiskFirst = UserDefaults(path).value(DefaultsKey::settings).toMap().contains("chanList");
        quitsAtFrame = quits();
    };
    rig.vc->viewWillDisappear();
    EXPECT_TRUE(settingsOnDiskFirst);
    // No quit line may have been added yet when the frame is stored.
    EXPECT_EQ(quitsAtFrame, quitsBefore) << "logged before the frame was stored";
    // The recording view hands over the bytes "frame", and they must be stored under the frame
    // key.
    EXPECT_EQ(UserDefaults(path).value(DefaultsKey::mainWindowFrame).toByteArray(), QByteArray("frame"));
    EXPECT_EQ(quits(), quitsBefore + 1);
}

// ------------------------------------------------------------------ show files

TEST(ShowFile, ParsesXmlAndBinaryWithAnyKindOfNumberAndRefusesWhatIsNoShow) {
    QTemporaryDir dir;
    QVariantMap show = showWith(3);
    // A real where an integer is expected must still read as 2.
    show["outputChannel"] = 2.0;  // a real where an integer is expected
    show["selectedSnapshot"] = true;  // <true/> reads as 1
    // The same map is written once as XML and once as binary, and both must parse to the same
    // values.
    for (const bool binary : {false, true}) {
        const QString path = dir.filePath(binary ? "b.klf2" : "x.klf2");
        kelmora::test::writeFile(path, binary ? PropertyList::toBinary(show) : PropertyList::toXml(show));
        QString error;
        const auto parsed = ShowFile::read(path, &error);
        ASSERT_TRUE(parsed) << error.toStdString();
        EXPECT_EQ(parsed->chanList.size(), 3);
        EXPECT_EQ(parsed->outputChannel, 2);
        EXPECT_EQ(parsed->selectedSnapshot, 1);
        EXPECT_EQ(parsed->clients->size(), 5);
    }
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each case must fail to read and must fill the error string.
    const QList<Case> bad{
        {"not a property list", "this is not a show"},
        {"an array root", PropertyList::toXml(QVariantList{1, 2})},
        {"chanList of the wrong kind", PropertyList::toXml(QVariantMap{{"chanList", "strips"}})},
        {"a strip that is no dictionary", PropertyList::toXml(QVariantMap{{"chanList", QVariantList{strip(0), 7}}})},
    };
    for (const Case& c : bad) {
        // Every bad case overwrites the same file path.
        const QString path = dir.filePath("bad.klf2");
        kelmora::test::writeFile(path, c.bytes);
        QString error;
        EXPECT_FALSE(ShowFile::read(path, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
    // Keys of the wrong kind count as missing.
    const auto loose =
        ShowFile::parse(QVariantMap{{"clients", 3}, {"snapshots", "x"}, {"outputChannel", "2"}}, nullptr);
    ASSERT_TRUE(loose);
    EXPECT_FALSE(loose->clients);
    EXPECT_FALSE(loose->snapshots);
    EXPECT_EQ(loose->outputChannel, 0);
}

TEST(ShowFile, CapsStripsAndGroupsWithANote) {
    // 130 strips must be cut to 128. Of three snapshot entries with group indices 3, 9 and -1,
    // only one must remain, and two notes must be recorded.
    QVariantMap show = showWith(130);
    show["snapshots"] =
        QVariantList{QVariantMap{{"channelSettings", QVariantList{QVariantMap{{"csID", 1}, {"groupIndex", 3}},
                                                                  QVariantMap{{"csID", 2}, {"groupIndex", 9}},
                                                                  QVariantMap{{"csID", 3}, {"groupIndex", -1}}}}}};
    const auto parsed = ShowFile::parse(show, nullptr);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->chanList.size(), 128);
    EXPECT_EQ(parsed->snapshots->first().toMap().value("channelSettings").toList().size(), 1);
    EXPECT_EQ(parsed->notes.size(), 2);
}

// From the cases: pair 2 on 4 outputs is kept; an odd pair (3) or a negative one (-2) falls back
// to 0 with an alert; pair 0 on 2 outputs is kept silently. Each case must leave the engine
// running, with stopEngine before the strips are loaded.
TEST(ViewController, ApplyingAShowChecksTheOutputPairAndRestartsTheEngine) {
    struct Case {
        qint64 outputChannel;
        int outputs;
        int expected;
        bool alert;
    };
    for (const Case c : {Case{2, 4, 2, false}, Case{3, 4, 0, true}, Case{-2, 8, 0, true}, Case{0, 2, 0, false}}) {
        Rig rig;
        rig.console.outputs = c.outputs;
        rig.console.running = true;
        ShowFile::Show show;
        show.outputChannel = c.outputChannel;
        rig.vc->updateWithSettings(show);
        EXPECT_EQ(rig.console.output, c.expected) << c.outputChannel;
        EXPECT_EQ(!rig.alerts.messages.isEmpty(), c.alert) << c.outputChannel;
        EXPECT_TRUE(rig.console.running);
        // An empty chanList loads as "loadStrips 0"; the stop must come before it.
        EXPECT_LT(rig.indexOf("stopEngine"), rig.indexOf("loadStrips 0"));
    }
    // A selected snapshot outside the list selects the first one.
    Rig rig;
    ShowFile::Show show;
    show.selectedSnapshot = 2;
    show.snapshots = QVariantList{QVariantMap{}, QVariantMap{}};
    rig.vc->updateWithSettings(show);
    EXPECT_TRUE(rig.log.calls.contains("selectFirstSnapshot"));
    // Without "clients" the four slots are rebuilt from the console's strips; with five entries
    // the "Master" entry is dropped.
    EXPECT_TRUE(rig.log.calls.contains("rebuildClientSlotsFromConsole"));
    // The same rig is reused and its call list is not cleared, so contains also sees calls from
    // the first apply.
    show.clients = QVariantList{1, 2, 3, 4, 5};
    rig.vc->updateWithSettings(show);
    EXPECT_TRUE(rig.log.calls.contains("loadClientSlots 4"));
}

// The chosen path has no extension and the saved file gets ".klf2"; the title shows the base name
// without it.
TEST(ViewController, SaveAsOpenRoundTripAndAFailedWriteChangesNothing) {
    QTemporaryDir dir;
    Rig rig;
    rig.console.loadedStrips = {strip(1), strip(2)};
    rig.console.output = 2;
    rig.files.savePath = dir.filePath("show");
    rig.vc->saveAs();
    const QString path = dir.filePath("show.klf2");
    EXPECT_EQ(rig.vc->currentPath(), path);
    EXPECT_EQ(rig.view.title, "Kelmora - show");
    // The last show file is kept in the shared user defaults under "PreviousShowFile".
    EXPECT_EQ(UserDefaults::standard().value("PreviousShowFile").toString(), path);

    // Open it on another console: strips and output pair come back, engine restarted.
    Rig other;
    other.files.openPath = path;
    other.console.running = true;
    other.vc->openDocument();
    EXPECT_EQ(other.console.loadedStrips.size(), 2);
    EXPECT_EQ(other.console.loadedStrips[1].toMap().value("name").toString(), "S2");
    EXPECT_EQ(other.console.output, 2);
    EXPECT_TRUE(other.console.running);
    EXPECT_EQ(other.vc->currentPath(), path);

    // A folder that cannot be written (a path under a regular file): alert, nothing changes.
    kelmora::test::writeFile(dir.filePath("plainfile"), "x");
    rig.files.savePath = dir.filePath("plainfile/next.klf2");
    rig.vc->saveAs();
    EXPECT_EQ(rig.vc->currentPath(), path);
    EXPECT_EQ(rig.view.title, "Kelmora - show");
    EXPECT_EQ(UserDefaults::standard().value("PreviousShowFile").toString(), path);
    EXPECT_TRUE(rig.alerts.messages.last().startsWith("The show file"));
    // The earlier file must still hold its two strips after the failed save.
    EXPECT_EQ(PropertyList::readFile(path)->toMap().value("chanList").toList().size(), 2);

    // An unreadable file: alert, the live show is kept.
    kelmora::test::writeFile(dir.filePath("broken.klf2"), "garbage");
    other.files.openPath = dir.filePath("broken.klf2");
    other.log.calls.clear();
    other.vc->openDocument();
    // The failed read must not load an empty strip list over the two live strips.
    EXPECT_FALSE(other.log.calls.contains("loadStrips 0"));
    EXPECT_EQ(other.console.loadedStrips.size(), 2);
    EXPECT_EQ(other.vc->currentPath(), path);
    EXPECT_TRUE(other.console.running);
}

// The first-version file names two groups. Only "Vox", with group index 2, must become a group
// member (csID 1000); the entry with index 12, beyond two groups, and the entry without a group
// add no membership.
TEST(ViewController, FirstVersionFileIsConvertedWithoutOverwritingOrBecomingTheSaveTarget) {
    QTemporaryDir dir;
    const QString v1 = dir.filePath("old.klf");
    const QVariantMap file{
        {"groupList", QVariantList{QVariantMap{{"groupName", "Band"}}, QVariantMap{{"groupName", "Choir"}}}},
        {"chanList", QVariantList{QVariantMap{{"channelName", "Vox"}, {"groupIndex", 2}},
                                  QVariantMap{{"groupIndex", 12}}, QVariantMap{{"channelPan", 3.0}}}}};
    kelmora::test::writeFile(v1, PropertyList::toBinary(file));
    // At start: converted, and no path to save to.
    {
        Rig rig;
        // Passing the old file at start converts it but leaves no save path.
        rig.vc->devicesChanged("in", "out", v1);
        EXPECT_TRUE(rig.log.calls.contains("setCurrentGroupNames Band,Choir"));
        EXPECT_TRUE(rig.log.calls.contains("setLastStrip Vox 0"));
        EXPECT_TRUE(rig.log.calls.contains("setLastStrip   1"));
        EXPECT_TRUE(rig.log.calls.contains("addCurrentGroupMember 1000 2"));
        EXPECT_EQ(rig.log.calls.filter("addCurrentGroupMember").size(), 1);
        EXPECT_TRUE(rig.vc->currentPath().isEmpty());
    }
    // Open with Convert while old.klf2 exists: asked; declining keeps the file and leaves no path.
    const QString v2 = v1 + "2";
    kelmora::test::writeFile(v2, "precious");
    Rig rig;
    rig.console.running = true;
    rig.files.openPath = v1;
    // Answers are used in order: index 0 accepts the conversion, then index 1 declines the
    // replace.
    rig.alerts.answers = {0, 1};  // Convert, then do not replace
    rig.vc->openDocument();
    EXPECT_EQ(kelmora::test::readFile(v2), QByteArray("precious"));
    EXPECT_TRUE(rig.vc->currentPath().isEmpty());
    EXPECT_TRUE(rig.console.running);
    // Replacing writes it and makes it the show's file.
    rig.alerts.answers = {0, 0};
    rig.vc->openDocument();
    EXPECT_TRUE(PropertyList::readFile(v2).has_value());
    EXPECT_EQ(rig.vc->currentPath(), v2);
    EXPECT_EQ(rig.view.title, "Kelmora - old");
    // Declining the conversion changes nothing.
    Rig declined;
    declined.console.running = true;
    declined.files.openPath = v1;
    declined.alerts.answers = {1};
    declined.vc->openDocument();
    EXPECT_FALSE(declined.log.calls.contains("loadStrips 0"));
    EXPECT_FALSE(declined.log.calls.contains("stopEngine"));  // the audio never stopped
    EXPECT_TRUE(declined.console.running);
}

// Output pair 6 does not exist on 4 outputs, so applying this file raises an alert.
TEST(ViewController, OpenStopsTheEngineOnlyWhileTheChosenShowIsApplied) {
    QTemporaryDir dir;
    QVariantMap file = showWith(2);
    file.insert("outputChannel", 6);  // no such pair on 4 outputs: an alert while applying
    const QString path = dir.filePath("show.klf2");
    kelmora::test::writeFile(path, PropertyList::toBinary(file));
    struct Case {
        const char* name;
        QString chosen;
        bool applied;
    };
    // An empty chosen path stands for a cancelled panel; only a chosen file is applied.
    for (const Case& c : {Case{"cancelled", QString(), false}, Case{"chosen", path, true}}) {
        Rig rig;
        rig.console.running = true;
        rig.console.outputs = 4;
        bool runningWhileChoosing = false;
        // Records whether the engine ran while the open panel was showing; the engine must keep
        // running while the user chooses.
        rig.files.whileOpenPanel = [&] { runningWhileChoosing = rig.console.running; };
        rig.files.openPath = c.chosen;
        rig.vc->openDocument();
        EXPECT_TRUE(runningWhileChoosing) << c.name;
        EXPECT_TRUE(rig.console.running) << c.name;
        EXPECT_EQ(rig.log.calls.contains("stopEngine"), c.applied) << c.name;
        if (!c.applied) continue;
        // Stopped around the application only; its alert waits for the restart.
        const int alert = int(rig.log.calls.indexOf(QRegularExpression("alert Output channels.*")));
        EXPECT_LT(rig.indexOf("stopEngine"), rig.indexOf("loadStrips 2")) << c.name;
        // The alert must follow the last startEngine, so it waits until the audio is back.
        EXPECT_GT(alert, rig.log.calls.lastIndexOf("startEngine")) << c.name;
    }
}

// Two alerts are expected, one for the 2000000-byte log and one for pair 6 on 2 outputs; each must
// come after startEngine.
TEST(ViewController, AlertsOfAnUnattendedStartComeAfterTheEngineStarts) {
    QTemporaryDir dir;
    QVariantMap file = showWith(2);
    file.insert("outputChannel", 6);
    const QString path = dir.filePath("show.klf2");
    kelmora::test::writeFile(path, PropertyList::toBinary(file));
    Rig rig;
    rig.console.outputs = 2;
    rig.logSize = 2000000;
    rig.vc->devicesChanged("in", "out", path);
    const int started = rig.indexOf("startEngine");
    ASSERT_GE(started, 0);
    const QStringList alerts = rig.log.calls.filter(QRegularExpression("^alert "));
    ASSERT_EQ(alerts.size(), 2);
    for (const QString& alert : alerts) EXPECT_GT(rig.indexOf(alert), started) << alert.toStdString();
}

TEST(ViewController, SavingOverAShowThatLostStripsAsksFirst) {
    // A show of 130 strips opens as 128 (the file's note); one the strip list refused in part.
    const struct Case {
        const char* name;
        int strips;
        QString loadError;
        // Index of the answer used at the save question, as the alerts fake returns it.
        int answer;  // 0 Save, 1 Cancel
    } cases[] = {{"over the cap, cancelled", 130, {}, 1},
                 {"over the cap, saved anyway", 130, {}, 0},
                 {"refused by the list, saved anyway", 3, "1 entries of the strip list were skipped.", 0}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.klf2");
        kelmora::test::writeFile(path, PropertyList::toBinary(showWith(c.strips)));
        Rig rig;
        rig.console.loadError = c.loadError;
        // The load error is set only for opening, so the third case opens with part of its list
        // refused.
        ASSERT_TRUE(rig.vc->openShowFile(path, false));
        // Cleared so later loads in this case succeed.
        rig.console.loadError.clear();
        // The number of strips the console actually holds after opening; a written file must end
        // up with this many.
        const int kept = int(rig.console.loadedStrips.size());
        rig.alerts.answers = {c.answer};
        rig.vc->save();
        // Exactly one question, naming the file, must be asked before saving over the shortened
        // show.
        EXPECT_EQ(rig.log.calls.filter(QRegularExpression("^ask The show file .*big.klf2 was opened without")).size(),
                  1)
            << c.name;
        const bool written = c.answer == 0;
        // Saved: the file shrinks to the kept strips. Cancelled: the file keeps its original
        // count.
        EXPECT_EQ(PropertyList::readFile(path)->toMap().value("chanList").toList().size(), written ? kept : c.strips)
            << c.name;
        // Once written, the file holds what the console holds: no more questions.
        rig.log.calls.clear();
        rig.alerts.answers = {0};
        rig.vc->save();
        // After a write the file matches the console, so a second save asks nothing; after a
        // cancel it asks again.
        EXPECT_EQ(rig.log.calls.filter("ask ").size(), written ? 0 : 1) << c.name;
    }
    // A show loaded whole saves without a question.
    QTemporaryDir dir;
    const QString path = dir.filePath("whole.klf2");
    kelmora::test::writeFile(path, PropertyList::toBinary(showWith(3)));
    Rig whole;
    ASSERT_TRUE(whole.vc->openShowFile(path, false));
    whole.vc->save();
    EXPECT_TRUE(whole.log.calls.filter("ask ").isEmpty());
}

// ------------------------------------------------------------------ clicks

TEST(ViewController, ClickRoutingByToolAndEditMode) {
    // From the cases: tool 0 solos and records the click; tool 1 only opens the player; tool 2
    // does both; edit mode overrides either tool and opens the strip editor with no solo.
    struct Case {
        int tool;
        bool edit;
        QStringList calls;  // solo / previouslyClicked lines, in order
        const char* segue;  // expected segue, or ""
    };
    const QList<Case> cases{
        {0, false, {"solo 1005 master", "previouslyClicked Ch(1005)"}, ""},
        {1, false, {}, "editPlayer"},
        {2, false, {"solo 1005 master", "previouslyClicked Ch(1005)"}, "editPlayer"},
        {2, true, {}, "editChannelStrip"},
        {0, true, {}, "editChannelStrip"},
    };
    for (const Case& c : cases) {
        Rig rig;
        QString opened;
        // Each lambda copies its literal pointer, so opened names the segue that actually ran.
        for (const char* s : {"editPlayer", "editChannelStrip"}) rig.segues.setWindow(s, [&opened, s] { opened = s; });
        rig.settings.setSelectedTool(c.tool);
        rig.settings.setEditMode(c.edit);
        rig.vc->stripClicked(1005);
        EXPECT_EQ(rig.log.calls.join("\n").toStdString(), c.calls.join("\n").toStdString())
            << " tool " << c.tool << " edit " << c.edit;
        EXPECT_EQ(opened, QString(c.segue)) << " tool " << c.tool;
        if (QString(c.segue) == "editPlayer") {
            // In the fakes csID 1005 is position 5 with player 15, so the player segue gets those
            // indices.
            EXPECT_EQ(rig.vc->channelIndex(), 5);
            EXPECT_EQ(rig.vc->playerIndex(), 15);
        }
        if (QString(c.segue) == "editChannelStrip") { EXPECT_EQ(rig.vc->clickedCS(), 1005); }
    }
    // Once the view has loaded the tiles reach the routing directly; the strip notifications are
    // no longer its input. A long click in edit mode does nothing.
    Rig rig;
    EXPECT_EQ(rig.console.clickRouting, nullptr);
    rig.vc->viewDidLoad();
    ASSERT_EQ(rig.console.clickRouting, rig.vc.get());
    rig.log.calls.clear();
    rig.center.post(Notifications::kCSClicked, {{NotificationKey::kIndex, 6}, {NotificationKey::kSender, "master"}});
    rig.console.clickRouting->stripLongClicked(7);
    rig.settings.setEditMode(true);
    rig.console.clickRouting->stripLongClicked(8);
    rig.console.clickRouting->stripHardMuteClicked(9);
    EXPECT_EQ(rig.log.calls.join("\n").toStdString(), "hardSolo 7 master\nhardMute 9 master");
}

// From the cases: load 90 is not red and 91 is, so only a load above 90 turns the text red.
TEST(ViewController, WarningsPass) {
    Rig rig;
    struct Case {
        int load;
        bool red;
    };
    for (const Case c : {Case{90, false}, Case{91, true}}) {
        rig.console.load = c.load;
        rig.vc->updateWarnings();
        EXPECT_EQ(rig.view.loadText, QStringLiteral("Audio Processing Usage %1 %").arg(c.load));
        EXPECT_EQ(rig.view.loadRed, c.red);
    }
    rig.console.warningOn = true;
    // Two passes with the warning on must still change the reset alarm only once.
    rig.vc->updateWarnings();
    rig.vc->updateWarnings();
    EXPECT_TRUE(rig.view.resetAlarm);
    EXPECT_EQ(rig.view.resetAlarmChanges, 1);  // set once
    rig.vc->resetClicked();
    EXPECT_FALSE(rig.view.resetAlarm);
    // Mic check mode shows the act as 1-based; hard muting takes precedence over it; with both off
    // the mode text is empty.
    rig.settings.setMicCheckMode(true);
    rig.vc->updateWarnings();
    EXPECT_EQ(rig.view.mode, QStringLiteral("MIC CHECK ACT %1").arg(rig.settings.currentAct() + 1));
    rig.settings.setHardMuting(true);
    rig.vc->updateWarnings();
    EXPECT_EQ(rig.view.mode, "HARD MUTING");
    rig.settings.setHardMuting(false);
    rig.settings.setMicCheckMode(false);
    rig.vc->updateWarnings();
    EXPECT_EQ(rig.view.mode, "");
}

// perStrip is what the test counts per recording strip. From the cases: -1 keeps all five with no
// alert; the reserve plus five strips keeps all five; the reserve plus three strips plus one byte
// keeps three and alerts; 1000 bytes keeps none and alerts.
TEST(ViewController, RecordingsThatDoNotFitIntoMemoryAreSwitchedOffWithAnAlert) {
    const qint64 perStrip = LongAudioRingBuffer::findLength(300, 48000) * 4;
    struct Case {
        qint64 memory;
        int recording;  // strips left recording, of five asking
        bool alert;
    };
    for (const Case c : {Case{-1, 5, false}, Case{ViewController::kMemoryReserveBytes + 5 * perStrip, 5, false},
                         Case{ViewController::kMemoryReserveBytes + 3 * perStrip + 1, 3, true}, Case{1000, 0, true}}) {
        Rig rig;
        rig.memory = c.memory;
        ShowFile::Show show;
        for (int i = 0; i < 6; ++i) {
            QVariantMap s = strip(i);
            // Strip 2 does not ask, so five of six strips ask for a recording.
            s.insert("audioHistory", i != 2);  // five of six ask for a recording
            show.chanList << s;
        }
        rig.vc->updateWithSettings(show);
        int recording = 0;
        for (const QVariant& s : rig.console.loadedStrips) recording += s.toMap().value("audioHistory").toBool();
        EXPECT_EQ(recording, c.recording) << c.memory;
        // Switching recordings off must never drop strips: all six still load.
        EXPECT_EQ(rig.console.loadedStrips.size(), 6);
        EXPECT_EQ(!rig.alerts.messages.isEmpty(), c.alert) << c.memory;
    }
}

TEST(ViewController, MicCheckClicksOnlyInMicCheckMode) {
    for (const bool micCheckMode : {false, true}) {
        Rig rig;
        rig.vc->viewDidLoad();
        rig.log.calls.clear();
        // The chat username is sent with the check click.
        rig.settings.setChatUsername("Desk");
        rig.settings.setMicCheckMode(micCheckMode);
        rig.vc->stripCheckClicked(1005);
        EXPECT_EQ(rig.log.calls.join("\n").toStdString(), micCheckMode ? "checkClick 1005 master Desk" : "");
    }
    // Put mic check mode back off in the shared settings.
    UserSettingsManager::sharedInstance().setMicCheckMode(false);
}

// From the cases: 5 and 0.3 run as set, while 7 and -1 fall back to 0.75; in edit mode the bar
// does not run.
TEST(ViewController, LongClickBarRunsForTheSettingOrThreeQuartersOfASecond) {
    struct Case {
        float setting;
        bool edit;
        const char* started;  // "" when the bar does not run
    };
    for (const Case c :
         {Case{7, false, "startLongClickBar 0.75"}, Case{-1, false, "startLongClickBar 0.75"},
          Case{5, false, "startLongClickBar 5"}, Case{0.3f, false, "startLongClickBar 0.3"}, Case{1, true, ""}}) {
        Rig rig;
        rig.vc->viewDidLoad();
        rig.log.calls.clear();
        rig.settings.setLongClickDuration(c.setting);
        rig.settings.setEditMode(c.edit);
        rig.center.post(Notifications::kChannelClickStarted);
        rig.center.post(Notifications::kChannelClickEnded);
        // A running bar must be both started and stopped by the click start and end.
        const QString expected = QString(c.started).isEmpty() ? "" : QString(c.started) + "\nstopLongClickBar";
        EXPECT_EQ(rig.log.calls.join("\n").toStdString(), expected.toStdString()) << c.setting;
    }
    // Put the shared duration and edit mode back.
    UserSettingsManager::sharedInstance().setLongClickDuration(0.75f);
    UserSettingsManager::sharedInstance().setEditMode(false);
}

// Each lock sets the shared setting, posts the lock flag to observers, and locks the open player
// window before the main window.
TEST(ViewController, LockReachesTheWindowThePlayerWindowAndObservers) {
    Rig rig;
    RecordingPlayerWindow player(rig.log);
    rig.vc->setPlayerWindow(&player);
    QList<bool> posted;
    rig.center.addObserver(Notifications::kKelmoraLocked, [&](const Notification& n) {
        posted << n.userInfo.value(NotificationKey::kLockOn).toBool();
    });
    rig.vc->lock(true);
    EXPECT_TRUE(rig.settings.isLocked());
    rig.vc->lock(false);
    EXPECT_FALSE(rig.settings.isLocked());
    EXPECT_EQ(posted, (QList<bool>{true, false}));
    EXPECT_EQ(rig.log.calls.join("\n").toStdString(), "playerLock 1\nsetLocked 1\nplayerLock 0\nsetLocked 0");
    // A closed player window gets no lock calls; only the main window does.
    player.closed = true;  // a closed player window is left alone
    rig.log.calls.clear();
    rig.vc->lock(true);
    rig.vc->lock(false);
    EXPECT_EQ(rig.log.calls.join("\n").toStdString(), "setLocked 1\nsetLocked 0");
}

// From the cases: a window already showing the strip changes nothing; another strip is pointed to
// it; tool 2 also solos; with no open window the player segue opens one.
TEST(ViewController, PlayerToolPointsTheOpenPlayerWindowOrOpensOne) {
    struct Case {
        int tool;
        int shownChannel;  // the open window's strip; -9 when there is no open window
        QStringList calls;
        bool opened;
    };
    // csID 1005 is strip position 5 with player 15 in the fakes.
    const QList<Case> cases{
        {1, 5, {}, false},  // already showing it: nothing changes, no solo
        {1, 3, {"updatePlayer 15 5"}, false},
        {2, 3, {"updatePlayer 15 5", "solo 1005 master", "previouslyClicked Ch(1005)"}, false},
        {1, -9, {}, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        RecordingPlayerWindow player(rig.log);
        player.channel = c.shownChannel;
        player.player = 15;
        // -9 marks the case with no open window, so the window is closed.
        if (c.shownChannel == -9) player.closed = true;
        bool opened = false;
        rig.segues.setWindow("editPlayer", [&] { opened = true; });
        rig.vc->setPlayerWindow(&player);
        rig.settings.setSelectedTool(c.tool);
        rig.vc->stripClicked(1005);
        EXPECT_EQ(rig.log.calls.join("\n").toStdString(), c.calls.join("\n").toStdString()) << c.tool;
        EXPECT_EQ(opened, c.opened);
    }
}

// From the cases: 606125 shows as 606.125 MHz; a non-empty time string replaces the percentage; -1
// shows "? %"; -2 shows "can't be found"; a frequency of 0 leaves out the frequency text.
TEST(ViewController, WarningsPassWritesThePlayerWindowsReceiverLine) {
    using Receiver = ConsoleOperations::Receiver;
    struct Case {
        std::optional<Receiver> receiver;
        const char* line;
    };
    const QList<Case> cases{
        {std::nullopt, "No wireless receiver assigned"},
        {Receiver{606125, 80, "2:15"}, "Receiver RX1 BAT: 2:15  FREQ: 606.125 MHz"},
        {Receiver{606125, -1, ""}, "Receiver RX1 BAT: ? %  FREQ: 606.125 MHz"},
        {Receiver{606125, -2, ""}, "Receiver RX1 can't be found  FREQ: 606.125 MHz"},
        {Receiver{0, 70, ""}, "Receiver RX1 BAT: 70%  "},  // no frequency, no frequency text
    };
    for (const Case& c : cases) {
        Rig rig;
        // Two strips, so position 1 exists and position 2 is outside the list.
        rig.console.strips = 2;
        if (c.receiver) rig.console.receivers.insert("RX1", *c.receiver);
        RecordingPlayerWindow player(rig.log);
        player.channel = 1;
        rig.vc->setPlayerWindow(&player);
        rig.vc->updateWarnings();
        EXPECT_EQ(player.battery.toStdString(), c.line);
    }
    // While a replay runs, and for a strip position outside the list, the line stays.
    Rig rig;
    rig.console.strips = 2;
    RecordingPlayerWindow player(rig.log);
    player.battery = "kept";
    rig.vc->setPlayerWindow(&player);
    player.channel = 1;
    rig.console.replaying = true;
    rig.vc->updateWarnings();
    rig.console.replaying = false;
    player.channel = 2;
    rig.vc->updateWarnings();
    EXPECT_EQ(player.battery, "kept");
}

// Further requests while a flash runs are ignored, until the view reports the flash done.
TEST(ViewController, HeaderFlashRunsOnceAtATime) {
    Rig rig;
    rig.vc->flashHeader();
    rig.vc->flashHeader();
    rig.vc->flashHeader();
    EXPECT_EQ(rig.log.calls.count("flashHeader"), 1);
    EXPECT_TRUE(rig.vc->headerFlashing());
    rig.view.flashDone();
    EXPECT_FALSE(rig.vc->headerFlashing());
    rig.vc->flashHeader();
    EXPECT_EQ(rig.log.calls.count("flashHeader"), 2);
}

// The addresses show only while the alert is up, and are hidden again once it is dismissed.
TEST(ViewController, SerialAddressesShowUntilTheAlertIsDismissed) {
    Rig rig;
    rig.vc->show3532Addresses();
    EXPECT_EQ(rig.log.calls.join("\n").toStdString(),
              "show3532Addresses 1\nalert Now showing 3532 addresses...\nshow3532Addresses 0");
}

// Each toggle returns the new mode. The two toggles and the act change make three change notices;
// "Act 3" is index 2.
TEST(ViewController, MicCheckMenuModeActsAndResets) {
    Rig rig;
    rig.settings.setMicCheckMode(false);
    EXPECT_TRUE(rig.vc->toggleMicCheckMode());
    EXPECT_FALSE(rig.vc->toggleMicCheckMode());
    rig.vc->selectAct(2);  // the menu's "Act 3"
    EXPECT_EQ(rig.settings.currentAct(), 2);
    EXPECT_EQ(rig.log.calls.count("micChecksChanged"), 3);
    rig.log.calls.clear();
    // Answers alternate: 1 cancels and nothing resets, 0 confirms and resets.
    rig.alerts.answers = {1, 0, 1, 0};  // Cancel, Reset, Cancel, Reset
    EXPECT_FALSE(rig.vc->resetCurrentAct());
    EXPECT_TRUE(rig.vc->resetCurrentAct());
    // With three acts, reset all clears acts 0 to 2 and sends one change notice.
    rig.settings.setActCount(3);
    EXPECT_FALSE(rig.vc->resetAllActs());
    EXPECT_TRUE(rig.vc->resetAllActs());
    EXPECT_EQ(rig.log.calls.join("\n").toStdString(),
              "ask Are you sure you reset the current act?\n"
              "ask Are you sure you reset the current act?\nresetMicChecks 2\nmicChecksChanged\n"
              "ask Are you sure you reset all acts?\n"
              "ask Are you sure you reset all acts?\nresetMicChecks 0\nresetMicChecks 1\nresetMicChecks 2\n"
              "micChecksChanged");
    // Put the shared act and act count back for later tests.
    rig.settings.setCurrentAct(0);
    rig.settings.setActCount(4);
}

// A second controller on the rig's fakes, this time with an analytics callback, records each event
// with the stored input device.
TEST(ViewController, AudioFormatEventOnlyWithADeviceAndSendingOn) {
    Rig rig;
    QStringList events;
    ViewController::Collaborators c;
    c.settings = &UserSettingsManager::sharedInstance();
    c.console = &rig.console;
    c.view = &rig.view;
    c.alerts = &rig.alerts;
    c.notifications = &rig.center;
    c.analytics = [&](const QString& event, const QVariantMap& p) {
        events << event + " " + p.value("Input").toString();
    };
    ViewController vc(c);
    vc.viewDidLoad();
    // With no device stored, the first differ notice must send no event.
    UserDefaults::standard().remove("AudioInputDevice");
    rig.settings.setSendAnalyticsData(true);
    rig.center.post(Notifications::kAudioDescriptionDiffer,
                    {{NotificationKey::kIsDifferent, true}});  // no device stored
    UserDefaults::standard().setValue("AudioInputDevice", "Stage Box");
    rig.settings.setSendAnalyticsData(false);
    rig.center.post(Notifications::kAudioDescriptionDiffer, {{NotificationKey::kIsDifferent, true}});  // sending off
    rig.settings.setSendAnalyticsData(true);
    rig.center.post(Notifications::kAudioDescriptionDiffer, {{NotificationKey::kIsDifferent, true}});
    rig.center.post(Notifications::kAudioDescriptionDiffer, {{NotificationKey::kIsDifferent, false}});
    // Only the two notices with a device stored and sending on produce events; a true flag reports
    // "Differ", a false one "OK".
    EXPECT_EQ(events, (QStringList{"Audio Devices Differ Stage Box", "Audio Devices OK Stage Box"}));
    rig.settings.setSendAnalyticsData(false);
}

// The status line shows the mode while edit mode is on and gives the normal status back when it
// ends.
TEST(ViewController, EditModeShowsInTheStatusLabelAndPointerAndGivesTheStatusBack) {
    Rig rig;
    rig.vc->viewDidLoad();
    rig.vc->devicesChanged("system", "system", QString());
    ASSERT_EQ(rig.view.right, "16 channels / 48000.00 Hz");

    // Edit mode on: red "EDIT MODE ON" and the pointing hand. A status change while edit mode is
    // on does not hide the mode; it shows when the mode ends.
    const struct Step {
        const char* what;
        double rate;
        bool on;
        const char* right;
    } steps[] = {
        {"edit mode on", 48000.0, true, "EDIT MODE ON"},
        {"a status change", 96000.0, true, "EDIT MODE ON"},
        {"edit mode off", 96000.0, false, "16 channels / 96000.00 Hz"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        rig.console.rate = step.rate;
        // Edit mode is toggled only when it differs from the step; otherwise only the status is
        // refreshed, so the rate change goes through the status update.
        if (rig.settings.editMode() != step.on)
            rig.vc->setEditMode(step.on);
        else
            rig.vc->updateStatusMessage();
        EXPECT_EQ(rig.settings.editMode(), step.on);
        EXPECT_EQ(rig.view.right, step.right);
        EXPECT_EQ(rig.view.rightRed, step.on);
        EXPECT_EQ(rig.view.pointingHand, step.on);
    }
}
