// Shure network receivers: the message readers as tables, the third-party samples, and the whole
// path against fake receivers on loopback (127.0.0.N:2202).
#include "FakeShureReceiver.h"
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "platform/NotificationCenter.h"
#include "receivers/PeerFrameBuffer.h"
#include "receivers/ShureHandler.h"

#include <gtest/gtest.h>

using namespace receivers_test;
using kelmora::test::fixturePath;
using kelmora::test::readFile;
using kelmora::test::waitUntil;

namespace {

std::vector<ReceiverHandlerFactory> shureOnly() { return {ShureHandler::factory()}; }

ShureHandler& shureOf(TestRegistry& r) { return dynamic_cast<ShureHandler&>(*r->handlers().front()); }

// Feeds text to the handler as the receiver at `host` sends it, cut into messages.
void receive(ShureHandler& handler, const QString& host, const QByteArray& bytes) {
    auto buffer = PeerFrameBuffer::delimited('<', '>', ShureHandler::kMaxMessageBytes);
    buffer.append(bytes, [&](QByteArrayView frame) { handler.processMessage(host, frame, nullptr); });
}

struct Levels {
    int rf, rfA, rfB;
    bool a, b, c, d;
    int quality;
};

void expectLevels(const WirelessDevice& d, const Levels& e, const char* what) {
    EXPECT_EQ(d.rf(), e.rf) << what;
    EXPECT_EQ(d.rfA(), e.rfA) << what;
    EXPECT_EQ(d.rfB(), e.rfB) << what;
    EXPECT_EQ(d.isA_active(), e.a) << what;
    EXPECT_EQ(d.isB_active(), e.b) << what;
    EXPECT_EQ(d.isC_active(), e.c) << what;
    EXPECT_EQ(d.isD_active(), e.d) << what;
    EXPECT_EQ(d.quality(), e.quality) << what;
}

struct ShureParsing : ::testing::Test {
    TestRegistry r{{ipRow("127.0.0.2", 0), ipRow("127.0.0.3", 1), ipRow("127.0.0.4", 8)}, {}, shureOnly()};
    ShureHandler& shure = shureOf(r);
    std::shared_ptr<WirelessDevice> named(const char* host, const char* channel, const char* name) {
        receive(shure, host, QStringLiteral("< REP %1 CHAN_NAME {%2} >").arg(channel, name).toUtf8());
        return r->deviceNamed(QString::fromUtf8(name));
    }
};

}  // namespace

TEST_F(ShureParsing, ChannelNamesMakeRecordsOfTheListedType) {
    const auto vocal = named("127.0.0.2", "1", "Vocal 1");
    ASSERT_TRUE(vocal);
    EXPECT_EQ(vocal->ip(), "127.0.0.2");
    EXPECT_EQ(vocal->channel(), "1");
    EXPECT_EQ(vocal->deviceType(), quint64(WirelessDeviceTypeShureULXD));
    EXPECT_EQ(vocal->lastSeen(), r.now);
    EXPECT_EQ(named("127.0.0.4", "3", "Lead Vox   ")->deviceType(), quint64(WirelessDeviceTypeShureAxientDigital));
    EXPECT_EQ(named("127.0.0.3", "2", "Gtr")->deviceType(), quint64(WirelessDeviceTypeShureAxient));
    // Not in the list: type 0.
    EXPECT_EQ(named("127.0.0.9", "1", "Stray")->deviceType(), quint64(WirelessDeviceTypeShureULXD));
    // Type 0 is also a listed family: in a list without it, an unlisted receiver, and one listed
    // under a family that is not Shure's, still get type 0 and no listed row's type.
    {
        TestRegistry other{{ipRow("127.0.0.3", 1), ipRow("127.0.0.4", 8), ipRow("127.0.0.5", 3)}, {}, shureOnly()};
        ShureHandler& handler = shureOf(other);
        for (const char* host : {"127.0.0.9", "127.0.0.5"}) {
            const QString name = QStringLiteral("Stray at %1").arg(QString::fromLatin1(host));
            receive(handler, host, QStringLiteral("< REP 1 CHAN_NAME {%1} >").arg(name).toUtf8());
            const auto stray = other->deviceNamed(name);
            ASSERT_TRUE(stray) << host;
            EXPECT_EQ(stray->deviceType(), quint64(WirelessDeviceTypeShureULXD)) << host;
        }
        receive(handler, "127.0.0.4", "< REP 1 CHAN_NAME {Listed} >");
        ASSERT_TRUE(other->deviceNamed("Listed"));
        EXPECT_EQ(other->deviceNamed("Listed")->deviceType(), quint64(WirelessDeviceTypeShureAxientDigital));
    }

    // The same name again only refreshes lastSeen.
    r.now += 3;
    EXPECT_EQ(named("127.0.0.2", "1", "Vocal 1"), vocal);
    EXPECT_EQ(vocal->lastSeen(), r.now);

    // Malformed names change nothing.
    const int before = int(r->devices().size());
    for (const char* bad : {"< REP 1 CHAN_NAME {} >", "< REP 1 CHAN_NAME {open >", "< REP 1 CHAN_NAME close} >",
                            "< REP 1 CHAN_NAME }x{ >", "< REP 1 CHAN_NAME >", "< REP 1 CHAN_NAME  {x} >",
                            "< REP 1 CHAN_NAME {\xff\xfe} >"})
        receive(shure, "127.0.0.2", bad);
    EXPECT_EQ(int(r->devices().size()), before);
}

TEST_F(ShureParsing, ValueRepliesTable) {
    const auto d = named("127.0.0.2", "1", "Vocal 1");
    struct Row {
        const char* message;
        int battery, minutes, freq;
    };
    const Row rows[] = {
        {"< REP 1 BATT_BARS 3 >", 60, -1, -1},
        {"< REP 1 TX_BATT_BARS 255 >", -1, -1, -1},
        {"< REP 1 TX_BATT_BARS 005 >", 100, -1, -1},
        {"< REP 1 TX_BATT_MINS 00125 >", 100, 125, -1},
        {"< REP 1 BATT_RUN_TIME 65535 >", 100, -1, -1},
        {"< REP 1 TX_BATT_RUN_TIME 65531 >", 100, 65531, -1},
        {"< REP 1 TX_BATT_MINS 65532 >", 100, -1, -1},
        {"< REP 1 FREQUENCY 0578350 >", 100, -1, 578350},
        // Bars outside 0..5 are held to the range (no overflow on huge values).
        {"< REP 1 BATT_BARS 2 >", 40, -1, 578350},
        {"< REP 1 BATT_BARS 2147483647 >", 100, -1, 578350},
        {"< REP 1 BATT_BARS -3 >", 0, -1, 578350},
        {"< REP 1 BATT_BARS 005 >", 100, -1, 578350},
        // Dropped: another channel, too few tokens, empty value, unknown parameter, reply error.
        {"< REP 2 BATT_BARS 1 >", 100, -1, 578350},
        {"< REP 1 BATT_BARS >", 100, -1, 578350},
        {"< REP 1 BATT_BARS  >", 100, -1, 578350},
        {"< REP 1 AUDIO_GAIN 030 >", 100, -1, 578350},
        {"< REP ERR >", 100, -1, 578350},
    };
    for (const Row& row : rows) {
        receive(shure, "127.0.0.2", row.message);
        EXPECT_EQ(d->battery(), row.battery) << row.message;
        EXPECT_EQ(d->batteryMinutes(), row.minutes) << row.message;
        EXPECT_EQ(d->freq(), row.freq) << row.message;
    }
    // Replies from another receiver with the same channel number never reach this record.
    receive(shure, "127.0.0.3", "< REP 1 BATT_BARS 1 >");
    EXPECT_EQ(d->battery(), 100);
}

TEST_F(ShureParsing, SamplesTable) {
    struct Row {
        const char* host;
        const char* message;
        Levels levels;
    };
    const auto ulxd = named("127.0.0.2", "1", "ULXD");
    const auto axient = named("127.0.0.3", "1", "AXT");
    const auto ad = named("127.0.0.4", "1", "AD");
    const Row rows[] = {
        // Axient Digital: 14, 18, 19 and 27 tokens.
        {"127.0.0.4",
         "< SAMPLE 1 ALL 005 031 102 102 AX 31 040 31 052 >",
         {100, 50, 100, true, false, false, false, 5}},
        {"127.0.0.4",
         "< SAMPLE 1 ALL 004 031 102 102 XBXB 31 035 31 040 31 045 31 033 >",
         {75, 25, 50, false, true, false, true, 4}},
        {"127.0.0.4",
         "< SAMPLE 1 ALL 009 031 102 102 BB 31 032 31 060 BB 31 044 31 038 >",
         {100, 70, 100, true, true, false, false, 0}},
        {"127.0.0.4",
         "< SAMPLE 1 ALL 003 031 102 102 BBBB 31 030 31 031 31 032 31 033 BBBB 31 031 31 034 31 036 31 041 >",
         {55, 5, 20, true, true, true, true, 3}},
        // A length the receiver does not send: logged and dropped.
        {"127.0.0.4", "< SAMPLE 1 ALL 005 031 102 102 AX 31 099 31 099 31 >", {55, 5, 20, true, true, true, true, 3}},
        // ULX-D: one level, the other branch reads -1.
        {"127.0.0.2", "< SAMPLE 1 ALL XB 060 000 >", {69, -1, 69, false, true, false, false, 0}},
        {"127.0.0.2", "< SAMPLE 1 ALL AX 100 000 >", {100, 100, -1, true, false, false, false, 0}},
        {"127.0.0.2", "< SAMPLE 1 ALL XX 010 000 >", {0, -1, -1, false, false, false, false, 0}},
        // Six tokens: ignored.
        {"127.0.0.2", "< SAMPLE 1 ALL XX 010 >", {0, -1, -1, false, false, false, false, 0}},
        // Axient: two levels.
        {"127.0.0.3", "< SAMPLE 1 ALL AB 050 070 000 000 >", {97, 41, 97, true, true, false, false, 0}},
        {"127.0.0.3", "< SAMPLE 1 ALL XB 050 070 000 000 >", {97, 41, 97, false, true, false, false, 0}},
        {"127.0.0.3", "< SAMPLE 1 ALL ?? 040 abc 000 000 >", {13, 13, 0, false, true, false, false, 0}},
    };
    for (const Row& row : rows) {
        receive(shure, row.host, row.message);
        const auto& d = QLatin1String(row.host) == QLatin1String("127.0.0.4")   ? ad
                        : QLatin1String(row.host) == QLatin1String("127.0.0.2") ? ulxd
                                                                                : axient;
        expectLevels(*d, row.levels, row.message);
    }
    EXPECT_EQ(ShureHandler::scaleRFAD(30), 0);
    EXPECT_EQ(ShureHandler::scaleRFAD(-1000), 0);
    EXPECT_EQ(ShureHandler::scaleRFAD(31), 5);
    EXPECT_EQ(ShureHandler::scaleRFAD(50), 100);
    EXPECT_EQ(ShureHandler::scaleRFAD(2147483647), 100);

    // ULX-D samples refresh lastSeen; Axient Digital samples do not.
    r.now += 5;
    receive(shure, "127.0.0.2", "< SAMPLE 1 ALL AX 050 000 >");
    receive(shure, "127.0.0.4", "< SAMPLE 1 ALL 005 031 102 102 AX 31 040 31 052 >");
    EXPECT_EQ(ulxd->lastSeen(), r.now);
    EXPECT_LT(ad->lastSeen(), r.now);
}

TEST_F(ShureParsing, InterferenceRaisesOneAlertPerTenSecondsForABoundStrip) {
    const auto d = named("127.0.0.2", "1", "Vocal 1");
    QList<QVariantMap> alerts;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        Notifications::kChatMessage, [&](const Notification& n) { alerts.append(n.userInfo); });
    bool bound = false;
    shure.setStripLookup([&](const QString& name) -> std::optional<ShureHandler::BoundStrip> {
        if (!bound || name != QLatin1String("Vocal 1")) return std::nullopt;
        return ShureHandler::BoundStrip{QStringLiteral("Lead"), 6};
    });
    shure.setChatUserName([] { return QStringLiteral("FOH"); });
    shure.setNotifications(&NotificationCenter::defaultCenter());

    // No strip bound: stored, no alert, no hold-off.
    receive(shure, "127.0.0.2", "< REP 1 INTERFERENCE_STATUS DETECTED >");
    EXPECT_EQ(d->interferenceStatus(), "DETECTED");
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(d->lastInterferenceWarning(), 0.0);

    bound = true;
    receive(shure, "127.0.0.2", "< REP 1 RF_INT_DET CRITICAL >");
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].value("message").toString(), "RF interference on ch Lead (7)");
    EXPECT_EQ(alerts[0].value("sender").toString(), "FOH");
    EXPECT_EQ(alerts[0].value("recipient").toString(), "All");
    EXPECT_EQ(alerts[0].value("type").toInt(), 1);
    EXPECT_EQ(d->lastInterferenceWarning(), r.now);

    // A second change within 10 s: stored, no alert; back to NONE: stored, no alert.
    r.now += 5;
    receive(shure, "127.0.0.2", "< REP 1 INTERFERENCE_STATUS DETECTED >");
    receive(shure, "127.0.0.2", "< REP 1 INTERFERENCE_STATUS NONE >");
    EXPECT_EQ(d->interferenceStatus(), "NONE");
    EXPECT_EQ(alerts.size(), 1);
    r.now += 6;
    receive(shure, "127.0.0.2", "< REP 1 INTERFERENCE_STATUS DETECTED >");
    EXPECT_EQ(alerts.size(), 2);
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ShureParsing, ThirdPartySamplesRead) {
    // Axient Digital command strings: a padded channel name and the four sample layouts.
    receive(shure, "127.0.0.4",
            readFile(fixturePath("receivers/shure-axient-digital_vendor-examples_via-rfdeck-SHURE_PROTOCOL.txt")));
    // The name is taken exactly as sent, padding included.
    const auto lead = r->deviceNamed(QStringLiteral("Lead Vox                       "));
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->deviceType(), quint64(WirelessDeviceTypeShureAxientDigital));
    // The last layout (quadversity and combined diversity): A = max(84, 84), B = max(65, 65), peak 84.
    expectLevels(*lead, {100, 100, 100, true, true, true, true, 5}, "quadversity + FD-C");

    // ULX-D format examples: antenna B, level 35 -> 0 %; 4 bars -> 80 %.
    named("127.0.0.2", "1", "ULXD 1");
    const QByteArray ulxd = readFile(fixturePath("receivers/shure-ulxd-qlxd-uhfr_micboard-formats.txt"));
    receive(shure, "127.0.0.2", ulxd.left(ulxd.indexOf("# Source 2")));
    const auto one = r->deviceNamed(QStringLiteral("ULXD 1"));
    expectLevels(*one, {0, -1, 0, false, true, false, false, 0}, "ULX-D sample");
    EXPECT_EQ(one->battery(), 80);

    // SLX-D vectors on an Axient Digital row: name, frequency, bars, minutes; its 7-token sample
    // has no Axient Digital layout and is dropped.
    receive(
        shure, "127.0.0.4",
        readFile(fixturePath("receivers/shure-slxd_vendor-examples_via-homeassistant_shure_slxd-test_protocol.txt")));
    EXPECT_EQ(lead->freq(), 578350);
    EXPECT_EQ(lead->battery(), 80);
    EXPECT_EQ(lead->batteryMinutes(), 125);

    // Real SLX-D Dante lines, two messages per line with blanks between: nothing to take.
    const int before = int(r->devices().size());
    receive(shure, "127.0.0.4",
            readFile(fixturePath("receivers/shure-slxd4qdan_real-hardware_companion-module-shure-wireless-PR66.txt")));
    EXPECT_EQ(int(r->devices().size()), before);

    // A real Axient Digital sample with the transmitter off: quality 255 reads 0, levels 0.
    receive(shure, "127.0.0.4", "< SAMPLE 1 ALL 255 000 005 033 XX 00 011 00 012 >");
    expectLevels(*lead, {0, 0, 0, false, false, false, false, 0}, "AD4Q transmitter off");
}

namespace {

struct ShureLoopback : ::testing::Test {
    void SetUp() override {
        for (FakeShureReceiver* fake : {&ulxd, &ad}) ASSERT_TRUE(fake->listen()) << fake->errorString().toStdString();
        ulxd.setChannel(1, QStringLiteral("Vocal 1"));
        ulxd.setChannel(2, QStringLiteral("Vocal 2"));
        ulxd.setValue(1, QStringLiteral("BATT_BARS"), QStringLiteral("004"));
        ulxd.setValue(2, QStringLiteral("BATT_BARS"), QStringLiteral("255"));
        ulxd.setValue(1, QStringLiteral("FREQUENCY"), QStringLiteral("0578350"));
        ulxd.setSample(1, QStringLiteral("AX 070 000"));
        ulxd.setSample(2, QStringLiteral("XB 060 000"));
        ad.setChannel(1, QStringLiteral("Ambient"));
        ad.setValue(1, QStringLiteral("TX_BATT_BARS"), QStringLiteral("002"));
        ad.setValue(1, QStringLiteral("TX_BATT_MINS"), QStringLiteral("00065"));
        ad.setSample(1, QStringLiteral("004 031 102 102 AX 31 040 31 052"));
    }
    std::shared_ptr<WirelessDevice> device(const char* name) { return r->deviceNamed(QString::fromUtf8(name)); }

    // Two receivers; the second row repeats the first address.
    TestRegistry r{{ipRow("127.0.0.2", 0), ipRow("127.0.0.2", 1), ipRow("127.0.0.3", 8)}, {}, shureOnly()};
    FakeShureReceiver ulxd{QHostAddress(QStringLiteral("127.0.0.2"))};
    FakeShureReceiver ad{QHostAddress(QStringLiteral("127.0.0.3"))};
};

}  // namespace

TEST_F(ShureLoopback, TwoReceiversKeepTheirRecordsApart) {
    r->doDiscovery();
    r->doDiscovery();  // while still connecting: no second connection
    ASSERT_TRUE(waitUntil([&] { return device("Vocal 1") && device("Vocal 2") && device("Ambient"); }));
    const auto v1 = device("Vocal 1");
    const auto v2 = device("Vocal 2");
    const auto amb = device("Ambient");
    EXPECT_EQ(v1->ip(), "127.0.0.2");
    EXPECT_EQ(amb->ip(), "127.0.0.3");
    EXPECT_EQ(v1->channel(), "1");
    EXPECT_EQ(amb->channel(), "1");
    EXPECT_EQ(amb->deviceType(), quint64(WirelessDeviceTypeShureAxientDigital));

    // Samples at the meter rate, polled values every second.
    ASSERT_TRUE(waitUntil([&] {
        return v1->rf() == 97 && v2->rfB() == 69 && amb->rfB() == 100 && v1->battery() == 80 && v2->battery() == -1 &&
               amb->battery() == 40 && amb->batteryMinutes() == 65 && v1->freq() == 578350;
    }));
    EXPECT_EQ(v1->rfB(), -1);
    EXPECT_EQ(amb->rfA(), 50);
    EXPECT_EQ(amb->quality(), 4);
    EXPECT_EQ(ulxd.receivedCount("< SET 1 METER_RATE 00200 "), 1);
    EXPECT_EQ(ulxd.receivedCount("< GET 0 TX_BATT_RUN_TIME "), ulxd.receivedCount("< GET 0 FREQUENCY "));

    // A later pass asks the open connection for names again; still one connection per address.
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return ulxd.receivedCount("< GET 0 CHAN_NAME ") == 2; }));
    EXPECT_EQ(ulxd.acceptedCount(), 1);
    EXPECT_EQ(ad.acceptedCount(), 1);
    EXPECT_EQ(shureOf(r).connections().openCount(), 2);
}

TEST_F(ShureLoopback, SplitCoalescedDelayedAndGarbledRepliesStillRead) {
    ulxd.setScript({/*splitBytes*/ 3, /*splitGapMs*/ 5, /*coalesce*/ 3, /*delayMs*/ 50, false});
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return device("Vocal 1") && device("Vocal 2"); }));
    const auto v1 = device("Vocal 1");
    ASSERT_TRUE(waitUntil([&] { return v1->rf() == 97 && v1->battery() == 80; }));

    // Garbage between messages, a torn message, bad UTF-8 and an endless message: each costs at
    // most itself.
    ulxd.setScript({});
    ulxd.sendRawToAll("\xff\xfe garbage >> < REP 1 BATT_BARS 00");
    ulxd.sendRawToAll("< REP 1 BATT_BARS \xc3 >" + QByteArray(100000, 'x'));
    ulxd.sendRawToAll("< REP 1 TX_BATT_MINS 00099 >");
    ASSERT_TRUE(waitUntil([&] { return v1->batteryMinutes() == 99; }));
    EXPECT_EQ(v1->battery(), 80);
}

TEST_F(ShureLoopback, SilenceTimesOutAndAResetReconnectsAtTheNextPass) {
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return device("Vocal 1") && device("Ambient"); }));
    ASSERT_TRUE(waitUntil([&] { return shureOf(r).connections().openCount() == 2; }));

    // The receiver resets the connection: the next pass opens a new one and names come again.
    ulxd.resetConnections();
    ASSERT_TRUE(waitUntil([&] { return shureOf(r).connections().openCount() == 1; }));
    r.now += 5;
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return ulxd.acceptedCount() == 2 && device("Vocal 1")->lastSeen() == r.now; }));

    // A receiver that goes silent is dropped by the registry after 15 s; the other stays.
    ulxd.setScript({0, 0, 1, 0, true});
    ulxd.clearReceived();
    ASSERT_TRUE(waitUntil([&] { return ulxd.receivedCount("< GET 0 FREQUENCY ") > 0; }));
    r.now += 16;
    ASSERT_TRUE(waitUntil(
        [&] { return ad.receivedCount("< GET 0 TX_BATT_BARS ") > 0 && device("Ambient")->lastSeen() == r.now; }));
    r->doDiscovery();
    EXPECT_FALSE(device("Vocal 1"));
    EXPECT_TRUE(device("Ambient"));
}
