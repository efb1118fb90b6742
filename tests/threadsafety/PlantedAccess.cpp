// Compiled (never linked) by the ThreadContracts tests of the clang tree: with no PLANT_* macro it
// keeps every contract and must compile cleanly under -Wthread-safety -Werror; each PLANT_* macro
// plants one broken contract that the build must refuse.
#include "platform/MainThread.h"
#include "platform/ThreadAnnotations.h"

#include <string>

class Guarded {
public:
    void set(const std::string& v) {
        kelmora::MutexLocker lock(mutex_);
        text_ = v;
    }
    std::string get() {
#if defined(PLANT_UNGUARDED_READ)
        return text_;  // no lock
#else
        kelmora::MutexLocker lock(mutex_);
        return text_;
#endif
    }

    void onEvent() {
#if !defined(PLANT_MAIN_THREAD_ONLY)
        KELMORA_ASSERT_MAIN_THREAD();
#endif
        ++events_;  // main thread's alone
        helper();
    }

private:
    void helper() REQUIRES(kelmora::mainThread) { --events_; }

    kelmora::Mutex mutex_;
    std::string text_ GUARDED_BY(mutex_);
    int events_ GUARDED_BY(kelmora::mainThread) = 0;
};

int use() {
    Guarded g;
    g.set("x");
    g.onEvent();
    return static_cast<int>(g.get().size());
}
