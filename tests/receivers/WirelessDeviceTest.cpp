#include "receivers/WirelessDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Levels {
    int rf, rfA, rfB;
    bool a, b;
    int battery;
};

void expectLevels(const WirelessDevice& d, const Levels& e, const std::string& what) {
    EXPECT_EQ(d.rf(), e.rf) << what;
    EXPECT_EQ(d.rfA(), e.rfA) << what;
    EXPECT_EQ(d.rfB(), e.rfB) << what;
    EXPECT_EQ(d.isA_active(), e.a) << what;
    EXPECT_EQ(d.isB_active(), e.b) << what;
    EXPECT_EQ(d.battery(), e.battery) << what;
}

}  // namespace

// A fresh record: rf 0, rfA 0, rfB 0, no antenna, battery -1.
TEST(WirelessDevice, G3RepliesSetLevelsLineByLine) {
    struct Case {
        const char* reply;
        Levels expected;
    };
    const Case cases[] = {
        {"RF1 1 45 0\rRF2 2 60 0\rRF 60 2 0\rBat 3\r", {60, 45, 60, false, true, 3}},
        {"RF 50 1 0\r", {50, 0, 0, true, false, -1}},
        {"RF 120 2 x\r", {100, 0, 0, false, true, -1}},  // capped at 100, antenna B
        {"RF 45 1\r", {0, 0, 0, false, false, -1}},  // three tokens: ignored
        {"RF 45 1 0 0\r", {0, 0, 0, false, false, -1}},  // five tokens: ignored
        {"RF1 1 abc 0\r", {0, 0, 0, false, false, -1}},  // not a number reads 0
        {"RF1 1 130 0\rRF2 1 -5 0", {0, 100, -5, false, false, -1}},  // at most 100, not limited below
        {"RF 40 1 0\rRF 70 2 0\r", {70, 0, 0, false, true, -1}},  // a later line wins
        {"RF -1 1 0\r", {-1, 0, 0, true, false, -1}},  // the "not reported" marker stays
        {"Bat ?\r", {0, 0, 0, false, false, -1}},
        {"Bat 3\r", {0, 0, 0, false, false, 3}},  // as the receiver sends it, not scaled
        {"Bat 250\r", {0, 0, 0, false, false, 250}},  // as sent, not limited
        {"Bat -7\r", {0, 0, 0, false, false, -7}},
        {"Bat\r", {0, 0, 0, false, false, -1}},
        {"Bat 3 4\r", {0, 0, 0, false, false, -1}},
        {"RF1 1 45 0\nRF2 2 60 0\n", {0, 0, 0, false, false, -1}},  // lines end in carriage returns only
        {"", {0, 0, 0, false, false, -1}},
    };
    for (const Case& c : cases) {
        double now = 500.0;
        WirelessDevice d([&] { return now; });
        d.setDeviceType(WirelessDeviceTypeSennheiserG3);
        d.parseResponse(QString::fromUtf8(c.reply));
        expectLevels(d, c.expected, c.reply);
        EXPECT_EQ(d.lastSeen(), 500.0) << c.reply;
    }
}

TEST(WirelessDevice, UHFRSamplesSetLevelsAndBattery) {
    struct Case {
        const char* sample;
        Levels expected;
    };
    // A fresh record with both antenna flags set, to show which states leave them alone.
    const Case cases[] = {
        {"* SAMPLE 1 ALL AB 70 80 3 000 *", {80, 80, 40, true, true, 60}},
        {"* SAMPLE 1 ALL AB 40 95 U 000 *", {100, 100, 0, true, true, -1}},
        {"* SAMPLE 1 ALL AX 70 80 5 000 *", {80, 80, 40, true, false, 100}},
        {"* SAMPLE 1 ALL XB 70 80 0 000 *", {40, 80, 40, false, true, 0}},
        {"* SAMPLE 1 ALL XX 70 80 1 000 *", {80, 80, 40, false, false, 20}},
        {"* SAMPLE 1 ALL ?? 66 67 2 000 *", {96, 96, 92, true, true, 40}},  // unknown state: flags unchanged
        {"* SAMPLE 1 ALL AB 90 65 9 000 *", {100, 0, 100, true, true, 180}},  // 9 bars: 180 %, kept
        {"* SAMPLE 1 ALL AB 99999999999 -99999999999 -1", {100, 0, 100, true, true, -20}},
        {"* SAMPLE 1 ALL AB 70 80", {0, 0, 0, true, true, -1}},  // fewer than 8 tokens: only lastSeen
        {"", {0, 0, 0, true, true, -1}},
    };
    for (const Case& c : cases) {
        double now = 42.0;
        WirelessDevice d([&] { return now; });
        d.setDeviceType(WirelessDeviceTypeShureUHFR);
        d.setIsA_active(true);
        d.setIsB_active(true);
        d.parseResponse(QString::fromUtf8(c.sample));
        expectLevels(d, c.expected, c.sample);
        EXPECT_EQ(d.lastSeen(), 42.0) << c.sample;
    }
}

TEST(WirelessDevice, OtherFamiliesOnlyRefreshLastSeen) {
    double now = 7.0;
    WirelessDevice d([&] { return now; });
    d.setDeviceType(WirelessDeviceTypeShureULXD);
    d.parseResponse(QStringLiteral("RF 60 1 0\rBat 3\r"));
    EXPECT_EQ(d.lastSeen(), 7.0);
    EXPECT_EQ(d.rf(), 0);
    EXPECT_EQ(d.battery(), -1);
}

// The record keeps each percent as its driver computed it (102 % RF, 116 % battery, a negative
// RSSI percent): the drawing code limits it, stations get it as it is.
TEST(WirelessDevice, PercentSettersKeepTheValueAsGiven) {
    WirelessDevice d;
    const std::pair<int, int> cases[] = {{-1, -1},   {-2, -2},   {-10, -10}, {-182, -182}, {0, 0},
                                         {100, 100}, {102, 102}, {116, 116}, {181, 181}};
    for (const auto& [in, out] : cases) {
        d.setRf(in);
        d.setRfA(in);
        d.setRfB(in);
        d.setBattery(in);
        EXPECT_EQ(d.rf(), out) << in;
        EXPECT_EQ(d.rfA(), out) << in;
        EXPECT_EQ(d.rfB(), out) << in;
        EXPECT_EQ(d.battery(), out) << in;
    }
}

TEST(WirelessDevice, DiversityAndBatteryString) {
    WirelessDevice d;
    struct DivCase {
        bool a, b, c, dd;
        int expected;
    };
    const DivCase div[] = {{false, false, true, true, 0},
                           {true, false, false, false, 1},
                           {false, true, false, true, 2},
                           {true, true, false, false, 3}};
    for (const DivCase& c : div) {
        d.setIsA_active(c.a);
        d.setIsB_active(c.b);
        d.setIsC_active(c.c);
        d.setIsD_active(c.dd);
        EXPECT_EQ(d.diversity(), c.expected);
    }

    const std::pair<int, const char*> battery[] = {{-1, ""},      {0, ""},        {1, "0:01"},     {9, "0:09"},
                                                   {10, "0:10"},  {59, "0:59"},   {60, "1:00"},    {65, "1:05"},
                                                   {125, "2:05"}, {600, "10:00"}, {6039, "100:39"}};
    for (const auto& [minutes, text] : battery) {
        d.setBatteryMinutes(minutes);
        EXPECT_EQ(d.batteryString(), QString::fromUtf8(text)) << minutes;
    }
}

TEST(WirelessDevice, ActivationStartsOneRequestTimer) {
    WirelessDevice d;
    d.setDeviceType(WirelessDeviceTypeSennheiserG3);  // no socket: the request goes nowhere
    d.setIsA_active(true);
    d.setQuality(3);
    d.setActive(true);
    EXPECT_TRUE(d.active());
    EXPECT_TRUE(d.hasRequestTimer());
    EXPECT_FALSE(d.isA_active());
    EXPECT_EQ(d.quality(), 0);

    // A second activation leaves the values alone.
    d.setIsA_active(true);
    d.setQuality(3);
    d.setActive(true);
    EXPECT_TRUE(d.isA_active());
    EXPECT_EQ(d.quality(), 3);

    d.setActive(false);
    EXPECT_FALSE(d.active());
    EXPECT_FALSE(d.hasRequestTimer());
}

TEST(WirelessDevice, DemoSimulationFollowsItsClock) {
    double now = 1000.0;
    std::vector<int> bounds;
    WirelessDevice d([&] { return now; },
                     [&](int bound) {
                         bounds.push_back(bound);
                         return bound - 1;  // drop-outs of 3 ticks at 99 %
                     });
    d.setDemo(true);
    EXPECT_TRUE(d.isDemoRunning());
    EXPECT_EQ(d.battery(), 100);
    EXPECT_EQ(d.batteryMinutes(), 100);

    struct Seen {
        double t;
        int battery, rf, rfA, rfB, quality;
        bool a;
    };
    std::vector<Seen> seen;
    bool restarted = false;
    for (int tick = 0; tick <= 2 * 260; ++tick) {
        now = 1000.0 + 0.5 * tick;
        d.updateDemoValues();
        ASSERT_EQ(d.lastSeen(), now);
        ASSERT_EQ(d.batteryMinutes(), d.battery());
        ASSERT_EQ(d.rf(), std::max(d.rfA(), d.rfB()));
        ASSERT_EQ(d.isA_active(), d.rfA() > d.rfB());
        ASSERT_EQ(d.isB_active(), d.rfA() <= d.rfB());
        const double t = 0.5 * tick;
        if (!restarted) {
            // Runs down by 1 % every 2 s; starts over once it would go below 0.
            ASSERT_EQ(d.battery(), std::max(0, int(100.0 - 0.5 * t))) << t;
            ASSERT_EQ(d.quality(), int(t) % 2 == 0 ? 5 : 4) << t;
            if (t >= 200.0 && t < 202.0) { EXPECT_EQ(d.battery(), 0) << t; }
            if (t == 202.0) restarted = true;
        }
        seen.push_back({t, d.battery(), d.rf(), d.rfA(), d.rfB(), d.quality(), d.isA_active()});
    }
    ASSERT_TRUE(restarted);
    // After the restart the battery is full again.
    EXPECT_EQ(seen[2 * 202 + 1].battery, 99);
    EXPECT_EQ(seen[2 * 202 + 10].battery, 97);

    // A deep fade at every whole 30 s: A 10 %, B 5 %, A in use.
    for (double t : {0.0, 30.0, 60.0, 90.0, 180.0}) {
        const Seen& s = seen[size_t(t * 2)];
        EXPECT_EQ(s.rfA, 10) << t;
        EXPECT_EQ(s.rfB, 5) << t;
        EXPECT_EQ(s.rf, 10) << t;
        EXPECT_TRUE(s.a) << t;
    }
    // Short drop-outs at the start of every 10 s (A) and a second later (B), full level between.
    EXPECT_EQ(seen[2 * 40].rfA, 99);
    EXPECT_EQ(seen[2 * 41].rfB, 99);
    EXPECT_EQ(seen[2 * 45].rf, 100);
    EXPECT_EQ(seen[2 * 45].rfA, 100);
    EXPECT_EQ(seen[2 * 45].rfB, 100);
    EXPECT_FALSE(seen[2 * 45].a);
    EXPECT_EQ(bounds.front(), 3);
    EXPECT_EQ(bounds[1], 20);

    d.setDemo(false);
    EXPECT_FALSE(d.isDemoRunning());
}

TEST(WirelessDevice, DemoAudioLevelByRunningSecond) {
    // (running time, expected level): the pattern repeats every 6 s.
    const std::pair<double, int> cases[] = {
        {0.0, -3},  // int(sin 0 - 3)
        {6.0, -3},  // int(sin 6 - 3) = int(-3.28)
        {7.0, -1},  // int(2 sin 35 - 1) = int(-1.86)
        {2.0, -6},  // int(2 sin 4 - 5) = int(-6.51)
        {4.5, 4},  // int(3 sin 45 + 2) = int(4.55)
        {5.0, -48},  // silence
    };
    for (const auto& [t, level] : cases) {
        double now = 0.0;
        WirelessDevice d([&] { return now; }, [](int) { return 0; });
        d.setDemo(true);
        now = t;
        d.updateDemoValues();
        EXPECT_EQ(d.afA(), level) << t;
        EXPECT_EQ(d.afB(), level) << t;
    }
}

TEST(WirelessDevice, DemoSurvivesAClockJump) {
    double now = 0.0;
    WirelessDevice d([&] { return now; }, [](int) { return 0; });
    d.setDemo(true);
    now = 1.0e12;
    d.updateDemoValues();
    EXPECT_EQ(d.battery(), 100);
    now = -1.0e12;
    d.updateDemoValues();
    EXPECT_GE(d.battery(), 0);
    EXPECT_LE(d.battery(), 100);
}
