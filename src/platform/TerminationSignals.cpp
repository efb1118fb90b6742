#include "TerminationSignals.h"

#include "MainThread.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler, [1] read by the main loop.
int gPipe[2] = {-1, -1};

void restoreDefaults() {
    for (const int s : kSignals) std::signal(s, SIG_DFL);
}

extern "C" void onTerminationSignal(int) {
    const char byte = 1;
    // Nothing to do when the pair is full: a byte is already waiting.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[0], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (gPipe[0] >= 0) return;  // one instance per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gPipe) != 0) return;
    notifier_ = new QSocketNotifier(gPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { received(); });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals) sigaction(s, &action, nullptr);
    installed_ = true;
}

TerminationSignals::~TerminationSignals() {
    if (!installed_) return;
    restoreDefaults();
    delete notifier_;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void TerminationSignals::received() {
    char bytes[16];
    while (::read(gPipe[1], bytes, sizeof bytes) > 0) {}
    if (ending_) return;
    ending_ = true;
    if (onSignal_) onSignal_();
}
