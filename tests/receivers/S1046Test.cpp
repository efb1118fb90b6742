// EM 1046 rack systems: frames fed straight into a box (the ring, the checks, the slot records and
// the publishing), then the whole path over TCP against a fake rack on 127.0.0.2:9001.
#include "FakeS1046Rack.h"
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "receivers/S1046Handler.h"

#include <gtest/gtest.h>

using namespace receivers_test;
using kelmora::test::waitUntil;

namespace {

FakeS1046Rack::Slot slot(const char* name, int status = 3, int rfA = 100, int rfB = 50) {
    FakeS1046Rack::Slot s;
    s.name = QByteArray(name).leftJustified(8, ' ', true);
    s.status = status;
    s.rfA = rfA;
    s.rfB = rfB;
    s.afB = 60;  // unlike the empty slots, so a frame read shifted fails its check
    return s;
}

// A box fed by hand from a fake rack's frame builder.
struct S1046Frames : ::testing::Test {
    void SetUp() override {
        box.connectedTo(QStringLiteral("127.0.0.2"));
        box.addToRingBuf(FakeS1046Rack::terminator());
    }
    // Feeds n frames.
    void pump(int n) {
        for (int i = 0; i < n; ++i) box.addToRingBuf(rack.nextFrame());
    }
    std::shared_ptr<WirelessDevice> record(const char* name) { return r->deviceNamed(QString::fromLatin1(name)); }

    TestRegistry r{{ipRow("127.0.0.2", 9)}};
    S1046Box box{*r.registry};
    FakeS1046Rack rack{QHostAddress(QStringLiteral("127.0.0.2"))};
    static constexpr int kRecord = 18;  // frames per side-channel record
};

}  // namespace

TEST_F(S1046Frames, NamesArePublishedOnceReadTwice) {
    rack.setSlot(2, 0, slot("Lead Vox"));
    rack.setSlot(2, 4, slot("Lpad Cox"));  // even characters come from the rack's first slot
    LogCapture log(kReceiverLog);
    pump(1);
    EXPECT_TRUE(log.contains("Creating device 2, 4"));
    EXPECT_EQ(box.devices().size(), 8u);
    pump(kRecord - 1);  // one record: read once, not confirmed
    EXPECT_TRUE(log.contains("Rejecting Lead Vox"));
    EXPECT_EQ(r->devices().size(), 1);
    pump(kRecord);
    const auto lead = record("Lead Vox (Rack: 2 - Receiver 1)");
    const auto five = record("Lpad Cox (Rack: 2 - Receiver 5)");
    ASSERT_TRUE(lead && five);
    EXPECT_EQ(lead->ip(), "127.0.0.2");
    EXPECT_EQ(lead->channel(), lead->name());
    EXPECT_EQ(lead->deviceType(), quint64(WirelessDeviceTypeSennheiser1046));
    EXPECT_EQ(lead->freq(), -1);
    EXPECT_FALSE(lead->active());
    EXPECT_EQ(box.devices().at("2|1").freq_khz, 606100);
    EXPECT_TRUE(log.contains("Found new S1046 device 2|5"));
    // Slots that are not present (status 0) are never published.
    EXPECT_EQ(r->devices().size(), 3);
}

TEST_F(S1046Frames, SlotValues) {
    rack.setSlot(1, 0, slot("Lead Vox"));
    pump(2 * kRecord);
    const auto lead = record("Lead Vox (Rack: 1 - Receiver 1)");
    ASSERT_TRUE(lead);

    struct Case {
        int rfA, rfB, afA, afB, status, batt;
        int expRf, expRfA, expRfB, expAfA, expAfB, expBattery;
        bool a;
    };
    // Each row runs for a whole side-channel record, so the battery byte is read. Audio levels
    // count only when the previous frame's status had bit 0 set; RF 255 reads 102 %, kept as it is.
    const Case cases[] = {
        {100, 50, 50, 255, 3, 104, 40, 40, 20, -34, 6, 100, true},
        {100, 75, 0, 1, 1, 111, 30, 40, 30, -50, -50, 80, false},
        {250, 200, 50, 50, 2, 125, 100, 100, 80, -50, -50, 40, true},
        {250, 255, 50, 50, 1, 139, 102, 100, 102, -34, -34, 0, false},
        {250, 255, 50, 50, 1, 64, 102, 100, 102, -34, -34, -1, false},
        {250, 255, 50, 50, 1, 255, 102, 100, 102, -34, -34, 0, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        auto& s = rack.slot(1, 0);
        s.rfA = c.rfA;
        s.rfB = c.rfB;
        s.afA = c.afA;
        s.afB = c.afB;
        s.status = c.status;
        s.batt = c.batt;
        pump(kRecord);
        EXPECT_EQ(lead->rf(), c.expRf) << "row " << row;
        EXPECT_EQ(lead->rfA(), c.expRfA) << "row " << row;
        EXPECT_EQ(lead->rfB(), c.expRfB) << "row " << row;
        EXPECT_EQ(lead->afA(), c.expAfA) << "row " << row;
        EXPECT_EQ(lead->afB(), c.expAfB) << "row " << row;
        EXPECT_EQ(lead->battery(), c.expBattery) << "row " << row;
        EXPECT_EQ(lead->isA_active(), c.a) << "row " << row;
        EXPECT_EQ(lead->isB_active(), !c.a) << "row " << row;
        ++row;
    }
}

TEST_F(S1046Frames, ImplausibleRfJumpsAreDroppedThreeTimes) {
    rack.setSlot(1, 0, slot("Lead Vox", 3, 100, 100));
    pump(2 * kRecord);
    const auto lead = record("Lead Vox (Rack: 1 - Receiver 1)");
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->rfA(), 40);
    rack.slot(1, 0).rfA = 25;  // 10 %: a quarter of the last value
    for (int i = 1; i <= 3; ++i) {
        r.now += 1;
        pump(1);
        EXPECT_EQ(lead->rfA(), 40);
        EXPECT_EQ(lead->rejectedValues(), i);
        EXPECT_EQ(lead->lastSeen(), r.now);
    }
    pump(1);
    EXPECT_EQ(lead->rfA(), 10);
    EXPECT_EQ(lead->rejectedValues(), 0);
}

TEST_F(S1046Frames, BadFramesBreakTheChain) {
    rack.setSlot(1, 0, slot("Lead Vox"));
    pump(2 * kRecord);
    const auto lead = record("Lead Vox (Rack: 1 - Receiver 1)");
    ASSERT_TRUE(lead);
    const QByteArray good = rack.nextFrame();
    const auto withByte = [&](int packetIndex, char value) {
        QByteArray f = good;
        f[packetIndex - 1] = value;  // the packet starts with the previous frame's C2
        return f;
    };
    struct Case {
        const char* what;
        QByteArray frame;
        bool logged;
    };
    const Case cases[] = {
        {"99 bytes apart", QByteArray(96, '\x01') + FakeS1046Rack::terminator(), true},
        {"1025 bytes apart", QByteArray(1022, '\x01') + FakeS1046Rack::terminator(), false},
        {"3000 bytes apart", QByteArray(2997, '\x01') + FakeS1046Rack::terminator(), false},
        {"byte 27 differs from byte 15", withByte(27, '\x55'), true},
        {"a false terminator and garbage in front", QByteArray("\x00\x00\xC2garbage", 10) + good, true},
    };
    for (const Case& c : cases) {
        LogCapture log(kReceiverLog);
        r.now += 1;
        box.addToRingBuf(c.frame);
        EXPECT_EQ(log.contains("Check failed"), c.logged) << c.what;
        EXPECT_TRUE(box.devices().at("1|1").chain_broken) << c.what;
        // A broken chain publishes nothing: the record is not refreshed.
        EXPECT_LT(lead->lastSeen(), r.now) << c.what;
        pump(1);  // the next good frame mends the chain
        EXPECT_FALSE(box.devices().at("1|1").chain_broken) << c.what;
        EXPECT_EQ(lead->lastSeen(), r.now) << c.what;
    }
}

TEST_F(S1046Frames, RackNumbersOutOfRangeAreNoBlock) {
    for (const int bad : {0, 16, 255}) {
        QByteArray f = QByteArray(1, char(bad)) + QByteArray(101, ' ') + FakeS1046Rack::terminator();
        box.addToRingBuf(f);
    }
    EXPECT_TRUE(box.devices().empty());
    // A block found one byte later by the scan.
    rack.setSlot(3, 0, slot("Shifted"));
    QByteArray f = rack.nextFrame();
    f.prepend('\x00');
    LogCapture log(kReceiverLog);
    box.addToRingBuf(f);
    EXPECT_TRUE(log.contains("Creating device 3, 0"));
}

TEST_F(S1046Frames, TheRingStartsAgainOnEveryConnection) {
    rack.setSlot(1, 0, slot("Lead Vox"));
    pump(2 * kRecord);
    // The connection drops in the middle of a frame.
    box.addToRingBuf(rack.nextFrame().left(60));
    box.disconnected();
    LogCapture log(kReceiverLog);
    box.connectedTo(QStringLiteral("127.0.0.2"));
    box.addToRingBuf(FakeS1046Rack::terminator());
    pump(3);
    EXPECT_FALSE(log.contains("Check failed"));
    EXPECT_FALSE(box.devices().at("1|1").chain_broken);
}

TEST_F(S1046Frames, ANameHeldByAnotherReceiverStaysWithIt) {
    auto other = r->makeDevice();
    other->setName(QStringLiteral("Lead Vox (Rack: 1 - Receiver 1)"));
    other->setIp(QStringLiteral("127.0.0.9"));
    other->setChannel(other->name());
    ASSERT_TRUE(r->insertDevice(other));
    rack.setSlot(1, 0, slot("Lead Vox"));
    LogCapture log(kReceiverLog);
    pump(2 * kRecord);
    EXPECT_EQ(r->deviceNamed(other->name()), other);
    EXPECT_EQ(other->ip(), "127.0.0.9");
    EXPECT_EQ(other->rfA(), 0);
    EXPECT_TRUE(log.contains("Name clash"));
}

// --- over TCP ---

TEST(S1046Loopback, StreamsAreReadWhateverTheirPieces) {
    TestRegistry r{{ipRow("127.0.0.2", 9)}, {}, {handlerFactory<S1046Handler>()}};
    FakeS1046Rack fake{QHostAddress(QStringLiteral("127.0.0.2"))};
    ASSERT_TRUE(fake.listen()) << fake.errorString().toStdString();
    fake.setSlot(1, 0, slot("Lead Vox"));
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return r->deviceNamed("Lead Vox (Rack: 1 - Receiver 1)") != nullptr; }));
    const auto lead = r->deviceNamed("Lead Vox (Rack: 1 - Receiver 1)");
    EXPECT_EQ(lead->rfA(), 40);
    EXPECT_EQ(lead->ip(), "127.0.0.2");
    // A second pass leaves the open connection alone (counted below, before the rack drops it).
    r->doDiscovery();

    // Frames cut in pieces, several frames in one piece, late frames: all read.
    int rfA = 110;
    for (const ReplyShape& shape : {ReplyShape::split(7), ReplyShape::delayed(100)}) {
        fake.shaper().setShape(shape);
        fake.slot(1, 0).rfA = rfA;
        ASSERT_TRUE(waitUntil([&] { return lead->rfA() == rfA * 2 / 5; })) << rfA;
        rfA += 10;
    }
    fake.shaper().setShape(ReplyShape::merged());
    fake.slot(1, 0).rfA = rfA;
    const int sent = fake.framesSent();
    ASSERT_TRUE(waitUntil([&] { return fake.framesSent() >= sent + 5; }));
    fake.shaper().flush();
    ASSERT_TRUE(waitUntil([&] { return lead->rfA() == rfA * 2 / 5; }));

    // A false terminator and garbage in front of every frame: every packet fails its check,
    // nothing is published, the record ages.
    {
        LogCapture log(kReceiverLog);
        fake.shaper().setShape(ReplyShape::garbage(QByteArray("\x00\x00\xC2garbage", 10)));
        fake.slot(1, 0).rfA = 200;
        const auto failures = [&] { return log.lines().count(QStringLiteral("Check failed")); };
        ASSERT_TRUE(waitUntil([&] { return failures() >= 10; }));
        r.now += 3;  // frames sent before the garbage have been read by now
        const qsizetype seen = failures();
        ASSERT_TRUE(waitUntil([&] { return failures() >= seen + 10; }));
        EXPECT_NE(lead->rfA(), 80);
        EXPECT_LT(lead->lastSeen(), r.now);
        fake.shaper().setShape({});
        ASSERT_TRUE(waitUntil([&] { return lead->rfA() == 80; }));
        EXPECT_EQ(lead->lastSeen(), r.now);
    }

    // The rack goes away; the next pass connects again and the slot is published again.
    EXPECT_EQ(fake.connections(), 1);
    auto& handler = dynamic_cast<S1046Handler&>(*r->handlers()[0]);
    fake.dropClient();
    ASSERT_TRUE(waitUntil([&] { return !handler.box("127.0.0.2")->isConnected(); }));
    fake.slot(1, 0).rfA = 150;
    r->doDiscovery();
    ASSERT_TRUE(waitUntil([&] { return fake.connections() == 2 && lead->rfA() == 60; }));
}
