#include "audio/RealtimeCheck.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
int* allocateOne() { return new int(7); }
}  // namespace

// The trap every engine test relies on: memory taken inside the callback aborts the process,
// outside it (or under an exemption) it does not.
TEST(AllocationTrap, AbortsOnAllocationInsideTheCallback) {
    EXPECT_DEATH(
        {
            RealtimeCheck::Scope inside;
            std::unique_ptr<int> p(allocateOne());
        },
        "allocation trap: operator new inside the audio callback");
    std::unique_ptr<int> outside(allocateOne());
    {
        RealtimeCheck::Scope inside;
        RealtimeCheck::Exemption exempt;
        std::unique_ptr<int> allowed(allocateOne());
        EXPECT_EQ(*allowed, 7);
    }
    EXPECT_FALSE(RealtimeCheck::inAudioCallback());
}
