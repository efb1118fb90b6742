// A client slot's audio stream end to end: tones fed into two strips on a private dummy JACK
// server reach a station on the client link as PCM "StreamData" and as AAC packets, which the
// test decodes with its own decoder set-up back to the same tones; mono and stereo, and a
// 96000 Hz server halved to 48000 Hz. And every block reaches the station, once and in order,
// while the main thread is held up.
#include "FakeClientStation.h"
#include "JackServer.h"
#include "JackTestDevice.h"
#include "StreamDecoding.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "remote/ClientLinkTestSupport.h"
#include "remote/ClientManager.h"
#include "remote/RemoteClientManager.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

using kelmora::test::spin;
using kelmora::test::waitUntil;

namespace {

constexpr double kLeftHz = 1000.0;
constexpr double kRightHz = 1500.0;

struct Mode {
    const char* name;
    int channels;
    bool aac;
};

// What the station heard in one mode: one sample array per side at 48000 Hz.
std::vector<std::vector<float>> heard(FakeClientStation& station, const Mode& mode) {
    const QString command =
        !mode.aac ? QStringLiteral("StreamData")
                  : (mode.channels == 2 ? QStringLiteral("AACStreamDataStereo") : QStringLiteral("AACStreamDataMono"));
    // A message of this mode (PCM: with a right side exactly when stereo).
    auto ofMode = [&](const QVariantMap& m) {
        return m.value("Command").toString() == command &&
               (mode.aac || m.contains("RightValue") == (mode.channels == 2));
    };
    auto collected = [&] {
        QList<QVariantMap> own;
        for (const QVariantMap& m : station.messages()) {
            if (ofMode(m)) own << m;
        }
        return own;
    };
    // Half a second of audio: 24000 samples, or 24 packets of 1024.
    auto enough = [&] {
        const QList<QVariantMap> own = collected();
        if (mode.aac) return own.size() >= 24;
        qsizetype bytes = 0;
        for (const QVariantMap& m : own) bytes += m.value("LeftValue").toByteArray().size();
        return bytes >= 24000 * 4;
    };
    if (!waitUntil(enough)) {
        ADD_FAILURE() << "too little stream data; commands " << station.commands().join(",").toStdString();
        return {};
    }
    const QList<QVariantMap> own = collected();
    if (mode.aac) {
        QList<QByteArray> packets;
        for (const QVariantMap& m : own) packets << m.value("LeftValue").toByteArray();
        QString error;
        auto decoded = kelmora::test::decodeAac(packets, mode.channels, &error);
        EXPECT_EQ(int(decoded.size()), mode.channels) << error.toStdString();
        return decoded;
    }
    std::vector<std::vector<float>> sides(std::size_t(mode.channels));
    for (const QVariantMap& m : own) {
        const auto l = kelmora::test::floatsOf(m.value("LeftValue").toByteArray());
        sides[0].insert(sides[0].end(), l.begin(), l.end());
        if (mode.channels == 2) {
            const auto r = kelmora::test::floatsOf(m.value("RightValue").toByteArray());
            EXPECT_EQ(r.size(), l.size());
            sides[1].insert(sides[1].end(), r.begin(), r.end());
        }
    }
    return sides;
}

void streamsTheTones(int serverRate) {
    kelmora::test::JackServer server;
    ASSERT_TRUE(server.start({serverRate, 128, 2, 2})) << server.errorString().toStdString();
    JackTestDevice mics("mics", 2, 2);
    ASSERT_TRUE(mics.isOpen());
    mics.setSine(0, kLeftHz, 0.5f);
    mics.setSine(1, kRightHz, 0.5f);

    ClientManager link(loopbackLinkConfig());
    Console::Parts parts;
    parts.link = &link;
    Console console(parts);
    ASSERT_TRUE(link.startListening());

    ORVAudioEngine& engine = console.engine();
    engine.setCurrentInputDeviceUID("mics");
    engine.setCurrentOutputDeviceUID("mics");
    ASSERT_EQ(engine.initializeEngineWithCurrentDevices(), 2) << engine.lastError().toStdString();
    ASSERT_EQ(engine.sampleRate(), float(serverRate));
    ChannelStripManager& strips = console.strips();
    for (int input : {0, 1}) {
        ASSERT_TRUE(strips.list().createChannelStrip());
        strips.list().channelStripControllers().back()->model().setAudioInput(input);
    }
    engine.mapChannels();
    console.clientSlots().updateInputStreamPositions();
    engine.startListening();
    ASSERT_TRUE(engine.isListening());

    // A station takes slot 1 and hears strip 1 on the left, strip 2 on the right.
    FakeClientStation station;
    ASSERT_TRUE(station.connectToConsole(QHostAddress::LocalHost, link.listeningPort()));
    const QString address = station.localAddress();
    RemoteClientManager& clientSlots = console.clientSlots();
    ASSERT_TRUE(clientSlots.addClient(address, 0));
    RemoteClient& slot = clientSlots.client(0);
    ASSERT_EQ(slot.channelStripControllers().size(), 2u);
    const int pans[] = {-100, 100};
    for (int k = 0; k < 2; ++k) {
        auto copy = slot.channelStripControllers()[std::size_t(k)];
        copy->model().setPan(pans[k]);
        copy->state().setChannelState(ChannelSoloStateSolo);
    }
    engine.refreshLists();

    const Mode modes[] = {
        {"PCM mono", 1, false}, {"PCM stereo", 2, false}, {"AAC mono", 1, true}, {"AAC stereo", 2, true}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        slot.setStreamingChannels(mode.channels);
        slot.setWantsCompressedAudio(mode.aac);
        clientSlots.startStreamTo(address);
        station.clearReceived();
        const auto sides = heard(station, mode);
        ASSERT_EQ(int(sides.size()), mode.channels);
        // The first few packets carry the encoder's start.
        const std::size_t skip = mode.aac ? 4096 : 0;
        EXPECT_NEAR(kelmora::test::toneFrequency(sides[0], 48000.0, skip), kLeftHz, kLeftHz * 0.005);
        EXPECT_GT(kelmora::test::rms(sides[0], skip), 0.1);
        if (mode.channels == 2) {
            EXPECT_NEAR(kelmora::test::toneFrequency(sides[1], 48000.0, skip), kRightHz, kRightHz * 0.005);
            EXPECT_GT(kelmora::test::rms(sides[1], skip), 0.1);
        }
        clientSlots.stopStreamTo(address);
    }
    station.disconnectFromConsole();
    engine.stopListening();
}

}  // namespace

TEST(ClientStreamOnJack, TonesReachAStationAt48k) { streamsTheTones(48000); }

TEST(ClientStreamOnJack, TonesFromA96kServerAreHalved) { streamsTheTones(96000); }

// Every block the callback puts into a slot's stream reaches the station, once and in order, while
// the main thread (which runs the stream pass) is held up again and again: each hold-up far longer
// than the stream rings used to last (about 0.1 s at 48000 Hz), well within what they hold now.
// Decided by counts, not by speed: the callback dropped no block for a full ring during a
// hold-up, the station got exactly the frames the callback wrote into the slot's stream rings, and
// the counter signal steps on by one from each sample to the next (a repeated or lost stretch
// would step back or jump). A jump of whole periods would be periods the console's client did not run at all; those
// are counted apart and are no loss of the stream.
TEST(ClientStreamOnJack, EveryBlockReachesTheStationThroughMainThreadHoldUps) {
    constexpr int kPeriod = 128;
    kelmora::test::JackServer server;
    ASSERT_TRUE(server.start({48000, kPeriod, 1, 2})) << server.errorString().toStdString();
    JackTestDevice mics("mics", 1, 2);
    ASSERT_TRUE(mics.isOpen());
    mics.setCounter(0);

    ClientManager link(loopbackLinkConfig());
    Console::Parts parts;
    parts.link = &link;
    Console console(parts);
    ASSERT_TRUE(link.startListening());
    ORVAudioEngine& engine = console.engine();
    engine.setCurrentInputDeviceUID("mics");
    engine.setCurrentOutputDeviceUID("mics");
    ASSERT_EQ(engine.initializeEngineWithCurrentDevices(), 1) << engine.lastError().toStdString();
    ASSERT_TRUE(console.strips().list().createChannelStrip());
    console.strips().list().channelStripControllers().back()->model().setAudioInput(0);
    engine.mapChannels();
    console.clientSlots().updateInputStreamPositions();

    FakeClientStation station;
    ASSERT_TRUE(station.connectToConsole(QHostAddress::LocalHost, link.listeningPort()));
    const QString address = station.localAddress();
    RemoteClientManager& clientSlots = console.clientSlots();
    ASSERT_TRUE(clientSlots.addClient(address, 0));
    RemoteClient& slot = clientSlots.client(0);
    ASSERT_EQ(slot.channelStripControllers().size(), 1u);
    slot.channelStripControllers()[0]->state().setChannelState(ChannelSoloStateSolo);
    engine.refreshLists();
    ClientAudioPort& port = *slot.audioPort();

    const Mode modes[] = {{"PCM mono", 1, false}, {"AAC mono", 1, true}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        slot.setStreamingChannels(mode.channels);
        slot.setWantsCompressedAudio(mode.aac);
        station.clearReceived();
        const std::uint64_t framesBefore = port.streamedFrames();
        clientSlots.startStreamTo(address);
        engine.startListening();
        ASSERT_TRUE(engine.isListening());
        ASSERT_TRUE(waitUntil([&] { return port.streamedFrames() > framesBefore; }));
        // Four hold-ups of the main thread (no event loop turn) while the callback writes 0.4 s of
        // audio, a fifth of what a ring holds at this rate: measured in the callback's frames, so a
        // loaded machine that runs the callback late only makes a hold-up longer. Each begins with
        // the rings down to a quarter: the event loop runs until the stream pass has taken them
        // there, however long that takes. A ring a hold-up fills drops blocks within it; what a
        // loaded machine drops outside the hold-ups is its own slowness, not the fault.
        const auto drained = [&] {
            return port.streamBuffers[0].fillBytes() <= ClientAudioPort::kStreamRingBytes / 4 &&
                   port.streamBuffers[1].fillBytes() <= ClientAudioPort::kStreamRingBytes / 4;
        };
        constexpr std::uint64_t kHoldUpFrames = 48000 * 4 / 10;
        std::uint64_t droppedInHoldUps = 0;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(waitUntil(drained, std::chrono::seconds(60))) << "the stream pass fell behind for good";
            const std::uint64_t before = engine.counters().streamDrops;
            const std::uint64_t from = port.streamedFrames();
            QDeadlineTimer deadline(60000);
            while (port.streamedFrames() - from < kHoldUpFrames && engine.counters().streamDrops == before &&
                   !deadline.hasExpired())
                QThread::msleep(5);
            droppedInHoldUps += engine.counters().streamDrops - before;
        }
        // The callback stops writing; the stream pass keeps running and hands on the rest.
        engine.stopListening();
        const std::uint64_t streamed = port.streamedFrames() - framesBefore;
        EXPECT_EQ(droppedInHoldUps, 0u) << "the callback found a stream ring full during a hold-up";
        // More than the hold-ups alone: the stream really ran through them.
        EXPECT_GT(streamed, std::uint64_t(48000));

        if (!mode.aac) {
            std::vector<float> heard;
            const auto take = [&] {
                heard.clear();
                for (const QVariantMap& m : station.messagesWithCommand(QStringLiteral("StreamData"))) {
                    const auto l = kelmora::test::floatsOf(m.value("LeftValue").toByteArray());
                    heard.insert(heard.end(), l.begin(), l.end());
                }
                return heard.size() >= streamed;
            };
            ASSERT_TRUE(waitUntil(take, std::chrono::seconds(60))) << heard.size() << " of " << streamed;
            spin(std::chrono::milliseconds(100));
            take();
            EXPECT_EQ(heard.size(), streamed) << "the station got other than the frames the callback streamed";
            std::uint64_t steps = 0, skippedPeriods = 0, faults = 0;
            for (std::size_t i = 1; i < heard.size(); ++i) {
                const long a = std::lround(heard[i - 1] / JackTestDevice::kCounterStep);
                const long b = std::lround(heard[i] / JackTestDevice::kCounterStep);
                const long step = (b - a + JackTestDevice::kCounterLength) % JackTestDevice::kCounterLength;
                if (step == 1) {
                    ++steps;
                } else if (step % kPeriod == 1) {
                    skippedPeriods += std::uint64_t(step / kPeriod);
                } else {
                    if (faults++ < 5) ADD_FAILURE() << "sample " << i << ": counter " << a << " then " << b;
                }
            }
            EXPECT_EQ(faults, 0u);
            EXPECT_GT(steps, std::uint64_t(48000));
            RecordProperty("periods_the_client_did_not_run", int(skippedPeriods));
        } else {
            // The converter keeps what does not fill a packet, and the encoder holds back its own
            // look-ahead: less than three packets' worth in all. A stream drop shows in the count
            // of dropped blocks above.
            const auto packets = [&] {
                return std::uint64_t(station.messagesWithCommand(QStringLiteral("AACStreamDataMono")).size());
            };
            const std::uint64_t whole = streamed / 1024;
            ASSERT_TRUE(waitUntil([&] { return packets() + 2 >= whole; }, std::chrono::seconds(60)))
                << packets() << " packets for " << streamed << " frames";
            spin(std::chrono::milliseconds(100));
            EXPECT_LE(packets(), whole);
            EXPECT_GE(packets() + 2, whole);
        }
        clientSlots.stopStreamTo(address);
    }
    station.disconnectFromConsole();
}
