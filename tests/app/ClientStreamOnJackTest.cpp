// A client slot's audio stream end to end: tones fed into two strips on a private dummy JACK
// server reach a station on the client link as PCM "StreamData" and as AAC packets, which the
// test decodes with its own decoder set-up back to the same tones; mono and stereo, and a
// 96000 Hz server halved to 48000 Hz.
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

#include <QHostAddress>

#include <gtest/gtest.h>

#include <vector>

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
