// The MIDI input port of the console's own JACK client, read by its process callback under the
// allocation trap: a controller's notes reach the main thread in order, and a queue the main
// thread does not empty drops the newest messages and counts them, never blocking the callback.
#include "JackServer.h"
#include "JackTestDevice.h"
#include "TestSupport.h"
#include "audio/JackConsoleClient.h"
#include "audio/JackMidiInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kelmora::test::JackServer;
using kelmora::test::waitUntil;

TEST(JackMidiInput, NotesReachTheMainThreadAndAFullQueueDropsTheNewestOnes) {
    JackServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    JackConsoleClient client(QStringLiteral("console"));
    ASSERT_TRUE(client.open()) << client.errorString().toStdString();
    JackMidiInput reader(client);
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.portName(), "console:midi_in");
    // A controller that plays a note every period.
    JackTestDevice controller("controller", 0, 0);
    ASSERT_TRUE(controller.isOpen());
    ASSERT_TRUE(controller.addMidiOutput(1));

    const MidiSourceHost::Changes changes = reader.connectSources();
    EXPECT_EQ(changes.connected, QStringList{"controller:midi_out"});
    EXPECT_TRUE(changes.gone.isEmpty());
    // Connected already: a second scan changes nothing.
    const MidiSourceHost::Changes again = reader.connectSources();
    EXPECT_TRUE(again.connected.isEmpty() && again.gone.isEmpty());
    EXPECT_EQ(reader.connectedSources(), QStringList{"controller:midi_out"});

    // Nobody takes the messages: the queue fills up and the callback drops the newest ones.
    ASSERT_TRUE(waitUntil([&] { return reader.droppedMessages() > 0; }));
    std::vector<MidiMessage> taken(JackMidiInput::kQueueMessages + 16);
    const std::size_t n = reader.takeMessages(taken.data(), taken.size());
    EXPECT_EQ(n, JackMidiInput::kQueueMessages);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(taken[i].status, 0x90);
        ASSERT_EQ(taken[i].byte1, 60);
        ASSERT_EQ(taken[i].byte2, 100);
    }
    // Emptied, the queue takes messages again.
    ASSERT_TRUE(waitUntil([&] { return reader.takeMessages(taken.data(), 1) == 1; }));

    // The controller goes away: the next scan reports it gone.
    controller.close();
    MidiSourceHost::Changes gone;
    ASSERT_TRUE(waitUntil([&] {
        gone = reader.connectSources();
        return !gone.gone.isEmpty();
    }));
    EXPECT_EQ(gone.gone, QStringList{"controller:midi_out"});
    EXPECT_TRUE(reader.connectedSources().isEmpty());
}

}  // namespace
