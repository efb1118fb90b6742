/*
 * Implements the process clock and the test clock. The system clock reads a QElapsedTimer started
 * at construction and runs each scheduled action from its own single-shot precise QTimer, kept by
 * id in a map so cancel() can find it. The manual clock keeps actions with their due times and
 * fires them only from advance().
 */
#include "platform/TimerClock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

class SystemTimerClock : public TimerClock {
public:
    SystemTimerClock() { elapsed_.start(); }
    double now() const override { return double(elapsed_.nsecsElapsed()) / 1e9; }
    TimerId schedule(double seconds, std::function<void()> action) override {
        const TimerId id = next_++;
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        // The map entry is removed before the action runs, so a cancel() of this id from inside
        // the action finds nothing. deleteLater is used because the timer is still emitting its
        // own timeout.
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, action = std::move(action)] {
            if (auto it = timers_.find(id); it != timers_.end()) {
                it->second->deleteLater();
                timers_.erase(it);
            }
            action();
        });
        timers_[id] = timer;
        // A negative delay counts as 0, and seconds are rounded to whole milliseconds: 0.0126 s
        // starts a 13 ms timer.
        timer->start(int(std::lround(std::max(seconds, 0.0) * 1000.0)));
        return id;
    }
    void cancel(TimerId id) override {
        if (auto it = timers_.find(id); it != timers_.end()) {
            it->second->stop();
            it->second->deleteLater();
            timers_.erase(it);
        }
    }

private:
    QElapsedTimer elapsed_;
    TimerId next_ = 1;
    std::map<TimerId, QPointer<QTimer>> timers_;
};

}  // namespace

std::shared_ptr<TimerClock> TimerClock::system() {
    // Created on the first call; every caller shares this one instance.
    static std::shared_ptr<TimerClock> clock = std::make_shared<SystemTimerClock>();
    return clock;
}

TimerClock::TimerId ManualTimerClock::schedule(double seconds, std::function<void()> action) {
    const TimerId id = next_++;
    pending_[id] = {now_ + std::max(seconds, 0.0), std::move(action)};
    return id;
}

// Example: at 1000 with actions due in 0.5 and 0.2, advance(1) fires the 0.2 one at 1000.2, then
// the 0.5 one at 1000.5, and leaves now() at 1001.
void ManualTimerClock::advance(double seconds) {
    const double end = now_ + seconds;
    for (;;) {
        auto due = pending_.end();
        // Each pass takes the earliest action due by `end`; on a tie the lower id wins. An action
        // scheduled by a fired one also runs in this advance if it falls due by `end`.
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->second.due <= end && (due == pending_.end() || it->second.due < due->second.due)) due = it;
        if (due == pending_.end()) break;
        now_ = std::max(now_, due->second.due);
        // Taken out and erased before the call, so the action may schedule or cancel without
        // touching this entry.
        auto action = std::move(due->second.action);
        pending_.erase(due);
        action();
    }
    now_ = end;
}
