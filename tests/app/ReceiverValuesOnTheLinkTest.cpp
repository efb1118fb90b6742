// Receiver values outside 0..100 reach a client station as the receivers' drivers computed them:
// the console's strip list, level history, client slots and client link server, a station on
// loopback attached to slot 1. An EM 1046 rack reads a raw RF of 255 as 102 %, a Venue 2 battery
// level of 16 on a 15 V scale is 116 %, and a 980's RSSI of -7 is an RF A of -10 %, whose history
// byte is its low byte, 246. Only the views limit what they draw.

#include "FakeClientStation.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "core/ChannelStripEnvironment.h"
#include "core/ChannelStripManager.h"
#include "receivers/LectrosonicsHandler.h"
#include "receivers/WirelessManager.h"
#include "remote/ClientLinkTestSupport.h"
#include "remote/ClientManager.h"
#include "remote/RemoteClientManager.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct Reading {
    const char* name;
    int rf, rfA, rfB, battery;
};

}  // namespace

TEST(ReceiverValuesOnTheLink, ValuesBeyondTheScaleReachAStationAsReported) {
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, ChannelStripEnvironment::standalone());
    ReceiverEnvironment receivers;
    receivers.defaults = &UserDefaults::standard();
    // A clock that stands still: the records stay fresh (not gone silent) however long a busy
    // machine takes between their readings and the strip rules' pass.
    receivers.clock = [] { return 1000.0; };
    WirelessManager registry(receivers, {});
    ClientManager link(loopbackLinkConfig());
    Console::Parts parts;
    parts.strips = &strips;
    parts.registry = &registry;
    parts.link = &link;
    Console console(parts);
    ASSERT_TRUE(link.startListening());

    const int venueBattery = LectrosonicsHandler::batteryPercent(16, 15);
    ASSERT_EQ(venueBattery, 116);
    const Reading readings[] = {
        {"Rack", 102, 100, 102, 80},  // raw RF B 255 / 2.5, the branch in use
        {"Venue", 40, 40, -1, venueBattery},
        {"980", -10, -10, -182, -1},  // RSSI -7 and -128 of 70
    };
    for (const Reading& r : readings) {
        ASSERT_TRUE(strips.list().createChannelStrip());
        strips.list().channelStripControllers().back()->model().setWirelessName(QString::fromLatin1(r.name));
        WirelessManager::ChannelIdentity identity;
        identity.name = QString::fromLatin1(r.name);
        identity.ip = QStringLiteral("127.0.0.60");
        identity.channel = identity.name;
        auto device = registry.findOrCreateDevice(identity).device;
        ASSERT_TRUE(device);
        device->setRf(r.rf);
        device->setRfA(r.rfA);
        device->setRfB(r.rfB);
        device->setBattery(r.battery);
        device->setIsA_active(true);
        device->touch();
    }
    // The record keeps what the driver gave it.
    EXPECT_EQ(registry.deviceNamed("Rack")->rf(), 102);
    EXPECT_EQ(registry.deviceNamed("Venue")->battery(), 116);
    EXPECT_EQ(registry.deviceNamed("980")->rfA(), -10);

    auto station = connectStation(link, "127.0.0.2");
    ASSERT_TRUE(station);
    ASSERT_TRUE(console.clientSlots().addClient(station->localAddress(), 0));
    station->clearReceived();

    // The history samples the records, then a column of audio arrives and both are sent.
    LongBufferManager& history = console.history();
    std::array<std::uint8_t, 128> audio{};
    history.update();
    history.produceOne(audio.data(), int(audio.size()));
    history.update();

    struct Sent {
        const char* command;
        std::array<std::uint8_t, 3> bytes;
    };
    const Sent sent[] = {
        {"RfLevelData", {102, 40, 246}},
        {"RfLevelDataA", {100, 40, 246}},
        {"RfLevelDataB", {102, 255, 74}},
    };
    for (const Sent& s : sent) {
        const auto message = station->waitForCommand(QString::fromLatin1(s.command));
        ASSERT_TRUE(message) << s.command << ": " << station->commands().join(',').toStdString();
        const QByteArray bytes = message->value("Value").toByteArray();
        ASSERT_GE(bytes.size(), 3) << s.command;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(std::uint8_t(bytes[i]), s.bytes[std::size_t(i)]) << s.command << " " << i;
    }

    // The strip rules' pass sends each strip's battery as the record holds it.
    strips.warnings().updateWarnings();
    const auto battery = station->waitForCommand(QStringLiteral("BatteryData"));
    ASSERT_TRUE(battery) << station->commands().join(',').toStdString();
    const QVariantList values = battery->value("Value").toList();
    ASSERT_EQ(values.size(), 6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(values[2 * i].toLongLong(), strips.list().channelStripControllers()[std::size_t(i)]->model().csID());
        EXPECT_EQ(values[2 * i + 1].toInt(), readings[i].battery) << readings[i].name;
    }
}
