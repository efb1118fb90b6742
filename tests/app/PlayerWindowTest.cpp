// The player window as the player tool opens it: the strip's title and player, the receiver
// line, its lock veil, and that a closed window says so.

#include "LockVeilSupport.h"
#include "TestSupport.h"
#include "PlayerWindowSupport.h"
#include "app/player/ui/PlayerWindowView.h"
#include "audio/LongBufferManager.h"
#include "audio/PlaybackManager.h"
#include "core/ColorHelper.h"
#include "core/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "stripviews/StripHistoryView.h"
#include "core/ChannelStripManager.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"
#include "stripviews/SmallControls.h"

#include <QCoreApplication>
#include <QDir>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>

#include <cmath>

#include <gtest/gtest.h>

TEST(PlayerWindow, ShowsTheStripAndItsPlayerTheReceiverLineAndTheLock) {
    // The strips get ids 4000 and 4001 from their lambdas, and audio inputs 6 and 7, so the
    // window's title can be checked against the second one.
    auto env = ChannelStripEnvironment::standalone();
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, env);
    ChannelStripList list;
    for (int i = 0; i < 2; ++i) {
        auto strip = ChannelStripController::init(env, [i] { return quint32(4000 + i); });
        strip->model().setName(QStringLiteral("Lead %1").arg(i));
        strip->model().setAudioInput(i + 6);
        list.push_back(strip);
    }
    strips.list().setChannelStripControllers(list);
    PlayerManager& players = PlayerManager::sharedInstance();
    // The player goes onto the shared PlayerManager's list and is popped off again at the end, so
    // the list is left with the players it had before.
    auto player = std::make_shared<Player>();
    player->setName("Anna");
    player->setRoleName("Eliza");
    players.players().push_back(player);
    // The index is taken from the list's size because the shared manager may already hold other
    // players, so the new one need not be at 0.
    const int index = int(players.players().size()) - 1;

    PlayerWindowView window(strips, players, processPlayerLive());
    // Channel 1 is the strip "Lead 1" with audio input 7; the title shows it as "Input 8", one
    // higher than the stored input.
    window.updatePlayer(index, 1);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Lead 1 - Input 8");
    EXPECT_EQ(window.playerName()->text(), "Anna");
    EXPECT_EQ(window.roleName()->text(), "Eliza");
    EXPECT_EQ(window.channelIndex(), 1);
    EXPECT_EQ(window.playerIndex(), index);
    EXPECT_EQ(window.traceSwitches().size(), 4);
    // The text, trailing spaces included, comes back from the battery label exactly as it was set.
    window.setBatteryText("Receiver RX1 BAT: 70%  ");
    EXPECT_EQ(window.battery()->text(), "Receiver RX1 BAT: 70%  ");

    window.updatePlayer(-1, 5);  // no player, a position outside the list: the title stays
    EXPECT_EQ(window.windowTitle(), "Lead 1 - Input 8");
    // With no player (-1) the name is cleared even though the title is kept.
    EXPECT_TRUE(window.playerName()->text().isEmpty());
    // A player is shown again on channel 0, so the lock and show/hide checks below run on a window
    // that has one.
    window.updatePlayer(index, 0);

    // Locking shows the veil over the window's whole rectangle, and unlocking hides it again.
    window.lock(true);
    EXPECT_TRUE(window.lockView()->isVisible());
    EXPECT_EQ(window.lockView()->geometry(), window.rect());
    // Each picture is saved under the build folder's artifacts, which mkpath creates if it is
    // missing.
    QDir().mkpath(KELMORA_BINARY_DIR "/artifacts/app");
    EXPECT_TRUE(window.grab().save(KELMORA_BINARY_DIR "/artifacts/app/player-window-locked.png"));
    window.lock(false);
    EXPECT_FALSE(window.lockView()->isVisible());
    EXPECT_TRUE(window.grab().save(KELMORA_BINARY_DIR "/artifacts/app/player-window.png"));

    // The show/hide button stands out of the dark window, its "-" or "+" clear on its face, also
    // where it cannot act (no player): by the pixels of the button in the window's picture.
    QPushButton* showHide = window.showHideButton();
    // Checks the button by pixels of one grab: the face colour is sampled 4 px right of and 3 px
    // below its top-left corner, and the window colour 3 px left of it at mid-height.
    const auto looks = [&](const char* what) {
        SCOPED_TRACE(what);
        const QImage picture = window.grab().toImage();
        const QRect area(showHide->mapTo(&window, QPoint(0, 0)), showHide->size());
        const QColor face = picture.pixelColor(area.left() + 4, area.top() + 3);
        const QColor around = picture.pixelColor(area.left() - 3, area.center().y());
        // Ink counts the pixels inside the face (inset 3 px, and 2 px from the right and bottom)
        // whose lightness differs from the face's by more than 90; at least 9 are needed for the
        // caption.
        int ink = 0;
        for (int y = area.top() + 3; y < area.bottom() - 2; ++y)
            for (int x = area.left() + 3; x < area.right() - 2; ++x)
                if (std::abs(picture.pixelColor(x, y).lightness() - face.lightness()) > 90) ++ink;
        EXPECT_GT(ink, 8) << "the caption on the face";
        EXPECT_LT(face.lightness(), 128) << "a dark face, not a pale one";
        // Its edge shows against the window around it.
        int edge = 0;
        // Scans a row at the button's top edge: for a height of 20 and a top of 0 the centre row
        // is 9, and 9 − 10 + 1 = 0. The largest lightness difference from the window colour must
        // exceed 40.
        for (int x = area.left(); x <= area.right(); ++x)
            edge =
                std::max(edge, std::abs(picture.pixelColor(x, area.center().y() - area.height() / 2 + 1).lightness() -
                                        around.lightness()));
        EXPECT_GT(edge, 40);
        QDir().mkpath(KELMORA_BINARY_DIR "/artifacts/app");
        EXPECT_TRUE(picture.save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/player-window-%1.png").arg(what)));
    };
    EXPECT_EQ(showHide->text(), "-");
    looks("show-hide-minus");
    // A click turns the caption from "-" to "+".
    showHide->click();
    EXPECT_EQ(showHide->text(), "+");
    looks("show-hide-plus");
    // Without a player the button is disabled but keeps its "+", and the third look checks that it
    // still reads clearly.
    window.updatePlayer(-1, 0);
    EXPECT_FALSE(showHide->isEnabled());
    EXPECT_EQ(showHide->text(), "+");
    looks("show-hide-no-player");
    window.updatePlayer(index, 0);

    EXPECT_FALSE(window.isClosed());
    window.close();
    EXPECT_TRUE(window.isClosed());
    // Removes the player this test pushed onto the shared list.
    players.players().pop_back();
}

// The player window's veil stops the window's controls, by the keyboard as by the pointer: the
// show/hide button and the zoom slider take no focus and no key while it covers them, and act on
// the same keys once it is lifted.
TEST(PlayerWindow, NothingUnderTheVeilTakesTheFocusOrAKey) {
    auto env = ChannelStripEnvironment::standalone();
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, env);
    ChannelStripList list;
    list.push_back(ChannelStripController::init(env, [] { return quint32(4100); }));
    strips.list().setChannelStripControllers(list);
    PlayerManager& players = PlayerManager::sharedInstance();
    auto player = std::make_shared<Player>();
    player->setName("Anna");
    players.players().push_back(player);
    PlayerWindowView window(strips, players, processPlayerLive());
    window.updatePlayer(int(players.players().size()) - 1, 0);
    window.show();
    // The state joins the button's caption and the slider's value, so a key that reaches either
    // control shows up as a change.
    const auto state = [&] {
        return QStringLiteral("%1 zoom %2").arg(window.showHideButton()->text()).arg(window.zoomSlider()->value());
    };
    // The zoom slider is tried with the Right arrow key, and the show/hide button with the key the
    // helper uses by default.
    const std::vector<kelmora::test::VeiledControl> controls{
        {"show/hide", window.showHideButton()},
        {"zoom", window.zoomSlider(), Qt::Key_Right},
    };
    // The starting zoom is kept so that the callback below can put the slider back after it has
    // acted.
    const int zoom = window.zoomSlider()->value();
    window.lock(true);
    kelmora::test::expectVeilHolds(window, *window.lockView(), controls, state);
    window.lock(false);
    // After each control has acted, the callback undoes it: a second click brings the caption
    // back, and the slider gets its starting value.
    kelmora::test::expectControlsAct(window, controls, state, 20, [&](const kelmora::test::VeiledControl& c) {
        if (c.widget == window.showHideButton()) window.showHideButton()->click();
        if (c.widget == window.zoomSlider()) window.zoomSlider()->setValue(zoom);
    });
    window.close();
    players.players().pop_back();
}

// The live view of a recording strip: its history with time labels, the trace switches in their
// colours, export and back to live; it follows its strip when the strip list is edited, and
// shows nothing once the list is empty.
TEST(PlayerWindow, LiveViewShowsTheHistoryAndFollowsItsStrip) {
    auto env = ChannelStripEnvironment::standalone();
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, env);
    ChannelStripList list;
    for (int i = 0; i < 2; ++i) {
        auto strip = ChannelStripController::init(env, [i] { return quint32(4200 + i); });
        strip->model().setName(QStringLiteral("Lead %1").arg(i));
        strip->model().setAudioInput(i);
        list.push_back(strip);
    }
    // Only the second strip gets an audio buffer, so it is the recording strip shown when channel
    // 1 is picked.
    ASSERT_TRUE(list[1]->allocateAudioBuffer(1));
    strips.list().setChannelStripControllers(list);
    LongBufferManager::Collaborators h;
    h.runTimer = false;
    LongBufferManager history(std::move(h));
    // Writes 3200 columns into each of the six level rings. Only byte 1 of each column is set, the
    // channel of the strip shown, and every other byte stays zero.
    for (int k = 0; k < 3200; ++k) {  // the ring wraps
        std::array<std::uint8_t, LongBufferManager::kChannels> column{};
        auto put = [&](LevelHistoryKind kind, int value) {
            column[1] = std::uint8_t(value);
            history.ring(kind).produceOne(column.data(), LongBufferManager::kChannels);
        };
        // The level swings between 10 and 90 as a sine of k / 40.
        put(LevelHistoryKindLevel, 50 + int(40 * std::sin(k / 40.0)));
        // RF A jumps to 255 for 30 of every 400 columns and otherwise runs from 70 to 89.
        put(LevelHistoryKindRfA, k % 400 < 30 ? 255 : 70 + k % 20);
        put(LevelHistoryKindRfB, 40 + k % 30);
        // Diversity steps through 0 to 3 every 50 columns, and quality through 0 to 5 every 100.
        put(LevelHistoryKindRfDiv, (k / 50) % 4);
        put(LevelHistoryKindQl, (k / 100) % 6);
        // The alert is 1 for columns 600 to 639 of every 700, and otherwise 2 on multiples of 900;
        // where both apply, the first test wins and gives 1.
        put(LevelHistoryKindAlert, k % 700 >= 600 && k % 700 < 640 ? 1 : (k % 900 == 0 ? 2 : 0));
    }
    PlaybackManager playback;
    PlayerWindowView::Live live = processPlayerLive();
    live.history = &history;
    live.playback = &playback;
    live.sampleRate = [] { return 48000.0f; };
    PlayerWindowView window(strips, PlayerManager::sharedInstance(), std::move(live));
    window.resize(720, 420);
    window.updatePlayer(-1, 1);
    window.show();
    // At zoom 1 the history spans 5 minutes, so the middle label stands at half of that, 2 m 30 s.
    window.setZoom(1.0f);
    window.drawChannels();
    window.flash();
    EXPECT_EQ(window.leftLabel()->text(), "5 m 0 s ago");
    EXPECT_EQ(window.middleLabel()->text(), "2 m 30 s ago");
    EXPECT_EQ(window.rightLabel()->text(), "Now");
    // 4201 is the id of the second strip (4200 + 1), the one with the buffer.
    EXPECT_EQ(playback.playedCSID(), 4201) << "the shown recording strip is the one replayed";
    EXPECT_TRUE(window.exportButton()->isVisibleTo(&window));
    EXPECT_TRUE(window.backToLiveButton()->isVisibleTo(&window));
    EXPECT_FALSE(window.backToLiveButton()->isEnabled());
    EXPECT_TRUE(window.scrollView()->ekg()->audioHistoryAvailable());
    QDir().mkpath(KELMORA_BINARY_DIR "/artifacts/app");
    const QImage shot = window.grab().toImage();
    EXPECT_TRUE(shot.save(KELMORA_BINARY_DIR "/artifacts/app/player-window-history.png"));
    // Somewhere in the history frame the audio trace shows.
    const QColor audio = QColor::fromRgbF(ColorHelper::sharedInstance().colorForAudio().red,
                                          ColorHelper::sharedInstance().colorForAudio().green,
                                          ColorHelper::sharedInstance().colorForAudio().blue);
    // The frame is the scroll view's viewport in window coordinates, the same coordinates as the
    // grab.
    const QRect frame(window.scrollView()->mapTo(&window, QPoint(0, 0)), window.scrollView()->viewport()->size());
    int audioPixels = 0;
    // Samples every second pixel in both directions. A pixel counts when the summed differences of
    // its red, green and blue from the audio colour are at most 6, since the comparison adds 1 or
    // 0.
    for (int y = frame.top(); y < frame.bottom(); y += 2)
        for (int x = frame.left(); x < frame.right(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            audioPixels += std::abs(c.red() - audio.red()) + std::abs(c.green() - audio.green()) +
                               std::abs(c.blue() - audio.blue()) <=
                           6;
        }
    EXPECT_GT(audioPixels, 100);

    // Zoom 2 halves the span: 2 m 30 s on the left and 1 m 15 s in the middle.
    window.setZoom(2.0f);
    window.scrollView()->goToEnd();
    window.flash();
    EXPECT_EQ(window.leftLabel()->text(), "2 m 30 s ago");
    EXPECT_EQ(window.middleLabel()->text(), "1 m 15 s ago");
    EXPECT_EQ(window.rightLabel()->text(), "Now");
    // Follow is enabled only while the present is scrolled out of view, and clicking it scrolls
    // back to the end.
    EXPECT_FALSE(window.followButton()->isEnabled()) << "the present is in view";
    window.scrollView()->horizontalScrollBar()->setValue(0);
    EXPECT_TRUE(window.followButton()->isEnabled());
    window.followButton()->click();
    EXPECT_TRUE(window.scrollView()->atEnd());

    // A strip without recording: no export, no back to live, clicks pick nothing.
    window.updatePlayer(-1, 0);
    EXPECT_FALSE(window.exportButton()->isVisibleTo(&window));
    EXPECT_FALSE(window.backToLiveButton()->isVisibleTo(&window));
    EXPECT_TRUE(window.zoomSlider()->isVisibleTo(&window));
    EXPECT_FALSE(window.scrollView()->ekg()->audioHistoryAvailable());

    // The strips swap places: the window follows its strip.
    window.updatePlayer(-1, 1);
    // Once the strips are swapped and the edit is posted, the window and its history view both
    // move to index 0, where their strip now is.
    strips.list().setChannelStripControllers({list[1], list[0]});
    NotificationCenter::defaultCenter().post(Notifications::kChannelStripsEdited);
    EXPECT_EQ(window.channelIndex(), 0);
    EXPECT_EQ(window.scrollView()->ekg()->getChanIndex(), 0);
    // An empty list leaves the window with no channel (-1) and no delay on the playback.
    strips.list().setChannelStripControllers({});
    NotificationCenter::defaultCenter().post(Notifications::kChannelStripsEdited);
    EXPECT_EQ(window.channelIndex(), -1);
    EXPECT_EQ(playback.delayInSamples(), 0);
    window.setZoom(1.0f);
}

// The zoom: a stored zoom is taken only within 1..8, a pinch steps it by 0.03 within 1..8.
TEST(PlayerWindow, StoredZoomAndPinch) {
    auto env = ChannelStripEnvironment::standalone();
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, env);
    struct Stored {
        QVariant value;
        int slider;  // hundredths
    };
    const Stored stored[] = {{9.5, 100}, {8.0, 800}, {0.5, 100}, {2.5, 250}, {QVariant(), 100}};
    for (const Stored& s : stored) {
        // The value is stored before each window is built, and every stored value gets a fresh
        // window, so each row is read anew.
        UserDefaults::standard().setValue("horizontalZoom", s.value);
        PlayerWindowView window(strips, PlayerManager::sharedInstance(), processPlayerLive());
        // Values outside 1..8 (9.5 and 0.5) and an absent value all give 100, zoom 1, rather than
        // being clamped; 8.0 and 2.5 are kept as 800 and 250.
        EXPECT_EQ(window.zoomSlider()->value(), s.slider) << s.value.toString().toStdString();
    }
    struct Pinch {
        float from;
        double magnification;
        int slider;
    };
    // Each pinch moves the zoom by one step of 0.03, whatever its size: 4.0 with 0.1 gives 403.
    // 7.99 + 0.03 stops at 800, and 1.02 with −0.1, or with 0.0, ends at 100.
    const Pinch pinches[] = {{7.99f, 0.2, 800}, {1.02f, -0.1, 100}, {1.02f, 0.0, 100}, {4.0f, 0.1, 403}};
    for (const Pinch& p : pinches) {
        PlayerWindowView window(strips, PlayerManager::sharedInstance(), processPlayerLive());
        window.setZoom(p.from);
        QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10),
                                  QPointF(10, 10), QPointF(10, 10), p.magnification, QPointF());
        QCoreApplication::sendEvent(&window, &pinch);
        EXPECT_EQ(window.zoomSlider()->value(), p.slider) << p.from << " " << p.magnification;
    }
    // Clears the stored zoom that the loop above left behind.
    UserDefaults::standard().setValue("horizontalZoom", QVariant());
}
