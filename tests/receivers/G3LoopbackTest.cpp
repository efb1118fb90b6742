// The G3 path over real UDP sockets: fake receivers bind 127.0.0.N at the receiver port, the
// registry binds its socket on 127.0.0.1.
#include "FakeG3Receiver.h"
#include "ReceiverTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace receivers_test;
using kelmora::test::waitUntil;

namespace {

const QHostAddress kRegistryAddress(QStringLiteral("127.0.0.1"));

struct G3Fixture : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(fake.listen()) << fake.errorString().toStdString();
        ASSERT_EQ(r->g3SocketKeys(), QStringList({"127.0.0.1:53212"}));
    }

    TestRegistry r{{ipRow("127.0.0.2", 3), ipRow("127.0.1.2", 3), ipRow("127.0.0.4", 3)}, {loopbackInterface()}};
    FakeG3Receiver fake{QHostAddress(QStringLiteral("127.0.0.2")), QStringLiteral("Mic 1")};
};

}  // namespace

TEST_F(G3Fixture, ProbeFindsTheReceiverAndRequestsBringLevels) {
    FakeG3Receiver elsewhere(QHostAddress(QStringLiteral("127.0.1.2")), QStringLiteral("Elsewhere"));
    ASSERT_TRUE(elsewhere.listen());
    fake.setLevels(70, 2, 55, 70, QStringLiteral("3"));

    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed(QStringLiteral("Mic 1")) != nullptr; }));
    EXPECT_EQ(fake.received().first(), "Name\r");
    EXPECT_EQ(fake.lastSender(), kRegistryAddress);
    EXPECT_EQ(fake.lastSenderPort(), WirelessManager::kG3Port);

    const auto mic = r->deviceNamed(QStringLiteral("Mic 1"));
    EXPECT_EQ(mic->ip(), "127.0.0.2");
    EXPECT_EQ(mic->deviceType(), quint64(WirelessDeviceTypeSennheiserG3));
    ASSERT_TRUE(waitUntil([&] { return mic->rf() == 70; }));
    EXPECT_EQ(fake.receivedCount("Push 20 100 3\r"), 1);
    EXPECT_EQ(mic->rfA(), 55);
    EXPECT_EQ(mic->rfB(), 70);
    EXPECT_TRUE(mic->isB_active());
    EXPECT_EQ(mic->battery(), 3);
    EXPECT_EQ(mic->lastSeen(), r.now);

    // The record repeats its request; new values arrive with the next reply.
    fake.setLevels(90, 1, 90, 20, QStringLiteral("?"));
    r.now += 10.0;
    mic->doRequest();
    ASSERT_TRUE(waitUntil([&] { return mic->rf() == 90; }));
    EXPECT_EQ(fake.receivedCount("Push 20 100 3\r"), 2);
    EXPECT_TRUE(mic->isA_active());
    EXPECT_EQ(mic->battery(), -1);
    EXPECT_EQ(mic->lastSeen(), r.now);

    // The next pass probes again; the answer only refreshes the record.
    r.now += 10.0;
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return mic->lastSeen() == r.now; }));
    EXPECT_EQ(fake.receivedCount("Name\r"), 2);
    EXPECT_EQ(r->deviceNamed(QStringLiteral("Mic 1")), mic);

    // 127.0.1.2 shares no 7-character prefix with the socket's 127.0.0.1: never probed.
    EXPECT_TRUE(elsewhere.received().isEmpty());
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Elsewhere")));

    // Silent for more than 15 s: dropped, and its requests stop.
    fake.setAnswering(false);
    r.now += 16.0;
    r->doDiscovery();
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Mic 1")));
    EXPECT_FALSE(mic->hasRequestTimer());
}

TEST_F(G3Fixture, HostileDatagramsChangeNothing) {
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed(QStringLiteral("Mic 1")) != nullptr; }));
    const auto mic = r->deviceNamed(QStringLiteral("Mic 1"));
    ASSERT_TRUE(waitUntil([&] { return mic->rf() == 80; }));  // the fake's first report
    const double seen = mic->lastSeen();
    r.now += 5.0;

    FakeG3Receiver stranger(QHostAddress(QStringLiteral("127.0.0.3")), QStringLiteral("Stranger"));
    ASSERT_TRUE(stranger.listen());
    const QList<QByteArray> hostile = {
        QByteArray(),
        QByteArray("Name \xff\xfe\xfd\r"),
        QByteArray("RF1 1 \xc3 0\rRF 99 1 0\r"),
        "Name " + QByteArray(65000, 'X'),
        "RF1 1 99 0\r" + QByteArray(65000, ' '),
        QByteArray("Name\r"),
        QByteArray("RF1\r"),
        QByteArray("Bat 1\rRF 99 2 0\r"),
        QByteArray("\r\r\r"),
    };
    for (const QByteArray& datagram : hostile) fake.sendTo(datagram, kRegistryAddress, WirelessManager::kG3Port);
    stranger.sendTo("Name Stranger\r", kRegistryAddress, WirelessManager::kG3Port);
    stranger.sendTo("Name Mic 1\r", kRegistryAddress, WirelessManager::kG3Port);
    stranger.sendTo("RF1 1 99 0\rRF 99 2 0\rBat 1\r", kRegistryAddress, WirelessManager::kG3Port);

    // Datagrams to one socket are handled in the order they were sent: once a listed receiver's
    // name sent last has made its record, everything before it has been handled.
    FakeG3Receiver marker(QHostAddress(QStringLiteral("127.0.0.4")), QStringLiteral("Marker"));
    ASSERT_TRUE(marker.listen());
    marker.sendTo("Name Marker\r", kRegistryAddress, WirelessManager::kG3Port);
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed(QStringLiteral("Marker")) != nullptr; }));

    EXPECT_EQ(r->devices().size(), 3);  // the demo receiver, Mic 1 and the marker
    EXPECT_EQ(r->deviceNamed(QStringLiteral("Mic 1")), mic);
    EXPECT_EQ(mic->ip(), "127.0.0.2");
    EXPECT_EQ(mic->rf(), 80);
    EXPECT_EQ(mic->rfA(), 80);
    EXPECT_EQ(mic->rfB(), 60);
    EXPECT_TRUE(mic->isA_active());
    EXPECT_EQ(mic->battery(), 3);
    EXPECT_EQ(mic->lastSeen(), seen);

    // The path still works afterwards.
    fake.sendTo("RF1 1 44 0\rRF 50 1 0\r", kRegistryAddress, WirelessManager::kG3Port);
    ASSERT_TRUE(waitUntil([&] { return mic->rf() == 50; }));
    EXPECT_EQ(mic->rfA(), 44);
    EXPECT_EQ(mic->lastSeen(), r.now);
}
