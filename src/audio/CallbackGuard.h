#pragma once

#include "audio/CallbackEpoch.h"
#include "audio/RealtimeCheck.h"

// What every JACK process callback opens first and closes last: the thread's real-time mark (the
// test build's allocation trap watches it) and, where the callback has one, its epoch. Both are
// left on every path out of the callback, early returns included, by the destructor.
//
// Thread contract: constructed and destroyed on the audio thread, one callback at a time.
class CallbackGuard {
public:
    CallbackGuard() = default;
    explicit CallbackGuard(CallbackEpoch& epoch) : epoch_(&epoch) { epoch_->enter(); }
    ~CallbackGuard() {
        if (epoch_) epoch_->leave();
    }
    CallbackGuard(const CallbackGuard&) = delete;
    CallbackGuard& operator=(const CallbackGuard&) = delete;

private:
    // Declared first, so the mark is set before the epoch is entered and cleared after it is left.
    RealtimeCheck::Scope realtime_;
    CallbackEpoch* epoch_ = nullptr;
};
