#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
int mainThreadOnly(int x) {
    KELMORA_ASSERT_MAIN_THREAD();
    return x + 1;
}

int onAnotherThread(int x) {
    int result = 0;
    std::thread t([&] { result = mainThreadOnly(x); });
    t.join();
    return result;
}
}  // namespace

TEST(MainThreadAssert, PassesOnTheMainThread) {
    EXPECT_TRUE(kelmora::isMainThread());
    EXPECT_EQ(mainThreadOnly(1), 2);
    bool elsewhere = true;
    std::thread([&] { elsewhere = kelmora::isMainThread(); }).join();
    EXPECT_FALSE(elsewhere);
}

#if defined(NDEBUG)
// Release builds: the macro is empty, so the wrong thread goes unchecked and pays nothing.
TEST(MainThreadAssert, CompiledOutInRelease) { EXPECT_EQ(onAnotherThread(1), 2); }
#else
// Debug builds (the sanitizer build among them): the wrong thread aborts with the function's name.
TEST(MainThreadAssert, AbortsOnAnotherThreadInDebug) {
    EXPECT_DEATH(onAnotherThread(1), "mainThreadOnly.* is main thread only, called on another thread");
}
#endif
