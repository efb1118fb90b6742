// The MIDI input posts what passes its filter as "snapshotReceived", in order, and nothing while
// MIDI is bypassed (the filter is tested in tests/core, the ports end to end in tests/app). What
// its readers drop is logged at most once a second, with the count since the line before.

#include "LogCapture.h"
#include "TestSupport.h"
#include "audio/MidiInput.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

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

// A MIDI system whose reader has dropped what the test says.
struct DroppingHost : MidiSourceHost {
    Drops dropped;
    Changes connectSources() override { return {}; }
    QStringList connectedSources() const override { return {}; }
    std::size_t takeMessages(MidiMessage*, std::size_t) override { return 0; }
    Drops drops() const override { return dropped; }
};

TEST(MidiInput, DroppedMessagesAreLoggedAtMostOnceASecondWithTheCountSinceTheLastLine) {
    kelmora::test::LogCapture log("kelmora.midi");
    const auto dropLines = [&log] {
        QStringList lines;
        for (const QString& line : log.lines())
            if (line.startsWith("MIDI messages dropped")) lines << line;
        return lines;
    };
    NotificationCenter center;
    DroppingHost host;
    MidiInput::Environment environment;
    environment.backend = MidiInput::Backend::Jack;
    environment.host = &host;
    environment.notifications = &center;
    environment.pollIntervalMs = 60000;  // the test drains by hand
    MidiInput input(environment);
    ASSERT_TRUE(input.start());
    input.drain();
    EXPECT_TRUE(dropLines().isEmpty()) << "nothing dropped, nothing logged";

    host.dropped = {0, 5};
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    input.drain();
    ASSERT_EQ(dropLines(),
              QStringList{"MIDI messages dropped since the last report: 5 (5 not whole, 0 behind a full queue)"});

    // More drops within the second: held back and told together once the second is over.
    host.dropped = {4, 6};
    input.drain();
    host.dropped = {10, 7};
    input.drain();
    ASSERT_TRUE(kelmora::test::waitUntil([&] { return dropLines().size() == 2; }));
    EXPECT_GE(sinceFirst.elapsed(), MidiInput::kDropReportIntervalMs);
    EXPECT_EQ(dropLines().back(),
              "MIDI messages dropped since the last report: 12 (2 not whole, 10 behind a full queue)");

    // Nothing new: no line.
    kelmora::test::spin(std::chrono::milliseconds(1200));
    input.drain();
    EXPECT_EQ(dropLines().size(), 2);
}

}  // namespace
