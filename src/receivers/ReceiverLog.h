#pragma once

#include "platform/LimitedLog.h"

#include <QLoggingCategory>
#include <QString>

// The console log of the receiver drivers: searches, findings, time-outs and reply errors.
// Nothing here is shown to the operator.
Q_DECLARE_LOGGING_CATEGORY(lcReceivers)

// Receiver log lines that a reply, a packet, a serial line or a list row causes are limited per
// kind (the line without its values) to a line a second with the count of the rest, so a receiver
// or a list that floods the console cannot flood its log.

// Writes `line` (built by the caller) as a line of `kind`.
inline void receiverLogLine(const char* kind, const QString& line) {
    SharedLimitedLog::info(lcReceivers(), kind, line);
}
inline void receiverLogWarning(const char* kind, const QString& line) {
    SharedLimitedLog::warning(lcReceivers(), kind, line);
}
inline void receiverLogDebug(const char* kind, const QString& line) {
    SharedLimitedLog::debug(lcReceivers(), kind, line);
}

// Writes `format` with its values (see limitedLog); the format is the kind.
template <typename... Args>
void receiverLog(const char* format, const Args&... args) {
    limitedInfo(lcReceivers(), format, args...);
}
template <typename... Args>
void receiverWarn(const char* format, const Args&... args) {
    limitedWarning(lcReceivers(), format, args...);
}
template <typename... Args>
void receiverDebug(const char* format, const Args&... args) {
    limitedDebug(lcReceivers(), format, args...);
}
