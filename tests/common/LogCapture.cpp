/*
 * Collects the messages of one logging category through a process-wide Qt message handler. The
 * constructor empties the shared buffers and installs `capture`, which keeps messages whose
 * category matches and forwards the rest to the handler that was installed before. The buffers and
 * category are globals, so a new `LogCapture` resets what an earlier one collected.
 */
#include "LogCapture.h"

#include <QByteArray>
#include <QMutex>

#include <algorithm>

namespace kelmora::test {

namespace {
QMutex gMutex;
QByteArray gCategory;
QStringList gLines;
QList<QtMsgType> gTypes;
QtMessageHandler gPrevious = nullptr;

// Category names are compared by content, not by pointer; a message without a category is always
// forwarded.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        QMutexLocker lock(&gMutex);
        if (context.category && gCategory == context.category) {
            gLines.append(message);
            gTypes.append(type);
            return;
        }
    }
    // Runs after the lock is released, so the previous handler never runs while `gMutex` is held.
    if (gPrevious) gPrevious(type, context, message);
}
}  // namespace

LogCapture::LogCapture(const char* category) {
    {
        QMutexLocker lock(&gMutex);
        gCategory = category;
        gLines.clear();
        gTypes.clear();
    }
    previous_ = qInstallMessageHandler(capture);
    gPrevious = previous_;
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous_);
    QMutexLocker lock(&gMutex);
    // With the category empty, later messages no longer match and `capture` forwards them to
    // `gPrevious`.
    gCategory.clear();
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&gMutex);
    return gLines;
}

QList<QtMsgType> LogCapture::types() const {
    QMutexLocker lock(&gMutex);
    return gTypes;
}

bool LogCapture::contains(const QString& text) const {
    const QStringList all = lines();
    return std::any_of(all.cbegin(), all.cend(), [&](const QString& line) { return line.contains(text); });
}

}  // namespace kelmora::test
