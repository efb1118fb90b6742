// Lectrosonics Venue 2 and D2 receivers: answer tables fed straight into the handlers, the shared
// line framing, then the whole path over TCP against fake receivers on 127.0.0.N:4081.
#include "FakeLectroReceiver.h"
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "receivers/LectrosonicsD2Handler.h"
#include "receivers/LectrosonicsHandler.h"

#include <gtest/gtest.h>

using namespace receivers_test;
using kelmora::test::waitUntil;

namespace {

// Host of the Venue 2 receiver; the fixtures list it with type 7, and the loopback fake listens on
// it.
const QString kVenue = QStringLiteral("127.0.0.2");
// Host of the D2 receiver; it is listed with type 14, so the Venue handler ignores answers from
// it.
const QString kD2 = QStringLiteral("127.0.0.3");

// Each test gets a fresh registry, so devices made by one test never reach another.
struct LectroTables : ::testing::Test {
    // Three IP rows: two receivers of type 7, so two Venue hosts can claim the same name, and one
    // of type 14. No interfaces are given.
    TestRegistry r{{ipRow("127.0.0.2", 7), ipRow("127.0.0.5", 7), ipRow("127.0.0.3", 14)},
                   {},
                   {handlerFactory<LectrosonicsHandler>(), handlerFactory<LectrosonicsD2Handler>()}};
    // Handlers come back in factory order, so index 0 is the Venue handler and index 1 the D2
    // handler; a reference dynamic_cast throws std::bad_cast if that order changes.
    LectrosonicsHandler& venue = dynamic_cast<LectrosonicsHandler&>(*r->handlers()[0]);
    LectrosonicsD2Handler& d2 = dynamic_cast<LectrosonicsD2Handler&>(*r->handlers()[1]);

    // Answers are fed with a null connection pointer, as if a line had come in with no socket
    // behind it.
    void toVenue(const QString& host, const QByteArray& line) { venue.processMessage(host, line, nullptr); }
    void toD2(const QByteArray& line) { d2.processMessage(kD2, line, nullptr); }
    // Looks a device up by host and channel text; a null pointer means no device was made.
    std::shared_ptr<WirelessDevice> at(const QString& host, const char* channel) {
        return r->getDevice(host, QString::fromLatin1(channel));
    }
};

}  // namespace

// The 5000-byte run goes over the line cap and is dropped at the next line feed, together with
// "yyy". Only the text after the carriage return in "noise\rOK ..." is kept, so exactly one frame
// remains.
TEST(LectroReply, LinesAreCappedAndStartAfterACarriageReturn) {
    PeerFrameBuffer buffer(LectroReply::lineFraming());
    QList<QByteArray> frames;
    const auto collect = [&](QByteArrayView f) { frames.append(f.toByteArray()); };
    buffer.append(QByteArray(5000, 'x'), collect);
    // Even while no line feed has come, the buffer holds no more than kMaxLineBytes.
    EXPECT_LE(buffer.bufferedBytes(), LectroReply::kMaxLineBytes);
    buffer.append("yyy\nnoise\rOK rxname(1)=\"Lead\"\n", collect);
    ASSERT_EQ(frames.size(), 1);
    const auto answer = LectroReply::parse(frames[0]);
    ASSERT_TRUE(answer);
    // The "OK " prefix is stripped, and what remains is the command with its value.
    EXPECT_EQ(answer->command, "rxname(1)=\"Lead\"");
    // name() gives the quoted text without its quotes; channel() gives what is inside the
    // parentheses.
    EXPECT_EQ(LectroReply::name(*answer), "Lead");
    EXPECT_EQ(LectroReply::channel(answer->command), "1");
    // A carriage return just before the line feed leaves an empty line.
    EXPECT_FALSE(LectroReply::parse("OK rxname(1)=\"Lead\"\r"));
    // An error answer, and an "OK" with nothing after it, give no answer.
    EXPECT_FALSE(LectroReply::parse("ERR"));
    EXPECT_FALSE(LectroReply::parse("OK"));
    // A name that is not valid UTF-8 makes the whole answer fail to parse.
    EXPECT_FALSE(LectroReply::parse("OK rxname(1)=\"\xff\xfe\""));
    // A braced value is split at its commas, one string per element.
    EXPECT_EQ(LectroReply::listValues("txbatt(*)={1,2,3}"), QStringList({"1", "2", "3"}));
    // With no "=" there is no list, and with a second "=" the list is rejected.
    EXPECT_FALSE(LectroReply::listValues("txbatt(*)"));
    EXPECT_FALSE(LectroReply::listValues("txbatt(*)={1}=2"));
    // A status command with no braced value gives no fields.
    EXPECT_FALSE(LectroReply::channelFields("rxstat(1)"));
}

TEST_F(LectroTables, Venue2NamesOnlyFromListedReceivers) {
    // A name from a listed Venue host makes the device on channel 1, typed as Venue 2.
    toVenue(kVenue, "OK rxname(1)=\"Lead Vox\"");
    const auto lead = r->deviceNamed("Lead Vox");
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->channel(), "1");
    EXPECT_EQ(lead->deviceType(), quint64(WirelessDeviceTypeLectroVenue2));
    // An empty name makes no device for that channel.
    toVenue(kVenue, "OK rxname(2)=\"\"");
    EXPECT_FALSE(at(kVenue, "2"));
    // Names from an unlisted host, or from a host listed as another family, make no device.
    toVenue(QStringLiteral("127.0.0.7"), "OK rxname(1)=\"Stranger\"");
    toVenue(kD2, "OK rxname(1)=\"Other family\"");
    EXPECT_FALSE(r->deviceNamed("Stranger"));
    EXPECT_FALSE(r->deviceNamed("Other family"));
    // The capture starts here, so the clash line is logged by the next answer.
    LogCapture log(kReceiverLog);
    // A second listed Venue host claims a name already taken: the first device keeps the name and
    // its host, and the clash is logged.
    toVenue(QStringLiteral("127.0.0.5"), "OK rxname(1)=\"Lead Vox\"");
    EXPECT_EQ(r->deviceNamed("Lead Vox"), lead);
    EXPECT_EQ(lead->ip(), kVenue);
    EXPECT_TRUE(log.contains("Name clash"));
}

TEST_F(LectroTables, Venue2Values) {
    toVenue(kVenue, "OK rxname(1)=\"One\"");
    toVenue(kVenue, "OK rxname(2)=\"Two\"");
    const auto one = at(kVenue, "1");
    const auto two = at(kVenue, "2");

    // One rxstat answer for channel 2 and the rf, branch flags and battery expected after it. Each
    // row starts from the state the row before left.
    struct StatusCase {
        const char* line;
        int rf;
        bool a, b;
        int battery;
    };
    // In these rows the fifth field is the meter: rf is twice it, capped at 100 (30 gives 60, 51
    // gives 100). The seventh field picks the branch: 0 is A and 1 is B. A third field of 0 gives
    // rf -1 and clears both flags.
    const StatusCase statuses[] = {
        {"OK rxstat(2)={1,0,1,0,30,0,1,0,0}", 60, false, true, -1},
        {"OK rxstat(2)={1,0,1,0,51,0,0,0,0}", 100, true, false, -1},
        {"OK rxstat(2)={1,0,1,0,-3,0,0,0,0}", -6, true, false, -1},  // twice the meter, not limited below
        {"OK rxstat(2)={1,0,0,0,30,0,0,0,0}", -1, false, false, -1},
        {"OK rxstat(2)={1,0,1,0,25,0,0,0}", -1, false, false, -1},  // 8 fields: ignored
        {"OK rxstat(2)={1,0,1,0,20,0,7,0,0}", 40, false, false, -1},  // unknown antenna: flags kept
    };
    // Row index, printed with each failure.
    int row = 0;
    for (const StatusCase& c : statuses) {
        toVenue(kVenue, c.line);
        EXPECT_EQ(two->rf(), c.rf) << row;
        EXPECT_EQ(two->isA_active(), c.a) << row;
        EXPECT_EQ(two->isB_active(), c.b) << row;
        EXPECT_EQ(two->battery(), c.battery) << row;
        ++row;
    }

    toVenue(kVenue, "OK rxstat(1)={1,0,1,0,40,0,0,0,0}");
    ASSERT_TRUE(one->isA_active());
    struct BatteryCase {
        int code, level, battery;
    };
    // Each row is a battery-type code, a battery level and the battery value expected for channel
    // 1. The same level gives different values under different codes: 12 under code 0 gives 50,
    // while 35 under code 5 also gives 50.
    const BatteryCase batteries[] = {
        {2, 93, 100}, {2, 60, 19}, {2, 51, -1}, {0, 12, 50}, {1, 16, 116},  // not limited above
        {5, 35, 50},  {5, 0, -1},  {3, -4, -1},
    };
    for (const BatteryCase& c : batteries) {
        // The code goes to both channels, but the level list has one element, so only channel 1
        // gets a level.
        toVenue(kVenue, QStringLiteral("OK txbatt(*)={%1,%1}").arg(c.code).toLatin1());
        toVenue(kVenue, QStringLiteral("OK txblevel(*)={%1}").arg(c.level).toLatin1());
        EXPECT_EQ(one->battery(), c.battery) << c.code << " " << c.level;
    }
    EXPECT_EQ(two->battery(), -1);  // no branch active: no battery

    // The list is indexed by channel: 20 gives channel 1 rf 40, all of it on branch A; 60 doubles
    // to 120 and is capped at 100 for channel 2. The four later values have no device and are
    // dropped.
    toVenue(kVenue, "OK rxrmeter(*)={20,60,9,9,9,9}");
    EXPECT_EQ(one->rf(), 40);
    EXPECT_EQ(one->rfA(), 40);
    EXPECT_EQ(one->rfB(), -1);
    EXPECT_EQ(two->rf(), 100);
    // Frequencies are stored as given, one per channel in list order.
    toVenue(kVenue, "OK rxfreq(*)={606100,520250}");
    EXPECT_EQ(one->freq(), 606100);
    EXPECT_EQ(two->freq(), 520250);

    // Malformed answers change nothing.
    r.now += 5;
    // The lines are: lists with no value or a doubled "=", status with no fields or no channel,
    // bare OK, an error answer with a well-formed body, a non-list value, invalid UTF-8 and an
    // unknown command.
    for (const QByteArray& line :
         {QByteArray("OK rxrmeter(*)"), QByteArray("OK txblevel(*)={1}={2}"), QByteArray("OK rxstat(1)"),
          QByteArray("OK rxstat"), QByteArray("OK"), QByteArray("ERR rxstat(1)={1,0,1,0,50,0,0,0,0}"),
          QByteArray("OK rxfreq(*)=x"), QByteArray("\xff\xfe OK rxname(3)=\"Bad\""), QByteArray("OK whatever(1)=2")}) {
        toVenue(kVenue, line);
    }
    EXPECT_EQ(one->rf(), 40);
    EXPECT_EQ(one->freq(), 606100);
    EXPECT_LT(one->lastSeen(), r.now);
}

TEST_F(LectroTables, Venue2QueueIsLastInFirstOutAndBounded) {
    // Two channels on one host and one channel on another make two receivers, and requests are
    // queued per receiver.
    toVenue(kVenue, "OK rxname(1)=\"One\"");
    toVenue(kVenue, "OK rxname(2)=\"Two\"");
    toVenue(QStringLiteral("127.0.0.5"), "OK rxname(1)=\"Five\"");
    // askRf adds one meter request for each receiver.
    venue.askRf();
    ASSERT_EQ(venue.rollingCommands().size(), 2u);  // one meter request per receiver
    venue.askBatteryData();
    // Per receiver: battery type, frequency, battery level and the first channel's status, then
    // the status of every further channel.
    QStringList commands;
    for (const auto& request : venue.rollingCommands()) commands.append(request.command);
    // Commands are full wire strings with the leading "!" and the trailing carriage return.
    EXPECT_EQ(commands.count("!rxrmeter(*)?\r"), 2);
    EXPECT_EQ(commands.count("!txbatt(*)?\r"), 2);
    EXPECT_EQ(commands.count("!rxstat(1)?\r"), 2);
    EXPECT_EQ(commands.count("!rxstat(2)?\r"), 1);
    // 2 meter requests, then 4 per receiver, then one rxstat(2) for the only receiver with a
    // second channel: 11 in all.
    EXPECT_EQ(commands.size(), 2 + 4 + 4 + 1);
    // askNextCommand takes the newest request, at the back: the queue loses one, and the new back
    // is the request queued just before it.
    venue.askNextCommand();
    EXPECT_EQ(venue.rollingCommands().size(), size_t(commands.size() - 1));
    EXPECT_EQ(venue.rollingCommands().back().command, commands[commands.size() - 2]);

    while (venue.rollingCommands().size() <= size_t(LectrosonicsHandler::kMaxQueue)) venue.askBatteryData();
    ASSERT_GT(venue.rollingCommands().size(), size_t(LectrosonicsHandler::kMaxQueue));
    LogCapture log(kReceiverLog);
    // Once the queue is over kMaxQueue, the next batch clears it first and then queues itself.
    // That leaves 4 + 4 + 1 = 9, with no meter requests.
    venue.askBatteryData();
    EXPECT_TRUE(log.contains("Array too full -> clear"));
    EXPECT_EQ(venue.rollingCommands().size(), 9u);
}

TEST_F(LectroTables, D2Values) {
    d2.connectTo();  // makes the device (its connection attempt goes nowhere)
    toD2("OK rxname(1)=\"Lead\"");
    const auto lead = at(kD2, "1");
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->deviceType(), quint64(WirelessDeviceTypeLectroD2));
    toD2("OK rxname(2)=\"\"");
    EXPECT_FALSE(at(kD2, "2"));

    // Builds a 16-field chstat answer for channel 1, with the active flag in field 2, rf in field
    // 4, the antenna in field 6 and the battery in field 15, counting from 0.
    const auto status = [](int active, int rf, int antenna, int battery) {
        QStringList f(16, QStringLiteral("0"));
        f[2] = QString::number(active);
        f[4] = QString::number(rf);
        f[6] = QString::number(antenna);
        f[15] = QString::number(battery);
        return ("OK chstat(1)={" + f.join(u',') + "}").toLatin1();
    };
    struct Case {
        QByteArray line;
        int rf, rfA, rfB, battery;
        bool a, b;
    };
    // Rows run in order on the same device. A battery out of range (101, -5) keeps 80, and rf is
    // capped at 100 even for INT_MAX. An inactive channel sets every rf to 0 and the battery to
    // -1. The last two malformed rows leave that state as it was.
    const Case cases[] = {
        {status(1, 30, 0, 80), 50, 50, -1, 80, true, false},
        {status(1, 60, 1, 101), 100, -1, 100, 80, false, true},
        {status(1, 61, 1, -5), 100, -1, 100, 80, false, true},
        {status(1, 3, 2, 0), 100, -1, 100, 0, false, true},  // unknown antenna: only the battery
        {status(1, 2147483647, 0, 50), 100, 100, -1, 50, true, false},
        {status(0, 30, 0, 90), 0, 0, 0, -1, false, false},
        {"OK chstat(1)={1,0,1,0,30,0,0,0,0,0,0,0,0,0,90}", 0, 0, 0, -1, false, false},  // 15 fields
        {"OK chstat(1)", 0, 0, 0, -1, false, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        toD2(c.line);
        EXPECT_EQ(lead->rf(), c.rf) << row;
        EXPECT_EQ(lead->rfA(), c.rfA) << row;
        EXPECT_EQ(lead->rfB(), c.rfB) << row;
        EXPECT_EQ(lead->battery(), c.battery) << row;
        EXPECT_EQ(lead->isA_active(), c.a) << row;
        EXPECT_EQ(lead->isB_active(), c.b) << row;
        ++row;
    }
}

// --- over TCP ---

namespace {

// SetUp runs after the members below are built: it names the fake channels, then starts the fakes
// on their fixed loopback addresses.
struct LectroLoopback : ::testing::Test {
    void SetUp() override {
        // Venue channels 1 and 2 get names; channels 3 to 6 stay empty, so they must make no
        // devices.
        for (int n = 1; n <= 6; ++n) venueFake.channel(n).name = n <= 2 ? QStringLiteral("V%1").arg(n) : QString();
        for (int n = 1; n <= 4; ++n) d2Fake.channel(n).name = QStringLiteral("D%1").arg(n);
        ASSERT_TRUE(venueFake.listen()) << venueFake.errorString().toStdString();
        ASSERT_TRUE(d2Fake.listen()) << d2Fake.errorString().toStdString();
    }
    TestRegistry r{{ipRow("127.0.0.2", 7), ipRow("127.0.0.3", 14)},
                   {},
                   {handlerFactory<LectrosonicsHandler>(), handlerFactory<LectrosonicsD2Handler>()}};
    LectrosonicsHandler& venue = dynamic_cast<LectrosonicsHandler&>(*r->handlers()[0]);
    FakeLectroReceiver venueFake{FakeLectroReceiver::Family::Venue2, QHostAddress(kVenue)};
    FakeLectroReceiver d2Fake{FakeLectroReceiver::Family::D2, QHostAddress(kD2)};
};

}  // namespace

TEST_F(LectroLoopback, Venue2NamesPollingAndReconnection) {
    // Discovery connects to both listed hosts, and the Venue handler then asks every channel for
    // its name.
    r->doDiscovery();
    // The sixth name request being seen once means channels 1 to 5 were asked already.
    ASSERT_TRUE(waitUntil([&] { return venueFake.receivedCount("!rxname(6)?") == 1; }));
    const auto v1 = r->deviceNamed("V1");
    const auto v2 = r->deviceNamed("V2");
    ASSERT_TRUE(v1 && v2);
    QList<QByteArray> names;
    for (const QByteArray& request : venueFake.received())
        if (request.startsWith("!rxname")) names.append(request);
    // Names are asked once each, in channel order.
    EXPECT_EQ(names, QList<QByteArray>(
                         {"!rxname(1)?", "!rxname(2)?", "!rxname(3)?", "!rxname(4)?", "!rxname(5)?", "!rxname(6)?"}));
    // The timers poll status, meters and batteries.
    ASSERT_TRUE(waitUntil([&] { return v1->rf() == 60 && v1->battery() == 100 && v2->freq() == 606100; }));
    EXPECT_TRUE(v1->isA_active());
    EXPECT_EQ(v1->rfB(), -1);

    // Answers in pieces, several in one write, late, and garbage: read.
    int level = 10;
    // Each script changes how the fake splits, joins or delays its writes. A new level for each
    // one proves that answers still get through: rf is twice the level (10 gives 20, 15 gives 30,
    // 20 gives 40).
    for (const WriteScript& script :
         {WriteScript{3, 5, 1, 0, false}, WriteScript{0, 30, 4, 0, false}, WriteScript{0, 30, 1, 150, false}}) {
        venueFake.setScript(script);
        venueFake.channel(1).rfLevel = level;
        ASSERT_TRUE(waitUntil([&] { return v1->rf() == 2 * level; })) << level;
        level += 5;
    }
    venueFake.setScript({});
    venueFake.sendRawToAll(QByteArray(3000, 'g'));  // a line longer than any: dropped
    // A line of invalid UTF-8 between two line feeds is dropped; the rf of 80 after it shows that
    // later lines are still read.
    venueFake.sendRawToAll("\n\xff\xfe\n");
    venueFake.channel(1).rfLevel = 40;
    ASSERT_TRUE(waitUntil([&] { return v1->rf() == 80; }));

    // The receiver drops the connection: the records keep polling once a new one is up.
    venueFake.resetConnections();
    // Once the fake resets, the device's socket is cleared but the device itself stays.
    ASSERT_TRUE(waitUntil([&] { return v1->tcpSocket() == nullptr; }));
    venueFake.channel(1).rfLevel = 45;
    // Only a new discovery opens the second connection, and polling then goes through it.
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return v1->tcpSocket() != nullptr && v1->rf() == 90; }));
    // Two accepted connections and the same device object show that reconnecting makes no new
    // record.
    EXPECT_EQ(venueFake.acceptedCount(), 2);
    EXPECT_EQ(r->deviceNamed("V1"), v1);
}

TEST_F(LectroLoopback, D2NamesAndStatusInTurn) {
    r->doDiscovery();
    // Every D2 channel is named, so devices D1 to D4 all appear.
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed("D1") && r->deviceNamed("D4"); }));
    const auto d1 = r->deviceNamed("D1");
    ASSERT_TRUE(waitUntil([&] { return d1->rf() == 50 && d1->battery() == 80; }));
    // The first status request asks for channel 0, then 1 to 4 in turn.
    QList<QByteArray> stats;
    // Requests arrive over time, so the list is rebuilt on each check until at least five status
    // requests are in.
    ASSERT_TRUE(waitUntil([&] {
        stats.clear();
        for (const QByteArray& request : d2Fake.received())
            if (request.startsWith("!chstat")) stats.append(request);
        return stats.size() >= 5;
    }));
    EXPECT_EQ(stats.mid(0, 5),
              QList<QByteArray>({"!chstat(0)?", "!chstat(1)?", "!chstat(2)?", "!chstat(3)?", "!chstat(4)?"}));
    // A new write script for the D2 fake; rf must still follow the level.
    d2Fake.setScript(WriteScript{2, 5, 3, 50, false});
    d2Fake.channel(1).rfLevel = 12;
    // On D2 a level of 12 gives rf 20, just as 30 gives 50 in the table; the value is not simply
    // doubled.
    ASSERT_TRUE(waitUntil([&] { return d1->rf() == 20; }));
}
