// The replay from the player window on a private JACK server with the dummy backend: a strip
// records a 440 Hz tone and then an 880 Hz tone; a click in the window's history picks the point
// the monitor pair replays from, and back to live ends the replay.

#include "ReplayEngineOnJack.h"
#include "PlayerWindowSupport.h"
#include "JackTestDevice.h"
#include "TestSupport.h"
#include "app/player/ui/PlayerWindowView.h"
#include "platform/NotificationCenter.h"
#include "audio/JackConsoleClient.h"
#include "audio/LongBufferManager.h"
#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "audio/VXMicrophone.h"
#include "core/ChannelStripManager.h"
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"
#include "scenes/PlayerManager.h"
#include "stripviews/StripHistoryView.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// A left click at `point` of the widget, as the window system delivers it.
void click(QWidget& widget, QPoint point) {
    const QPointF local(point), global(widget.mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
}

}  // namespace

TEST(PlayerReplayOnJack, ClickInTheHistoryReplaysThatMomentOnTheMonitorPair) {
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    const int savedLen = settings.longRingBufLen();
    settings.setLongRingBufLen(100);  // a history of 10 s

    ReplayEngineOnJack rig;
    ASSERT_TRUE(rig.start());
    ChannelStripManager& strips = rig.strips;
    PlaybackManager& playback = rig.playback;
    ORVAudioEngine& engine = *rig.engine;
    JackTestDevice& device = *rig.device;
    ASSERT_TRUE(strips.list().createChannelStrip());
    auto strip = strips.list().channelStripControllers().back();
    strip->model().setName("Lead");
    strip->model().setAudioInput(0);
    ASSERT_EQ(engine.initializeEngineWithCurrentDevices(), 2);
    ASSERT_TRUE(strip->allocateAudioBuffer(12));
    engine.setOutputChannel(0);
    engine.mapChannels();

    LongBufferManager::Collaborators h;
    h.runTimer = false;
    h.longRingBufLen = 100;
    LongBufferManager history(std::move(h));
    PlayerWindowView::Live live = processPlayerLive();
    live.history = &history;
    live.playback = &playback;
    live.sampleRate = [&engine] { return engine.sampleRate(); };
    live.settings = &settings;
    PlayerWindowView window(strips, PlayerManager::sharedInstance(), std::move(live));
    window.updatePlayer(-1, 0);
    window.resize(720, 420);
    window.show();

    // Five seconds of 440 Hz, then 880 Hz: the history's 10 s are the whole recording.
    device.setSine(0, 440.0, 0.5f);
    engine.startListening();
    ASSERT_TRUE(device.waitPeriods(5 * kReplayPeriodsPerSecond));
    device.setSine(0, 880.0, 0.5f);
    ASSERT_TRUE(device.waitPeriods(5 * kReplayPeriodsPerSecond));
    EXPECT_EQ(device.peak(0), 0.0f) << "not soloed: nothing live on the pair";

    StripHistoryView& view = *window.scrollView()->ekg();
    struct Click {
        double fraction;  // of the history's width: 0.1 is its first second, 0.7 its seventh
        double hertz;
    };
    for (const Click& point : {Click{0.1, 440.0}, Click{0.7, 880.0}}) {
        click(view, QPoint(int(point.fraction * view.width()), 40));
        EXPECT_GT(playback.delayInSamples(), 0);
        EXPECT_TRUE(window.backToLiveButton()->isEnabled());
        EXPECT_TRUE(window.battery()->text().startsWith("PLAYING BACK")) << window.battery()->text().toStdString();
        ASSERT_TRUE(device.waitPeriods(20));
        // Within 10 %: the two tones are an octave apart, and on a loaded machine the server may
        // skip periods (each gap can add a crossing).
        EXPECT_NEAR(frequencyOn(device, 0, 1.0), point.hertz, point.hertz * 0.1) << point.fraction;
        EXPECT_NEAR(frequencyOn(device, 1, 0.5), point.hertz, point.hertz * 0.1) << "both sides of the pair";
        EXPECT_NEAR(device.peak(0), 0.5f, 0.02f);
    }
    window.drawChannels();
    QDir().mkpath(KELMORA_BINARY_DIR "/artifacts/app");
    EXPECT_TRUE(window.grab().save(KELMORA_BINARY_DIR "/artifacts/app/player-window-replay.png"));

    window.backToLiveClicked();
    EXPECT_EQ(playback.delayInSamples(), 0);
    EXPECT_FALSE(window.backToLiveButton()->isEnabled());
    EXPECT_TRUE(device.waitForMean(0, 0.0f));
    ASSERT_TRUE(device.waitPeriods(20));
    EXPECT_EQ(frequencyOn(device, 0, 0.5), 0.0) << "live again: the strip is not on the pair";

    // Closing the window during a replay ends it at once.
    click(view, QPoint(view.width() / 2, 40));
    EXPECT_GT(playback.delayInSamples(), 0);
    window.close();
    EXPECT_EQ(playback.delayInSamples(), 0);
    EXPECT_EQ(playback.playedCSID(), -1);
    engine.stopListening();
    settings.setLongRingBufLen(savedLen);
}
