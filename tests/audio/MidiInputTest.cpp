// The MIDI input posts what passes its filter as "snapshotReceived", in order, and nothing while
// MIDI is bypassed (the filter is tested in tests/core, the ports end to end in tests/app).

#include "audio/MidiInput.h"

#include <gtest/gtest.h>

namespace {

TEST(MidiInput, MessagesArePostedInOrderAndNothingWhileBypassed) {
    NotificationCenter center;
    bool bypass = false;
    MidiInput::Environment environment;
    environment.notifications = &center;
    environment.bypassMIDI = [&bypass] { return bypass; };
    MidiInput input(environment);
    QList<int> received;
    center.addObserver(Notifications::kSnapshotReceived,
                       [&](const Notification& n) { received << n.userInfo.value("byte1").toInt(); });

    for (std::uint8_t b : {1, 2, 3}) input.handleMessage({0x90, b, 64});
    EXPECT_EQ(received, (QList<int>{1, 2, 3}));
    bypass = true;
    input.handleMessage({0x90, 4, 64});
    bypass = false;
    input.handleMessage({0x90, 5, 64});
    EXPECT_EQ(received, (QList<int>{1, 2, 3, 5}));
}

}  // namespace
