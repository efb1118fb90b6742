#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The one way the console reads a file the operator picked or dropped (cast, picture, preferences,
// show, receiver list) and its own settings file.
//
// Such a path may name anything: a fifo with no writer (open() would wait for one), a device that
// never ends (/dev/zero, /dev/urandom), a symlink to either, a directory, a file far larger than
// any the console writes. The file is opened without blocking (O_NONBLOCK, no controlling
// terminal), checked on the opened descriptor to be a regular file of at most the caller's bound
// (fstat), and at most that many bytes are read. Anything else is refused with a text that names
// the path and the reason.
//
// Thread contract: any thread; read() touches no shared state.
namespace ChosenFile {

struct Read {
    QByteArray bytes;
    // Empty when the file was read.
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Files larger than this are read (and decoded, where the caller asks) off the main loop.
inline constexpr qint64 kOffLoopBytes = 1024 * 1024;

// Reads the whole file when it is a regular file of at most maxBytes.
Read read(const QString& path, qint64 maxBytes);

// The size of a regular file (without opening it); -1 when the path names no regular file.
qint64 regularFileSize(const QString& path);

// Runs `work` on a worker thread while the calling thread's event loop goes on serving timers and
// sockets (user input waits until the work is done), and returns when the work has ended. Without
// an application, or off the application's thread, the work runs right here.
void runOffMainLoop(const std::function<void()>& work);

// Reads like read(), off the main loop when the file is larger than kOffLoopBytes; `decode`
// (optional) runs right after the read on the same thread, so that a large file is also decoded
// off the main loop.
Read readOffMainLoopWhenLarge(const QString& path, qint64 maxBytes,
                              const std::function<void(const Read&)>& decode = {});

}  // namespace ChosenFile
