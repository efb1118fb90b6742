// The Sennheiser 6000 and Digital 9000 handlers: reply tables fed straight into the datagram path,
// then the whole path over real UDP sockets against fake receivers on 127.0.0.N at their ports.
#include "FakeSennheiserJsonReceiver.h"
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "core/FileLogger.h"
#include "receivers/S6000Handler.h"
#include "receivers/S9000Handler.h"

#include <gtest/gtest.h>

using namespace receivers_test;
using kelmora::test::waitUntil;

namespace {

const QHostAddress k6000(QStringLiteral("127.0.0.2"));
const QHostAddress k6000Other(QStringLiteral("127.0.0.5"));
const QHostAddress k9000(QStringLiteral("127.0.0.3"));
const QHostAddress kUnlisted(QStringLiteral("127.0.0.7"));

// A registry with both handlers and no sockets: replies are handed in directly.
struct JsonTables : ::testing::Test {
    TestRegistry r{{ipRow("127.0.0.2", 10), ipRow("127.0.0.5", 10), ipRow("127.0.0.3", 12)},
                   {},
                   {handlerFactory<S6000Handler>(), handlerFactory<S9000Handler>()}};
    S6000Handler& s6000 = dynamic_cast<S6000Handler&>(*r->handlers()[0]);
    S9000Handler& s9000 = dynamic_cast<S9000Handler&>(*r->handlers()[1]);

    void feed(SennheiserJsonHandler& h, const QByteArray& json, const QHostAddress& from) {
        h.handleDatagram(json + "\n", from, nullptr);
    }
    std::shared_ptr<WirelessDevice> channel(const char* address, const char* ch) {
        return r->getDevice(QString::fromLatin1(address), QString::fromLatin1(ch));
    }
};

struct Values {
    int rf, rfA, rfB, quality;
    bool a, b;
};

void expectValues(const std::shared_ptr<WirelessDevice>& d, const Values& v, const std::string& where) {
    ASSERT_TRUE(d) << where;
    EXPECT_EQ(d->rf(), v.rf) << where;
    EXPECT_EQ(d->rfA(), v.rfA) << where;
    EXPECT_EQ(d->rfB(), v.rfB) << where;
    EXPECT_EQ(d->quality(), v.quality) << where;
    EXPECT_EQ(d->isA_active(), v.a) << where;
    EXPECT_EQ(d->isB_active(), v.b) << where;
}

}  // namespace

TEST_F(JsonTables, S6000NamesMakeRecordsOnlyForListedReceivers) {
    feed(s6000, R"({"rx1":{"name":"Vox"}})", k6000);
    const auto vox = r->deviceNamed(QStringLiteral("Vox"));
    ASSERT_TRUE(vox);
    EXPECT_EQ(vox->ip(), "127.0.0.2");
    EXPECT_EQ(vox->channel(), "1");
    EXPECT_EQ(vox->deviceType(), quint64(WirelessDeviceTypeSennheiser6000));
    EXPECT_TRUE(vox->active());
    EXPECT_TRUE(FileLogger::sharedInstance().logString().contains("Found EM6000: IP: 127.0.0.2 NAME: Vox"));

    // Both names in one reply: only the second channel is made.
    feed(s6000, R"({"rx1":{"name":"One"},"rx2":{"name":"Two"}})", k6000);
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("One")));
    ASSERT_TRUE(r->deviceNamed(QStringLiteral("Two")));
    EXPECT_EQ(r->deviceNamed(QStringLiteral("Two"))->channel(), "2");

    // A renamed channel keeps its record and its name.
    r.now += 3;
    feed(s6000, R"({"rx1":{"name":"Renamed"}})", k6000);
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Renamed")));
    EXPECT_EQ(vox->lastSeen(), r.now);

    // Senders not listed as 6000 receivers make nothing: not on the list, or listed as a 9000.
    feed(s6000, R"({"rx1":{"name":"Stranger"}})", kUnlisted);
    feed(s6000, R"({"rx1":{"name":"Other family"}})", k9000);
    feed(s6000, R"({"device":{"name":"Box"}})", kUnlisted);
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Stranger")));
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Other family")));
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Box")));

    // Another listed receiver reporting a name already taken: the first record stays.
    LogCapture log(kReceiverLog);
    feed(s6000, R"({"rx1":{"name":"Vox"}})", k6000Other);
    EXPECT_EQ(r->deviceNamed(QStringLiteral("Vox")), vox);
    EXPECT_EQ(vox->ip(), "127.0.0.2");
    EXPECT_FALSE(channel("127.0.0.5", "1"));
    EXPECT_TRUE(log.contains("Name clash"));

    // A "device" reply makes a channel "0" record.
    feed(s6000, R"({"device":{"name":"Rack A"}})", k6000);
    ASSERT_TRUE(r->deviceNamed(QStringLiteral("Rack A")));
    EXPECT_EQ(r->deviceNamed(QStringLiteral("Rack A"))->channel(), "0");
}

TEST_F(JsonTables, S6000MetersAndBattery) {
    feed(s6000, R"({"rx1":{"name":"Vox"}})", k6000);
    feed(s6000, R"({"rx2":{"name":"Gtr"}})", k6000);
    const auto vox = r->deviceNamed(QStringLiteral("Vox"));
    const auto gtr = r->deviceNamed(QStringLiteral("Gtr"));

    struct MeterCase {
        const char* reply;
        Values one, two;
    };
    const MeterCase meters[] = {
        // raw 30 -> 0 %, 100 -> 65 %, 200 -> 100 %; quality 149 / 50 = 2
        {R"({"mm":[[100,0,30,0,1,0,149,0,0],[200,0,255,0,0,1,255,0,0]]})",
         {65, 65, 0, 2, true, false},
         {100, 100, 100, 5, false, true}},
        // not two entries: no meters, nothing else either
        {R"({"mm":[[1,0,1,0,1,1,1,0,0]]})", {65, 65, 0, 2, true, false}, {100, 100, 100, 5, false, true}},
        // an entry of 8 or 10 values leaves its channel alone
        {R"({"mm":[[85,0,85,0,1,1,50,0],[135,0,35,0,1,0,100,0,0]]})",
         {65, 65, 0, 2, true, false},
         {100, 100, 0, 2, true, false}},
        {R"({"mm":[[85,0,85,0,1,1,50,0,0],[135,0,35,0,1,0,100,0,0,0]]})",
         {50, 50, 50, 1, true, true},
         {100, 100, 0, 2, true, false}},
        // values of the wrong kind read as 0; huge and negative numbers stay in range
        {R"({"mm":[["x",null,1e300,0,true,-1e300,-500,0,0],[-1e300,0,"200",0,"1",0,1e300,0,0]]})",
         {100, 0, 100, 0, false, false},
         {100, 0, 100, 5, true, false}},
    };
    int row = 0;
    for (const MeterCase& c : meters) {
        feed(s6000, c.reply, k6000);
        expectValues(vox, c.one, "meter row " + std::to_string(row) + " rx1");
        expectValues(gtr, c.two, "meter row " + std::to_string(row) + " rx2");
        ++row;
    }

    struct BatteryCase {
        const char* reply;
        int battery, minutes;
    };
    const BatteryCase batteries[] = {
        {R"({"rx1":{"skx":{"battery":["low","0:45"]}}})", 0, 45},
        {R"({"rx1":{"skx":{"battery":["85%","x:xx"]}}})", 85, 45},
        {R"({"rx1":{"skx":{"battery":["70%","-:--"]}}})", 70, 45},
        {R"({"rx1":{"skx":{"battery":["70%","12"]}}})", 70, 12},
        {R"({"rx1":{"skx":{"battery":["30%","5:12"]}}})", 30, 312},
        {R"({"rx1":{"skx":{"battery":["1"]}}})", -1, -1},
        {R"({"rx1":{"skx":{"battery":[]}}})", -1, -1},
        // out of range: kept as the receiver reports it (only the views limit it)
        {R"({"rx1":{"skx":{"battery":["150%","1:00"]}}})", 150, 60},
        {R"({"rx1":{"skx":{"battery":["-7%","1:00"]}}})", -7, 60},
        {R"({"rx1":{"skx":{"battery":["-2%","1:00"]}}})", -2, 60},
        // wrong kinds count as absent
        {R"({"rx1":{"skx":{"battery":[70,null]}}})", -2, 60},
        {R"({"rx1":{"skx":{"battery":"70%"}}})", -2, 60},
        {R"({"rx1":{"skx":{"battery":["abc","99999999999:99999999999"]}}})", 0, std::numeric_limits<int>::max()},
    };
    row = 0;
    for (const BatteryCase& c : batteries) {
        feed(s6000, c.reply, k6000);
        EXPECT_EQ(vox->battery(), c.battery) << "battery row " << row;
        EXPECT_EQ(vox->batteryMinutes(), c.minutes) << "battery row " << row;
        ++row;
    }
    // The second channel's report wins when both come in one reply.
    feed(s6000, R"({"rx1":{"skx":{"battery":["10%","0:10"]}},"rx2":{"skx":{"battery":["90%","2:00"]}}})", k6000);
    EXPECT_EQ(gtr->battery(), 90);
    EXPECT_EQ(gtr->batteryMinutes(), 120);
    EXPECT_EQ(vox->battery(), 0);
}

TEST_F(JsonTables, S6000ReadsTheSampleMessages) {
    feed(s6000, R"({"rx1":{"name":"Vox"}})", k6000);
    feed(s6000, R"({"rx2":{"name":"Gtr"}})", k6000);
    const QByteArray sample = kelmora::test::readFile(kelmora::test::fixturePath(
        "receivers/sennheiser-digital6000-ssc_vendor-examples_via-rfdeck-SENNHEISER_D6000_PROTOCOL.txt"));
    int messages = 0;
    for (const QByteArray& line : sample.split('\n')) {
        if (!line.startsWith("{\"mm\"") && !line.startsWith("{\"rx1\"")) continue;
        feed(s6000, line, k6000);
        ++messages;
    }
    EXPECT_EQ(messages, 2);
    // mm row 2: RF 83 and 53 raw, both antennas, LQI 128.
    expectValues(r->deviceNamed(QStringLiteral("Gtr")), {48, 48, 18, 2, true, true}, "sample mm");
    expectValues(r->deviceNamed(QStringLiteral("Vox")), {0, 0, 0, 0, false, false}, "sample mm rx1");
    EXPECT_EQ(r->deviceNamed(QStringLiteral("Vox"))->battery(), 70);
    EXPECT_EQ(r->deviceNamed(QStringLiteral("Vox"))->batteryMinutes(), 312);
}

TEST_F(JsonTables, MalformedDatagramsChangeNothing) {
    feed(s6000, R"({"rx1":{"name":"Vox"}})", k6000);
    feed(s9000, R"({"rx1":{"name":"Lead"}})", k9000);
    const auto vox = r->deviceNamed(QStringLiteral("Vox"));
    const auto lead = r->deviceNamed(QStringLiteral("Lead"));
    ASSERT_TRUE(vox && lead);
    const double seen = r.now;
    r.now += 5;
    const QList<QByteArray> hostile = {
        QByteArray(),
        QByteArray("\n"),
        QByteArray("\xff\xfe{\"rx1\":{\"name\":\"X\"}}\n"),
        QByteArray("{\"rx1\":{\"name\":\"Vox\"}"),  // cut short
        QByteArray("{\"mm\":[[83,0,53,0,1,1,128,165,0],[0]]}{\"rx1\":{\"name\":\"Y\"}}\n"),  // two in one
        QByteArray("[1,2,3]\n"),
        QByteArray("\"text\"\n"),
        QByteArray("{\"rx1\":\"Vox\",\"rx2\":{\"name\":17},\"mm\":\"none\",\"device\":3}\n"),
        QByteArray("{\"m\":{\"rssi_a\":[1,2,3,4,5,6,7,8]},\"mates\":[1]}\n"),
        QByteArray(200, '[') + "\n",
        QByteArray("{\"rx1\":{\"name\":\"") + QByteArray(70000, 'A') + "\"}}\n",
    };
    for (const QByteArray& d : hostile) {
        s6000.handleDatagram(d, k6000, nullptr);
        s9000.handleDatagram(d, k9000, nullptr);
    }
    EXPECT_EQ(r->devices().size(), 3);
    EXPECT_EQ(vox->lastSeen(), seen);
    EXPECT_EQ(lead->lastSeen(), seen);
    EXPECT_EQ(vox->rf(), 0);
    EXPECT_EQ(vox->battery(), -1);
    EXPECT_TRUE(FileLogger::sharedInstance().logString().contains("S6000 Data was nil"));
    EXPECT_TRUE(FileLogger::sharedInstance().logString().contains("Error parsing JSON: "));
}

TEST_F(JsonTables, S9000NamesMetersAndMates) {
    // Names stop at the first missing channel: 1, 2 and 4 make 1 and 2.
    feed(s9000, R"({"rx1":{"name":"Lead"},"rx2":{"name":"Bass"},"rx4":{"name":"Four"}})", k9000);
    const auto lead = r->deviceNamed(QStringLiteral("Lead"));
    const auto bass = r->deviceNamed(QStringLiteral("Bass"));
    ASSERT_TRUE(lead && bass);
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Four")));
    EXPECT_EQ(lead->deviceType(), quint64(WirelessDeviceTypeSennheiser9000));
    feed(s9000, R"({"rx1":{"name":"Stranger"}})", kUnlisted);
    feed(s9000, R"({"rx3":{"name":"Stranger"}})", k6000);
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Stranger")));

    const QByteArray full =
        R"({"m":{"af_level":[0,0,0,0,0,0,0,0],"rssi_a":[-60,-99,0,0,0,0,0,0],"rssi_b":[-80,-100,0,0,0,0,0,0],)"
        R"("divi_a":[1,1,0,0,0,0,0,0],"divi_b":[0,1,0,0,0,0,0,0],"rsqi_a":[99,9,0,0,0,0,0,0],"rsqi_b":[20,10,0,0,0,0,0,0]}})";
    // Without af_level, or with 7 values in it, nothing changes.
    QByteArray noAf = full;
    noAf.replace("\"af_level\":[0,0,0,0,0,0,0,0],", "");
    QByteArray shortAf = full;
    shortAf.replace("\"af_level\":[0,0,0,0,0,0,0,0]", "\"af_level\":[0,0,0,0,0,0,0]");
    feed(s9000, noAf, k9000);
    feed(s9000, shortAf, k9000);
    expectValues(lead, {0, 0, 0, 0, false, false}, "incomplete meters");
    feed(s9000, full, k9000);
    expectValues(lead, {71, 71, 25, 5, true, false}, "lead meters");
    // RSSI -100 on a diversity branch is no signal; -99 is; qualities 9 and 10 give 1.
    expectValues(bass, {0, 0, 0, 1, true, false}, "bass meters");

    struct MatesCase {
        const char* reply;
        int battery, minutes, freq;
    };
    const MatesCase mates[] = {
        {R"({"mates":{"tx1":{"bat_lifetime":5430}}})", -1, 90, -1},
        {R"({"mates":{"tx1":{"carrier_frequency":606100}}})", -1, 90, 606100},
        {R"({"mates":{"tx1":{"carrier_frequency":0}}})", -1, 90, 606100},
        {R"({"mates":{"tx1":{"bat_gauge":77}}})", 77, 90, 606100},
        {R"({"mates":{"tx1":{"bat_gauge":0}}})", 77, 90, 606100},
        {R"({"mates":{"tx1":{"bat_lifetime":0}}})", -2, -1, 606100},
        {R"({"mates":{"tx1":{"bat_lifetime":0,"bat_gauge":40}}})", 40, -1, 606100},
        {R"({"mates":{"tx1":{"bat_bars":0}}})", -1, -1, 606100},
        {R"({"mates":{"tx1":{"bat_bars":1}}})", 34, -1, 606100},
        {R"({"mates":{"tx1":{"bat_bars":2,"bat_gauge":90}}})", 67, -1, 606100},
        {R"({"mates":{"tx1":{"bat_bars":4}}})", 100, -1, 606100},
        {R"({"mates":{"tx1":{"bat_bars":-5}}})", -164, -1, 606100},
        // out of range gauge: kept as reported
        {R"({"mates":{"tx1":{"bat_gauge":250,"bat_lifetime":"600"}}})", 250, 10, 606100},
        {R"({"mates":{"tx1":{"bat_bars":1e300}}})", 100, 10, 606100},
        {R"({"mates":{"tx1":"none","tx2":[]}})", 100, 10, 606100},
    };
    int row = 0;
    for (const MatesCase& c : mates) {
        feed(s9000, c.reply, k9000);
        EXPECT_EQ(lead->battery(), c.battery) << "mates row " << row;
        EXPECT_EQ(lead->batteryMinutes(), c.minutes) << "mates row " << row;
        EXPECT_EQ(lead->freq(), c.freq) << "mates row " << row;
        ++row;
    }
    // A channel with no branch active loses its battery values, whatever the reply carries.
    bass->setIsA_active(false);
    bass->setBattery(50);
    feed(s9000, R"({"mates":{"tx2":{"bat_gauge":80,"bat_lifetime":600}}})", k9000);
    EXPECT_EQ(bass->battery(), -1);
    EXPECT_EQ(bass->batteryMinutes(), -1);
}

TEST(SennheiserJsonScales, RfAndQuality) {
    const std::pair<int, int> rf6000[] = {{30, 0}, {35, 0}, {85, 50}, {100, 65}, {135, 100}, {200, 100}, {-5, 0}};
    for (auto [raw, percent] : rf6000) EXPECT_EQ(S6000Handler::scaleRf(raw), percent) << raw;
    const std::pair<int, int> rf9000[] = {
        {-100, 0}, {-99, 0},   {-90, 8}, {-80, 25},  {-75, 35},
        {-60, 71}, {-50, 100}, {0, 100}, {-1000, 0}, {std::numeric_limits<int>::min(), 0}};
    for (auto [rssi, percent] : rf9000) EXPECT_EQ(S9000Handler::scaleRf(rssi), percent) << rssi;
    const std::pair<int, int> quality[] = {{9, 0}, {10, 1}, {19, 1}, {20, 2}, {59, 3}, {79, 4}, {99, 5}, {120, 5}};
    for (auto [q, steps] : quality) EXPECT_EQ(S9000Handler::quality(q), steps) << q;
}

// --- over real sockets ---

namespace {

struct JsonLoopback : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(fake6000.listen()) << fake6000.errorString().toStdString();
        // The 9000's port 45 is privileged: the tests run as root (CI) or in a namespace of their own.
        ASSERT_TRUE(fake9000.listen()) << fake9000.errorString().toStdString();
        ASSERT_EQ(s6000.socketAddresses(), QStringList({"127.0.0.1"}));
    }

    TestRegistry r{{ipRow("127.0.0.2", 10), ipRow("127.0.0.3", 12)},
                   {loopbackInterface()},
                   {handlerFactory<S6000Handler>(), handlerFactory<S9000Handler>()}};
    S6000Handler& s6000 = dynamic_cast<S6000Handler&>(*r->handlers()[0]);
    S9000Handler& s9000 = dynamic_cast<S9000Handler&>(*r->handlers()[1]);
    FakeSennheiserJsonReceiver fake6000{FakeSennheiserJsonReceiver::Family::S6000, k6000, {"Vox", "Gtr"}};
    FakeSennheiserJsonReceiver fake9000{FakeSennheiserJsonReceiver::Family::S9000, k9000, {"Lead", "Bass"}};
};

}  // namespace

TEST_F(JsonLoopback, S6000FindsChannelsAndReadsTheirSubscriptions) {
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed("Vox") && r->deviceNamed("Gtr"); }));
    EXPECT_EQ(fake6000.receivedCount(R"({"rx1":{"name":null}})"), 1);
    EXPECT_EQ(fake6000.receivedCount(R"({"rx2":{"name":null}})"), 1);
    EXPECT_EQ(fake6000.lastSender(), QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(fake6000.lastSenderPort(), S6000Handler::kLocalPort);

    // Each new record renews the subscriptions; the fake answers with meters and batteries.
    const auto gtr = r->deviceNamed("Gtr");
    const auto vox = r->deviceNamed("Vox");
    ASSERT_TRUE(waitUntil([&] { return gtr->rf() == 48 && vox->battery() == 70 && gtr->battery() == 0; }));
    EXPECT_EQ(vox->batteryMinutes(), 312);
    EXPECT_EQ(gtr->batteryMinutes(), 45);
    EXPECT_EQ(gtr->quality(), 2);

    // Late replies arrive and are read.
    fake6000.shaper().setShape(ReplyShape::delayed(300));
    fake6000.setReply("meters", R"({"mm":[[135,0,35,0,1,0,255,0,0],[85,0,85,0,0,1,100,0,0]]})");
    const int sent = fake6000.shaper().sentCount();
    s6000.keepAlive();
    ASSERT_TRUE(waitUntil([&] { return fake6000.shaper().sentCount() == sent + 6; }));
    ASSERT_TRUE(waitUntil([&] { return vox->rf() == 100 && gtr->rf() == 50; }));

    // Replies cut in two datagrams, two replies in one datagram, garbage in front: all dropped.
    // (The fake shapes a reply when the request arrives: each request round is awaited.)
    r.now += 5;
    fake6000.setReply("meters", R"({"mm":[[35,0,35,0,0,0,0,0,0],[35,0,35,0,0,0,0,0,0]]})");
    const auto requestRound = [&](const ReplyShape& shape) {
        fake6000.shaper().setShape(shape);
        const qsizetype before = fake6000.received().size();
        s6000.keepAlive();  // three subscriptions for each of the two channels
        ASSERT_TRUE(waitUntil([&] { return fake6000.received().size() == before + 6; }));
    };
    requestRound(ReplyShape::split(2));
    requestRound(ReplyShape::garbage("\x01\x02garbage"));
    requestRound(ReplyShape::merged());
    fake6000.shaper().flush();
    // A last, well-formed reply shows that everything before it has been handled.
    fake6000.shaper().setShape({});
    fake6000.shaper().send(R"({"rx1":{"skx":{"battery":["30%","1:00"]}}})"
                           "\n");
    ASSERT_TRUE(waitUntil([&] { return vox->battery() == 30; }));
    EXPECT_EQ(vox->rf(), 100);
    EXPECT_EQ(gtr->rf(), 50);
    EXPECT_EQ(vox->lastSeen(), r.now - 5);

    // Silence: the records time out and the next naming reply brings them back.
    fake6000.shaper().setShape(ReplyShape::silence());
    r.now += 16;
    r->doDiscovery();
    EXPECT_FALSE(r->deviceNamed("Vox"));
    fake6000.shaper().setShape({});
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed("Vox") != nullptr; }));
}

TEST_F(JsonLoopback, S9000FindsChannelsAndReadsMetersAndMates) {
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed("Lead") && r->deviceNamed("Bass"); }));
    EXPECT_EQ(fake9000.receivedCount(R"({"rx*":{"name":null}})"), 1);
    EXPECT_EQ(fake9000.receivedCount(R"({"m":{"sources":null}})"), 1);
    EXPECT_EQ(fake9000.lastSenderPort(), S9000Handler::kLocalPort);

    const auto lead = r->deviceNamed("Lead");
    const auto bass = r->deviceNamed("Bass");
    ASSERT_TRUE(waitUntil([&] { return lead->rf() == 71 && lead->freq() == 606100; }));
    EXPECT_EQ(lead->quality(), 5);
    EXPECT_TRUE(lead->isA_active());
    // Battery replies only count while a branch is active: run the requests again now that it is.
    s9000.keepAlive();
    ASSERT_TRUE(waitUntil([&] { return lead->battery() == 77 && lead->batteryMinutes() == 90; }));
    ASSERT_TRUE(waitUntil([&] { return bass->battery() == -2; }));
    EXPECT_EQ(bass->batteryMinutes(), -1);
    // The requests go out in their order.
    const QList<QByteArray>& got = fake9000.received();
    const qsizetype first = got.indexOf(R"({"mates":{"*":{"bat_lifetime":null}}})");
    ASSERT_GE(first, 0);
    ASSERT_GE(got.size(), first + 5);
    EXPECT_EQ(got[first + 1], R"({"mates":{"*":{"carrier_frequency":null}}})");
    EXPECT_EQ(got[first + 2], R"({"osc":{"state":{"subscribe":[{"m":{"*":null}}]}}})");
    EXPECT_EQ(got[first + 3], R"({"mates":{"*":{"bat_gauge":null}}})");
    EXPECT_EQ(got[first + 4], R"({"mates":{"*":{"bat_bars":null}}})");
}
