/*
 * Limits how many log lines of each kind are written. For each kind, LimitedLog remembers when the
 * current interval began and how many lines it has written and held back. log() either writes a
 * line or counts it, and flush() reports counts whose interval has passed. SharedLimitedLog keeps
 * one LimitedLog for each pair of category name and level, behind a mutex. When a line is held
 * back and no flush is pending, it queues a flush on the application's thread one interval later,
 * and each flush schedules another while anything is still held.
 */
#include "LimitedLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageLogger>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <memory>

// A burst below 1 is raised to 1, so the first line of every interval is always written. A missing
// clock is replaced by an elapsed timer started here; the shared_ptr keeps that timer alive for
// every copy of the lambda.
LimitedLog::LimitedLog(Writer writer, Clock clock, qint64 intervalMs, int burst)
    : writer_(std::move(writer)), clock_(std::move(clock)), intervalMs_(intervalMs), burst_(std::max(1, burst)) {
    if (!clock_) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        clock_ = [timer] { return timer->elapsed(); };
    }
}

void LimitedLog::log(const QString& kind, const QString& line) {
    Kind& state = kinds_[kind];
    const qint64 now = clock_();
    // Inside the interval, lines are written up to the burst and later ones are counted. For
    // example, with a 1000 ms interval and a burst of 2, lines at 0, 300 and 600 ms are written,
    // written and held. A line at 1200 ms starts a new interval and is written with "(and 1 more
    // like it ...)".
    if (state.written && now - state.lastMs < intervalMs_) {
        if (state.writtenInInterval < burst_) {
            ++state.writtenInInterval;
            writer_(line);
            return;
        }
        ++state.held;
        state.lastHeldLine = line;
        return;
    }
    state.written = true;
    state.lastMs = now;
    state.writtenInInterval = 1;
    if (state.held > 0) {
        writer_(QStringLiteral("%1 (and %2 more like it in the last second)").arg(line).arg(state.held));
        state.held = 0;
        state.lastHeldLine.clear();
    } else {
        writer_(line);
    }
}

void LimitedLog::flush() {
    const qint64 now = clock_();
    for (auto it = kinds_.begin(); it != kinds_.end(); ++it) {
        // Kinds whose interval is still running are skipped. Their counts go out with their next
        // line or with a later flush.
        if (it->held == 0 || now - it->lastMs < intervalMs_) continue;
        writer_(QStringLiteral("%1 more lines like \"%2\" were held back").arg(it->held).arg(it->lastHeldLine));
        it->held = 0;
        it->lastHeldLine.clear();
        // After the summary, the new interval begins already at its burst limit, so any further
        // line of that kind within it is held, not written.
        it->lastMs = now;
        it->writtenInInterval = burst_;  // the count began a new interval
    }
}

// QHash::value() returns a default Kind (held 0) for an unknown kind without inserting one.
int LimitedLog::held(const QString& kind) const { return kinds_.value(kind).held; }

bool LimitedLog::anyHeld() const {
    for (const Kind& kind : kinds_)
        if (kind.held > 0) return true;
    return false;
}

namespace {
LimitedLog::Clock monotonicClock() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

// Writes through QMessageLogger under the category's name. noquote() keeps the line from being
// quoted. Fatal messages are written as critical, so logging one does not abort.
void writeTo(const QLoggingCategory& category, QtMsgType type, const QString& line) {
    QMessageLogger logger(nullptr, 0, nullptr, category.categoryName());
    switch (type) {
        case QtDebugMsg: logger.debug().noquote() << line; break;
        case QtInfoMsg: logger.info().noquote() << line; break;
        case QtWarningMsg: logger.warning().noquote() << line; break;
        case QtCriticalMsg:
        case QtFatalMsg: logger.critical().noquote() << line; break;
    }
}
}  // namespace

SharedLimitedLog::SharedLimitedLog(LimitedLog::Clock clock, qint64 intervalMs)
    : clock_(clock ? std::move(clock) : monotonicClock()), intervalMs_(intervalMs) {}

SharedLimitedLog& SharedLimitedLog::sharedInstance() {
    // The instance is never deleted, so its mutex and limiters stay valid for calls made while the
    // process is exiting.
    static SharedLimitedLog* log = new SharedLimitedLog();
    return *log;
}

void SharedLimitedLog::log(const QLoggingCategory& category, QtMsgType type, const char* kind, const QString& line) {
    // A level that is off returns before the lock is taken, and nothing is counted.
    if (!category.isEnabled(type)) return;
    bool held = false;
    {
        QMutexLocker lock(&mutex_);
        auto& limiter = logs_[{QByteArray(category.categoryName()), type}];
        if (!limiter) {
            const QLoggingCategory* target = &category;  // categories live as long as the process
            limiter = std::make_unique<LimitedLog>(
                [target, type](const QString& text) { writeTo(*target, type, text); }, clock_, intervalMs_, kBurst);
        }
        const QString kindKey = QString::fromLatin1(kind);
        limiter->log(kindKey, line);
        // Only one flush is pending at a time. flushScheduled_ stays set until a flush finds
        // nothing held back.
        held = limiter->held(kindKey) > 0 && !flushScheduled_;
        if (held) flushScheduled_ = true;
    }
    // scheduleFlush() runs outside the lock because, without an application, it takes the lock
    // itself.
    if (held) scheduleFlush();
}

void SharedLimitedLog::flush() {
    QMutexLocker lock(&mutex_);
    bool anyHeld = false;
    for (auto& [key, limiter] : logs_) {
        limiter->flush();
        anyHeld = anyHeld || limiter->anyHeld();
    }
    // Counts that are still held, such as those of a kind whose interval began less than an
    // interval ago, keep the flush chain going.
    flushScheduled_ = anyHeld;
    lock.unlock();
    if (anyHeld) scheduleFlush();
}

void SharedLimitedLog::setClock(LimitedLog::Clock clock) {
    QMutexLocker lock(&mutex_);
    clock_ = clock ? std::move(clock) : monotonicClock();
    // Dropping the limiters forgets every count; limiters created later use the new clock.
    logs_.clear();
}

void SharedLimitedLog::scheduleFlush() {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application there is no event loop to run the timer. Clearing the flag lets a
    // later held line try scheduling again.
    if (!app) {
        QMutexLocker lock(&mutex_);
        flushScheduled_ = false;
        return;
    }
    // The timer lives on the main thread, whichever thread held the line back.
    const qint64 interval = intervalMs_;
    // alive is checked at both steps, because the object may be gone before the queued call runs
    // and again before the timer fires.
    const std::weak_ptr<int> alive = alive_;
    QMetaObject::invokeMethod(
        app,
        [this, app, interval, alive] {
            if (alive.expired()) return;
            // The extra 10 ms make sure the held lines' interval has fully passed by the time
            // flush() compares the times.
            QTimer::singleShot(int(interval) + 10, app, [this, alive] {
                if (!alive.expired()) flush();
            });
        },
        Qt::QueuedConnection);
}
