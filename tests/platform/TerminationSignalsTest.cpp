#include "platform/TerminationSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The handlers belong to the whole process, so each case runs in a child of its own and reports
// by its exit status: 0 when every expectation held, else the number of the first that failed.
int inChild(int (*body)()) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

// A signal before any event loop runs is remembered, and from then on the three ending signals
// are ignored: a second Ctrl+C a moment later (the terminal and the run script both pass one on)
// or a HUP must not end the process by the default action while it ends.
TEST(TerminationSignals, TheFirstSignalIsRememberedAndEveryLaterOneIgnored) {
    for (const int first : {SIGTERM, SIGINT, SIGHUP}) {
        static int sFirst;
        sFirst = first;
        const int result = inChild([] {
            if (!TerminationSignals::install()) return 2;
            if (TerminationSignals::requested()) return 3;
            ::raise(sFirst);
            if (!TerminationSignals::requested()) return 4;
            ::raise(SIGINT);
            ::raise(SIGTERM);
            ::raise(SIGHUP);
            struct sigaction now {};
            for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
                sigaction(s, nullptr, &now);
                if (now.sa_handler != SIG_IGN) return 5;
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << "first signal " << first;
    }
}

// Quit starts the ending without a signal: the signals are ignored from then on as well.
TEST(TerminationSignals, IgnoredOnceTheRunEndsByQuit) {
    EXPECT_EQ(inChild([] {
                  if (!TerminationSignals::install()) return 2;
                  TerminationSignals::ignoreFromNowOn();
                  ::raise(SIGTERM);
                  ::raise(SIGINT);
                  // Ignored, not handled: no request was noted.
                  return TerminationSignals::requested() ? 3 : 0;
              }),
              0);
}

// The last resort ends the process with status 0 even when the main thread never returns.
TEST(TerminationSignals, TheFallbackEndsAProcessThatDoesNotEndByItself) {
    EXPECT_EQ(inChild([] {
                  TerminationSignals::endProcessAfter(50);
                  for (;;) ::pause();
                  return 1;
              }),
              0);
}
