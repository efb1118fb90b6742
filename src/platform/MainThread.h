#pragma once

// The thread contract "main thread only", checked. KELMORA_ASSERT_MAIN_THREAD() at the top of an
// entry point aborts a debug build with the function's name when it runs on any thread but the
// application's main thread (the thread of the QCoreApplication). Without an application object
// there is no main thread to compare with and the check passes. In release builds (NDEBUG) the
// macro checks nothing and costs nothing. Either way it tells clang's thread-safety analysis that
// the caller holds kelmora::mainThread from there on (platform/ThreadAnnotations.h).
#include "platform/ThreadAnnotations.h"

#if defined(NDEBUG)
#define KELMORA_ASSERT_MAIN_THREAD() ::kelmora::assumeMainThread()
#else
#define KELMORA_ASSERT_MAIN_THREAD() ::kelmora::checkMainThread(__PRETTY_FUNCTION__, __FILE__, __LINE__)
#endif

namespace kelmora {

// Whether the calling thread is the application's main thread (true without an application).
bool isMainThread();

// Aborts with "<function> is main thread only, called on another thread (<file>:<line>)" unless
// isMainThread(). Use the macro, which drops the call in release builds.
void checkMainThread(const char* function, const char* file, int line) ASSERT_CAPABILITY(mainThread);

// The release form of the macro: no check, only the capability for the analysis.
inline void assumeMainThread() ASSERT_CAPABILITY(mainThread) {}

}  // namespace kelmora
