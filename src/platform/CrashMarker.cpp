/*
 * Keeps a "running" marker file and a crash report in a state folder. begin() reports whether the
 * previous run left its marker, rewrites the marker with the current process id and installs
 * onFatalSignal for five fatal signals; end() removes the marker. The handler writes the signal
 * number and a backtrace to crash-report.txt. lastReport() reads that file back, and keepReport()
 * or discardReport() later dispose of it.
 */
#include "platform/CrashMarker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Filled before the handler is installed; the handler reads only these.
char reportPath[4096];

// Opens a path prepared in advance and writes to it, then restores the default action and raises
// the signal again, so the process still ends by that signal.
void onFatalSignal(int signal) {
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        const char header[] = "Kelmora ended on signal ";
        (void)!::write(fd, header, sizeof header - 1);
        // Two decimal digits: signal 11 gives "11", signal 7 gives "07".
        char digits[4] = {char('0' + (signal / 10) % 10), char('0' + signal % 10), '\n', 0};
        (void)!::write(fd, digits, 3);
        void* frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

CrashMarker::CrashMarker(QString folder) : folder_(folder.isEmpty() ? standardFolder() : std::move(folder)) {}

QString CrashMarker::standardFolder() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/kelmora");
}

bool CrashMarker::begin() {
    QDir().mkpath(folder_);
    const QString marker = folder_ + QStringLiteral("/running");
    // Checked before the marker is rewritten below, so it reflects only the previous run.
    const bool crashed = QFile::exists(marker);
    QFile file(marker);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(QByteArray::number(qint64(::getpid())));
        file.close();
    }
    const QByteArray path = QFile::encodeName(folder_ + QStringLiteral("/crash-report.txt"));
    // The copy stops one byte short of the array, whose last byte stays zero from static
    // initialization, so the path is always terminated.
    std::strncpy(reportPath, path.constData(), sizeof reportPath - 1);
    for (const int s : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(s, onFatalSignal);
    return crashed;
}

void CrashMarker::end() { QFile::remove(folder_ + QStringLiteral("/running")); }

QString CrashMarker::lastReport() const {
    QFile file(folder_ + QStringLiteral("/crash-report.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Reads at most 1 MiB of the report.
    return QString::fromLocal8Bit(file.read(1 << 20));
}

bool CrashMarker::keepReport(const QString& attachmentName, const QString& attachment, QString* error) {
    const QString folder = reportsFolder();
    const QString path =
        folder + QStringLiteral("/crash-%1.txt").arg(QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss"));
    QSaveFile file(path);
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    QString text = lastReport();
    text += QStringLiteral("\n--- %1 ---\n").arg(attachmentName) + attachment;
    file.write(text.toUtf8());
    // QSaveFile writes to a temporary file, and only commit() puts it in place; on failure the
    // report is kept and false is returned.
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    discardReport();
    return true;
}

void CrashMarker::discardReport() { QFile::remove(folder_ + QStringLiteral("/crash-report.txt")); }
