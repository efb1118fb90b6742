#pragma once

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QString>

#include <QtGlobal>

#include <functional>
#include <map>
#include <type_traits>
#include <memory>
#include <utility>

// Log lines that outside input can cause (a refused packet, a bad reply, a failed connection) are
// written at most `burst` times per interval for each kind (once by default); the lines held back
// are counted and told with the next line of that kind, or by flush(). A flood of input then costs
// a few lines with a count instead of a line per message.
//
// Thread contract: one thread (the owner's).
class LimitedLog {
public:
    using Writer = std::function<void(const QString& line)>;
    using Clock = std::function<qint64()>;  // milliseconds, never going back

    // `clock` defaults to a monotonic clock.
    explicit LimitedLog(Writer writer, Clock clock = {}, qint64 intervalMs = 1000, int burst = 1);

    // Writes the line unless a line of this kind was written less than an interval ago; then it
    // is counted. A written line that follows held-back ones carries their count.
    void log(const QString& kind, const QString& line);
    // Tells the count of every kind whose lines were held back for at least an interval.
    void flush();
    // Lines of the kind held back and not yet told.
    int held(const QString& kind) const;
    // Whether any kind has lines held back and not yet told.
    bool anyHeld() const;

private:
    struct Kind {
        qint64 lastMs = 0;  // when the interval of the lines written last began
        bool written = false;
        int writtenInInterval = 0;
        int held = 0;
        QString lastHeldLine;
    };
    Writer writer_;
    Clock clock_;
    qint64 intervalMs_;
    int burst_;
    QHash<QString, Kind> kinds_;
};

// The limiter of the log lines that a reply, a packet, a message or a file row causes where no
// owner keeps a LimitedLog of its own (receiver handlers, serial replies, list readers, station
// commands). One LimitedLog per category and level, ten lines of a kind a second (what a rack
// of receivers found at once writes); the kind names the line (its text without the values), so a
// flood of one bad reply costs ten lines a second plus the count of the rest.
// Held-back counts are told by a flush on the main loop one interval after they start.
//
//     SharedLimitedLog::info(lcReceivers(), "rxstat components", QStringLiteral("Wrong ..."));
//
// Thread contract: any thread (one lock around the limiters); flushes run on the main thread.
class SharedLimitedLog {
public:
    static constexpr int kBurst = 10;
    explicit SharedLimitedLog(LimitedLog::Clock clock = {}, qint64 intervalMs = 1000);
    static SharedLimitedLog& sharedInstance();

    // Writes `line` to the category at the level unless that level is off there or the kind is
    // held back.
    void log(const QLoggingCategory& category, QtMsgType type, const char* kind, const QString& line);
    static void debug(const QLoggingCategory& category, const char* kind, const QString& line) {
        sharedInstance().log(category, QtDebugMsg, kind, line);
    }
    static void info(const QLoggingCategory& category, const char* kind, const QString& line) {
        sharedInstance().log(category, QtInfoMsg, kind, line);
    }
    static void warning(const QLoggingCategory& category, const char* kind, const QString& line) {
        sharedInstance().log(category, QtWarningMsg, kind, line);
    }
    // Tells the counts held back for at least an interval.
    void flush();
    // Replaces the clock and forgets every count (tests drive the interval by hand).
    void setClock(LimitedLog::Clock clock);

private:
    void scheduleFlush();

    QMutex mutex_;
    LimitedLog::Clock clock_;
    qint64 intervalMs_;
    std::map<std::pair<QByteArray, QtMsgType>, std::unique_ptr<LimitedLog>> logs_;
    bool flushScheduled_ = false;
    // Gone with this object: a flush scheduled on the main loop then does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The text of one value in a limited log line.
inline QString limitedLogText(const QString& value) { return value; }
inline QString limitedLogText(QLatin1String value) { return QString(value); }
inline QString limitedLogText(QStringView value) { return value.toString(); }
template <typename T>
requires std::is_integral_v<T> QString limitedLogText(T value) { return QString::number(value); }

// Writes `format` with %1, %2, ... filled in one pass (a value holding "%2" stays as it is) through
// the shared limiter; the format is the kind. Nothing is built while the level is off.
template <typename... Args>
void limitedLog(const QLoggingCategory& category, QtMsgType type, const char* format, const Args&... args) {
    if (!category.isEnabled(type)) return;
    QString line = QString::fromUtf8(format);
    if constexpr (sizeof...(Args) > 0) line = line.arg(limitedLogText(args)...);
    SharedLimitedLog::sharedInstance().log(category, type, format, line);
}
template <typename... Args>
void limitedInfo(const QLoggingCategory& category, const char* format, const Args&... args) {
    limitedLog(category, QtInfoMsg, format, args...);
}
template <typename... Args>
void limitedWarning(const QLoggingCategory& category, const char* format, const Args&... args) {
    limitedLog(category, QtWarningMsg, format, args...);
}
template <typename... Args>
void limitedDebug(const QLoggingCategory& category, const char* format, const Args&... args) {
    limitedLog(category, QtDebugMsg, format, args...);
}
