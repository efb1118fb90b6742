// Shure UHF-R receivers: the datagram reader as a table and the whole path against fake receivers
// on loopback (127.0.0.N:2202, the handler on 127.0.0.1:2202).
#include "FakeUHFRReceiver.h"
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "receivers/ReceiverText.h"
#include "receivers/UHFRHandler.h"

#include <gtest/gtest.h>

using namespace receivers_test;
using kelmora::test::fixturePath;
using kelmora::test::readFile;
using kelmora::test::waitUntil;

namespace {

// Only the UHF-R factory is passed, so the registry's handler list holds just that handler, which
// uhfrOf then reads from the front.
std::vector<ReceiverHandlerFactory> uhfrOnly() { return {UHFRHandler::factory()}; }
// dynamic_cast on a reference throws std::bad_cast, rather than returning null, if the front
// handler is of another type.
UHFRHandler& uhfrOf(TestRegistry& r) { return dynamic_cast<UHFRHandler&>(*r->handlers().front()); }
// Every address these tests pass is a valid dotted quad, so the parsed value is always present
// when dereferenced.
quint32 ip(const char* text) { return *ReceiverText::parseIPv4(QString::fromLatin1(text)); }

}  // namespace

TEST(UHFRParsing, NameReportsAndSamples) {
    TestRegistry r{{ipRow("127.0.0.2", 2)}, {}, uhfrOnly()};
    UHFRHandler& uhfr = uhfrOf(r);
    // The name is the fixed 12-character field after CHAN_NAME, trailing spaces kept: MIC 1 plus
    // seven spaces, which is why the lookup below uses the padded key.
    uhfr.processDatagram("* REPORT 1 CHAN_NAME MIC 1        *\r", ip("127.0.0.2"), nullptr);
    const auto mic = r->deviceNamed(QStringLiteral("MIC 1       "));
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->channel(), "1");
    EXPECT_EQ(mic->ip(), "127.0.0.2");
    EXPECT_EQ(mic->deviceType(), quint64(WirelessDeviceTypeShureUHFR));
    // A newly made record starts its request timer straight away.
    EXPECT_TRUE(mic->hasRequestTimer());
    r.now += 4;
    // The same report four clock units later, without the carriage return, refreshes lastSeen on
    // the existing record instead of making a second one.
    uhfr.processDatagram("* REPORT 1 CHAN_NAME MIC 1        *", ip("127.0.0.2"), nullptr);
    EXPECT_EQ(mic->lastSeen(), r.now);
    EXPECT_EQ(r->devices().size(), 2);  // with the demo receiver

    // Name reports that make nothing: an unlisted sender, a name field shorter than 12, too few tokens.
    for (const auto& [data, sender] : std::initializer_list<std::pair<QByteArray, const char*>>{
             {"* REPORT 2 CHAN_NAME STRAY        *", "127.0.0.9"},
             {"* REPORT 2 CHAN_NAME SHORT *", "127.0.0.2"},
             {"* REPORT 2 CHAN_NAME *", "127.0.0.2"},
             {"* REPORT", "127.0.0.2"},
             {"* REPORT 2 CHAN_NAME \xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\xf5\xf4 *", "127.0.0.2"}})
        uhfr.processDatagram(data, ip(sender), nullptr);
    // Still only the demo receiver and MIC 1: none of the five reports above made a record.
    EXPECT_EQ(r->devices().size(), 2);

    // Expected record state after each datagram; rows are applied in order to the same record, so
    // an ignored row repeats the values of the row before it.
    struct Row {
        const char* datagram;
        int rf, rfA, rfB, battery;
        bool a, b;
    };
    // Battery is bars times 20 (3 gives 60, 5 gives 100) and U gives -1. With both antennas active
    // rf is the larger of rfA and rfB (80 against 40); with only B active it follows rfB.
    const Row rows[] = {
        {"* SAMPLE 1 ALL AB 070 080 3 00000 *", 80, 80, 40, 60, true, true},
        {"* SAMPLE 1 ALL AB 040 095 U 00000 00000 *", 100, 100, 0, -1, true, true},
        {"* SAMPLE 1 ALL XB 070 090 5 00000 *", 0, 80, 0, 100, false, true},
        // Nine tokens, another channel, another address: ignored.
        {"* SAMPLE 1 ALL AX 070 090 5 *", 0, 80, 0, 100, false, true},
        {"* SAMPLE 2 ALL AX 070 090 1 00000 *", 0, 80, 0, 100, false, true},
    };
    for (const Row& row : rows) {
        uhfr.processDatagram(row.datagram, ip("127.0.0.2"), nullptr);
        EXPECT_EQ(mic->rf(), row.rf) << row.datagram;
        EXPECT_EQ(mic->rfA(), row.rfA) << row.datagram;
        EXPECT_EQ(mic->rfB(), row.rfB) << row.datagram;
        EXPECT_EQ(mic->battery(), row.battery) << row.datagram;
        EXPECT_EQ(mic->isA_active(), row.a) << row.datagram;
        EXPECT_EQ(mic->isB_active(), row.b) << row.datagram;
    }
    uhfr.processDatagram("* SAMPLE 1 ALL AX 030 030 1 00000 *", ip("127.0.0.3"), nullptr);
    EXPECT_EQ(mic->battery(), 100);
}

namespace {

struct UHFRLoopback : ::testing::Test {
    void SetUp() override {
        // Each fake must bind before the registry's discovery runs; a failed listen stops the test
        // with the socket's error text.
        for (FakeUHFRReceiver* fake : {&first, &second, &elsewhere})
            ASSERT_TRUE(fake->listen()) << fake->errorString().toStdString();
        first.setChannel(1, QStringLiteral("Lead"));
        first.setChannel(2, QStringLiteral("Backing"));
        // Sample strings are the fields after SAMPLE n ALL: antenna state, two levels, battery
        // bars, then trailing fields.
        first.setSample(1, QStringLiteral("AX 070 090 4 00000 00000"));
        first.setSample(2, QStringLiteral("XB 090 065 U 00000 00000"));
        second.setChannel(1, QStringLiteral("Guest"));
        second.setSample(1, QStringLiteral("AB 080 075 2 00000 00000"));
        elsewhere.setChannel(1, QStringLiteral("Elsewhere"));
    }
    std::shared_ptr<WirelessDevice> device(const char* name) {
        // UHF-R names are stored as 12-character fields, so the short test names are padded with
        // spaces before lookup.
        return r->deviceNamed(QString::fromUtf8(name).leftJustified(12, QLatin1Char(' ')));
    }

    // All three addresses are listed with family code 2 and only the loopback interface is
    // offered, which gives the handler its single socket.
    TestRegistry r{
        {ipRow("127.0.0.2", 2), ipRow("127.0.0.3", 2), ipRow("127.1.0.4", 2)}, {loopbackInterface()}, uhfrOnly()};
    FakeUHFRReceiver first{QHostAddress(QStringLiteral("127.0.0.2"))};
    FakeUHFRReceiver second{QHostAddress(QStringLiteral("127.0.0.3"))};
    FakeUHFRReceiver elsewhere{QHostAddress(QStringLiteral("127.1.0.4"))};
};

}  // namespace

TEST_F(UHFRLoopback, ProbesFindChannelsAndSamplesReachTheirOwnRecords) {
    ASSERT_EQ(uhfrOf(r).sockets().sockets().size(), 1u);
    second.setScript({0, 0, 1, 300, false});  // the second receiver answers late
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return device("Lead") && device("Backing") && device("Guest"); }));
    // The requests are the ones the receiver documents: name probes, then STOP and the meter
    // request for each new channel.
    const QByteArray formats = readFile(fixturePath("receivers/shure-ulxd-qlxd-uhfr_micboard-formats.txt"));
    // Each request must reach the first receiver exactly once and, with its channel digits
    // replaced by {}, appear as a template in the formats fixture; for example * METER 1 ALL STOP
    // * becomes * METER {} ALL STOP *.
    for (const char* request : {"* GET 1 CHAN_NAME *", "* GET 2 CHAN_NAME *", "* METER 1 ALL STOP *"}) {
        EXPECT_EQ(first.receivedCount(request), 1) << request;
        EXPECT_TRUE(formats.contains(QByteArray(request).replace('1', "{}").replace('2', "{}"))) << request;
    }
    const auto lead = device("Lead");
    ASSERT_TRUE(
        waitUntil([&] { return lead->rf() == 80 && device("Backing")->rf() == 100 && device("Guest")->rf() == 60; }));
    // The meter request for channel 1 must come straight after its STOP, one position later in the
    // received list.
    EXPECT_EQ(first.received().indexOf("* METER 1 ALL STOP *") + 1, first.received().indexOf("* METER 1 ALL 005 *"));
    EXPECT_EQ(lead->battery(), 80);
    EXPECT_EQ(lead->rfB(), 0);
    EXPECT_EQ(device("Backing")->battery(), -1);
    EXPECT_EQ(device("Guest")->ip(), "127.0.0.3");
    EXPECT_EQ(device("Guest")->channel(), "1");
    // 127.1.0.4 shares no 6-character prefix with the socket's 127.0.0.1.
    EXPECT_TRUE(elsewhere.received().isEmpty());

    // Garbage from a listed receiver changes nothing; samples keep coming.
    first.setSample(1, QStringLiteral("AX 065 090 5 00000 00000"));
    // A 15-byte datagram with leading non-text bytes and a truncated sample, then an oversize
    // 5000-byte one, both sent from a listed address.
    first.sendTo(QByteArray("\xff\x00* SAMPLE 1 ALL", 15), QHostAddress(QStringLiteral("127.0.0.1")), 2202);
    first.sendTo(QByteArray(5000, '*'), QHostAddress(QStringLiteral("127.0.0.1")), 2202);
    // The new Lead sample AX 065 090 5 still arrives after the garbage: five bars give battery 100
    // and rf reaches 100.
    ASSERT_TRUE(waitUntil([&] { return lead->rf() == 100 && lead->battery() == 100; }));

    // A receiver gone silent is dropped after 15 s; the other stays.
    second.setScript({0, 0, 1, 0, true});
    second.setSample(1, QString());
    // 16 s is past the 15 s limit, so every record is stale unless something refreshes it.
    r.now += 16;
    // Waiting for Lead's lastSeen to reach the new clock shows the first receiver refreshed it, so
    // only Guest is stale when the sweep runs.
    ASSERT_TRUE(waitUntil([&] { return lead->lastSeen() == r.now; }));
    r->doDiscovery();
    EXPECT_FALSE(device("Guest"));
    EXPECT_TRUE(device("Lead"));
}
