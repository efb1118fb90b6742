/*
 * Reads a file named by an outside path under a byte bound, and refuses anything that is not a
 * regular file with a message that names the path. read() checks the path with stat() before
 * opening and opens without blocking. It checks the descriptor again with fstat() and reads up to
 * one byte past the bound, so that growth after fstat is caught. runOffMainLoop() moves work onto
 * a worker thread while the calling thread's event loop keeps running. readOffMainLoopWhenLarge()
 * uses it when regularFileSize() reports more than kOffLoopBytes.
 */
#include "platform/ChosenFile.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ChosenFile {

namespace {

QString reasonOf(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString notRegular(const QString& path, mode_t mode) {
    // stat() and fstat() follow symlinks, so this names what a link leads to.
    const char* kind = S_ISDIR(mode)    ? "a folder"
                       : S_ISFIFO(mode) ? "a pipe"
                       : S_ISCHR(mode)  ? "a device"
                       : S_ISBLK(mode)  ? "a device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "no regular file";
    return QStringLiteral("%1 is %2, not a file that can be read.").arg(path, QLatin1String(kind));
}

QString tooLarge(const QString& path, qint64 size, qint64 maxBytes) {
    // read() passes a negative size for a file that grew past the bound while being read, whose
    // final size it does not know.
    if (size < 0) return QStringLiteral("%1 is larger than the %2 bytes such a file may have.").arg(path).arg(maxBytes);
    return QStringLiteral("%1 is too large (%2 bytes, at most %3).").arg(path).arg(size).arg(maxBytes);
}

}  // namespace

qint64 regularFileSize(const QString& path) {
    struct stat st {};
    // stat() follows symlinks; -1 covers both a failed stat and anything that is not a regular
    // file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<qint64>(st.st_size);
}

Read read(const QString& path, qint64 maxBytes) {
    Read result;
    const QByteArray native = QFile::encodeName(path);
    if (path.isEmpty()) {
        result.error = QStringLiteral("No file was named.");
        return result;
    }
    // Look before opening: a device may act on open() alone.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        result.error = QStringLiteral("Cannot read %1: %2").arg(path, reasonOf(errno));
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = notRegular(path, st.st_mode);
        return result;
    }
    // The path may be replaced between the look and the open: O_NONBLOCK keeps a fifo from
    // blocking the open, and the descriptor is checked again.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        result.error = QStringLiteral("Cannot open %1: %2").arg(path, reasonOf(errno));
        return result;
    }
    // Closes the descriptor and returns a copy of result with no bytes and the given reason.
    auto fail = [&](const QString& why) {
        ::close(fd);
        result.bytes.clear();
        result.error = why;
        return result;
    };
    if (::fstat(fd, &st) != 0) return fail(QStringLiteral("Cannot read %1: %2").arg(path, reasonOf(errno)));
    if (!S_ISREG(st.st_mode)) return fail(notRegular(path, st.st_mode));
    if (st.st_size > maxBytes) return fail(tooLarge(path, st.st_size, maxBytes));
    // One byte past the bound: a file that grew since fstat is seen as too large.
    result.bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype filled = 0;
    while (filled < result.bytes.size()) {
        const ssize_t n = ::read(fd, result.bytes.data() + filled, static_cast<size_t>(result.bytes.size() - filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(QStringLiteral("Cannot read %1: %2").arg(path, reasonOf(errno)));
        if (n == 0) break;
        filled += n;
        // With maxBytes 100 and 40 bytes at fstat, the buffer starts at 41. Filling it grows it to
        // min(101, 82) = 82, and so on, until the file ends or 101 bytes are in and the loop
        // stops.
        if (filled == result.bytes.size() && filled <= maxBytes) {
            // Grown since fstat but still within the bound: read on, never past it.
            result.bytes.resize(std::min<qsizetype>(maxBytes + 1, filled * 2));
        }
    }
    ::close(fd);
    // More than maxBytes means the byte one past the bound was read.
    if (filled > maxBytes) {
        result.bytes.clear();
        result.error = tooLarge(path, -1, maxBytes);
        return result;
    }
    // A file that shrank since fstat ends early when read() returns 0, and the buffer is cut to
    // what came.
    result.bytes.truncate(filled);
    return result;
}

void runOffMainLoop(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        work();
        return;
    }
    QEventLoop loop;
    std::thread worker([&work, &loop] {
        work();
        // Queued to the loop's thread: the loop leaves once it has started and seen this.
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Joined only after the loop has quit, which happens after work() has returned, so the
    // references to work and loop stay valid throughout.
    worker.join();
}

Read readOffMainLoopWhenLarge(const QString& path, qint64 maxBytes, const std::function<void(const Read&)>& decode) {
    Read result;
    auto work = [&] {
        result = read(path, maxBytes);
        if (decode) decode(result);
    };
    // A path that names no regular file reports -1 and goes through read() inline, which then
    // gives the error text.
    if (regularFileSize(path) > kOffLoopBytes) {
        runOffMainLoop(work);
    } else {
        work();
    }
    // The worker writes result, but it is read here only after runOffMainLoop has joined that
    // worker.
    return result;
}

}  // namespace ChosenFile
