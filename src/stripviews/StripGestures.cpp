/*
 * Turns a strip tile's pointer events into notifications and direct click calls, and runs a
 * simpler click-or-long-click gesture for buttons. StripPointerGesture shares its clock,
 * notification center and settings with its owner. press schedules a long-click timer whose
 * callback runs longClicked; release measures the hold against the click and double-click limits;
 * exited drops a timer that is still held. Timers that a later press replaced stay in
 * outstanding_, so the destructor can cancel them along with the held one. LongPressGesture keeps
 * one timer and an expired flag, so a release fires onClick only when that timer has not run.
 */
#include "stripviews/StripGestures.h"

#include "core/ChannelStripState.h"
#include "core/NotificationNames.h"
#include "core/StripActions.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"

#include <QDebug>

namespace {
// Payload of the strip notifications: the strip's csID under the index key, always tagged with the
// master sender.
QVariantMap stripInfo(qint64 csID) {
    return {{NotificationKey::kIndex, QVariant::fromValue<qint64>(csID)}, {NotificationKey::kSender, kMasterSender}};
}
}  // namespace

StripPointerGesture::StripPointerGesture(Locate locate, std::shared_ptr<GestureClock> clock, NotificationCenter& center,
                                         UserSettingsManager& settings)
    : locate_(std::move(locate)), clock_(std::move(clock)), center_(center), settings_(settings) {}

StripPointerGesture::~StripPointerGesture() {
    // Cancels each timer still scheduled, held or replaced, because every press callback captures
    // this and must not run after destruction.
    for (GestureClock::TimerId id : outstanding_) clock_->cancel(id);
}

double StripPointerGesture::longClickDuration() const {
    const double d = settings_.longClickDuration();
    // A setting outside 0..5 s falls back to the default: 7.0 or -1.0 gives 0.75, while 5.0 and
    // 0.0 pass unchanged.
    return (d > 5.0 || d < 0.0) ? kDefaultLongClick : d;
}

void StripPointerGesture::press() {
    if (settings_.isLocked()) return;
    center_.post(Notifications::kChannelClickStarted);
    downTime_ = clock_->now();
    // The new timer replaces the held one; the old one is not stopped, as a press that follows a
    // press without a release (the release went elsewhere) would otherwise lose its long click.
    auto id = std::make_shared<GestureClock::TimerId>(0);
    // The id reaches the callback through a shared pointer because schedule returns it only after
    // the lambda is built. When it fires, the callback removes itself from outstanding_ and clears
    // timer_ only if it is still the held timer.
    timer_ = clock_->schedule(longClickDuration(), [this, id] {
        outstanding_.erase(*id);
        if (timer_ == *id) timer_ = 0;
        longClicked();
    });
    *id = timer_;
    outstanding_.insert(timer_);
    timerHeld_ = true;
}

void StripPointerGesture::longClicked() {
    const Strip strip = locate_();
    if (!strip.found) {
        qWarning("internal error, channel strip not found");
        return;
    }
    const bool hardMuting = settings_.hardMuting();
    const bool micCheck = !hardMuting && settings_.micCheckMode();
    // Hard muting takes precedence, and micCheck is already false whenever hard muting is on.
    const QString& name = hardMuting ? Notifications::kHardMuteClicked
                          : micCheck ? Notifications::kChannelCheckClicked
                                     : Notifications::kCSLongClicked;
    center_.post(name, stripInfo(strip.csID));
    ConsoleStripClicks* target = clicks();
    if (!target) return;
    if (hardMuting) {
        target->stripHardMuteClicked(strip.csID);
    } else if (micCheck) {
        target->stripCheckClicked(strip.csID);
    } else {
        target->stripLongClicked(strip.csID);
    }
}

void StripPointerGesture::release(bool shift) {
    if (settings_.isLocked()) return;
    center_.post(Notifications::kChannelClickEnded);
    stopHeldTimer();  // stopped, but still held until the pointer leaves
    const double now = clock_->now();
    int position = 0;
    // Both sides are compared as float, so a hold of exactly 0.75 s is not a click. A longer hold
    // posts no click, but it still sets lastUp_ and can count toward a double click.
    if (float(now - downTime_) < float(kClickLimit)) {
        const Strip strip = locate_();
        position = strip.position;
        if (!strip.found) {
            qWarning("internal error, channel strip not found");
        } else {
            // A Shift click returns here, so it posts no click, skips the double-click check and
            // leaves lastUp_ unchanged.
            if (shift) {
                if (routing_.actions) {
                    routing_.actions->shiftClick(strip.csID);
                } else if (strip.state) {
                    strip.state->reset();
                }
                return;
            }
            center_.post(Notifications::kCSClicked, stripInfo(strip.csID));
            if (ConsoleStripClicks* target = clicks()) target->stripClicked(strip.csID);
        }
    }
    // Timed from the previous counted release, not from the press: releases at 10.0 and 10.2 s
    // differ by 0.2 < 0.3 and post a double click. position stays 0 when the hold was too long to
    // count as a click.
    if (now - lastUp_ < kDoubleClickLimit)
        center_.post(Notifications::kCSDoubleClicked,
                     {{NotificationKey::kIndex, QVariant::fromValue<qint32>(position)}});
    lastUp_ = now;
}

void StripPointerGesture::stopHeldTimer() {
    // Zero means no live held timer, so a second call does nothing.
    if (!timer_) return;
    clock_->cancel(timer_);
    outstanding_.erase(timer_);
    timer_ = 0;
}

void StripPointerGesture::exited() {
    if (!timerHeld_) return;
    center_.post(Notifications::kChannelClickEnded);
    stopHeldTimer();
    timerHeld_ = false;
}

LongPressGesture::LongPressGesture(double duration, std::shared_ptr<GestureClock> clock)
    : duration_(duration), clock_(std::move(clock)) {}

LongPressGesture::~LongPressGesture() {
    if (timer_) clock_->cancel(timer_);
}

void LongPressGesture::press() {
    // A repeated press restarts the timer and clears expired_, so the long click is timed from the
    // latest press.
    if (timer_) clock_->cancel(timer_);
    pressed_ = true;
    expired_ = false;
    timer_ = clock_->schedule(duration_, [this] {
        timer_ = 0;
        expired_ = true;
        if (onLongClick) onLongClick();
    });
}

void LongPressGesture::release() {
    if (timer_) clock_->cancel(timer_);
    timer_ = 0;
    const bool wasPressed = pressed_;
    pressed_ = false;
    // onClick fires only after a press whose timer did not run; a release without a press, or
    // after the long click, does nothing.
    if (wasPressed && !expired_ && onClick) onClick();
}
