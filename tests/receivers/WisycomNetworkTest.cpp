// Wisycom receiver networks and 980 units over TCP 2101 on loopback: fake units bind 127.0.0.N.
#include "FakeWisycomUnits.h"
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "receivers/WisycomCodec.h"
#include "receivers/WisycomHandlers.h"

#include <gtest/gtest.h>

using namespace receivers_test;
using kelmora::test::waitUntil;

namespace {

std::vector<ReceiverHandlerFactory> wisycomHandlers() {
    return {WisycomHandler::factory(), Wisycom980Handler::factory()};
}

QHostAddress host(const char* address) { return QHostAddress(QString::fromLatin1(address)); }

}  // namespace

TEST(WisycomNetwork, WalksTheNetworkPollsStatusAndASilentNetworkBlocksNothing) {
    // The silent network is listed first: it must not hold the other one back.
    TestRegistry r({ipRow("127.0.0.3", 4), ipRow("127.0.0.2", 4)}, {}, wisycomHandlers());
    FakeWisycomNetwork quiet(host("127.0.0.3"));
    quiet.silent = true;
    FakeWisycomNetwork net(host("127.0.0.2"));
    net.setReceiver(2, {"Lead Vox", 255, 128, 0x01, 0x73});
    net.setReceiver(3, {"Guitar}", 0xC1, 0xC0, 0x02, 0x71});  // bytes that travel escaped
    net.setReceiver(6, {"Bass", 10, 20, 0x03, 0x03});
    net.setReceiver(7, {"Keys", 0, 0, 0, 0});
    ASSERT_TRUE(quiet.listen());
    ASSERT_TRUE(net.listen()) << net.errorString().toStdString();
    // The network's replies echo the request's sequence number: 0x7D and 0xC0 travel escaped in
    // the header, ahead of the command byte.
    wisycom::mrk_set_sequence(0x7C);

    LogCapture log(kReceiverLog);
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed("Lead Vox") && r->deviceNamed("Bass"); }));
    const auto lead = r->deviceNamed("Lead Vox");
    const auto guitar = r->deviceNamed("Guitar}");
    ASSERT_TRUE(guitar);
    EXPECT_EQ(lead->ip(), "127.0.0.2");
    EXPECT_EQ(lead->channel(), "2");
    EXPECT_EQ(guitar->channel(), "3");
    EXPECT_EQ(lead->deviceType(), quint64(WirelessDeviceTypeWisycom));
    ASSERT_TRUE(lead->tcpSocket());
    EXPECT_TRUE(log.contains("All names received, start receiving status"));
    // Opened from the highest address down.
    EXPECT_EQ(net.frames(0, 255), 1);
    EXPECT_EQ(net.frames(17, 255), 1);
    for (int a : {7, 6, 3, 2}) EXPECT_EQ(net.frames(0, a), 1) << a;

    ASSERT_TRUE(
        waitUntil([&] { return lead->rf() == 100 && guitar->rfA() == 75 && r->deviceNamed("Bass")->rfB() == 7; }));
    EXPECT_EQ(lead->rfB(), 50);
    EXPECT_EQ(lead->battery(), 100);
    EXPECT_TRUE(lead->isA_active());
    EXPECT_EQ(guitar->rfB(), 75);
    EXPECT_EQ(guitar->rf(), 75);
    EXPECT_EQ(guitar->battery(), -1);
    EXPECT_TRUE(guitar->isB_active());
    EXPECT_EQ(r->deviceNamed("Bass")->battery(), 0);

    // The silent network's first read times out: it is closed and made again by a later round.
    ASSERT_EQ(quiet.connectionCount(), 1);
    auto* handler = dynamic_cast<WisycomHandler*>(r->handlers()[0].get());
    ASSERT_TRUE(handler);
    ASSERT_TRUE(waitUntil([&] { return handler->connectedSockets().size() == 1; }));
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return quiet.connectionCount() == 2; }));
    EXPECT_EQ(net.connectionCount(), 1) << "a connected network is not connected again";

    // Junk and an overlong frame cost only themselves.
    net.sendRaw(QByteArray("\x01\x02\xC1", 3) + QByteArray(1, char(0xC0)) + QByteArray(5000, 'x') +
                QByteArray(1, char(0xC1)));
    const int before = net.frames(13, 2);
    ASSERT_TRUE(waitUntil([&] { return net.frames(13, 2) > before + 2; }));
    EXPECT_TRUE(log.contains("Too long message from device!!!"));
    r.now += 1.0;
    ASSERT_TRUE(waitUntil([&] { return lead->lastSeen() == r.now; }));
}

TEST(WisycomNetwork, StatusWithABadChecksumChangesNothing) {
    TestRegistry r({ipRow("127.0.0.2", 4)}, {}, wisycomHandlers());
    FakeWisycomNetwork net(host("127.0.0.2"));
    net.netbuildCount = 2;  // address 2 and 3
    net.setReceiver(2, {"Lead Vox", 255, 128, 0x01, 0x73});
    net.setReceiver(3, {"Guitar", 255, 128, 0x01, 0x73});
    net.corruptStatus = true;
    ASSERT_TRUE(net.listen());
    LogCapture log(kReceiverLog);
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return net.frames(13, 3) >= 3; }));
    const auto lead = r->deviceNamed("Lead Vox");
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->rf(), 0);
    EXPECT_EQ(lead->battery(), -1);
    EXPECT_TRUE(log.contains("Invalid STATUS frame from 127.0.0.2 dropped"));
}

TEST(Wisycom980, NamesAndStatusOfBothChannels) {
    TestRegistry r({ipRow("127.0.0.5", 13)}, {}, wisycomHandlers());
    FakeWisycom980 unit(host("127.0.0.5"));
    unit.channel[0].name = "Presenter";
    unit.channel[1].name = "Guest \xC0\x7D";  // not UTF-8: no record
    unit.channel[1].rssiA = -7;
    unit.channel[1].rssiB = -128;
    unit.channel[1].qualityA = 253;
    unit.channel[1].batteryValid = 0;
    ASSERT_TRUE(unit.listen());
    LogCapture log(kReceiverLog);
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed("Presenter") != nullptr; }));
    const auto presenter = r->deviceNamed("Presenter");
    EXPECT_EQ(presenter->channel(), "0");
    EXPECT_EQ(presenter->ip(), "127.0.0.5");
    EXPECT_EQ(presenter->deviceType(), quint64(WirelessDeviceTypeWisycom980));
    EXPECT_EQ(unit.commandZero(), 1);
    ASSERT_TRUE(waitUntil([&] { return presenter->rf() == 100; }));
    EXPECT_EQ(presenter->rfA(), 100);
    EXPECT_EQ(presenter->rfB(), 50);
    EXPECT_EQ(presenter->quality(), 10);
    EXPECT_EQ(presenter->battery(), 60);
    EXPECT_TRUE(presenter->isA_active() && presenter->isB_active());
    EXPECT_TRUE(log.contains("Name empty????"));

    // The second channel named later: its first status fills it with the percentages as the
    // signed RSSI gives them, negative ones included (RSSI -7 and -128 of 70).
    unit.channel[1].name = "Guest";
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed("Guest") != nullptr; }));
    const auto guest = r->deviceNamed("Guest");
    ASSERT_TRUE(waitUntil([&] { return guest->quality() == 9; }));
    EXPECT_EQ(guest->rfA(), -10);
    EXPECT_EQ(guest->rfB(), -182);
    EXPECT_EQ(guest->rf(), -10);
    EXPECT_EQ(guest->battery(), -1);
    EXPECT_EQ(Wisycom980Handler::quality(255, 0), 10);
    EXPECT_EQ(Wisycom980Handler::quality(254, 0), 10);
    EXPECT_EQ(Wisycom980Handler::quality(0, 253), 9);
    EXPECT_EQ(Wisycom980Handler::quality(25, 0), 0);
}
