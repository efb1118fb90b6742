/*
 * Implements Avahi's poll interface on the Qt event loop of the creating thread. Each watch is a
 * heap record that owns a read and a write QSocketNotifier, and each time-out is a record that
 * owns a single-shot QTimer. Avahi reaches these records through the function pointers the
 * constructor installs, and notifier and timer signals call back into Avahi through fireWatch and
 * fireTimeout. The inCallback and freed flags let Avahi free a record from inside its own
 * callback: deletion then waits until that callback has returned.
 */
#include "AvahiQtPoll.h"

#include <sys/time.h>

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

// Avahi may free a watch or a time-out from inside its own callback. The Qt object that is
// emitting is then only disabled and released with deleteLater(), and the record itself is deleted
// once the callback has returned; otherwise both go at once.

struct AvahiWatch {
    // The descriptor both notifiers watch; it is handed back to the callback unchanged.
    int fd = -1;
    // The events Avahi asked for; applyWatchEvents turns them into which of the two notifiers is
    // enabled.
    AvahiWatchEvent wanted = static_cast<AvahiWatchEvent>(0);
    // The event being delivered. It is set only while the callback runs, so watchGetEvents reports
    // it inside the callback and zero at any other time.
    AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
    // Set around the callback, so watchFree defers deleting the record the caller is still using.
    bool inCallback = false;
    bool freed = false;
};

struct AvahiTimeout {
    QTimer* timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    bool inCallback = false;
    bool freed = false;
};

namespace {

// The pointer is taken by reference so it is nulled after release and the record keeps no dangling
// object. When emitting is set, deleteLater keeps the object alive until its own signal emission
// has finished.
template <typename T>
void release(T*& object, bool emitting) {
    if (!object) return;
    if (emitting) {
        object->deleteLater();
    } else {
        delete object;
    }
    object = nullptr;
}

// Qt delivers only IN or OUT here. A notifier that fires after watchUpdate dropped that event is
// ignored by the wanted check, and so is a record already freed.
void fireWatch(AvahiWatch* w, AvahiWatchEvent event) {
    if (w->freed || !(w->wanted & event)) return;
    w->happened = event;
    w->inCallback = true;
    w->callback(w, w->fd, event, w->userdata);
    w->inCallback = false;
    w->happened = static_cast<AvahiWatchEvent>(0);
    // During the callback watchFree only marked the record. The deletion happens here, after the
    // callback has returned, and no field is touched after it.
    if (w->freed) delete w;
}

void applyWatchEvents(AvahiWatch* w) {
    // The read notifier stands for IN, HUP and ERR together, since a hang-up or error shows up as
    // readability; the event passed on is always IN.
    if (w->readNotifier)
        w->readNotifier->setEnabled((w->wanted & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP | AVAHI_WATCH_ERR)) != 0);
    if (w->writeNotifier) w->writeNotifier->setEnabled((w->wanted & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void* userdata) {
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->wanted = event;
    w->callback = callback;
    w->userdata = userdata;
    // Both notifiers are created up front, whatever was asked for, so watchUpdate only has to
    // toggle them.
    w->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(w->readNotifier, &QSocketNotifier::activated, [w] { fireWatch(w, AVAHI_WATCH_IN); });
    QObject::connect(w->writeNotifier, &QSocketNotifier::activated, [w] { fireWatch(w, AVAHI_WATCH_OUT); });
    applyWatchEvents(w);
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent event) {
    w->wanted = event;
    applyWatchEvents(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->happened; }

void watchFree(AvahiWatch* w) {
    // Disabling first stops any further activation while a notifier waits for deleteLater.
    if (w->readNotifier) w->readNotifier->setEnabled(false);
    if (w->writeNotifier) w->writeNotifier->setEnabled(false);
    release(w->readNotifier, w->inCallback);
    release(w->writeNotifier, w->inCallback);
    if (w->inCallback) {
        w->freed = true;
        return;
    }
    delete w;
}

void fireTimeout(AvahiTimeout* t) {
    if (t->freed) return;
    t->inCallback = true;
    t->callback(t, t->userdata);
    t->inCallback = false;
    if (t->freed) delete t;
}

// Avahi gives absolute wall-clock times (gettimeofday); a null time disables the time-out.
void armTimeout(AvahiTimeout* t, const struct timeval* tv) {
    if (!tv) {
        t->timer->stop();
        return;
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Worked example: a deadline of 10 s 200000 µs with now at 9 s 900000 µs gives 1000 + (-700000
    // / 1000) = 1000 - 700 = 300 ms.
    const long long ms = (static_cast<long long>(tv->tv_sec) - now.tv_sec) * 1000 + (tv->tv_usec - now.tv_usec) / 1000;
    // Clamped to the range from 0 to one day. A deadline in the past fires on the next loop pass,
    // and the value fits the int that QTimer takes.
    t->timer->start(static_cast<int>(std::clamp<long long>(ms, 0, 24LL * 3600 * 1000)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback, void* userdata) {
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    // Single shot, because Avahi re-arms a time-out through timeoutUpdate when it wants it again.
    t->timer->setSingleShot(true);
    QObject::connect(t->timer, &QTimer::timeout, [t] { fireTimeout(t); });
    armTimeout(t, tv);
    return t;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) { armTimeout(t, tv); }

void timeoutFree(AvahiTimeout* t) {
    t->timer->stop();
    release(t->timer, t->inCallback);
    if (t->inCallback) {
        t->freed = true;
        return;
    }
    delete t;
}

}  // namespace

AvahiQtPoll::AvahiQtPoll() {
    // The userdata is this object, although none of the installed functions read it.
    api_.userdata = this;
    // Plain function pointers: all state lives in the watch and time-out records, so api_ is
    // filled once here.
    api_.watch_new = watchNew;
    api_.watch_update = watchUpdate;
    api_.watch_get_events = watchGetEvents;
    api_.watch_free = watchFree;
    api_.timeout_new = timeoutNew;
    api_.timeout_update = timeoutUpdate;
    api_.timeout_free = timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll() = default;
