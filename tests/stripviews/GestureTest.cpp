// Pointer gestures of the strip tiles and the image buttons, driven by a test clock: each row of
// a table is a sequence of events and the notifications it must give, in order.

#include "core/ChannelStripState.h"
#include "core/NotificationNames.h"
#include "core/StripActions.h"
#include "core/GroupStates.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/GroupButton.h"
#include "stripviews/StripGestures.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QMouseEvent>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Only these names are recorded, so any other notification a gesture posts is invisible to the
// expected lists below.
const QStringList kWatched{
    Notifications::kChannelClickStarted, Notifications::kChannelClickEnded, Notifications::kCSClicked,
    Notifications::kCSLongClicked,       Notifications::kHardMuteClicked,   Notifications::kChannelCheckClicked,
    Notifications::kCSDoubleClicked,     Notifications::kGroupClicked,      Notifications::kGroupLongClicked};

// Every watched notification as "name" or "name:index".
struct Recorder {
    // Entries in posting order, built as name, then ":index", then "/sender" when the userInfo has
    // them, e.g. "CSClicked:4242/master" or "CSDoubleClicked:7" when only an index is given.
    QStringList seen;
    QList<NotificationCenter::ObserverId> ids;
    // Each observer captures this, so it has to be removed before the Recorder goes away; the
    // destructor does that, which scopes every Recorder to the events posted during its lifetime.
    Recorder() {
        for (const QString& name : kWatched) {
            ids << NotificationCenter::defaultCenter().addObserver(name, [this](const Notification& n) {
                QString entry = n.name;
                if (n.userInfo.contains("index")) entry += ":" + n.userInfo.value("index").toString();
                if (n.userInfo.contains("sender")) entry += "/" + n.userInfo.value("sender").toString();
                seen << entry;
            });
        }
    }
    // Without this, a later post would call into a destroyed Recorder and earlier Recorders would
    // keep growing.
    ~Recorder() {
        for (auto id : ids) NotificationCenter::defaultCenter().removeObserver(id);
    }
};

// Steps: "p" press, "r" release, "R" Shift release, "x" pointer leaves, a number advances the
// clock by that many seconds.
void run(StripPointerGesture& gesture, ManualGestureClock& clock, const QStringList& steps) {
    for (const QString& s : steps) {
        if (s == "p")
            gesture.press();
        else if (s == "r")
            gesture.release(false);
        else if (s == "R")
            gesture.release(true);
        else if (s == "x")
            gesture.exited();
        else
            clock.advance(s.toDouble());
    }
}

// The gesture gets the manual clock, so its timers fire only inside clock->advance and never on
// their own.
struct StripGestureFixture : ::testing::Test {
    // The settings object is shared by all tests, so SetUp resets every setting these tests
    // change.
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    std::shared_ptr<ManualGestureClock> clock = std::make_shared<ManualGestureClock>();
    ChannelStripState state{4};
    bool found = true;
    // The locator reads found on each call, which lets StripNotFound flip it after the gesture is
    // built; the third value is what a double click reports, 7 when found and 12 when not.
    StripPointerGesture gesture{[this] {
                                    return StripPointerGesture::Strip{found, 4242, found ? 7 : 12, &state};
                                },
                                clock, NotificationCenter::defaultCenter(), settings};
    void SetUp() override {
        settings.setIsLocked(false);
        settings.setHardMuting(false);
        settings.setMicCheckMode(false);
        // The table below expects out-of-range durations such as -1 or 7 to behave as this 0.75 s.
        settings.setLongClickDuration(0.75f);
    }
};

}  // namespace

// Worked reading of the table: with d 0.5 and release at 0.6 the long click fires at 0.5 and the
// release still gives the click, because 0.6 is under 0.75; with d 2 and release at 1, 1 is under
// 2 so no long click fires, and 1 is over 0.75 so no click either, and the extra 3 s show that no
// late long click comes.
TEST_F(StripGestureFixture, GestureTable) {
    const QString clicked = "CSClicked:4242/master";
    struct Case {
        const char* name;
        float longClick;
        bool hardMuting, micCheck;
        QStringList steps;
        QStringList expected;
    } cases[] = {
        {"short click", 0.75f, false, false, {"p", "0.2", "r"}, {"ChannelClickStarted", "ChannelClickEnded", clicked}},
        {"held past d",
         0.75f,
         false,
         false,
         {"p", "1.0", "r"},
         {"ChannelClickStarted", "CSLongClicked:4242/master", "ChannelClickEnded"}},
        {"d 0.5, release at 0.6: both",
         0.5f,
         false,
         false,
         {"p", "0.6", "r"},
         {"ChannelClickStarted", "CSLongClicked:4242/master", "ChannelClickEnded", clicked}},
        {"d 2, release at 1: neither",
         2.0f,
         false,
         false,
         {"p", "1.0", "r", "3"},
         {"ChannelClickStarted", "ChannelClickEnded"}},
        {"d -1 counts as 0.75",
         -1.0f,
         false,
         false,
         {"p", "0.74", "0.02"},
         {"ChannelClickStarted", "CSLongClicked:4242/master"}},
        {"d 7 counts as 0.75", 7.0f, false, false, {"p", "0.76"}, {"ChannelClickStarted", "CSLongClicked:4242/master"}},
        {"hard muting wins over mic check",
         0.75f,
         true,
         true,
         {"p", "0.8"},
         {"ChannelClickStarted", "HardMuteClicked:4242/master"}},
        {"mic check", 0.75f, false, true, {"p", "0.8"}, {"ChannelClickStarted", "ChannelCheckClicked:4242/master"}},
        {"leave cancels the long press",
         0.75f,
         false,
         false,
         {"p", "0.2", "x", "0.2", "r", "1"},
         {"ChannelClickStarted", "ChannelClickEnded", "ChannelClickEnded", clicked}},
        {"first leave after a click ends once more",
         0.75f,
         false,
         false,
         {"p", "0.1", "r", "x", "x"},
         {"ChannelClickStarted", "ChannelClickEnded", clicked, "ChannelClickEnded"}},
        {"double click",
         0.75f,
         false,
         false,
         {"p", "0.05", "r", "0.1", "p", "0.05", "r"},
         {"ChannelClickStarted", "ChannelClickEnded", clicked, "ChannelClickStarted", "ChannelClickEnded", clicked,
          "CSDoubleClicked:7"}},
        {"slow second click is no double click",
         0.75f,
         false,
         false,
         {"p", "0.05", "r", "0.4", "p", "0.05", "r"},
         {"ChannelClickStarted", "ChannelClickEnded", clicked, "ChannelClickStarted", "ChannelClickEnded", clicked}},
        {"Shift click resets and is no first click",
         0.75f,
         false,
         false,
         {"p", "0.05", "R", "0.05", "p", "0.05", "r"},
         {"ChannelClickStarted", "ChannelClickEnded", "ChannelClickStarted", "ChannelClickEnded", clicked}},
    };
    // Each case gets a fresh gesture, so double-click timing never carries over from the previous
    // case, although the shared clock keeps its time.
    for (const Case& c : cases) {
        settings.setLongClickDuration(c.longClick);
        settings.setHardMuting(c.hardMuting);
        settings.setMicCheckMode(c.micCheck);
        StripPointerGesture g{[this] {
                                  return StripPointerGesture::Strip{true, 4242, 7, &state};
                              },
                              clock, NotificationCenter::defaultCenter(), settings};
        // Made after the gesture and destroyed at the end of the iteration, so seen holds exactly
        // this case's notifications.
        Recorder recorder;
        run(g, *clock, c.steps);
        // The case name is streamed so a failing row can be identified.
        EXPECT_EQ(recorder.seen, c.expected) << c.name;
    }
}

// A Shift release must clear the strip's clip warnings and must not count as a click.
TEST_F(StripGestureFixture, ShiftClickResetsTheAlerts) {
    state.setClipWarnings(5);
    Recorder recorder;
    run(gesture, *clock, {"p", "0.1", "R"});
    EXPECT_EQ(state.clipWarnings(), 0);
    EXPECT_FALSE(recorder.seen.contains("CSClicked:4242/master"));
}

// Where a tile's gestures go besides their notifications: the console's click routing and, for a
// Shift click, the strip actions; each gesture exactly once, after its notification.
struct RoutingLog : ConsoleStripClicks, StripActions {
    // Every routing and actions call in arrival order; the routing test compares it whole, so any
    // unexpected call shows up as an extra entry.
    QStringList calls;
    void stripClicked(qint64 id) override { calls << QStringLiteral("click %1").arg(id); }
    void stripLongClicked(qint64 id) override { calls << QStringLiteral("long %1").arg(id); }
    void stripHardMuteClicked(qint64 id) override { calls << QStringLiteral("hardMute %1").arg(id); }
    void stripCheckClicked(qint64 id) override { calls << QStringLiteral("check %1").arg(id); }
    void shiftClick(qint64 id) override { calls << QStringLiteral("shift %1").arg(id); }
    void click(qint64, StripSender) override { calls << "actions click"; }
    void longClick(qint64, StripSender) override { calls << "actions longClick"; }
    // Logs nothing, so a toggleCheck call cannot be seen in calls.
    std::optional<QVariantMap> toggleCheck(qint64, const QString&, bool) override { return std::nullopt; }
    void checkClick(qint64, StripSender, const QString&) override { calls << "actions checkClick"; }
    void hardMuteClick(qint64, StripSender) override { calls << "actions hardMuteClick"; }
    void groupClick(qint64, StripSender) override { calls << "actions groupClick"; }
    void groupLongClick(qint64, StripSender) override { calls << "actions groupLongClick"; }
    void resetStrip(qint64) override { calls << "actions resetStrip"; }
    void clear(StripSender) override { calls << "actions clear"; }
    void hardClear(StripSender) override { calls << "actions hardClear"; }
};

// Checks that each gesture reaches the console routing once and that its notification is posted
// before that call.
TEST_F(StripGestureFixture, ClicksReachTheConsolesRoutingOnceAfterTheirNotification) {
    struct Case {
        const char* name;
        bool hardMuting, micCheck;
        QStringList steps;
        // An empty notification skips the ordering check for that case.
        QString notification;  // the last strip notification, empty when none
        QStringList calls;
    };
    const QList<Case> cases{
        {"click", false, false, {"p", "0.1", "r"}, "CSClicked:4242/master", {"click 4242"}},
        {"long click", false, false, {"p", "1", "r"}, "CSLongClicked:4242/master", {"long 4242"}},
        {"hard mute", true, true, {"p", "1", "r"}, "HardMuteClicked:4242/master", {"hardMute 4242"}},
        {"mic check", false, true, {"p", "1", "r"}, "ChannelCheckClicked:4242/master", {"check 4242"}},
        {"long press released in time: both", false, false, {"p", "0.6", "r"}, "", {}},
        {"Shift click", false, false, {"p", "0.1", "R"}, "", {"shift 4242"}},
    };
    // The routing lambda reads target on each call, so setting target to nullptr later turns the
    // console routing off without calling setRouting again.
    RoutingLog log;
    ConsoleStripClicks* target = &log;
    gesture.setRouting({[&target] { return target; }, &log});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setHardMuting(c.hardMuting);
        settings.setMicCheckMode(c.micCheck);
        // The long-press case needs a 0.5 s duration so that a 0.6 s hold passes the long click
        // but still releases before 0.75 s.
        settings.setLongClickDuration(QString(c.name).startsWith("long press") ? 0.5f : 0.75f);
        log.calls.clear();
        QStringList order;
        // Observes the name part before the first ':', e.g. "CSClicked"; at posting time it notes
        // whether the routing call had already happened.
        const auto id = NotificationCenter::defaultCenter().addObserver(
            c.notification.section(':', 0, 0),
            [&](const Notification&) { order << (log.calls.isEmpty() ? "posted first" : "posted after"); });
        Recorder recorder;
        run(gesture, *clock, c.steps);
        // Removed before the next case adds its own observer, so order only ever holds one case's
        // posts.
        NotificationCenter::defaultCenter().removeObserver(id);
        // This case's calls list in the table is empty; its two routing calls are checked here
        // instead.
        if (QString(c.name).startsWith("long press")) {
            // 0.5 s long click, release before 0.75 s: the long click and the click, each once.
            EXPECT_EQ(log.calls, (QStringList{"long 4242", "click 4242"}));
            continue;
        }
        EXPECT_EQ(log.calls, c.calls);
        if (!c.notification.isEmpty()) {
            EXPECT_TRUE(recorder.seen.contains(c.notification));
            // Exactly one post, and it came before any routing call.
            EXPECT_EQ(order, QStringList{"posted first"});
        }
    }
    // No case leaves alerts set on the fixture's strip state.
    EXPECT_EQ(state.clipWarnings(), 0);
    // No routing (no main window controller yet): the notifications alone.
    target = nullptr;
    log.calls.clear();
    Recorder recorder;
    run(gesture, *clock, {"p", "0.1", "r"});
    EXPECT_TRUE(recorder.seen.contains("CSClicked:4242/master"));
    EXPECT_TRUE(log.calls.isEmpty());
}

// While locked, press, hold and release post nothing and leave no timer pending on the clock.
TEST_F(StripGestureFixture, LockedConsole) {
    settings.setIsLocked(true);
    {
        Recorder recorder;
        run(gesture, *clock, {"p", "1", "r"});
        EXPECT_TRUE(recorder.seen.isEmpty());
        EXPECT_EQ(clock->pendingCount(), 0);
    }
    // locked between press and release: the long click still comes, the release says nothing
    settings.setIsLocked(false);
    Recorder recorder;
    // The press happens unlocked and schedules the long click; locking afterwards does not cancel
    // that timer, but the locked release posts not even ChannelClickEnded.
    gesture.press();
    settings.setIsLocked(true);
    run(gesture, *clock, {"1", "r"});
    EXPECT_EQ(recorder.seen, QStringList({"ChannelClickStarted", "CSLongClicked:4242/master"}));
}

// With found false the locator reports 12 as the third value, which is what the double click then
// names.
TEST_F(StripGestureFixture, StripNotFound) {
    found = false;
    Recorder recorder;
    // A 1 s hold, then a second click 0.1 s after the release: the hold gives no long click and
    // neither release gives a click, yet the pair still counts as a double click.
    run(gesture, *clock, {"p", "1", "r", "0.1", "p", "0.1", "r"});
    // no long click and no click; the double click names the strip count
    EXPECT_EQ(recorder.seen, QStringList({"ChannelClickStarted", "ChannelClickEnded", "ChannelClickStarted",
                                          "ChannelClickEnded", "CSDoubleClicked:12"}));
}

// A second press before release leaves two timers pending; destroying the gesture must keep both
// from posting when the clock later passes their deadlines.
TEST_F(StripGestureFixture, GestureGoneBeforeItsTimers) {
    // a press replaced by a second press keeps both timers; neither fires after the gesture goes
    {
        StripPointerGesture g{[this] {
                                  return StripPointerGesture::Strip{true, 1, 0, &state};
                              },
                              clock, NotificationCenter::defaultCenter(), settings};
        g.press();
        clock->advance(0.1);
        g.press();
    }
    // Created after the gesture is gone, so anything it records could only come from those
    // leftover timers.
    Recorder recorder;
    clock->advance(2);
    EXPECT_TRUE(recorder.seen.isEmpty());
}

// The group button's long click threshold lies between 0.7 and 0.8 s, and each hold gives either a
// click or a long click, never both.
TEST(GroupButtonGesture, ClickOrLongClickNeverBoth) {
    auto clock = std::make_shared<ManualGestureClock>();
    struct Case {
        double held;
        QStringList expected;
    } cases[] = {
        {0.7, {"ChannelClickStarted", "ChannelClickEnded", "GroupClicked:3"}},
        {0.8, {"ChannelClickStarted", "GroupLongClicked:3", "ChannelClickEnded"}},
    };
    for (const Case& c : cases) {
        // The group index 3 passed here is the index that GroupClicked and GroupLongClicked carry.
        GroupButton button(QStringLiteral("Gr 3"), {1, 0, 0, 1}, QRectF(0, 0, 100, 40), 3,
                           NotificationCenter::defaultCenter(), nullptr, clock);
        Recorder recorder;
        button.myButton()->press();
        // The button shows its Down image only while it is held.
        EXPECT_EQ(button.myButton()->currentImage(), KLButton::Picture::Down);
        clock->advance(c.held);
        button.myButton()->release();
        EXPECT_EQ(button.myButton()->currentImage(), KLButton::Picture::Up);
        EXPECT_EQ(recorder.seen, c.expected) << c.held;
    }
}

// Checks layout, title and colours: the 100 x 40 rect is inset by 3 on each side to 94 wide,
// titles are shown in upper case, state 2 is red with a 2 px border, 0 is white on a transparent
// face with no border, and 1 is green.
TEST(GroupButtonLook, StatesNamesAndFrames) {
    GroupButton button(QStringLiteral("Gr 1"), {0, 0, 1, 1}, QRectF(0, 0, 100, 40), 1,
                       NotificationCenter::defaultCenter());
    EXPECT_EQ(button.myButton()->geometry(), QRect(3, 0, 94, 40));
    EXPECT_EQ(button.myButton()->stripeFrame(), QRectF(3, 3, 88, 5));
    EXPECT_EQ(button.myButton()->title(), QStringLiteral("GR 1"));
    button.setState(2);
    EXPECT_EQ(button.myButton()->textColor(), QColor(Qt::red));
    EXPECT_EQ(button.myButton()->background(), QColor(Qt::red));
    EXPECT_EQ(button.myButton()->borderColor(), QColor(Qt::red));
    EXPECT_EQ(button.myButton()->borderWidth(), 2);
    button.setState(0);
    EXPECT_EQ(button.myButton()->textColor(), QColor(Qt::white));
    EXPECT_EQ(button.myButton()->background().alpha(), 0);
    EXPECT_EQ(button.myButton()->borderWidth(), 0);
    button.setState(1);
    EXPECT_EQ(button.myButton()->textColor(), QColor(Qt::green));
    EXPECT_EQ(button.myButton()->borderColor(), QColor(Qt::green));
    button.setGroupName(QStringLiteral("lead"));
    EXPECT_EQ(button.myButton()->title(), QStringLiteral("LEAD"));
    // A short name keeps pixel size 10; the long name drops it to 8.
    EXPECT_EQ(button.myButton()->field()->font().pixelSize(), 10);
    button.setGroupName(QStringLiteral("Ensemble and chorus"));
    EXPECT_EQ(button.myButton()->field()->font().pixelSize(), 8);

    // the group button's pixels: the stripe in the group colour near the bottom edge
    button.resize(100, 40);
    QImage image(100, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    button.render(&image);
    // The probe sits at x 46, y 34, counting the button's 3 px inset and a further 3, and must
    // show the colour passed as {0, 0, 1, 1}.
    EXPECT_EQ(image.pixelColor(3 + 3 + 40, 40 - 3 - 3), QColor(Qt::blue));

    // A hard group: its red lies around the face and its red label reads on the face.
    button.setGroupName(QStringLiteral("Band"));
    button.setState(2);
    image.fill(Qt::black);
    button.render(&image);
    // Counts strongly red pixels in a 60 x 18 window over the face.
    int redLabel = 0;
    for (int y = 12; y < 30; ++y)
        for (int x = 20; x < 80; ++x) {
            const QColor c = image.pixelColor(x, y);
            redLabel += c.red() > 150 && c.green() < 90;
        }
    EXPECT_GT(redLabel, 10);  // label strokes
    // Fewer than half of the window's 1080 pixels, i.e. under 540.
    EXPECT_LT(redLabel, 60 * 18 / 2);  // not a solid block
    // Column 4 lies inside the 2 px frame that starts at the 3 px inset.
    EXPECT_EQ(image.pixelColor(3 + 1, 20).red(), 255);  // the frame
    // The directory is created first because the image save fails when it is missing.
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/stripviews"));
    image.save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/stripviews/group-button-hard.png"));
}

// After bindTo, the button follows state and name changes for its own group index and ignores
// changes to any other index.
TEST(GroupButtonLook, FollowsTheGroupModel) {
    GroupButtonsModel model;
    GroupButton button(QStringLiteral("Gr 2"), model.color(2), QRectF(0, 0, 100, 40), 2,
                       NotificationCenter::defaultCenter());
    button.bindTo(&model);
    model.setState(2, GroupStateHard);
    EXPECT_EQ(button.state(), quint64(GroupStateHard));
    model.setGroupName(2, QStringLiteral("Band"));
    EXPECT_EQ(button.myButton()->title(), QStringLiteral("BAND"));
    model.setState(3, GroupStateOn);  // another group
    EXPECT_EQ(button.state(), quint64(GroupStateHard));
}

TEST(StripTilePointer, MouseEventsReachTheGesture) {
    // These tests have no fixture SetUp, so the shared lock setting is reset explicitly.
    UserSettingsManager::sharedInstance().setIsLocked(false);
    auto clock = std::make_shared<ManualGestureClock>();
    ChannelStripState state(4);
    ChannelStrip tile(nullptr, clock, DisplaySettings::standard(), NotificationCenter::defaultCenter());
    // The locator decides which strip the tile's gesture reports, here id 77 with the local state.
    tile.setLocator([&] { return StripPointerGesture::Strip{true, 77, 3, &state}; });
    Recorder recorder;
    const QPointF inside(64, 64);
    QMouseEvent press(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&tile, &press);
    clock->advance(0.1);
    // a move outside while the button is held counts as leaving
    const QPointF outside(200, 64);
    // Its button state still holds LeftButton, and a move at x 200 with the button held counts as
    // leaving the tile.
    QMouseEvent move(QEvent::MouseMove, outside, outside, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&tile, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, inside, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    // Set just before the release so that the check below shows the Shift release cleared them.
    state.setClipWarnings(3);
    QCoreApplication::sendEvent(&tile, &release);
    // The leave and the release each give ChannelClickEnded, and the Shift release gives no
    // CSClicked.
    EXPECT_EQ(recorder.seen, QStringList({"ChannelClickStarted", "ChannelClickEnded", "ChannelClickEnded"}));
    EXPECT_EQ(state.clipWarnings(), 0);  // Shift click reset the alerts
}
