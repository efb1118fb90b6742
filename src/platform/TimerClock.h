#pragma once

#include <functional>
#include <map>
#include <memory>

// Time and one-shot timers behind one seam, so that whatever runs on time-outs (pointer gestures,
// the client link's write and frame deadlines) can be driven by a test clock without real waiting.
//
// Thread contract: main thread only.
class TimerClock {
public:
    using TimerId = int;
    virtual ~TimerClock() = default;
    // Seconds on a monotonic clock.
    virtual double now() const = 0;
    // Runs `action` once after `seconds`; returns an id above 0.
    virtual TimerId schedule(double seconds, std::function<void()> action) = 0;
    // Stops a scheduled action; unknown or fired ids are ignored.
    virtual void cancel(TimerId id) = 0;

    // The process clock: a steady clock and Qt timers on the main event loop.
    static std::shared_ptr<TimerClock> system();
};

// A clock that moves only when told: advance() runs every action that falls due, in time order.
class ManualTimerClock : public TimerClock {
public:
    double now() const override { return now_; }
    TimerId schedule(double seconds, std::function<void()> action) override;
    void cancel(TimerId id) override { pending_.erase(id); }
    // Moves the clock forward by `seconds`, firing due actions at their own times.
    void advance(double seconds);
    int pendingCount() const { return int(pending_.size()); }

private:
    struct Pending {
        double due;
        std::function<void()> action;
    };
    double now_ = 1000.0;
    TimerId next_ = 1;
    std::map<TimerId, Pending> pending_;
};
