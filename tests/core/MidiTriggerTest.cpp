// The MIDI input's filter: which messages become a "snapshotReceived" notification, and with what
// (the input itself is tested in tests/audio, its ports end to end on a JACK server in tests/app).

#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char* name;
    MidiMessage message;
    bool posted;
    int command = 0, channel = 0, byte1 = 0, byte2 = 0;
};

TEST(MidiInput, FilterPostsTriggersAndDropsValue127ControlChangesTimingAndSysEx) {
    const FilterCase cases[] = {
        {"note on, channel 1 reads 0", {0x90, 60, 100}, true, 144, 0, 60, 100},
        {"note on with velocity 127", {0x9F, 1, 127}, true, 144, 15, 1, 127},
        {"control change with value 126", {0xB3, 20, 126}, true, 176, 3, 20, 126},
        {"control change with value 127", {0xB3, 20, 127}, false},
        {"program change (second byte 0)", {0xC2, 9, 0}, true, 192, 2, 9, 0},
        {"song select, a system common message", {0xF3, 4, 0}, true, 240, 3, 4, 0},
        {"song position", {0xF2, 1, 2}, true, 240, 2, 1, 2},
        {"tune request", {0xF6, 0, 0}, true, 240, 6, 0, 0},
        {"time-code quarter frame", {0xF1, 0x23, 0}, false},
        {"system exclusive start", {0xF0, 0x7E, 0}, false},
        {"system exclusive end", {0xF7, 0, 0}, false},
        {"timing clock", {0xF8, 0, 0}, false},
        {"start", {0xFA, 0, 0}, false},
        {"active sensing", {0xFE, 0, 0}, false},
        {"reset", {0xFF, 0, 0}, false},
        {"a data byte without status", {0x40, 1, 2}, false},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = snapshotReceivedInfo(c.message);
        ASSERT_EQ(info.has_value(), c.posted);
        if (!info) continue;
        const QVariantMap expected{
            {"command", c.command}, {"channel", c.channel}, {"byte1", c.byte1}, {"byte2", c.byte2}};
        EXPECT_EQ(*info, expected);
    }
}

}  // namespace
