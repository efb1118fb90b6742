// The output pair dialog: the pairs offered, the item of each owner, a pair refused to a second
// owner, and the engine re-mapped on closing, on a private dummy JACK server.
#include <gtest/gtest.h>

#include "JackServer.h"
#include "JackTestDevice.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/chat/ui/ChatWiring.h"
#include "app/stations/ui/ClientsDialog.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "remote/ClientLinkTestSupport.h"
#include "remote/ClientManager.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteClientManager.h"

#include <QDir>

using kelmora::test::waitUntil;

namespace {

struct FakePairs : ClientOutputPairs {
    int outputs = 8;
    int pairOf[4] = {-1, -1, -1, -1};
    int monitor = 0;
    QStringList calls;
    int outputChannels() const override { return outputs; }
    int audioOutput(int slot) const override { return pairOf[slot]; }
    void setAudioOutput(int slot, int value) override {
        pairOf[slot] = value;
        calls << QStringLiteral("slot %1 %2").arg(slot).arg(value);
    }
    int outputChannel() const override { return monitor; }
    void setOutputChannel(int channel) override {
        monitor = channel;
        calls << QStringLiteral("monitor %1").arg(channel);
    }
    void remapOutputs() override { calls << "remap"; }
};

}  // namespace

TEST(ClientOutputPairs, ItemsAndValuesOfEachOwner) {
    const struct {
        int outputs;
        QStringList items;
    } devices[] = {
        {0, {"None"}},
        {1, {"None"}},
        {6, {"None", "1-2", "3-4", "5-6"}},
        {7, {"None", "1-2", "3-4", "5-6"}},  // an odd last channel is not offered
    };
    for (const auto& d : devices) EXPECT_EQ(clientOutputPairItems(d.outputs), d.items) << d.outputs;
    const struct { int item, audioOutput, outputChannel; } values[] = {{0, -1, -2}, {1, 1, 0}, {3, 5, 4}};
    for (const auto& v : values) {
        EXPECT_EQ(clientAudioOutputForItem(v.item), v.audioOutput);
        EXPECT_EQ(clientPairItem(v.audioOutput), v.item);
        if (v.item > 0) {
            EXPECT_EQ(consoleOutputChannelForItem(v.item), v.outputChannel);
            EXPECT_EQ(consolePairItem(v.outputChannel), v.item);
        }
    }
}

// Client pairs are recorded and reach the routing on closing; the console's pair goes at once;
// "None" for the console changes nothing; a pair that another owner holds is refused.
TEST(ClientOutputPairs, DialogRecordsRefusesSharedPairsAndRemapsOnClose) {
    FakePairs pairs;
    pairs.outputs = 6;
    pairs.pairOf[2] = 3;
    ClientsViewController dialog(pairs);
    dialog.show();
    EXPECT_EQ(dialog.outputControl()->count(), 4);
    EXPECT_EQ(dialog.selectedSegment(), ClientsViewController::kConsoleSegment);
    EXPECT_EQ(dialog.outputControl()->currentText(), "1-2");
    dialog.segmentedChanged(2);
    EXPECT_EQ(dialog.outputControl()->currentText(), "3-4");
    dialog.segmentedChanged(0);
    EXPECT_EQ(dialog.outputControl()->currentText(), "None");

    dialog.segmentedChanged(1);
    EXPECT_TRUE(dialog.outputChanged(3));  // Client 2 on 5-6
    EXPECT_FALSE(dialog.outputChanged(2));  // 3-4 belongs to Client 3
    EXPECT_EQ(dialog.outputControl()->currentText(), "5-6");
    EXPECT_TRUE(dialog.messageLabel()->text().contains("Client 3"));
    EXPECT_EQ(dialog.messageLabel()->textFormat(), Qt::PlainText);  // station names as they stand
    EXPECT_FALSE(dialog.outputChanged(1));  // 1-2 is the console's monitor
    dialog.segmentedChanged(ClientsViewController::kConsoleSegment);
    EXPECT_FALSE(dialog.outputChanged(0));  // "None" for the console
    EXPECT_FALSE(dialog.outputChanged(3));  // 5-6 is Client 2's now
    dialog.segmentedChanged(0);
    EXPECT_TRUE(dialog.outputChanged(0));  // "None" never clashes
    EXPECT_EQ(pairs.calls, (QStringList{"slot 1 5", "slot 0 -1"}));
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    EXPECT_TRUE(dialog.grab().save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/client-output-pairs.png")));
    dialog.closeClicked();
    EXPECT_EQ(pairs.calls.last(), "remap");
    EXPECT_FALSE(dialog.isVisible());
}

// On a private dummy JACK server: slot 1's mix comes out of the pair chosen for it once the
// dialog closes, and nowhere else.
TEST(ClientOutputPairs, SlotMixLeavesThroughTheChosenPairOnJack) {
    kelmora::test::JackServer server;
    ASSERT_TRUE(server.start({48000, 128, 2, 2})) << server.errorString().toStdString();
    JackTestDevice mics("mics", 2, 6);
    ASSERT_TRUE(mics.isOpen());
    mics.setSine(0, 1000.0, 0.5f);

    ClientManager link(loopbackLinkConfig());
    Console::Parts parts;
    parts.link = &link;
    Console console(parts);
    ORVAudioEngine& engine = console.engine();
    engine.setCurrentInputDeviceUID("mics");
    engine.setCurrentOutputDeviceUID("mics");
    ASSERT_EQ(engine.initializeEngineWithCurrentDevices(), 2) << engine.lastError().toStdString();
    ASSERT_EQ(engine.outputChannels(), 6);
    ChannelStripManager& strips = console.strips();
    ASSERT_TRUE(strips.list().createChannelStrip());
    strips.list().channelStripControllers().back()->model().setAudioInput(0);
    engine.mapChannels();
    console.clientSlots().updateInputStreamPositions();
    // A station holds slot 1, which solos its copy of the strip; the console's own monitor stays
    // silent.
    ASSERT_TRUE(console.clientSlots().addClient(QStringLiteral("127.0.0.2"), 0));
    RemoteClient& slot = console.clientSlots().client(0);
    ASSERT_EQ(slot.channelStripControllers().size(), 1u);
    slot.channelStripControllers()[0]->state().setChannelState(ChannelSoloStateSolo);
    engine.refreshLists();
    engine.startListening();
    ASSERT_TRUE(engine.isListening());

    auto pairs = makeConsoleOutputPairs(console);
    ClientsViewController dialog(*pairs);
    dialog.show();
    dialog.segmentedChanged(0);
    ASSERT_TRUE(dialog.outputChanged(3));  // 5-6
    EXPECT_EQ(slot.audioOutput(), 5);
    // Recorded only: the routing follows on closing.
    kelmora::test::spin(std::chrono::milliseconds(100));
    EXPECT_LT(mics.peak(4), 0.01f);
    dialog.closeClicked();
    EXPECT_TRUE(waitUntil([&] { return mics.peak(4) > 0.05f && mics.peak(5) > 0.05f; }))
        << "peaks " << mics.peak(4) << " " << mics.peak(5);
    kelmora::test::spin(std::chrono::milliseconds(100));
    for (int channel : {0, 1, 2, 3}) EXPECT_LT(mics.peak(channel), 0.01f) << "output " << channel;
    engine.stopListening();
}
