#pragma once

#include "stripviews/GestureClock.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <set>

class ChannelStripState;
class ConsoleStripClicks;
class NotificationCenter;
class StripActions;
class UserSettingsManager;

// Press, long press, click, Shift click and double click on a strip tile, turned into the
// notifications the main window acts on. The tile forwards its pointer events; the gesture asks
// `locate` which strip the tile shows when it needs to.
//
// - press: ignored while locked; "ChannelClickStarted"; a one-shot long-click timer of the
//   longClickDuration setting (0.75 s when outside 0..5) replaces the one held before;
// - timer: "HardMuteClicked" in hard-muting mode, else "ChannelCheckClicked" in mic-check mode,
//   else "CSLongClicked", each {"index": csID, "sender": "master"};
// - release: ignored while locked; "ChannelClickEnded", timer stopped (but still held); before
//   0.75 s (fixed) a Shift release resets the strip's alerts and ends, else "CSClicked"; a
//   release within 0.3 s of the previous counted one also posts "CSDoubleClicked" {"index":
//   position};
// - pointer leaves: when a timer is held, "ChannelClickEnded" and the timer is dropped.
// After posting, a click, a long click, a hard-mute or a check click goes straight to the
// console's click routing (Routing::clicks) and a Shift click to the strip actions, when set.
//
// Thread contract: main thread only.
class StripPointerGesture {
public:
    static constexpr double kClickLimit = 0.75;
    static constexpr double kDoubleClickLimit = 0.3;
    static constexpr double kDefaultLongClick = 0.75;

    struct Strip {
        bool found = false;
        qint64 csID = 0;
        int position = 0;  // the strip count when not found
        ChannelStripState* state = nullptr;
    };
    using Locate = std::function<Strip()>;

    StripPointerGesture(Locate locate, std::shared_ptr<GestureClock> clock, NotificationCenter& center,
                        UserSettingsManager& settings);
    ~StripPointerGesture();

    // Where the clicks go besides their notifications: the console's click routing, asked at
    // each click (none: notifications only), and the strip actions for a Shift click (none: the
    // located strip's state is reset here).
    struct Routing {
        std::function<ConsoleStripClicks*()> clicks;
        StripActions* actions = nullptr;
    };
    void setRouting(Routing routing) { routing_ = std::move(routing); }

    void press();
    void release(bool shift);
    void exited();
    // The long-click timer's action (public so a test can see what it does on its own).
    void longClicked();

    bool holdsTimer() const { return timerHeld_; }
    // The long-click time the next press uses.
    double longClickDuration() const;

private:
    Locate locate_;
    std::shared_ptr<GestureClock> clock_;
    NotificationCenter& center_;
    UserSettingsManager& settings_;
    Routing routing_;
    double downTime_ = 0;
    double lastUp_ = 0;
    bool timerHeld_ = false;
    GestureClock::TimerId timer_ = 0;  // 0 when the held timer was stopped
    // Timers of earlier presses that a later press replaced without stopping them.
    std::set<GestureClock::TimerId> outstanding_;

    void stopHeldTimer();
    ConsoleStripClicks* clicks() const { return routing_.clicks ? routing_.clicks() : nullptr; }
};

// A press that is either a click (released before `duration`) or a long click (held until then),
// never both: the image buttons of the group row (0.75 s) and the solo-clear button (0.5 s).
//
// Thread contract: main thread only.
class LongPressGesture {
public:
    LongPressGesture(double duration, std::shared_ptr<GestureClock> clock);
    ~LongPressGesture();

    std::function<void()> onClick;
    std::function<void()> onLongClick;

    void press();
    void release();
    bool pressed() const { return pressed_; }
    bool longTimerExpired() const { return expired_; }

private:
    double duration_;
    std::shared_ptr<GestureClock> clock_;
    GestureClock::TimerId timer_ = 0;
    bool expired_ = false;
    bool pressed_ = false;
};
