#include "MainThread.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace kelmora {

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

void checkMainThread(const char* function, const char* file, int line) {
    if (isMainThread()) return;
    // Straight to standard error and abort: the logging categories may themselves be what the
    // wrong thread is about to break.
    std::fprintf(stderr, "%s is main thread only, called on another thread (%s:%d)\n", function, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace kelmora
