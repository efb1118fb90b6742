/*
 * Keeps two logs: a rolling in-memory string held by a single instance that is never destroyed,
 * and a file in the home folder that each run empties once before its first write. startRunOnce()
 * is reached from both sharedInstance() and write(). Guarded by gRunMutex, it records the file's
 * size and then truncates the file.
 */
#include "FileLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <atomic>
#include <mutex>

namespace {
std::mutex gRunMutex;
bool gRunStarted = false;
qint64 gPreviousSize = -1;
// The clock is empty unless a test installs one; timeNow() then uses the current local time.
std::function<QDateTime()>& clockFn() {
    static std::function<QDateTime()> fn;
    return fn;
}
}  // namespace

FileLogger& FileLogger::sharedInstance() {
    static FileLogger* logger = [] {
        startRunOnce();
        return new FileLogger;
    }();
    return *logger;
}

QString FileLogger::formatLine(const QDateTime& time, const QString& text) {
    return time.toString(QStringLiteral("dd-MM-yyyy HH:mm:ss")) + QLatin1Char(':') + text + QLatin1Char('\n');
}

QString FileLogger::timeNow() {
    const QDateTime now = clockFn() ? clockFn()() : QDateTime::currentDateTime();
    return now.toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
}

QString FileLogger::logFile() { return QDir::homePath() + QStringLiteral("/KLLogFile.txt"); }

void FileLogger::startRunOnce() {
    std::lock_guard<std::mutex> lock(gRunMutex);
    if (gRunStarted) return;
    gRunStarted = true;
    const QString path = logFile();
    QFileInfo info(path);
    // The size is taken before truncation, since afterwards it would always be 0.
    gPreviousSize = info.exists() ? info.size() : -1;
    // Each run starts a fresh file; this happens before the run writes its first line.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.close();
}

qint64 FileLogger::previousRunFileSize() {
    std::lock_guard<std::mutex> lock(gRunMutex);
    return gPreviousSize;
}

void FileLogger::writeToLogString(const QString& text) {
    FileLogger& self = sharedInstance();
    const QString line = timeNow() + QLatin1Char(':') + text + QLatin1Char('\n');
    QMutexLocker lock(&self.mutex_);
    self.logString_.append(line);
    // Trimming from the front keeps the newest text. For example, an 8190-unit log plus a 30-unit
    // line drops its first 28 units, possibly in the middle of a line.
    if (self.logString_.size() > kMaxLogStringLength)
        self.logString_.remove(0, self.logString_.size() - kMaxLogStringLength);
}

void FileLogger::write(const QString& text) {
    if (!useLogger()) return;
    // This runs on every write so that the file is emptied even when sharedInstance() was never
    // called; after the first call it only checks the flag.
    startRunOnce();
    const QByteArray line = (timeNow() + QLatin1Char(':') + text + QLatin1Char('\n')).toUtf8();
    QFile f(logFile());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;  // dropped, as the log promises nothing
    f.write(line);
    f.close();
}

QString FileLogger::logString() const {
    QMutexLocker lock(&mutex_);
    return logString_;
}

void FileLogger::setLogString(const QString& text) {
    QMutexLocker lock(&mutex_);
    logString_ = text;
    if (logString_.size() > kMaxLogStringLength) logString_.remove(0, logString_.size() - kMaxLogStringLength);
}

void FileLogger::setClockForTesting(std::function<QDateTime()> clock) { clockFn() = std::move(clock); }

void FileLogger::resetRunForTesting() {
    std::lock_guard<std::mutex> lock(gRunMutex);
    gRunStarted = false;
    gPreviousSize = -1;
}
