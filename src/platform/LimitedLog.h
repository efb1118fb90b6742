#pragma once

#include <QHash>
#include <QString>

#include <QtGlobal>

#include <functional>

// Log lines that outside input can cause (a refused packet, a bad reply, a failed connection) are
// written at most once per interval for each kind; the lines held back are counted and told with
// the next line of that kind, or by flush(). A flood of input then costs a few lines with a count
// instead of a line per message.
//
// Thread contract: one thread (the owner's).
class LimitedLog {
public:
    using Writer = std::function<void(const QString& line)>;
    using Clock = std::function<qint64()>;  // milliseconds, never going back

    // `clock` defaults to a monotonic clock.
    explicit LimitedLog(Writer writer, Clock clock = {}, qint64 intervalMs = 1000);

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
        qint64 lastMs = 0;
        bool written = false;
        int held = 0;
        QString lastHeldLine;
    };
    Writer writer_;
    Clock clock_;
    qint64 intervalMs_;
    QHash<QString, Kind> kinds_;
};
