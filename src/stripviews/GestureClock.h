#pragma once

#include "platform/TimerClock.h"

// Time and one-shot timers for the pointer gestures of the strip views: the shared timer seam, so
// that a gesture can be driven by a test clock without a display or real waiting.
using GestureClock = TimerClock;
using ManualGestureClock = ManualTimerClock;
