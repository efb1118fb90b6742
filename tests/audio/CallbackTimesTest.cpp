#include "audio/CallbackTimes.h"

#include <gtest/gtest.h>

// The figures of a stretch come from the difference of two snapshots: what was recorded before the
// first one does not count, and the percentiles are read to the microsecond.
TEST(CallbackTimes, FiguresOfAStretchBetweenTwoSnapshots) {
    CallbackTimes times;
    constexpr std::uint64_t kPeriod = 1333;
    std::uint64_t clock = 1'000'000;
    const auto callback = [&](std::uint64_t duration, std::uint64_t wake, std::uint64_t lateBy) {
        clock += kPeriod + lateBy;
        times.record(clock, duration, wake, kPeriod);
    };
    // Before the stretch: a long callback that must not show.
    callback(5000, 4000, 0);
    const auto before = times.snapshot();

    // 2000 callbacks: 1997 of 10 µs, two of 700 µs, one of 20000 µs (counted in the last bin).
    for (int i = 0; i < 1997; ++i) callback(10, 3, 0);
    callback(700, 50, 0);
    callback(700, 50, 900);
    callback(20000, 60, 0);
    const CallbackTimes::Figures f = CallbackTimes::between(*before, *times.snapshot());

    EXPECT_EQ(f.callbacks, 2000u);
    EXPECT_EQ(f.medianUs, 10u);
    EXPECT_EQ(f.p999Us, 700u);  // the two slowest of 2000 are the 0.1 %
    EXPECT_EQ(f.maxUs, CallbackTimes::kBins - 1);
    EXPECT_EQ(f.medianWakeUs, 3u);
    EXPECT_EQ(f.p999WakeUs, 50u);
    EXPECT_EQ(f.maxWakeUs, 60u);
    EXPECT_EQ(f.medianLateUs, 0u);
    EXPECT_EQ(f.maxLateUs, 900u);

    // Nothing recorded between two snapshots: all figures zero.
    const auto now = times.snapshot();
    const CallbackTimes::Figures none = CallbackTimes::between(*now, *now);
    EXPECT_EQ(none.callbacks, 0u);
    EXPECT_EQ(none.maxUs, 0u);
    EXPECT_EQ(none.p999Us, 0u);
}
