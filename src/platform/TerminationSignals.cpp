#include "TerminationSignals.h"

#include "MainThread.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler, [1] read by the main loop.
int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gRequested = 0;
bool gInstalled = false;

void ignoreAll() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int s : kSignals) sigaction(s, &ignore, nullptr);
}

extern "C" void onTerminationSignal(int) {
    const int saved = errno;
    gRequested = 1;
    // Only async-signal-safe calls here: sigaction and write.
    ignoreAll();
    const char byte = 1;
    // Nothing to do when the pair is full: a byte is already waiting.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[0], &byte, 1);
    errno = saved;
}

}  // namespace

bool TerminationSignals::install() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (gInstalled) return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, gPipe) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    // While the handler runs the other two wait (and then find themselves ignored).
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals) sigaction(s, &action, nullptr);
    // A process started with these signals blocked (some launchers do) would never see them.
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    gInstalled = true;
    return true;
}

bool TerminationSignals::requested() { return gRequested != 0; }

void TerminationSignals::ignoreFromNowOn() { ignoreAll(); }

void TerminationSignals::endProcessAfter(int milliseconds) {
    std::thread([milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        ::_exit(0);
    }).detach();
}

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!install()) return;
    notifier_ = new QSocketNotifier(gPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { received(); });
    installed_ = true;
}

TerminationSignals::~TerminationSignals() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The pair stays open and the handlers stay: a signal from here to the end of the process
    // only writes a byte nobody reads.
    delete notifier_;
}

void TerminationSignals::received() {
    char bytes[16];
    while (::read(gPipe[1], bytes, sizeof bytes) > 0) {}
    if (delivered_) return;
    delivered_ = true;
    if (onSignal_) onSignal_();
}
