#include "AllocationTrap.h"
#include "audio/CallbackGuard.h"
#include "audio/RealtimeCheck.h"

#include <QString>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {

// The optimiser may drop an allocation whose result is never used (a new/delete pair, a vector
// that never escapes). Each case calls the allocator through a volatile pointer or hands the
// memory to this barrier, so the allocation stays at every optimisation level.
void escape(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

void* (*volatile allocateRaw)(std::size_t) = &::operator new;
void (*volatile releaseRaw)(void*) noexcept = &::operator delete;
void* (*volatile cMalloc)(std::size_t) = &std::malloc;
void* (*volatile cCalloc)(std::size_t, std::size_t) = &std::calloc;
void* (*volatile cRealloc)(void*, std::size_t) = &std::realloc;
void (*volatile cFree)(void*) = &std::free;

struct TrapCase {
    const char* name;
    void (*run)();
    const char* message;  // regular expression of the trap's message
};

const TrapCase kCases[] = {
    {"new",
     [] {
         void* p = allocateRaw(16);
         escape(p);
         releaseRaw(p);
     },
     "allocation trap: operator new inside the audio callback"},
    {"malloc",
     [] {
         void* p = cMalloc(16);
         escape(p);
         cFree(p);
     },
     "allocation trap: malloc inside the audio callback"},
    {"calloc",
     [] {
         void* p = cCalloc(4, 4);
         escape(p);
         cFree(p);
     },
     "allocation trap: (calloc|malloc) inside the audio callback"},
    {"realloc",
     [] {
         void* p = cRealloc(nullptr, 16);
         escape(p);
         cFree(p);
     },
     "allocation trap: (realloc|malloc) inside the audio callback"},
    {"std::vector::push_back",
     [] {
         std::vector<int> v;
         escape(&v);
         v.push_back(7);
         escape(v.data());
     },
     "allocation trap: operator new inside the audio callback"},
    {"QString",
     [] {
         QString s = QString::number(48000);
         escape(s.constData());
     },
     "allocation trap: (malloc|operator new) inside the audio callback"},
};

}  // namespace

// The trap every engine test relies on: memory taken inside the callback aborts the process, in
// every build type and under the sanitizers; outside the callback, or under an exemption, it does not.
TEST(AllocationTrap, AbortsOnAllocationInsideTheCallback) {
    ASSERT_TRUE(kelmora::test::allocationTrapCoversMalloc());
    for (const TrapCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                RealtimeCheck::Scope inside;
                c.run();
            },
            c.message);
        c.run();
        {
            RealtimeCheck::Scope inside;
            RealtimeCheck::Exemption exempt;
            c.run();
        }
    }
    EXPECT_FALSE(RealtimeCheck::inAudioCallback());
}

// Memory taken outside the callback and given back inside it is caught as well: a release can
// take the allocator's lock just as an allocation can.
TEST(AllocationTrap, AbortsOnReleaseInsideTheCallback) {
    EXPECT_DEATH(
        {
            void* p = cMalloc(16);
            escape(p);
            RealtimeCheck::Scope inside;
            cFree(p);
        },
        "allocation trap: free inside the audio callback");
    EXPECT_DEATH(
        {
            void* p = allocateRaw(16);
            escape(p);
            RealtimeCheck::Scope inside;
            releaseRaw(p);
        },
        "allocation trap: operator delete inside the audio callback");
}

// A callback that opens the guard leaves its epoch and the real-time mark on every way out, early
// returns included, and is trapped while it runs: with or without an epoch (the stream player's
// callback has none).
TEST(AllocationTrap, CallbackGuardClosesOnEveryPath) {
    CallbackEpoch epoch;
    // Returns early at `exitAt` (0, 1) or runs to the end (2); reports what the callback saw.
    auto callback = [&epoch](int exitAt, bool* inside, bool* odd) {
        CallbackGuard guard(epoch);
        *inside = RealtimeCheck::inAudioCallback();
        *odd = epoch.insideCallback();
        if (exitAt == 0) return;
        if (exitAt == 1) return;
    };
    for (int exitAt = 0; exitAt < 3; ++exitAt) {
        SCOPED_TRACE(exitAt);
        bool inside = false;
        bool odd = false;
        const std::uint64_t before = epoch.count();
        callback(exitAt, &inside, &odd);
        EXPECT_TRUE(inside);
        EXPECT_TRUE(odd);
        EXPECT_EQ(epoch.count(), before + 2);
        EXPECT_FALSE(epoch.insideCallback());
        EXPECT_FALSE(RealtimeCheck::inAudioCallback());
    }
    EXPECT_DEATH(
        {
            CallbackGuard guard;
            void* p = allocateRaw(16);
            escape(p);
            releaseRaw(p);
        },
        "allocation trap: operator new inside the audio callback");
}
