// The MIDI input's filter: which messages become a "snapshotReceived" notification, and with what
// (the input itself is tested in tests/audio, its ports end to end on a JACK server in tests/app).

#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One row of the filter table: the raw message, whether it should be posted, and the four values
// expected in the notification. The zero defaults only fill rows that are dropped, whose values
// are never compared.
struct FilterCase {
    const char* name;
    MidiMessage message;
    bool posted;
    int command = 0, channel = 0, byte1 = 0, byte2 = 0;
};

// The expected "command" is the status byte with its low nibble cleared, and "channel" is that
// nibble counted from 0. For example, 0x9F gives 144 and 15. System messages keep the same split,
// so 0xF3 gives 240 and 3. A control change is posted up to value 126 and dropped at 127. Quarter
// frame, system exclusive, real-time bytes and a data byte without status are all dropped.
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
        // Tags any failure below with the row's name, because the loop runs every row inside one
        // test.
        SCOPED_TRACE(c.name);
        const auto info = snapshotReceivedInfo(c.message);
        // ASSERT ends the whole test at the first row whose posting is wrong, so an empty optional
        // is never dereferenced below.
        ASSERT_EQ(info.has_value(), c.posted);
        if (!info) continue;
        // The whole map is compared, so an extra or misnamed key in the notification fails as well
        // as a wrong value.
        const QVariantMap expected{
            {"command", c.command}, {"channel", c.channel}, {"byte1", c.byte1}, {"byte2", c.byte2}};
        EXPECT_EQ(*info, expected);
    }
}

// What every MIDI reader (JACK and the ALSA sequencer) takes from one event: only a whole message,
// a status byte and exactly the data bytes its status needs, each below 0x80. A truncated event
// is never read with zeros in place of its missing bytes.
struct EventCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // The reader's verdict for the bytes. The expected message is compared only when the verdict
    // is Message, so the other rows leave it empty.
    MidiEvent kind;
    MidiMessage message = {};
};

// Statuses that take one data byte (0xC_, 0xD_, 0xF3) read with byte2 as 0, and status-only ones
// (0xF6, 0xF4) read both data bytes as 0. Whole system-exclusive, clock, active-sensing and
// quarter-frame events are Ignored. A missing byte, an extra byte, a data byte of 0x80 or more, or
// a missing status makes the event Malformed.
TEST(MidiInput, ReadersTakeOnlyWholeMessages) {
    using enum MidiEvent;
    const EventCase cases[] = {
        {"note on", {0x90, 60, 100}, Message, {0x90, 60, 100}},
        {"note off", {0x81, 60, 0}, Message, {0x81, 60, 0}},
        {"key pressure", {0xA2, 60, 5}, Message, {0xA2, 60, 5}},
        {"control change", {0xB0, 0x10, 1}, Message, {0xB0, 0x10, 1}},
        {"pitch bend", {0xEF, 0, 64}, Message, {0xEF, 0, 64}},
        {"program change, one data byte", {0xC2, 9}, Message, {0xC2, 9, 0}},
        {"channel pressure, one data byte", {0xD0, 127}, Message, {0xD0, 127, 0}},
        {"song position", {0xF2, 1, 2}, Message, {0xF2, 1, 2}},
        {"song select", {0xF3, 4}, Message, {0xF3, 4, 0}},
        {"tune request", {0xF6}, Message, {0xF6, 0, 0}},
        {"undefined system common 0xF4", {0xF4}, Message, {0xF4, 0, 0}},
        {"system exclusive", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, Ignored},
        {"end of exclusive alone", {0xF7}, Ignored},
        {"clock", {0xF8}, Ignored},
        {"active sensing", {0xFE}, Ignored},
        {"time-code quarter frame", {0xF1, 0x23}, Ignored},
        {"empty event", {}, Malformed},
        {"control change, status only", {0xB0}, Malformed},
        {"control change, one data byte", {0xB0, 0x10}, Malformed},
        {"note on, one data byte", {0x90, 60}, Malformed},
        {"program change, status only", {0xC0}, Malformed},
        {"song position, one data byte", {0xF2, 1}, Malformed},
        {"song select, status only", {0xF3}, Malformed},
        {"quarter frame, status only", {0xF1}, Malformed},
        {"note on, second data byte 0x80", {0x90, 60, 0x80}, Malformed},
        {"control change, first data byte 0xC8", {0xB0, 0xC8, 1}, Malformed},
        {"program change, data byte 0xFF", {0xC0, 0xFF}, Malformed},
        {"a data byte without status", {0x3C}, Malformed},
        {"data bytes without status", {0x10, 0x20, 0x30}, Malformed},
        {"control change with a byte too many", {0xB0, 0x10, 1, 0}, Malformed},
        {"program change with a byte too many", {0xC0, 5, 7}, Malformed},
        {"two notes in one event", {0x90, 60, 100, 0x90, 61, 100}, Malformed},
        {"clock with a data byte", {0xF8, 0}, Malformed},
        {"tune request with a data byte", {0xF6, 0}, Malformed},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from 0xAA in every field, so a reader that leaves a field unwritten fails the
        // comparison instead of matching an expected 0 by chance.
        MidiMessage out{0xAA, 0xAA, 0xAA};
        ASSERT_EQ(readMidiEvent(c.bytes.data(), c.bytes.size(), out), c.kind);
        // Ignored and Malformed events have no message to check; what the reader left in out is
        // not looked at.
        if (c.kind != Message) continue;
        EXPECT_EQ(out.status, c.message.status);
        EXPECT_EQ(out.byte1, c.message.byte1);
        EXPECT_EQ(out.byte2, c.message.byte2);
    }
}

}  // namespace
