// Sony DWX receivers: the sony_dwx frames, replies fed straight into a device's stream and datagram
// paths, then the whole path (UDP probe, TCP polling) against a fake receiver on 127.0.0.2.
#include "FakeSonyReceiver.h"
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "receivers/SonyHandler.h"
#include "receivers/sony_dwx/sony_dwx.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace receivers_test;
using kelmora::test::waitUntil;

namespace {

QByteArray bytes(const uint8_t* data, int length) { return QByteArray(reinterpret_cast<const char*>(data), length); }

const QHostAddress kReceiver(QStringLiteral("127.0.0.2"));

struct SonyReplies : ::testing::Test {
    TestRegistry r{{ipRow("127.0.0.2", 6), ipRow("127.0.0.9", 6)}};
    SonyDevice device{*r.registry, QStringLiteral("127.0.0.2")};
    FakeSonyReceiver fake{kReceiver};  // used for its replies only

    void feed(const QByteArray& stream) { device.handleStreamBytes(stream); }
    std::shared_ptr<WirelessDevice> channel(int n) { return r->getDevice("127.0.0.2", QString::number(n)); }
};

}  // namespace

TEST(SonyDwx, RequestFramesAndProbeAnswer) {
    DQAPI api{};
    EXPECT_EQ(sony_dwx_init(&api, "127.0.0.2", nullptr), -1);  // no connection record
    api.pdata = new sony_dwx_connection{};
    int owner = 0;
    ASSERT_EQ(sony_dwx_init(&api, "127.0.0.2", &owner), 0);
    EXPECT_EQ(api.ref, &owner);
    EXPECT_EQ(api.get_connection_type(&api), SONY_DWX_UDP);
    EXPECT_EQ(api.get_connection_port(&api), 51010);
    EXPECT_STREQ(api.get_connection_host(&api), "127.0.0.2");

    uint8_t frame[16];
    EXPECT_EQ(api.get(&api, frame, 9), -1);
    ASSERT_EQ(api.get(&api, frame, sizeof frame), 10);
    EXPECT_EQ(bytes(frame, 10), QByteArray::fromHex("0101 0001 0B00 0100 FFF1"));
    EXPECT_EQ(sony_dwx_frame_length(frame, 10), 10);

    // Short, wrong-kind and probe answers.
    const uint8_t shortReply[4] = {1, 1, 0, 0};
    api.set(&api, shortReply, 4);
    EXPECT_EQ(api.get_connection_type(&api), SONY_DWX_UDP);
    const QByteArray answer = FakeSonyReceiver::frame(1, 0x0B, QByteArray(1, '\0'), true);
    api.set(&api, reinterpret_cast<const uint8_t*>(answer.constData()), int(answer.size()));
    EXPECT_EQ(api.get_connection_type(&api), SONY_DWX_TCP);
    EXPECT_EQ(api.get_connection_port(&api), 51000);
    ASSERT_EQ(api.get(&api, frame, sizeof frame), 10);
    EXPECT_EQ(bytes(frame, 10), QByteArray::fromHex("0102 0000 1000 0100 FFEC"));

    // Sequence numbers wrap at 256.
    for (int i = 0; i < 254; ++i) api.get(&api, frame, sizeof frame);
    EXPECT_EQ(frame[1], 0);

    // A host longer than the record keeps its first 255 bytes.
    const std::string longHost(300, 'h');
    sony_dwx_init(&api, longHost.c_str(), nullptr);
    EXPECT_EQ(std::strlen(api.get_connection_host(&api)), 255u);
    sony_dwx_exit(&api);
    EXPECT_EQ(api.pdata, nullptr);
}

TEST(SonyDwx, FrameLengthsAndChecksums) {
    const QByteArray good = FakeSonyReceiver::frame(3, 0x10, QByteArray(291, 'x'));
    const auto* g = reinterpret_cast<const uint8_t*>(good.constData());
    EXPECT_EQ(sony_dwx_frame_length(g, int(good.size())), 300);
    EXPECT_EQ(sony_dwx_frame_length(g, 6), 0);
    EXPECT_EQ(sony_dwx_frame_length(g, 299), 0);
    QByteArray bad = good;
    bad[100] = char(bad[100] ^ 1);
    EXPECT_EQ(sony_dwx_frame_length(reinterpret_cast<const uint8_t*>(bad.constData()), int(bad.size())), -1);
    const QByteArray huge = QByteArray::fromHex("01010000 10FFFF");
    EXPECT_EQ(sony_dwx_frame_length(reinterpret_cast<const uint8_t*>(huge.constData()), 7), -1);
}

TEST_F(SonyReplies, LayoutAValues) {
    struct Case {
        int rfA, rfB, code, word;
        bool equal;
        int expRf, expRfA, expRfB, expBattery, expQuality, diversityExpected;  // 1 A, 2 B
    };
    const Case cases[] = {
        {80, 60, 0, 5040, true, 100, 100, 75, 100, 5, 1},
        {40, 40, 10, 5039, false, 50, 50, 50, 50, 4, 1},
        {20, 60, 20, 4940, true, 75, 25, 75, 0, 3, 2},
        {255, 0, 31, 4540, true, 100, 100, 0, -55, 2, 1},  // code 31: 100 - 155, kept
        {0, 0, 0, 3540, true, 0, 0, 0, 100, 1, 1},
        {0, 0, 0, 3539, true, 0, 0, 0, 100, 0, 1},
    };
    uint8_t sequence = 1;
    for (const Case& c : cases) {
        fake.channel(1).rfA = c.rfA;
        fake.channel(1).rfB = c.rfB;
        fake.channel(1).batteryCode = c.code;
        fake.channel(1).qualityWord = c.word;
        fake.channel(1).diversityEqual = c.equal;
        r.now += 1;
        feed(fake.statusReply(sequence++));
        const auto lead = channel(1);
        ASSERT_TRUE(lead);
        EXPECT_EQ(lead->name(), "Lead");
        EXPECT_EQ(lead->rf(), c.expRf) << c.rfA;
        EXPECT_EQ(lead->rfA(), c.expRfA) << c.rfA;
        EXPECT_EQ(lead->rfB(), c.expRfB) << c.rfA;
        EXPECT_EQ(lead->battery(), c.expBattery) << c.code;
        EXPECT_EQ(lead->quality(), c.expQuality) << c.word;
        EXPECT_EQ(lead->isA_active(), c.diversityExpected == 1) << c.rfA;
        EXPECT_EQ(lead->batteryMinutes(), 65);
        EXPECT_EQ(lead->lastSeen(), r.now);
    }
    // A channel that goes off keeps run time and quality but loses battery and RF.
    fake.channel(2).on = false;
    fake.channel(2).timeValid = false;
    fake.channel(2).qualityWord = 4540;
    r.now += 1;
    feed(fake.statusReply(sequence++));
    const auto backing = channel(2);
    ASSERT_TRUE(backing);
    EXPECT_EQ(backing->battery(), -1);
    EXPECT_EQ(backing->rf(), -1);
    EXPECT_EQ(backing->rfA(), 0);
    EXPECT_EQ(backing->batteryMinutes(), -1);
    EXPECT_EQ(backing->quality(), 2);
    EXPECT_FALSE(backing->isA_active() || backing->isB_active());
    EXPECT_LT(backing->lastSeen(), r.now);
}

TEST_F(SonyReplies, LayoutBHasNoRunTime) {
    fake.setLayoutA(false);
    fake.channel(2).rfA = 20;
    fake.channel(2).rfB = 70;
    fake.channel(2).batteryCode = 4;
    feed(fake.statusReply(1));
    const auto backing = channel(2);
    ASSERT_TRUE(backing);
    EXPECT_EQ(backing->name(), "Backing");
    EXPECT_EQ(backing->rfB(), 87);
    EXPECT_TRUE(backing->isB_active());
    EXPECT_EQ(backing->battery(), 80);
    EXPECT_EQ(backing->batteryMinutes(), -1);
    EXPECT_FALSE(r->deviceNamed("Receiver"));  // the receiver's own name makes no record
    // A status reply too short for layout B changes nothing.
    const QByteArray shortReply = FakeSonyReceiver::frame(2, 0x10, QByteArray(200, '\x05'));
    r.now += 1;
    feed(shortReply);
    EXPECT_LT(backing->lastSeen(), r.now);
}

TEST_F(SonyReplies, TheStreamIsCutByLengthAndChecksum) {
    const QByteArray one = fake.statusReply(1);
    fake.channel(1).rfA = 40;
    fake.channel(1).rfB = 40;
    const QByteArray two = fake.statusReply(2);

    // A reply over two reads: nothing until it is whole.
    feed(one.left(200));
    EXPECT_FALSE(channel(1));
    feed(one.mid(200));
    ASSERT_TRUE(channel(1));
    EXPECT_EQ(channel(1)->rfA(), 100);

    // Two replies in one read: both are read, in order.
    fake.channel(1).rfA = 64;
    feed(two + fake.statusReply(3));
    EXPECT_EQ(channel(1)->rfA(), 80);

    // Garbage, a damaged reply, a header that promises more than any reply: skipped; a false
    // header may hold the reader until its promised length has come, then reading goes on.
    QByteArray damaged = two;
    damaged[150] = char(damaged[150] ^ 0x7F);
    fake.channel(1).rfA = 24;
    const QByteArray four = fake.statusReply(4);
    QByteArray hostile = QByteArray("\x01\x02garbage", 9) + damaged + QByteArray::fromHex("01000000 10FFFF");
    feed(hostile + four + four + four + four + four + four);
    EXPECT_EQ(channel(1)->rfA(), 30);
    // Byte by byte.
    fake.channel(1).rfA = 48;
    for (const char c : fake.statusReply(4)) feed(QByteArray(1, c));
    EXPECT_EQ(channel(1)->rfA(), 60);
}

TEST_F(SonyReplies, RecordsOnlyForListedReceiversAndFreeNames) {
    // A name that is not UTF-8 makes no record.
    fake.channel(1).name = "\xff\xfe\xfd";
    feed(fake.statusReply(1));
    EXPECT_FALSE(channel(1));
    ASSERT_TRUE(channel(2));

    // A name held by another receiver stays with it.
    SonyDevice other(*r.registry, QStringLiteral("127.0.0.9"));
    LogCapture log(kReceiverLog);
    other.handleStreamBytes(fake.statusReply(2));
    EXPECT_EQ(r->deviceNamed("Backing")->ip(), "127.0.0.2");
    EXPECT_TRUE(log.contains("Name clash"));

    // A receiver that is not (or no longer) listed as a Sony makes no records.
    SonyDevice unlisted(*r.registry, QStringLiteral("127.0.0.7"));
    fake.channel(1).name = "Solo";
    unlisted.handleStreamBytes(fake.statusReply(3));
    EXPECT_FALSE(r->deviceNamed("Solo"));

    // Probe answers count only from the receiver's own address, and only whole frames.
    const QByteArray answer = FakeSonyReceiver::frame(1, 0x0B, QByteArray(1, '\0'), true);
    device.handleDatagram(answer, QHostAddress(QStringLiteral("127.0.0.3")));
    device.handleDatagram(answer.left(9), kReceiver);
    EXPECT_EQ(device.api().get_connection_type(&device.api()), SONY_DWX_UDP);
}

// --- over the network ---

TEST(SonyLoopback, ProbesConnectsAndPolls) {
    TestRegistry r{{ipRow("127.0.0.2", 6)}, {}, {[](WirelessManager& registry, const ReceiverEnvironment& environment) {
                       return std::make_unique<SonyHandler>(registry, environment);
                   }}};
    FakeSonyReceiver fake{kReceiver};
    ASSERT_TRUE(fake.listen()) << fake.errorString().toStdString();
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed("Lead") && r->deviceNamed("Backing"); }));
    EXPECT_EQ(fake.probes().first(), QByteArray::fromHex("0101 0001 0B00 0100 FFF1"));
    const auto lead = r->deviceNamed("Lead");
    EXPECT_EQ(lead->rf(), 100);
    EXPECT_EQ(lead->batteryMinutes(), 65);
    EXPECT_EQ(lead->ip(), "127.0.0.2");
    EXPECT_EQ(lead->channel(), "1");
    EXPECT_EQ(fake.requests().first().mid(2, 3), QByteArray::fromHex("000010"));
    auto& handler = dynamic_cast<SonyHandler&>(*r->handlers()[0]);

    // Replies in pieces, several in one piece, late, with garbage in front: all read.
    int rfA = 40;
    for (const ReplyShape& shape : {ReplyShape::split(9), ReplyShape::delayed(200), ReplyShape::garbage("noise")}) {
        fake.shaper().setShape(shape);
        fake.channel(1).rfA = rfA;
        ASSERT_TRUE(waitUntil([&] { return lead->rfA() == rfA * 5 / 4; })) << rfA;
        rfA += 8;
    }
    fake.shaper().setShape(ReplyShape::merged());
    fake.channel(1).rfA = rfA;
    const qsizetype asked = fake.requests().size();
    ASSERT_TRUE(waitUntil([&] { return fake.requests().size() >= asked + 3; }));
    fake.shaper().flush();
    ASSERT_TRUE(waitUntil([&] { return lead->rfA() == rfA * 5 / 4; }));
    fake.shaper().setShape({});

    // A connected receiver is not probed again; one that drops the link is.
    const qsizetype probes = fake.probes().size();
    r->doDiscovery();
    EXPECT_EQ(fake.probes().size(), probes);
    const int connections = fake.connections();
    fake.dropClient();
    ASSERT_TRUE(waitUntil([&] { return !handler.device("127.0.0.2")->isConnected(); }));
    fake.channel(1).rfA = 24;
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return fake.connections() > connections && lead->rfA() == 30; }));
    EXPECT_GT(fake.probes().size(), probes);
}
