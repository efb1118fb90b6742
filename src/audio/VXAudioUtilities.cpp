/*
 * Turns a sound-server status into a log line and a call to one replaceable failure handler. The
 * handler lives in a function-local static, and a mutex guards both setting it and reading it.
 */
#include "audio/VXAudioUtilities.h"

#include "audio/AudioLog.h"

#include <QMutex>

#include <cctype>

namespace {
QMutex& handlerMutex() {
    static QMutex m;
    return m;
}
std::function<void()>& handler() {
    static std::function<void()> h;
    return h;
}
}  // namespace

QString VXAudioUtilities::codeText(std::int32_t status) {
    const auto u = static_cast<std::uint32_t>(status);
    // Example: status 1 gives the bytes 0, 0, 0, 1, which are not printable, so the text is "1".
    char bytes[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    bool printable = true;
    for (char c : bytes) printable = printable && std::isprint(static_cast<unsigned char>(c));
    if (printable) return QStringLiteral("'%1'").arg(QString::fromLatin1(bytes, 4));
    return QString::number(status);
}

void VXAudioUtilities::checkResult(std::int32_t status, const char* operation) {
    if (status == 0) return;
    qCWarning(lcAudio, "Error: %s (%s)", operation, qPrintable(codeText(status)));
    // The handler is copied under the lock and run after the lock is released. A handler that
    // calls setFailureHandler therefore does not block on the non-recursive mutex.
    std::function<void()> h;
    {
        QMutexLocker lock(&handlerMutex());
        h = handler();
    }
    if (h) h();
}

void VXAudioUtilities::setFailureHandler(std::function<void()> h) {
    QMutexLocker lock(&handlerMutex());
    handler() = std::move(h);
}
