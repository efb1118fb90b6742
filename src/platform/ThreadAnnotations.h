#pragma once

#include <mutex>

// Thread contracts the compiler checks. Under clang with -Wthread-safety (the KELMORA_THREAD_SAFETY
// build) a member marked GUARDED_BY(m) may only be touched while m is held, a function marked
// REQUIRES(m) may only be called while m is held, and so on; a broken contract fails the build.
// Under any other compiler the macros are empty.
//
// Two kinds of capability are used:
// - a Mutex (below): held between lock() and unlock(), usually through a MutexLocker;
// - kelmora::mainThread, "running on the application's main thread": data only the main thread
//   touches is GUARDED_BY(kelmora::mainThread), helpers that must run there REQUIRES it, and entry
//   points take it with KELMORA_ASSERT_MAIN_THREAD() (platform/MainThread.h), which checks the
//   thread in debug builds and tells the analysis the capability is held from there on.
#if defined(__clang__)
#define KELMORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KELMORA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) KELMORA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY KELMORA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) KELMORA_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) KELMORA_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) KELMORA_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) KELMORA_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) KELMORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) KELMORA_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) KELMORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) KELMORA_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) KELMORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) KELMORA_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KELMORA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) KELMORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) KELMORA_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) KELMORA_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS KELMORA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace kelmora {

// A std::mutex the analysis knows as a capability (libstdc++'s is not annotated).
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLocker {
public:
    explicit MutexLocker(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLocker() RELEASE() { mutex_.unlock(); }
    MutexLocker(const MutexLocker&) = delete;
    MutexLocker& operator=(const MutexLocker&) = delete;

private:
    Mutex& mutex_;
};

// "Running on the application's main thread". Not a lock: nothing is acquired or released, the
// object only names the capability the annotations refer to.
class CAPABILITY("main thread") MainThreadRole {};
inline constexpr MainThreadRole mainThread{};

}  // namespace kelmora
