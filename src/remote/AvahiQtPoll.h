#pragma once

#include <avahi-common/watch.h>

// Runs the Avahi client library on the Qt event loop of the thread that creates it: file-descriptor
// watches become QSocketNotifiers and time-outs become single-shot QTimers, so every Avahi callback
// arrives on that thread (the main thread) without a thread of Avahi's own.
//
// Thread contract: create, use and destroy on one thread; destroy only after every Avahi object
// made with poll() has been freed.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    const AvahiPoll* poll() const { return &api_; }

private:
    AvahiPoll api_;
};
