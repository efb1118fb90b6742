// The engine on a private JACK server with the dummy backend. A test client plays the audio
// device: its capture ports feed known levels into the console's inputs, its playback ports
// measure what the console plays. The dummy backend runs in real time, so every wait is bounded.
#include "JackServer.h"
#include "JackTestDevice.h"
#include "TestSupport.h"
#include "audio/JackConsoleClient.h"
#include "platform/NotificationCenter.h"
#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "audio/VXMicrophone.h"
#include "audio/VXOutput.h"
#include "core/ChannelStripManager.h"
#include "core/FileLogger.h"
#include "core/PerformanceManager.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>

namespace {

using kelmora::test::JackServer;
using kelmora::test::waitUntil;

const char* const kDevice = "testdev";

float levelOf(int channel) { return float(channel + 1) / 16.0f; }

// Server, device and console, torn down in reverse order.
struct JackConsole {
    bool up(JackServer::Options options = {}, int capture = 8, int playbackChannels = 8) {
        if (!server.start(options)) {
            ADD_FAILURE() << server.errorString().toStdString();
            return false;
        }
        device = std::make_unique<JackTestDevice>(kDevice, capture, playbackChannels);
        if (!device->isOpen()) {
            ADD_FAILURE() << "test device did not open";
            return false;
        }
        for (int k = 0; k < capture; ++k) device->setLevel(k, levelOf(k));
        client = std::make_unique<JackConsoleClient>();
        if (!client->open()) {
            ADD_FAILURE() << client->errorString().toStdString();
            return false;
        }
        microphone = std::make_unique<VXMicrophone>(*client, NotificationCenter::defaultCenter());
        ORVAudioEngine::Collaborators c;
        c.client = client.get();
        c.microphone = microphone.get();
        c.strips = &strips;
        c.clientSlots = &clientSlots;
        c.playback = &playback;
        c.performance = &performance;
        c.alerts.showMessage = [this](const QString& text) {
            alerts << text;
            alertOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        engine = std::make_unique<ORVAudioEngine>(std::move(c));
        engine->attachStripManager();
        engine->setCurrentInputDeviceUID(kDevice);
        engine->setCurrentOutputDeviceUID(kDevice);
        return true;
    }

    std::shared_ptr<ChannelStripController> addStrip(int input) {
        EXPECT_TRUE(strips.list().createChannelStrip());
        auto strip = strips.list().channelStripControllers().back();
        strip->model().setAudioInput(input);
        return strip;
    }

    JackServer server;
    std::unique_ptr<JackTestDevice> device;
    std::unique_ptr<JackConsoleClient> client;
    std::unique_ptr<VXMicrophone> microphone;
    ChannelStripManager strips{NotificationCenter::defaultCenter(), {}, ChannelStripEnvironment::standalone()};
    StandaloneClientSlots clientSlots{128};
    PlaybackManager playback;
    PerformanceManager performance;
    QStringList alerts;
    bool alertOnMainThread = false;
    std::unique_ptr<ORVAudioEngine> engine;
};

}  // namespace

// The soloed strip is heard on the monitor pair and a client slot's own solo on that slot's
// pair; strips on channels the device lacks are skipped.
TEST(EngineOnJack, MonitorPairAndClientSlotPair) {
    JackConsole console;
    ASSERT_TRUE(console.up());
    auto quiet = console.addStrip(1);
    auto soloed = console.addStrip(5);
    auto beyond = console.addStrip(9);
    soloed->state().setChannelState(ChannelSoloStateSolo);
    beyond->state().setChannelState(ChannelSoloStateSolo);
    ASSERT_EQ(console.engine->initializeEngineWithCurrentDevices(), 8);
    EXPECT_EQ(console.engine->sampleRate(), 48000.0f);
    EXPECT_EQ(console.engine->outputChannels(), 8);
    console.engine->mapChannels();
    EXPECT_EQ(console.microphone->channelMap(), (QList<int>{1, 5}));

    auto copy = ChannelStripController::initFromDictionaryWithoutView(quiet->model().property(),
                                                                      ChannelStripEnvironment::standalone());
    copy->state().setChannelState(ChannelSoloStateSolo);
    console.clientSlots.setChannelStripControllers(1, {copy});
    console.clientSlots.setClientOutputsInStream({-1, 2});
    const auto slotPort = console.clientSlots.audioPort(1);
    ASSERT_NE(slotPort, nullptr);
    slotPort->setIsFree(false);
    console.engine->mapOutputChannels({0, 1, 6, 7});
    console.engine->startListening();
    ASSERT_TRUE(console.engine->isListening());

    EXPECT_TRUE(console.device->waitForMean(0, levelOf(5))) << console.device->mean(0);
    EXPECT_TRUE(console.device->waitForMean(1, levelOf(5))) << console.device->mean(1);
    EXPECT_TRUE(console.device->waitForMean(6, levelOf(1))) << console.device->mean(6);
    EXPECT_TRUE(console.device->waitForMean(7, levelOf(1))) << console.device->mean(7);
    for (int k : {2, 3, 4, 5}) EXPECT_EQ(console.device->peak(k), 0.0f) << k;

    // The master pair moves while playing.
    console.engine->setOutputChannel(2);
    EXPECT_TRUE(console.device->waitForMean(2, levelOf(5)));
    EXPECT_TRUE(console.device->waitForMean(0, 0.0f));
    EXPECT_EQ(console.engine->counters().refusedBlocks, 0u);
}

// A replay plays what the strip recorded a while ago, although the input is silent now.
TEST(EngineOnJack, ReplayPlaysTheRecordedSamples) {
    JackConsole console;
    ASSERT_TRUE(console.up());
    auto strip = console.addStrip(0);
    ASSERT_EQ(console.engine->initializeEngineWithCurrentDevices(), 8);
    ASSERT_TRUE(strip->allocateAudioBuffer(30));  // long enough to keep the tone however late the replay starts
    console.engine->setOutputChannel(0);
    console.engine->mapChannels();
    console.engine->startListening();

    // A long recorded stretch, and a replay that begins in the middle of it. The delay is counted
    // from what the strip has recorded, not from the wall clock, so however late this thread gets
    // to start the replay on a busy machine it begins 500 periods before the input fell silent.
    console.device->setLevel(0, 0.3f);
    ASSERT_TRUE(console.device->waitPeriods(1000));
    const qint64 toneEnd = strip->longBuffer()->written();  // everything before it is the tone
    console.device->setLevel(0, 0.0f);
    ASSERT_TRUE(console.device->waitPeriods(40));
    EXPECT_EQ(console.device->peak(0), 0.0f) << "not soloed: nothing live on the pair";

    const auto delay = qint32(strip->longBuffer()->written() - (toneEnd - 500 * 128));
    console.device->armMeanWatch(0, 0.3f, 1e-6f);
    console.device->armMeanWatch(1, 0.3f, 1e-6f);
    strip->longBuffer()->startPlayback(delay);
    console.playback.setPlayedCSID(strip->model().csID());
    console.playback.setDelayInSamples(delay);
    EXPECT_TRUE(console.device->waitForArmedMean(0)) << console.device->mean(0);
    EXPECT_TRUE(console.device->waitForArmedMean(1)) << "both sides of the pair: " << console.device->mean(1);

    console.playback.setDelayInSamples(0);
    EXPECT_TRUE(console.device->waitForMean(0, 0.0f));
}

// Stopping and starting leaves every connection as it was, and the audio comes back.
TEST(EngineOnJack, StartAndStopKeepTheConnections) {
    JackConsole console;
    ASSERT_TRUE(console.up());
    console.addStrip(3)->state().setChannelState(ChannelSoloStateSolo);
    ASSERT_EQ(console.engine->initializeEngineWithCurrentDevices(), 8);
    console.engine->mapChannels();
    console.engine->startListening();
    ASSERT_TRUE(console.device->waitForMean(0, levelOf(3)));

    const auto connections = [&] {
        QStringList all;
        for (int k = 1; k <= 8; ++k) {
            all << console.client->connectionsOf(QStringLiteral("Kelmora:in_%1").arg(k));
            all << console.client->connectionsOf(QStringLiteral("Kelmora:out_%1").arg(k));
        }
        return all;
    };
    const QStringList before = connections();
    EXPECT_TRUE(before.contains(QStringLiteral("testdev:capture_4")));
    EXPECT_TRUE(before.contains(QStringLiteral("testdev:playback_1")));
    EXPECT_EQ(before.size(), 16) << before.join(QLatin1Char(' ')).toStdString();

    console.engine->stopListening();
    EXPECT_TRUE(console.device->waitForMean(0, 0.0f));
    EXPECT_EQ(connections(), before);
    console.engine->startListening();
    EXPECT_TRUE(console.device->waitForMean(0, levelOf(3)));
    EXPECT_EQ(connections(), before);
    EXPECT_TRUE(FileLogger::sharedInstance().logString().contains(ORVAudioEngine::kStopListeningLog));
}

TEST(EngineOnJack, RefusesServerRatesOtherThan48kAnd96k) {
    JackConsole console;
    JackServer::Options options;
    options.sampleRate = 44100;
    ASSERT_TRUE(console.up(options));
    console.addStrip(0);
    EXPECT_EQ(console.engine->initializeEngineWithCurrentDevices(), 0);
    EXPECT_FALSE(console.engine->isInitialized());
    EXPECT_TRUE(console.engine->lastError().contains(QStringLiteral("44100")))
        << console.engine->lastError().toStdString();
    console.engine->mapChannels();
    console.engine->startListening();
    EXPECT_FALSE(console.engine->isListening());
}

// A sound server that dies while the console listens: the engine stops on the main thread, the
// in-memory log says so and the operator is asked to restart.
TEST(EngineOnJack, KilledServerLeadsToDeviceLostOnTheMainThread) {
    JackConsole console;
    ASSERT_TRUE(console.up());
    console.addStrip(0)->state().setChannelState(ChannelSoloStateSolo);
    ASSERT_EQ(console.engine->initializeEngineWithCurrentDevices(), 8);
    console.engine->mapChannels();
    console.engine->startListening();
    ASSERT_TRUE(console.device->waitForMean(0, levelOf(0)));

    console.server.terminate();
    ASSERT_TRUE(waitUntil([&] { return !console.alerts.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(console.alerts, QStringList{ORVAudioEngine::kRestartMessage});
    EXPECT_TRUE(console.alertOnMainThread);
    EXPECT_FALSE(console.engine->isListening());
    EXPECT_TRUE(FileLogger::sharedInstance().logString().contains(ORVAudioEngine::kDeviceLostLog));
    console.engine->startListening();
    EXPECT_FALSE(console.engine->isListening()) << "the lost server stays lost";
    kelmora::test::spin(std::chrono::milliseconds(100));
    EXPECT_EQ(console.alerts.size(), 1);
}

// The device's client leaving the graph counts as the device lost; other clients coming and
// going do not.
TEST(EngineOnJack, DeviceLeavingTheGraphLeadsToDeviceLost) {
    JackConsole console;
    ASSERT_TRUE(console.up());
    console.addStrip(0);
    ASSERT_EQ(console.engine->initializeEngineWithCurrentDevices(), 8);
    console.engine->mapChannels();
    console.engine->startListening();

    // The engine handles each graph change in the same emission, before this later connection:
    // once a change is seen here with the bystander listed (then gone), the engine has judged
    // that graph too.
    bool sawBystander = false;
    bool sawBystanderGone = false;
    const auto listed = [&] {
        for (const AudioDevice& d : console.client->inputDevices()) {
            if (d.uid.startsWith("bystander")) return true;
        }
        return false;
    };
    QObject watcher;  // ends the connection before the flags go
    QObject::connect(console.client.get(), &JackConsoleClient::graphChanged, &watcher, [&] {
        if (listed()) {
            sawBystander = true;
        } else if (sawBystander) {
            sawBystanderGone = true;
        }
    });
    {
        JackTestDevice bystander("bystander", 2, 2);
        ASSERT_TRUE(bystander.isOpen());
        ASSERT_TRUE(waitUntil([&] { return sawBystander; }, std::chrono::seconds(30)));
        EXPECT_TRUE(console.engine->isListening());
        EXPECT_TRUE(console.alerts.isEmpty());
    }
    ASSERT_TRUE(waitUntil([&] { return sawBystanderGone; }, std::chrono::seconds(30)));
    EXPECT_TRUE(console.engine->isListening());
    EXPECT_TRUE(console.alerts.isEmpty());

    console.device->close();
    ASSERT_TRUE(waitUntil([&] { return !console.alerts.isEmpty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(console.alerts, QStringList{ORVAudioEngine::kRestartMessage});
    EXPECT_FALSE(console.engine->isListening());
}

namespace {
// Keeps the first sample of each stream channel of the latest block.
struct StreamProbe : VXMicrophoneDelegate {
    void microphoneHasAudioReceived(VXMicrophone&, const float* const* buffers, std::uint32_t frames,
                                    std::uint32_t channels) override {
        for (std::uint32_t i = 0; i < channels && i < first.size(); ++i) {
            first[i].store(frames ? buffers[i][0] : -1.0f);
        }
        count.store(channels);
        blocks.fetch_add(1);
    }
    std::array<std::atomic<float>, 8> first{};
    std::atomic<std::uint32_t> count{0};
    std::atomic<int> blocks{0};
};
}  // namespace

// The capture unit on the server: stream channel i carries the listed device channel, a channel
// listed twice feeds two stream channels, and an entry the device lacks delivers silence.
TEST(CaptureUnitOnJack, ChannelMapPicksTheDeviceChannels) {
    JackConsole console;
    ASSERT_TRUE(console.up());
    auto device = console.client->deviceWithUID(kDevice);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->inputChannels, 8);
    EXPECT_EQ(device->outputChannels, 8);
    ASSERT_EQ(console.microphone->setDevice(*device), 0);
    StreamProbe probe;
    console.microphone->setDelegate(&probe);
    console.microphone->mapChannels({5, 2, 5, 9});
    console.microphone->startFetchingAudio();
    ASSERT_TRUE(waitUntil([&] { return probe.blocks.load() > 20; }, std::chrono::seconds(30)));
    EXPECT_EQ(probe.count.load(), 4u);
    EXPECT_EQ(probe.first[0].load(), levelOf(5));
    EXPECT_EQ(probe.first[1].load(), levelOf(2));
    EXPECT_EQ(probe.first[2].load(), levelOf(5));
    EXPECT_EQ(probe.first[3].load(), 0.0f);
    console.microphone->stopFetchingAudio();
    const int stopped = probe.blocks.load();
    kelmora::test::spin(std::chrono::milliseconds(50));
    EXPECT_LE(probe.blocks.load(), stopped + 1) << "nothing delivered after the stop";
    console.microphone->setDelegate(nullptr);
}

// A device chosen right after another keeps only its own connections, also while a late client
// holds the server back so that it still lists the graph as it was before the latest requests:
// the connections made to the sound card on construction are dropped, on every port.
TEST(ConsoleClientOnJack, ChangingTheDeviceWhileTheServerIsLateLeavesOnlyItsConnections) {
    JackServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    JackTestDevice device(kDevice, 2, 2);
    ASSERT_TRUE(device.isOpen());
    device.setProcessDelay(std::chrono::milliseconds(50));
    JackConsoleClient client;
    ASSERT_TRUE(client.open()) << client.errorString().toStdString();
    const auto chosen = client.deviceWithUID(kDevice);
    ASSERT_TRUE(chosen.has_value());
    // Both start on the sound card (the dummy backend's eight channels each way), and change at
    // once.
    VXMicrophone microphone(client, NotificationCenter::defaultCenter());
    EXPECT_EQ(microphone.setDevice(*chosen), 0);
    VXOutput output(client);
    EXPECT_EQ(output.setDevice(*chosen), 0);

    device.setProcessDelay(std::chrono::microseconds(0));
    ASSERT_TRUE(device.waitPeriods(20));
    const QString own = client.clientName();
    for (int k = 1; k <= 8; ++k) {
        const QStringList in = client.connectionsOf(QStringLiteral("%1:in_%2").arg(own).arg(k));
        const QStringList out = client.connectionsOf(QStringLiteral("%1:out_%2").arg(own).arg(k));
        const QStringList wantedIn = k <= 2 ? QStringList{QStringLiteral("testdev:capture_%1").arg(k)} : QStringList{};
        const QStringList wantedOut =
            k <= 2 ? QStringList{QStringLiteral("testdev:playback_%1").arg(k)} : QStringList{};
        EXPECT_EQ(in, wantedIn) << k;
        EXPECT_EQ(out, wantedOut) << k;
    }
}
