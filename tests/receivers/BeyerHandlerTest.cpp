// Beyerdynamic receivers: the line reader as tables, the per-connection information queue, and
// the whole path against fake receivers on loopback (127.0.0.N:6001).
#include "FakeBeyerReceiver.h"
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "receivers/BeyerHandler.h"

#include <gtest/gtest.h>

using namespace receivers_test;
using kelmora::test::waitUntil;

namespace {

std::vector<ReceiverHandlerFactory> beyerOnly() { return {BeyerHandler::factory()}; }
BeyerHandler& beyerOf(TestRegistry& r) { return dynamic_cast<BeyerHandler&>(*r->handlers().front()); }

QByteArray info(const char* name, const char* frequency, int battery, int count = 18) {
    QStringList fields;
    for (int i = 0; i < count; ++i) fields.append(QStringLiteral("f%1").arg(i));
    fields[0] = QString::fromUtf8(name);
    fields[3] = QString::fromUtf8(frequency);
    if (count > 14) fields[14] = QString::number(battery);
    return "OK&info=" + fields.join(QLatin1Char(',')).toUtf8();
}

struct BeyerParsing : ::testing::Test {
    TestRegistry r{{ipRow("127.0.0.2", 11), ipRow("127.0.0.3", 11)}, {}, beyerOnly()};
    BeyerHandler& beyer = beyerOf(r);
    int connectionA = 0;
    int connectionB = 0;
    void line(const void* connection, const char* host, const QByteArray& text, int askedChannel = -1) {
        if (askedChannel >= 0) beyer.noteInfoRequest(connection, askedChannel);
        beyer.processLine(QString::fromLatin1(host), text, connection);
    }
};

}  // namespace

TEST_F(BeyerParsing, InformationRepliesMakeRecordsWithFrequencyAndBattery) {
    line(&connectionA, "127.0.0.2", info("Lead", "606.125", 26), 0);
    const auto lead = r->deviceNamed(QStringLiteral("Lead"));
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->channel(), "0");
    EXPECT_EQ(lead->ip(), "127.0.0.2");
    EXPECT_EQ(lead->deviceType(), quint64(WirelessDeviceTypeBeyerdynamic));
    EXPECT_EQ(lead->freq(), 606125);
    EXPECT_EQ(lead->battery(), 100);

    struct Row {
        QByteArray line;
        int freq, battery;
    };
    const Row rows[] = {
        {info("Lead", "606.125", 13), 606125, 50},
        {info("Renamed", "606", 1), 0, 3},  // an existing record keeps its name
        {info("Lead", "606.1.2", 26), 0, 100},
        {info("Lead", "540.000", 999999999), 540000, 1000},  // bounded before it becomes an int
        {info("Lead", "540.000", 0) + "\r", 540000, 0},  // a carriage return before the line feed
        {info("Lead", "1.1", 5, 17), 540000, 0},  // 17 fields: ignored (the request is answered)
        {info("Lead", "1.1", 5, 19), 540000, 0},
        {"ERR&info=" + info("Lead", "1.1", 5).mid(8), 540000, 0},
        {"OK&info=a=b", 540000, 0},
        {"OK&info&x", 540000, 0},
        {"OK&info=\xff\xfe", 540000, 0},
    };
    for (const Row& row : rows) {
        line(&connectionA, "127.0.0.2", row.line, 0);
        EXPECT_EQ(lead->freq(), row.freq) << row.line.constData();
        EXPECT_EQ(lead->battery(), row.battery) << row.line.constData();
    }
    EXPECT_EQ(lead->name(), "Lead");
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Renamed")));

    // An information reply nobody asked for on this connection is dropped.
    line(&connectionA, "127.0.0.2", info("Unasked", "600.000", 26));
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Unasked")));
}

TEST_F(BeyerParsing, EachConnectionAnswersItsOwnRequestsInOrder) {
    // Receiver A was asked for channel 0 and then channel 1; receiver B for channel 1 only. B's
    // answer in between does not shift A's.
    beyer.noteInfoRequest(&connectionA, 0);
    beyer.noteInfoRequest(&connectionA, 1);
    line(&connectionB, "127.0.0.3", info("B one", "600.000", 26), 1);
    line(&connectionA, "127.0.0.2", info("A zero", "600.000", 26));
    line(&connectionA, "127.0.0.2", info("A one", "600.000", 26));
    const struct {
        const char* name;
        const char* ip;
        const char* channel;
    } expected[] = {{"A zero", "127.0.0.2", "0"}, {"A one", "127.0.0.2", "1"}, {"B one", "127.0.0.3", "1"}};
    for (const auto& e : expected) {
        const auto d = r->deviceNamed(QString::fromUtf8(e.name));
        ASSERT_TRUE(d) << e.name;
        EXPECT_EQ(d->ip(), e.ip) << e.name;
        EXPECT_EQ(d->channel(), e.channel) << e.name;
    }
}

// A receiver that never answers one request: the request times out before the next one leaves,
// and the later replies still describe the channels they were asked for. A reply that is only
// late (inside the time-out) still belongs to its request.
TEST_F(BeyerParsing, ALostReplyShiftsNoLaterOne) {
    const double step = BeyerHandler::kInfoReplyTimeoutMs / 1000.0 + 0.2;  // one request a second
    beyer.noteInfoRequest(&connectionA, 0);  // lost
    r.now += step;
    line(&connectionA, "127.0.0.2", info("One", "601.000", 13), 1);
    r.now += step;
    beyer.noteInfoRequest(&connectionA, 0);
    r.now += BeyerHandler::kInfoReplyTimeoutMs / 1000.0 - 0.1;  // late, not lost
    line(&connectionA, "127.0.0.2", info("Zero", "600.000", 26));
    r.now += step;
    line(&connectionA, "127.0.0.2", info("One", "602.000", 26), 1);
    r.now += step;
    // Overdue: a reply to a request past its time-out is dropped with it.
    beyer.noteInfoRequest(&connectionA, 0);
    r.now += step;
    line(&connectionA, "127.0.0.2", info("Zero", "699.000", 0));

    const auto zero = r->deviceNamed(QStringLiteral("Zero"));
    const auto one = r->deviceNamed(QStringLiteral("One"));
    ASSERT_TRUE(zero && one);
    EXPECT_EQ(zero->channel(), "0");
    EXPECT_EQ(zero->freq(), 600000);
    EXPECT_EQ(zero->battery(), 100);
    EXPECT_EQ(one->channel(), "1");
    EXPECT_EQ(one->freq(), 602000);
    EXPECT_EQ(one->battery(), 100);
}

TEST_F(BeyerParsing, StatusRepliesTable) {
    line(&connectionA, "127.0.0.2", info("Zero", "600.000", 26), 0);
    line(&connectionA, "127.0.0.2", info("One", "600.000", 26), 1);
    const auto zero = r->deviceNamed(QStringLiteral("Zero"));
    const auto one = r->deviceNamed(QStringLiteral("One"));
    struct Row {
        const char* line;
        int rf0, rfA0, rfB0, battery0;
        bool a0, b0;
        int rf1, rfA1, rfB1;
        bool a1, b1;
    };
    const Row rows[] = {
        {"OK&status=0,0,-72,-80,0,0,0,-90,-60,1,0", 50, 50, 10, 100, true, false, 100, 0, 100, false, true},
        {"OK&status=0,63,-82,-83,1,0,63,-62,-50,0,0", 0, 0, 0, 100, false, true, 100, 100, 100, true, false},
        // No signal on channel 0: battery -1 and every RF 0 although RSSI values came.
        {"OK&status=0,0,-60,-60,2,0,0,-72,-72,7,0", 0, 0, 0, -1, false, false, 100, 50, 50, true, false},
        // Ten fields, not OK, no "=": ignored.
        {"OK&status=0,0,-60,-60,0,0,0,-60,-60,0", 0, 0, 0, -1, false, false, 100, 50, 50, true, false},
        {"NO&status=0,0,-60,-60,0,0,0,-60,-60,0,0", 0, 0, 0, -1, false, false, 100, 50, 50, true, false},
        {"OK&status", 0, 0, 0, -1, false, false, 100, 50, 50, true, false},
    };
    for (const Row& row : rows) {
        r.now += 1;
        line(&connectionA, "127.0.0.2", row.line);
        EXPECT_EQ(zero->rf(), row.rf0) << row.line;
        EXPECT_EQ(zero->rfA(), row.rfA0) << row.line;
        EXPECT_EQ(zero->rfB(), row.rfB0) << row.line;
        EXPECT_EQ(zero->battery(), row.battery0) << row.line;
        EXPECT_EQ(zero->isA_active(), row.a0) << row.line;
        EXPECT_EQ(zero->isB_active(), row.b0) << row.line;
        EXPECT_EQ(one->rf(), row.rf1) << row.line;
        EXPECT_EQ(one->rfA(), row.rfA1) << row.line;
        EXPECT_EQ(one->rfB(), row.rfB1) << row.line;
        EXPECT_EQ(one->isA_active(), row.a1) << row.line;
        EXPECT_EQ(one->isB_active(), row.b1) << row.line;
    }
    EXPECT_EQ(BeyerHandler::rssiToPercent(-90), 0);
    EXPECT_EQ(BeyerHandler::rssiToPercent(-80), 10);
    EXPECT_EQ(BeyerHandler::rssiToPercent(-60), 100);
    EXPECT_EQ(BeyerHandler::rssiToPercent(2147483647), 100);
    EXPECT_EQ(BeyerHandler::rssiToPercent(-2147483647 - 1), 0);
}

namespace {

struct BeyerLoopback : ::testing::Test {
    void SetUp() override {
        for (FakeBeyerReceiver* fake : {&first, &second})
            ASSERT_TRUE(fake->listen()) << fake->errorString().toStdString();
        first.setChannel(0, {QStringLiteral("First 0"), QStringLiteral("606.125"), 26, -72, -80, 0, 0});
        first.setChannel(1, {QStringLiteral("First 1"), QStringLiteral("610.500"), 13, -90, -66, 1, 63});
        second.setChannel(0, {QStringLiteral("Second 0"), QStringLiteral("520.000"), 0, -60, -60, 2, 0});
        second.setChannel(1, {QStringLiteral("Second 1"), QStringLiteral("530.250"), 26, -77, -70, 1, 0});
    }
    std::shared_ptr<WirelessDevice> device(const char* name) { return r->deviceNamed(QString::fromUtf8(name)); }
    bool allFour() { return device("First 0") && device("First 1") && device("Second 0") && device("Second 1"); }

    TestRegistry r{{ipRow("127.0.0.2", 11), ipRow("127.0.0.3", 11), ipRow("127.0.0.2", 11)}, {}, beyerOnly()};
    FakeBeyerReceiver first{QHostAddress(QStringLiteral("127.0.0.2"))};
    FakeBeyerReceiver second{QHostAddress(QStringLiteral("127.0.0.3"))};
};

}  // namespace

TEST_F(BeyerLoopback, TwoReceiversWithALateOneKeepTheirChannelsApart) {
    // The second receiver answers 1.3 s late: its answer to channel 0 arrives after channel 1 was
    // asked; it still names channel 0.
    second.setScript({0, 0, 1, 1300, false});
    first.setScript({4, 5, 2, 0, false});  // split into 4-byte pieces, two replies per write
    r->doDiscovery();
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return allFour(); }));
    const struct {
        const char* name;
        const char* ip;
        const char* channel;
        int freq;
    } expected[] = {{"First 0", "127.0.0.2", "0", 606125},
                    {"First 1", "127.0.0.2", "1", 610500},
                    {"Second 0", "127.0.0.3", "0", 520000},
                    {"Second 1", "127.0.0.3", "1", 530250}};
    for (const auto& e : expected) {
        const auto d = device(e.name);
        EXPECT_EQ(d->ip(), e.ip) << e.name;
        EXPECT_EQ(d->channel(), e.channel) << e.name;
        EXPECT_EQ(d->freq(), e.freq) << e.name;
    }
    ASSERT_TRUE(waitUntil([&] { return device("First 1")->rf() == 80 && device("Second 1")->rf() == 60; }));
    EXPECT_TRUE(device("First 1")->isB_active());
    EXPECT_EQ(device("First 1")->battery(), 50);
    EXPECT_EQ(device("First 0")->rf(), 50);
    EXPECT_EQ(device("Second 0")->rf(), 0);
    EXPECT_EQ(first.acceptedCount(), 1);
    EXPECT_EQ(second.acceptedCount(), 1);
}

TEST_F(BeyerLoopback, SilentReceiverIsDroppedAfterFiveSecondsAndReconnected) {
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return allFour(); }));
    first.setScript({0, 0, 1, 0, true});
    ASSERT_TRUE(waitUntil([&] { return beyerOf(r).connections().openCount() == 1; }));
    first.setScript({});
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return first.acceptedCount() == 2 && beyerOf(r).connections().openCount() == 2; }));

    // Garbage and an endless line cost only themselves; a reset is repaired by the next pass.
    // The receiver holds its own answers meanwhile, so the status line's values are not replaced
    // by its next regular reply before the test sees them.
    first.setScript({0, 0, 1, 0, true});
    first.sendRawToAll("\xff\xfe\x00garbage\n" + QByteArray(50000, 'z') +
                       "\nOK&status=0,0,-62,-62,0,0,0,-62,-62,0,0\n");
    ASSERT_TRUE(waitUntil([&] { return device("First 1")->rf() == 100 && device("First 1")->isA_active(); }));
    first.setScript({});
    first.resetConnections();
    ASSERT_TRUE(waitUntil([&] { return beyerOf(r).connections().openCount() == 1; }));
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return first.acceptedCount() == 3 && beyerOf(r).connections().openCount() == 2; }));
}
