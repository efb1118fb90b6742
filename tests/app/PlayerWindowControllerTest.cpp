// The player window's controller without its window: the replay it drives on the monitor pair of
// a console on a private JACK server with the dummy backend, and the export's progress, outcome
// and files.

#include "ReplayEngineOnJack.h"
#include "JackTestDevice.h"
#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/player/PlayerWindowController.h"
#include "audio/JackConsoleClient.h"
#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "audio/VXMicrophone.h"
#include "core/ChannelStripManager.h"
#include "core/PerformanceManager.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

using kelmora::test::waitUntil;
using namespace shelltest;

// A strip records 440 Hz, then 880 Hz. The controller replays it from each delay a click in the
// history sets, back to live silences the pair, and a controller that goes away without being
// closed ends its replay; a closed one leaves the pair to the window that took it over.
TEST(PlayerWindowController, ReplayStartsStopsAndEndsWithTheWindow) {
    ReplayEngineOnJack rig;
    ASSERT_TRUE(rig.start());
    ChannelStripManager& strips = rig.strips;
    PlaybackManager& playback = rig.playback;
    ORVAudioEngine& engine = *rig.engine;
    JackTestDevice& device = *rig.device;
    ASSERT_TRUE(strips.list().createChannelStrip());
    ASSERT_TRUE(strips.list().createChannelStrip());
    auto strip = strips.list().channelStripControllers().front();
    auto silent = strips.list().channelStripControllers().back();  // records nothing
    strip->model().setAudioInput(0);
    silent->model().setAudioInput(1);
    ASSERT_EQ(engine.initializeEngineWithCurrentDevices(), 2);
    ASSERT_TRUE(strip->allocateAudioBuffer(30));  // long enough to keep both tones however late the clicks come
    engine.setOutputChannel(0);
    engine.mapChannels();

    auto controller = std::make_unique<PlayerWindowController>(
        playback, PlayerWindowController::Collaborators{[&engine] { return engine.sampleRate(); }, nullptr, {}, {}});
    EXPECT_TRUE(controller->showStrip(*strip));
    EXPECT_EQ(playback.playedCSID(), strip->model().csID());
    EXPECT_EQ(playback.delayInSamples(), 0);
    EXPECT_FALSE(controller->showStrip(*silent)) << "a strip that records nothing";
    EXPECT_EQ(playback.playedCSID(), strip->model().csID()) << "leaves the pair as it was";
    EXPECT_FALSE(controller->replaying());

    // Six seconds of 440 Hz, then three of 880 Hz.
    device.setSine(0, 440.0, 0.5f);
    engine.startListening();
    ASSERT_TRUE(device.waitPeriods(6 * kReplayPeriodsPerSecond));
    const qint64 change = strip->longBuffer()->written();  // everything before it is 440 Hz
    device.setSine(0, 880.0, 0.5f);
    ASSERT_TRUE(device.waitPeriods(3 * kReplayPeriodsPerSecond));
    EXPECT_EQ(device.peak(0), 0.0f) << "not soloed: nothing live on the pair";

    // A click half a second after the change, in the 880 Hz part, then one 5.5 s before it, in the
    // 440 Hz part: each with more than two seconds of its tone ahead. The delays are counted from
    // what the strip has recorded, so a late click on a busy machine still lands in its tone.
    struct Click {
        double secondsFromChange;
        double hertz;
    };
    for (const Click& click : {Click{0.5, 880.0}, Click{-5.5, 440.0}}) {
        const qint64 target = change + qint64(click.secondsFromChange * kReplayRate);
        const auto delay = qint32(strip->longBuffer()->written() - target);
        playback.setDelayInSamples(delay);
        ASSERT_TRUE(controller->startReplay(*strip));
        EXPECT_TRUE(controller->replaying());
        EXPECT_EQ(controller->replayStatus(), QStringLiteral("PLAYING BACK %1 SECS AGO").arg(delay / kReplayRate));
        ASSERT_TRUE(device.waitPeriods(20));
        // Within 10 %: the tones are an octave apart, and a loaded server may skip periods.
        EXPECT_NEAR(frequencyOn(device, 0, 0.5), click.hertz, click.hertz * 0.1) << click.secondsFromChange;
        EXPECT_NEAR(frequencyOn(device, 1, 0.5), click.hertz, click.hertz * 0.1) << "both sides of the pair";
    }

    controller->backToLive();
    EXPECT_FALSE(controller->replaying());
    EXPECT_EQ(playback.delayInSamples(), 0);
    EXPECT_TRUE(device.waitForMean(0, 0.0f));
    ASSERT_TRUE(device.waitPeriods(20));
    EXPECT_EQ(frequencyOn(device, 0, 0.5), 0.0) << "live again: the strip is not on the pair";

    // Gone without being closed (the window went with the console): the replay ends.
    playback.setDelayInSamples(qint32(2 * kReplayRate));
    ASSERT_TRUE(controller->startReplay(*strip));
    ASSERT_TRUE(device.waitPeriods(20));
    EXPECT_GT(device.peak(0), 0.4f);
    controller.reset();
    EXPECT_EQ(playback.delayInSamples(), 0);
    EXPECT_EQ(playback.playedCSID(), -1);
    EXPECT_TRUE(device.waitForMean(0, 0.0f));

    // Closed, then replaced by the next window's controller, which replays: the closed one goes
    // later without touching that replay.
    controller = std::make_unique<PlayerWindowController>(playback, PlayerWindowController::Collaborators{});
    controller->showStrip(*strip);
    playback.setDelayInSamples(qint32(2 * kReplayRate));
    ASSERT_TRUE(controller->startReplay(*strip));
    controller->close();
    EXPECT_TRUE(controller->isClosed());
    EXPECT_EQ(playback.delayInSamples(), 0) << "closing ends the replay at once";
    EXPECT_EQ(playback.playedCSID(), -1);
    PlayerWindowController next(playback, PlayerWindowController::Collaborators{});
    next.showStrip(*strip);
    playback.setDelayInSamples(qint32(2 * kReplayRate));
    ASSERT_TRUE(next.startReplay(*strip));
    controller.reset();
    EXPECT_EQ(playback.delayInSamples(), qint32(2 * kReplayRate));
    EXPECT_EQ(playback.playedCSID(), strip->model().csID());
    ASSERT_TRUE(device.waitPeriods(20));
    EXPECT_GT(device.peak(0), 0.4f);
    engine.stopListening();
}

namespace {

QString exportFolder(const QString& name) {
    const QString dir = kelmora::test::testHome() + "/exports/" + name;
    QDir().mkpath(dir);
    return dir;
}

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A recording strip of `seconds` (silence: the export does not look at the sound).
std::shared_ptr<ChannelStripController> recordingStrip(int seconds) {
    auto strip = ChannelStripController::init(ChannelStripEnvironment::standalone(), [] { return quint32(4300); });
    strip->model().setName("Lead");
    EXPECT_TRUE(strip->allocateAudioBuffer(seconds));
    return strip;
}

const QByteArray kJpeg = QByteArray(5000, 'j');

PlayerWindowController::Picture picture(QByteArray bytes, QString failure = {}) {
    return [bytes, failure](QString* why) {
        *why = failure;
        return bytes;
    };
}

}  // namespace

// An export tells its progress up to done while it runs, finishes once with success, and leaves
// the sound and the picture; one export runs at a time.
TEST(PlayerWindowController, ExportProgressReachesDoneAndFinishesOnce) {
    auto strip = recordingStrip(20);
    Log log;
    ScriptedAlerts alerts(log);
    PlayerWindowController::Collaborators c;
    c.sampleRate = [] { return 48000.0f; };
    c.alerts = &alerts;
    PlaybackManager playback;
    PlayerWindowController controller(playback, std::move(c));
    QStringList started, finished;
    QList<double> progress;
    QObject::connect(&controller, &PlayerWindowController::exportStarted, [&](const QString& p) { started << p; });
    QObject::connect(&controller, &PlayerWindowController::exportProgressed, [&](double d) { progress << d; });
    QObject::connect(&controller, &PlayerWindowController::exportFinished, [&](const QString& f) { finished << f; });

    const QString path = exportFolder("progress") + "/take.wav";
    ASSERT_TRUE(controller.exportTo(*strip, path, picture(kJpeg)));
    EXPECT_EQ(started, QStringList{path});
    EXPECT_TRUE(controller.exporting());
    EXPECT_FALSE(controller.exportTo(*strip, exportFolder("progress") + "/second.wav", picture(kJpeg)))
        << "one export at a time";
    // Once the worker has written the files, and before the window hears of it, the progress it
    // shows is done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!QFile::exists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(controller.exportProgress(), 1.0);
    EXPECT_TRUE(controller.exporting());

    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    EXPECT_EQ(finished, QStringList{QString()});
    EXPECT_FALSE(controller.exporting());
    EXPECT_EQ(controller.exportProgress(), 0.0);
    for (qsizetype i = 0; i < progress.size(); ++i) {
        EXPECT_GE(progress[i], i ? progress[i - 1] : 0.0);
        EXPECT_LE(progress[i], 1.0);
    }
    EXPECT_EQ(QFile(path).size(), 44 + 2 * strip->longBuffer()->length());
    EXPECT_EQ(kelmora::test::readFile(path + ".jpg"), kJpeg);
    EXPECT_EQ(entriesOf(exportFolder("progress")), (QStringList{"take.wav", "take.wav.jpg"}));
    EXPECT_TRUE(alerts.messages.isEmpty());
}

// Every export that does not succeed says so once, alerts the operator unless he cancelled it,
// and leaves neither the sound nor the picture nor a temporary file.
TEST(PlayerWindowController, FailedOrCancelledExportSaysSoAndLeavesNoFile) {
    auto strip = recordingStrip(2);
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> before;
        QString file;
        PlayerWindowController::Picture picture;
        bool cancel;  // the operator cancels as soon as the progress shows
        bool starts;  // the worker starts
        QString failure;
        bool alerted;
    };
    const Case cases[] = {
        {"no picture", nullptr, "take.wav", picture({}, "The picture could not be made: too large"), false, false,
         "The picture could not be made: too large", true},
        {"a folder under a regular file",
         [](const QString& folder) { kelmora::test::writeFile(folder + "/file", "x"); }, "file/take.wav",
         picture(kJpeg), false, true, "Not a directory", true},
        {"the picture's name is a folder", [](const QString& folder) { QDir(folder).mkdir("take.wav.jpg"); },
         "take.wav", picture(kJpeg), false, true, "Is a directory", true},
        {"cancelled", nullptr, "take.wav", picture(kJpeg), true, true, "Cancelled", false},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString folder = exportFolder(QStringLiteral("failure-%1").arg(n++));
        if (k.before) k.before(folder);
        const QStringList before = entriesOf(folder);
        Log log;
        ScriptedAlerts alerts(log);
        PlayerWindowController::Collaborators c;
        c.alerts = &alerts;
        PlaybackManager playback;
        PlayerWindowController controller(playback, std::move(c));
        QStringList started, finished;
        QObject::connect(&controller, &PlayerWindowController::exportStarted, [&](const QString& p) {
            started << p;
            if (k.cancel) controller.cancelExport();
        });
        QObject::connect(&controller, &PlayerWindowController::exportFinished,
                         [&](const QString& f) { finished << f; });

        const QString path = folder + "/" + k.file;
        EXPECT_EQ(controller.exportTo(*strip, path, k.picture), k.starts);
        EXPECT_EQ(started.size(), k.starts ? 1 : 0);
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
        EXPECT_EQ(finished, QStringList{k.failure});
        EXPECT_FALSE(controller.exporting());
        EXPECT_EQ(entriesOf(folder), before);
        if (k.alerted)
            EXPECT_EQ(alerts.messages, QStringList{"The history could not be exported to " + path + ": " + k.failure +
                                                   ". Neither the sound file nor its picture was written."});
        else
            EXPECT_TRUE(alerts.messages.isEmpty());
    }
}
