#include "LimitedLog.h"

#include <QElapsedTimer>

#include <memory>

LimitedLog::LimitedLog(Writer writer, Clock clock, qint64 intervalMs)
    : writer_(std::move(writer)), clock_(std::move(clock)), intervalMs_(intervalMs) {
    if (!clock_) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        clock_ = [timer] { return timer->elapsed(); };
    }
}

void LimitedLog::log(const QString& kind, const QString& line) {
    Kind& state = kinds_[kind];
    const qint64 now = clock_();
    if (state.written && now - state.lastMs < intervalMs_) {
        ++state.held;
        state.lastHeldLine = line;
        return;
    }
    state.written = true;
    state.lastMs = now;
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
        if (it->held == 0 || now - it->lastMs < intervalMs_) continue;
        writer_(QStringLiteral("%1 more lines like \"%2\" were held back").arg(it->held).arg(it->lastHeldLine));
        it->held = 0;
        it->lastHeldLine.clear();
        it->lastMs = now;
    }
}

int LimitedLog::held(const QString& kind) const { return kinds_.value(kind).held; }

bool LimitedLog::anyHeld() const {
    for (const Kind& kind : kinds_)
        if (kind.held > 0) return true;
    return false;
}
