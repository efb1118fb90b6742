// Sennheiser EM373-II receivers: the binary replies as a table and the whole path against fake
// receivers on loopback (127.0.0.N:8137, the handler on 127.0.0.1:8138), levels polled every second.
#include "FakeEM373Receiver.h"
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "receivers/EMHandler.h"
#include "receivers/ReceiverText.h"

#include <gtest/gtest.h>

using namespace receivers_test;
using kelmora::test::waitUntil;

namespace {

std::vector<ReceiverHandlerFactory> emOnly() { return {EMHandler::factory()}; }
// The dynamic_cast on a reference throws std::bad_cast unless the first registered handler is an
// EMHandler, which emOnly() ensures.
EMHandler& emOf(TestRegistry& r) { return dynamic_cast<EMHandler&>(*r->handlers().front()); }
// processDatagram takes the sender as a quint32, so each test address is converted from dotted
// text here.
quint32 ip(const char* text) { return *ReceiverText::parseIPv4(QString::fromLatin1(text)); }

}  // namespace

// Pins the request images byte by byte, so any change to their layout fails here rather than on a
// receiver.
TEST(EM373Parsing, RequestImages) {
    const QByteArray name0 = EMHandler::askName0();
    const QByteArray data1 = EMHandler::askData1();
    ASSERT_EQ(name0.size(), 364);
    ASSERT_EQ(data1.size(), 44);
    EXPECT_EQ(name0.left(4), QByteArray("\x06\x06\x12\x06"));
    EXPECT_EQ(name0.mid(16, 4), QByteArray("\x54\xFD\xFE\xA9"));
    EXPECT_EQ(name0[346], '\x01');
    // Four bytes at the start, four at offset 16 and one at 346 make nine non-zero bytes, so this
    // count proves every other byte is zero.
    EXPECT_EQ(name0.count('\0'), 364 - 9);
    EXPECT_EQ(EMHandler::askName1()[0], '\x01');
    EXPECT_EQ(data1.left(5), QByteArray("\x01\x10\x12\x06\x2C"));
    EXPECT_EQ(EMHandler::askData0().left(5), QByteArray("\x01\x07\x01\x07\x2C"));
    EXPECT_EQ(data1.mid(31, 5), QByteArray("\x50\x00\x10\x27\x01", 5));
    EXPECT_EQ(data1.right(2), QByteArray("\x01\x01"));
}

TEST(EM373Parsing, NameAndLevelRepliesTable) {
    TestRegistry r{{ipRow("127.0.0.2", 5)}, {}, emOnly()};
    EMHandler& em = emOf(r);
    // A level reply before any name reply of its channel changes nothing.
    em.processDatagram(FakeEM373Receiver::levelReply(2, 3, 300, 10), ip("127.0.0.2"), nullptr);
    // The trailing NUL bytes are dropped from the stored name, giving "SM58".
    em.processDatagram(FakeEM373Receiver::nameReply(2, QByteArray("SM58\0\0", 6)), ip("127.0.0.2"), nullptr);
    const auto sm58 = r->deviceNamed(QStringLiteral("SM58"));
    ASSERT_TRUE(sm58);
    EXPECT_EQ(sm58->channel(), "2");
    EXPECT_EQ(sm58->deviceType(), quint64(WirelessDeviceTypeSennheiserEM373));
    // Battery stays -1 until a level reply for the channel arrives.
    EXPECT_EQ(sm58->battery(), -1);
    // The '?' in the reply comes out as a space in the record's name.
    em.processDatagram(FakeEM373Receiver::nameReply(1, "A?B"), ip("127.0.0.2"), nullptr);
    EXPECT_TRUE(r->deviceNamed(QStringLiteral("A B")));
    // An existing record keeps its name.
    em.processDatagram(FakeEM373Receiver::nameReply(2, "OTHER"), ip("127.0.0.2"), nullptr);
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("OTHER")));

    struct Row {
        QByteArray datagram;
        int rf, rfA, rfB, battery;
        bool a, b;
    };
    // Each row is levelReply(channel, battery step, level A, level B). rfA and rfB are
    // levelPercent of A and B, and rf is the larger. A is active only when its percent is higher,
    // so ties go to B: 100,100 gives 80,80 with B active. Battery is batteryPercent(step). Step 0
    // leaves -1.
    const Row rows[] = {
        {FakeEM373Receiver::levelReply(2, 2, 300, 10), 100, 100, 40, 50, true, false},
        {FakeEM373Receiver::levelReply(2, 3, 100, 100), 80, 80, 80, 100, false, true},
        {FakeEM373Receiver::levelReply(2, 4, 0, 1), 0, 0, 0, 0, false, true},
        {FakeEM373Receiver::levelReply(2, 7, 65535, 2), 100, 100, 12, 60, true, false},
        {FakeEM373Receiver::levelReply(2, 0, 300, 300), 100, 100, 100, -1, false, true},
        // Too short, another channel (no record on channel 1's levels... it has one: "A B"), unknown kinds.
        {FakeEM373Receiver::levelReply(2, 9, 1, 1).left(59), 100, 100, 100, -1, false, true},
        {QByteArray("\x09\x06", 2) + QByteArray(100, '\0'), 100, 100, 100, -1, false, true},
        {QByteArray("\x10", 1), 100, 100, 100, -1, false, true},
        {QByteArray("\x10\x07", 2) + QByteArray(100, '\x01'), 100, 100, 100, -1, false, true},
    };
    // Rows run in order against one record, so the rejected datagrams in the last four rows must
    // leave the values of the row before them.
    for (const Row& row : rows) {
        em.processDatagram(row.datagram, ip("127.0.0.2"), nullptr);
        // The first six bytes in hex identify the failing row.
        EXPECT_EQ(sm58->rf(), row.rf) << row.datagram.toHex().left(12).constData();
        EXPECT_EQ(sm58->rfA(), row.rfA) << row.datagram.toHex().left(12).constData();
        EXPECT_EQ(sm58->rfB(), row.rfB) << row.datagram.toHex().left(12).constData();
        EXPECT_EQ(sm58->battery(), row.battery) << row.datagram.toHex().left(12).constData();
        EXPECT_EQ(sm58->isA_active(), row.a);
        EXPECT_EQ(sm58->isB_active(), row.b);
    }
    // Names from unlisted senders or short replies make nothing.
    const int before = int(r->devices().size());
    em.processDatagram(FakeEM373Receiver::nameReply(1, "STRAY"), ip("127.0.0.9"), nullptr);
    // 333 bytes is too short for a name reply.
    em.processDatagram(FakeEM373Receiver::nameReply(1, "SHORT").left(333), ip("127.0.0.2"), nullptr);
    EXPECT_EQ(int(r->devices().size()), before);

    // Each pair is {step, expected percent}. Steps 1 and 4 give 0, 5 gives 20, and 9 gives 100
    // like 3.
    const int steps[][2] = {{0, -1}, {1, 0}, {2, 50}, {3, 100}, {4, 0}, {5, 20}, {7, 60}, {9, 100}};
    for (const auto& [step, percent] : steps) EXPECT_EQ(EMHandler::batteryPercent(step), percent) << step;
    EXPECT_EQ(EMHandler::levelPercent(300), 100);
    EXPECT_EQ(EMHandler::levelPercent(10), 40);
    EXPECT_EQ(EMHandler::levelPercent(1), 0);
    EXPECT_EQ(EMHandler::levelPercent(0), 0);
}

TEST(EM373Loopback, TwoReceiversArePolledEverySecondAndKeepTheirRecordsApart) {
    // The loopback interface makes the handler use real UDP sockets against the fake receivers.
    TestRegistry r{{ipRow("127.0.0.2", 5), ipRow("127.0.0.3", 5)}, {loopbackInterface()}, emOnly()};
    FakeEM373Receiver first{QHostAddress(QStringLiteral("127.0.0.2"))};
    FakeEM373Receiver second{QHostAddress(QStringLiteral("127.0.0.3"))};
    ASSERT_TRUE(first.listen()) << first.errorString().toStdString();
    ASSERT_TRUE(second.listen()) << second.errorString().toStdString();
    first.setChannel(1, {"Lead", 9, 300, 10});
    first.setChannel(2, {"Back", 5, 10, 300});
    second.setChannel(1, {"Guest", 2, 100, 100});
    second.setScript({0, 0, 1, 200, false});

    r->doDiscovery();
    const auto named = [&](const char* n) { return r->deviceNamed(QString::fromLatin1(n)); };
    ASSERT_TRUE(waitUntil([&] { return named("Lead") && named("Back") && named("Guest"); }));
    // The first four datagrams pin the request order: name then data for channel 0, then the same
    // for channel 1.
    EXPECT_EQ(first.received().mid(0, 4), (QList<QByteArray>{EMHandler::askName0(), EMHandler::askData0(),
                                                             EMHandler::askName1(), EMHandler::askData1()}));
    EXPECT_EQ(first.lastSenderPort(), EMHandler::kLocalPort);
    ASSERT_TRUE(waitUntil(
        [&] { return named("Lead")->rf() == 100 && named("Back")->isB_active() && named("Guest")->rf() == 80; }));
    EXPECT_EQ(named("Lead")->battery(), 100);
    // Step 5 maps to 20 percent, as batteryPercent(5) checks in the parsing test.
    EXPECT_EQ(named("Back")->battery(), 20);
    EXPECT_EQ(named("Guest")->ip(), "127.0.0.3");
    EXPECT_EQ(named("Guest")->channel(), "1");

    // Without another discovery pass, new levels arrive with the 1 s poll and refresh lastSeen.
    first.channel(1).levelA = 1;
    // The fake clock moves on, so a lastSeen equal to r.now proves the refresh came from a later
    // reply.
    r.now += 2;
    // With level A at 1 and B at 10, rfA falls to 0 and rfB is 40. The larger, 40, becomes rf, and
    // B turns active.
    ASSERT_TRUE(waitUntil([&] { return named("Lead")->rf() == 40 && named("Lead")->lastSeen() == r.now; }));
    EXPECT_TRUE(named("Lead")->isB_active());

    // Garbage from the receiver changes nothing; a silent receiver is dropped after 15 s.
    first.sendTo("\x05\x06", QHostAddress(QStringLiteral("127.0.0.1")), EMHandler::kLocalPort);
    first.sendTo(QByteArray(9000, '\x05'), QHostAddress(QStringLiteral("127.0.0.1")), EMHandler::kLocalPort);
    second.setScript({0, 0, 1, 0, true});
    // 16 s passes the 15 s limit, but only the silent second receiver is dropped. The first keeps
    // answering the poll, as the next wait shows.
    r.now += 16;
    ASSERT_TRUE(waitUntil([&] { return named("Lead")->lastSeen() == r.now; }));
    r->doDiscovery();
    EXPECT_FALSE(named("Guest"));
    // Lead's level is still 40, so neither garbage datagram changed it.
    EXPECT_EQ(named("Lead")->rf(), 40);
}
