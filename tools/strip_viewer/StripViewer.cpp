/*
 * Renders a page of 128 channel strips fed by a scripted test signal and saves it as PNG files.
 * saveStripPage builds a ChannelStripManager, a LongBufferManager level history and StripPages
 * around a simulated demo WirelessDevice. With the engine feed it also starts a private JACK
 * server, a JackTestDevice and an ORVAudioEngine, whose level columns reach the history through
 * produceLevelColumn. The clock `now` and the random `seed` are captured by reference in later
 * lambdas, so they are declared before everything that uses them. The order is: build and style
 * the strips, start the engine, run the ticks (advance the clock, feed levels, update the history,
 * draw), then render the scroll area at pixel ratios 1 and 2.
 */
#include "StripViewer.h"

#include "JackServer.h"
#include "JackTestDevice.h"
#include "audio/JackConsoleClient.h"
#include "audio/LongBufferManager.h"
#include "audio/ORVAudioEngine.h"
#include "audio/VXMicrophone.h"
#include "core/ChannelStripManager.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "receivers/WirelessDevice.h"
#include "receivers/WirelessDeviceType.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/StripPages.h"
#include "stripviews/StripTiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <QScrollArea>

#include <cmath>
#include <memory>

namespace {

// Also sets the capture channel count of the test device and the length of each synthetic history
// column.
constexpr int kStrips = 128;
// Used only for the scroll area's width: 10 × 128 + 20 = 1300 pixels.
constexpr int kColumns = 10;
const QString kDemoName = QStringLiteral("Virtual demo receiver 1");

// One full sweep takes 2π / 0.15 ≈ 42 ticks, about 4.2 s of 0.1 s ticks.
constexpr double kSweep = 0.15;  // radians per tick

// The test signal, per strip and tick: a slow sweep, as a LevelCode (0..100) for the synthetic
// feed and as a sine amplitude (about -60 to 0 dBFS) for the test device.
double sweep(int strip, int tick) { return 0.5 + 0.45 * std::sin(tick * kSweep + strip * 0.37); }
// sweep stays within 0.05..0.95, so the level stays within 5..95; strip 0 at tick 0 gives sin 0 =
// 0, so 0.5 and level 50.
std::uint8_t testLevel(int strip, int tick) { return std::uint8_t(std::lround(100 * sweep(strip, tick))); }
// The gain in dB is 60 × (sweep − 1), so sweep 0.5 gives 10^−1.5 ≈ 0.032 (−30 dBFS), and the range
// is about −57 to −3 dBFS.
float testAmplitude(int strip, int tick) { return float(std::pow(10.0, (sweep(strip, tick) - 1.0) * 3.0)); }

const char* const kDeviceName = "viewer_device";

// QSaveFile writes to a temporary file and only replaces `path` on commit(), so a failed save
// leaves no partial PNG behind.
bool writePng(const QImage& image, const QString& path, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace

QStringList saveStripPage(const QString& folder, int ticks, QString* error, StripViewerFeed feed) {
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return {};
    }
    const bool onEngine = feed == StripViewerFeed::Engine;
    // Server and test device first (they outlive the engine, which the page outlives).
    kelmora::test::JackServer server;
    // These stay empty on the synthetic feed; being declared in this order, they are destroyed in
    // reverse, with the microphone going before the client and the client before the device.
    std::unique_ptr<JackTestDevice> device;
    std::unique_ptr<JackConsoleClient> client;
    std::unique_ptr<VXMicrophone> microphone;
    if (onEngine) {
        kelmora::test::JackServer::Options options;
        if (!server.start(options)) {
            if (error) *error = QStringLiteral("no JACK server: %1").arg(server.errorString());
            return {};
        }
        // The device has 128 capture channels, one per strip, and 2 playback channels.
        device = std::make_unique<JackTestDevice>(kDeviceName, kStrips, 2);
        client = std::make_unique<JackConsoleClient>();
        if (!device->isOpen() || !client->open()) {
            if (error) *error = QStringLiteral("the test device or the console's client did not open");
            return {};
        }
        // Tick-0 amplitudes are set before the engine exists, so its first captured audio already
        // carries the sweep.
        for (int k = 0; k < kStrips; ++k) device->setSine(k, 1000.0, testAmplitude(k, 0));
        microphone = std::make_unique<VXMicrophone>(*client, NotificationCenter::defaultCenter());
    }
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    settings.setMicCheckMode(false);

    // The demo receiver, simulated as the console simulates it (its own 0.5 s steps, driven here).
    double now = 1000.0;
    // A fixed random sequence too, so every run draws the same pictures.
    unsigned seed = 7;
    // The clock lambda reads `now`, which only the tick loop advances. The second lambda is a
    // linear congruential generator: from seed 7, the next seed is 3429651764, and bits 16 and up
    // give 52332, so bound 10 draws 2.
    auto demo = std::make_shared<WirelessDevice>([&now] { return now; },
                                                 [&seed](int bound) {
                                                     seed = seed * 1103515245u + 12345u;
                                                     return int((seed >> 16) % unsigned(bound));
                                                 });
    demo->setDeviceType(WirelessDeviceTypeSennheiser1046);
    demo->setName(kDemoName);
    demo->setDemo(true);

    ChannelStripManager::Hooks hooks;
    hooks.bypassMIDI = [] { return true; };
    hooks.actAsClient = [] { return false; };
    ChannelStripManager manager(NotificationCenter::defaultCenter(), hooks, ChannelStripEnvironment::standalone());

    LongBufferManager::Collaborators history;
    history.strips = [&manager]() -> const ChannelStripList& { return manager.list().channelStripControllers(); };
    // Readings exist only for the demo receiver; every other name gets nullopt.
    history.receiver = [&demo](const QString& name) -> std::optional<ReceiverReading> {
        if (name != kDemoName) return std::nullopt;
        ReceiverReading r;
        r.rf = demo->rf();
        r.rfA = demo->rfA();
        r.rfB = demo->rfB();
        r.quality = demo->quality();
        return r;
    };
    // With the timer off, the history advances only through the explicit update() call once per
    // tick.
    history.runTimer = false;
    history.longRingBufLen = 300;
    LongBufferManager histories(history);

    LevelDisplayFeed::Collaborators receivers;
    // Returns a raw pointer into `demo`, which stays valid while the shared_ptr lives in this
    // function.
    receivers.receiver = [&demo](const QString& name) -> const WirelessDevice* {
        return name == kDemoName ? demo.get() : nullptr;
    };
    receivers.now = [&now] { return now; };
    std::unique_ptr<ORVAudioEngine> engine;
    QStringList alerts;
    if (onEngine) {
        ORVAudioEngine::Collaborators c;
        c.client = client.get();
        c.microphone = microphone.get();
        c.strips = &manager;
        LongBufferManager* store = &histories;
        c.produceLevelColumn = [store](const std::uint8_t* column, int length) { store->produceOne(column, length); };
        // Alerts are collected instead of shown, so a failed start can report their text in
        // `error`.
        c.alerts.showMessage = [&alerts](const QString& text) { alerts << text; };
        c.alerts.showQuitAlert = [&alerts](const QString& text) { alerts << text; };
        engine = std::make_unique<ORVAudioEngine>(std::move(c));
        engine->attachStripManager();
        // Input and output both name the test device by the same string it was opened with.
        engine->setCurrentInputDeviceUID(QString::fromLatin1(kDeviceName));
        engine->setCurrentOutputDeviceUID(QString::fromLatin1(kDeviceName));
    }
    QScrollArea area;
    // The view factory goes on the shared environment before the strips below are created from it.
    manager.list().environment()->makeView = StripTiles::factory(manager, DisplaySettings::standard());
    StripPages pages(manager, &histories, receivers, DisplaySettings::standard());
    pages.install();

    ChannelStripList list;
    for (int i = 0; i < kStrips; ++i) {
        auto strip = ChannelStripController::init(manager.list().environment(), [i] { return quint32(7000 + i); });
        // Strips 4, 21, 38 and so on (i % 17 == 3) get an "Ensemble" name.
        strip->model().setName(i % 17 == 3 ? QStringLiteral("Ensemble %1").arg(i + 1)
                                           : QStringLiteral("Ch %1").arg(i + 1));
        // every eighth strip has no input and takes the demo receiver's level
        const bool onDemo = i % 8 == 5;
        strip->model().setAudioInput(onDemo ? -1 : i);
        // Strips 1, 5, 9 and so on carry the demo receiver's name. Of these, 5, 13, 21 and so on
        // also have no audio input.
        if (i % 4 == 1 || onDemo) strip->model().setWirelessName(kDemoName);
        list.push_back(strip);
    }
    manager.list().setChannelStripControllers(list);

    // The area is 1300 × 1668 pixels; 13 rows of 10 tiles leave room for all 128 strips.
    area.resize(kColumns * 128 + 20, 13 * 128 + 4);
    area.show();
    pages.setSuperView(&area);
    pages.updateChannels();

    const ColorHelper& palette = ColorHelper::sharedInstance();
    for (int i = 0; i < kStrips; ++i) {
        ChannelStripController& strip = *manager.list().channelStripControllers()[size_t(i)];
        auto* tile = dynamic_cast<ChannelStrip*>(strip.view());
        // Solo is tested first, so strip 0 is soloed rather than hard-soloed; only strip 23 gets
        // hard solo.
        const quint64 solo = i % 11 == 0   ? quint64(ChannelSoloStateSolo)
                             : i % 23 == 0 ? quint64(ChannelSoloStateHardSolo)
                                           : quint64(ChannelSoloStateOff);
        strip.state().setChannelState(solo);
        strip.state().setHardMuted(i == 37);
        // The solo and mute state is still set on strips whose view is not a ChannelStrip.
        if (!tile) continue;
        tile->updateAppearance(strip.state());
        tile->setChannelColor(palette.colorForGroup(1 + i % 8));
        // Strips 7, 26, 45 and so on get state 1 + i % 3; for example, strip 7 gets 2.
        tile->setChannelState(i % 19 == 7 ? quint64(1 + i % 3) : 0);
        if (!strip.model().wirelessName().isEmpty()) {
            // Battery runs 15..100, since (i × 7) % 86 is at most 85; strip 1 shows 22.
            tile->setBatteryPower(15 + (i * 7) % 86);
            tile->setAntennaData(i % 3 == 0 ? QStringLiteral("A") : QStringLiteral("AB"));
        }
    }

    if (engine) {
        // A return value below 1 means no input channels were found, so nothing would reach the
        // strips.
        if (engine->initializeEngineWithCurrentDevices() < 1) {
            if (error) *error = QStringLiteral("the audio engine found no input channels on the test device");
            return {};
        }
        engine->mapChannels();
        engine->startListening();
        if (!engine->isListening()) {
            if (error)
                *error = QStringLiteral("the audio engine did not start: %1").arg(alerts.join(QStringLiteral("; ")));
            return {};
        }
    }
    // A tick of audio time on the test device: 0.1 s at its sample rate, in periods of 128.
    const std::uint64_t periodsPerTick = device ? std::uint64_t(std::ceil(device->sampleRate() * 0.1 / 128.0)) : 0;
    // Each engine tick waits ceil(rate × 0.1 / 128) periods; at 48000 Hz that is ceil(37.5) = 38.
    for (int tick = 0; tick < ticks; ++tick) {
        now += 0.1;
        // The demo receiver updates every 5 ticks, which is every 0.5 s of the clock, matching its
        // own step.
        if (tick % 5 == 0) demo->updateDemoValues();
        if (engine) {
            for (int k = 0; k < kStrips; ++k) device->setSine(k, 1000.0, testAmplitude(k, tick));
            // A false result means the server stopped, so the loop aborts rather than drawing
            // stale levels.
            if (!device->waitPeriods(periodsPerTick)) {
                if (error) *error = QStringLiteral("the JACK server stopped running");
                return {};
            }
        } else {
            // The column is zero-initialised; only its first kStrips entries are filled.
            HistoryColumn column{};
            for (int i = 0; i < kStrips; ++i) column[size_t(i)] = testLevel(i, tick);
            histories.produceOne(column.data(), kStrips);
        }
        // The engine's main-thread timers (signal analysis, counters) run between ticks.
        if (engine) QCoreApplication::processEvents();
        histories.update();
        for (int i = 0; i < kStrips; ++i) {
            ChannelStripController& strip = *manager.list().channelStripControllers()[size_t(i)];
            // Only strips that carry a wireless name copy the demo receiver's quality.
            if (strip.view() && !strip.model().wirelessName().isEmpty()) strip.view()->setQuality(demo->quality());
        }
        pages.drawChannels();
        pages.drawChannels();
    }

    // Listening stops before rendering, so the pictures show the state after the last tick.
    if (engine) engine->stopListening();
    QStringList written;
    for (int dpr : {1, 2}) {
        // At ratio 2 the buffer is 2600 × 3336 pixels, while render() still paints in the area's
        // logical size.
        QImage image(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        // The image is cleared to black first because a new QImage holds undefined pixels.
        image.fill(Qt::black);
        area.render(&image);
        const QString path = QDir(folder).filePath(QStringLiteral("strip_page_dpr%1.png").arg(dpr));
        // Any failed write returns an empty list, even if the ratio-1 file was already written.
        if (!writePng(image, path, error)) return {};
        written << path;
    }
    return written;
}
