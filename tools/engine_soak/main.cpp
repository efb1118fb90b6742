// kelmora_engine_soak: the engine on a private dummy JACK server for a given time, with a full
// set of soloed, recording strips and occupied client slots fed with sines by a test device.
// Prints what went wrong on the audio side and exits non-zero when the console stopped playing.
//
//   kelmora_engine_soak [--seconds N] [--period FRAMES] [--rate HZ] [--strips N] [--slots N]
#include "JackServer.h"
#include "JackTestDevice.h"
#include "TestSupport.h"
#include "audio/JackConsoleClient.h"
#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "audio/VXMicrophone.h"
#include "core/ChannelStripManager.h"
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    int seconds = 10, period = 64, rate = 48000, stripCount = 32, slotCount = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (key == "--seconds")
            seconds = value;
        else if (key == "--period")
            period = value;
        else if (key == "--rate")
            rate = value;
        else if (key == "--strips")
            stripCount = value;
        else if (key == "--slots")
            slotCount = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    stripCount = std::clamp(stripCount, 1, 128);
    slotCount = std::clamp(slotCount, 0, 4);

    kelmora::test::prepareTestEnvironment();
    QCoreApplication app(argc, argv);

    kelmora::test::JackServer server;
    kelmora::test::JackServer::Options options;
    options.sampleRate = rate;
    options.period = period;
    options.captureChannels = 2;
    options.playbackChannels = 2;
    if (!server.start(options)) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const int outputs = 2 + 2 * slotCount;
    JackTestDevice device("soakdev", stripCount, outputs);
    if (!device.isOpen()) {
        std::fprintf(stderr, "soak: test device did not open\n");
        return 1;
    }
    for (int k = 0; k < stripCount; ++k) device.setSine(k, 110.0 * (k + 1), 0.5f / float(stripCount));

    JackConsoleClient client;
    if (!client.open()) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(client.errorString()));
        return 1;
    }
    VXMicrophone microphone(client);
    ChannelStripManager strips({}, ChannelStripEnvironment::standalone());
    StandaloneClientSlots clientSlots(period, 1 + slotCount);
    PlaybackManager playback;
    PerformanceManager performance;
    std::atomic<std::uint64_t> columns{0};
    bool lost = false;

    // The engine asks the server for the buffer length of the settings.
    UserSettingsManager::sharedInstance().setBufferLength(period);
    ORVAudioEngine::Collaborators c;
    c.settings = &UserSettingsManager::sharedInstance();
    c.client = &client;
    c.microphone = &microphone;
    c.strips = &strips;
    c.clientSlots = &clientSlots;
    c.playback = &playback;
    c.performance = &performance;
    c.produceLevelColumn = [&columns](const std::uint8_t*, int) { columns.fetch_add(1, std::memory_order_relaxed); };
    c.alerts.showMessage = [&lost](const QString& text) {
        std::fprintf(stderr, "soak: alert: %s\n", qPrintable(text));
        lost = true;
    };
    ORVAudioEngine engine(std::move(c));
    engine.attachStripManager();
    engine.setCurrentInputDeviceUID(QStringLiteral("soakdev"));
    engine.setCurrentOutputDeviceUID(QStringLiteral("soakdev"));
    if (engine.initializeEngineWithCurrentDevices() != stripCount) {
        std::fprintf(stderr, "soak: engine did not open the device: %s\n", qPrintable(engine.lastError()));
        return 1;
    }
    for (int i = 0; i < stripCount; ++i) {
        strips.createChannelStrip();
        auto strip = strips.channelStripControllers().back();
        strip->model().setAudioInput(i);
        strip->state().setChannelState(ChannelSoloStateSolo);
        strip->allocateAudioBuffer(2);
    }
    engine.mapChannels();
    QList<int> map, slotOutputs{-1};
    for (int d = 0; d < outputs; ++d) map << d;
    for (int e = 1; e <= slotCount; ++e) {
        ChannelStripList copies;
        for (const auto& strip : strips.channelStripControllers()) {
            auto copy = ChannelStripController::initFromDictionaryWithoutView(strip->model().property(),
                                                                              ChannelStripEnvironment::standalone());
            copy->setLongBuffer(strip->longBuffer());
            copy->state().setChannelState(ChannelSoloStateSolo);
            copies.push_back(copy);
        }
        clientSlots.setChannelStripControllers(e, copies);
        auto port = clientSlots.audioPort(e);
        port->setIsFree(false);
        port->setHasStreamTargets(true);
        slotOutputs << 2 * e;
    }
    clientSlots.setClientOutputsInStream(slotOutputs);
    // Stands in for the stream sender: takes what the clients' stream rings hold.
    engine.setStreamPass([&clientSlots, slotCount] {
        for (int e = 1; e <= slotCount; ++e) {
            clientSlots.audioPort(e)->streamBuffers[0].clear();
            clientSlots.audioPort(e)->streamBuffers[1].clear();
        }
    });
    engine.mapOutputChannels(map);
    engine.startListening();

    const std::uint64_t xrunsBefore = client.xruns();
    const std::uint64_t periodsBefore = device.periods();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    // Still playing: the monitor pair and the first client pair carry sound. A period or two of
    // silence (an underrun on a loaded machine) is no stop, so the check waits a while for sound.
    const auto sounding = [&] { return device.peak(0) > 0.0f && (slotCount == 0 || device.peak(2) > 0.0f); };
    bool playing = sounding();
    for (QDeadlineTimer deadline(30000); !playing && !deadline.hasExpired(); playing = sounding()) {
        QThread::msleep(1);
    }
    engine.stopListening();

    const ORVAudioEngine::Counters n = engine.counters();
    std::printf("soak: %d s at %d frames, %d Hz, %d strips, %d client slots\n", seconds, period, rate, stripCount,
                slotCount);
    std::printf("soak: periods %llu, level columns %llu\n",
                static_cast<unsigned long long>(device.periods() - periodsBefore),
                static_cast<unsigned long long>(columns.load()));
    std::printf("soak: xruns %llu\n", static_cast<unsigned long long>(client.xruns() - xrunsBefore));
    std::printf("soak: late blocks %llu, refused blocks %llu\n", static_cast<unsigned long long>(n.lateBlocks),
                static_cast<unsigned long long>(n.refusedBlocks));
    std::printf("soak: dropped blocks: analysis %llu, master %llu, client mix %llu, client stream %llu\n",
                static_cast<unsigned long long>(n.analysisDrops), static_cast<unsigned long long>(n.masterDrops),
                static_cast<unsigned long long>(n.mixDrops), static_cast<unsigned long long>(n.streamDrops));
    std::printf("soak: underruns: master %llu, client mix %llu\n", static_cast<unsigned long long>(n.masterUnderruns),
                static_cast<unsigned long long>(n.mixUnderruns));
    std::printf("soak: analysis windows dropped %llu\n",
                static_cast<unsigned long long>(engine.analysis().droppedWindows()));
    if (lost || !playing) {
        std::fprintf(stderr, "soak: the console %s\n", lost ? "lost its device" : "did not play");
        return 1;
    }
    return 0;
}
