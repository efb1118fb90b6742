// The crash layer: a child that aborts leaves its marker and a backtrace, so the next start
// reports a crash; a clean exit leaves nothing.

#include "TestSupport.h"
#include "platform/CrashMarker.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs one start of the program in a child process: begin(), then abort or a clean end().
int runChild(const QString& folder, bool abortIt) {
    const pid_t pid = fork();
    if (pid == 0) {
        CrashMarker marker(folder);
        marker.begin();
        if (abortIt) std::abort();
        marker.end();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(CrashMarker, AnAbortedRunIsReportedAtTheNextStartAndACleanOneIsNot) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("state");

    const int clean = runChild(folder, false);
    EXPECT_TRUE(WIFEXITED(clean));
    CrashMarker afterClean(folder);
    EXPECT_FALSE(afterClean.begin());
    afterClean.end();

    const int crashed = runChild(folder, true);
    EXPECT_TRUE(WIFSIGNALED(crashed));
    EXPECT_EQ(WTERMSIG(crashed), SIGABRT);
    CrashMarker afterCrash(folder);
    EXPECT_TRUE(afterCrash.begin());
    EXPECT_TRUE(afterCrash.lastReport().startsWith("Kelmora ended on signal 06"));
    afterCrash.end();

    // The start after that one ended cleanly again.
    CrashMarker next(folder);
    EXPECT_FALSE(next.begin());
    next.end();
}
