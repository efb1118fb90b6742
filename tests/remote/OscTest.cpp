#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>

#include "LogCapture.h"
#include "TestSupport.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "platform/NotificationCenter.h"
#include "remote/OSCManager.h"
#include "remote/OscPacket.h"

using kelmora::test::waitUntil;

namespace {

QByteArray padded(QByteArray s) {
    s.append(char(0));
    while (s.size() % 4) s.append(char(0));
    return s;
}

QByteArray be32(quint32 v) {
    QByteArray b(4, 0);
    qToBigEndian(v, b.data());
    return b;
}

QByteArray bundleOf(const QList<QByteArray>& elements) {
    QByteArray b = padded("#bundle") + QByteArray(8, 0);
    for (const QByteArray& e : elements) b += be32(quint32(e.size())) + e;
    return b;
}

}  // namespace

TEST(OscPacket, ReadsMessagesAndBundles) {
    const QByteArray message = Osc::encodeMessage("/klchatflash/FOH/Stage", {"Places", 5, 0.5});
    const Osc::ParseResult one = Osc::parsePacket(message);
    ASSERT_TRUE(one.ok()) << one.error.toStdString();
    ASSERT_EQ(one.messages.size(), 1u);
    EXPECT_EQ(one.messages[0].address, "/klchatflash/FOH/Stage");
    EXPECT_EQ(one.messages[0].arguments, (QStringList{"Places", "5", "0.5"}));

    // Every type tag that carries data, and the ones that carry none.
    QByteArray all = padded("/a") + padded(",ihdsbTFNIc") + be32(quint32(-7)) +
                     QByteArray::fromHex("ffffffffffffffff") + QByteArray::fromHex("4000000000000000") +
                     padded("text") + be32(3) + QByteArray("abc", 3) + QByteArray(1, 0) + be32('x');
    const Osc::ParseResult typed = Osc::parsePacket(all);
    ASSERT_TRUE(typed.ok()) << typed.error.toStdString();
    EXPECT_EQ(typed.messages[0].arguments,
              (QStringList{"-7", "-1", "2", "text", "616263", "1", "0", QString(), "inf", "x"}));

    // A message without a type tag string has no arguments.
    EXPECT_TRUE(Osc::parsePacket(padded("/klchat/A/All")).ok());

    const Osc::ParseResult nested =
        Osc::parsePacket(bundleOf({message, bundleOf({Osc::encodeMessage("/klchat/A/All", {})})}));
    ASSERT_TRUE(nested.ok()) << nested.error.toStdString();
    ASSERT_EQ(nested.messages.size(), 2u);
    EXPECT_EQ(nested.messages[1].address, "/klchat/A/All");
}

TEST(OscPacket, RefusesMalformedPackets) {
    const QByteArray good = Osc::encodeMessage("/klchat/A/All", {"x"});
    QByteArray deep = good;
    for (int i = 0; i < 6; ++i) deep = bundleOf({deep});
    QList<QByteArray> many;
    for (int i = 0; i < 300; ++i) many.append(padded("/m"));
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"not a multiple of four", good.left(good.size() - 1)},
        {"address without NUL", QByteArray("/abc")},
        {"no leading slash", padded("klchat")},
        {"string argument runs past the end", padded("/a") + padded(",s") + QByteArray("abcd")},
        {"integer missing", padded("/a") + padded(",ii") + be32(1)},
        {"blob longer than the packet", padded("/a") + padded(",b") + be32(0x7fffffff)},
        {"unknown tag", padded("/a") + padded(",q") + be32(1)},
        {"type tags without comma", padded("/a") + padded("s") + padded("x")},
        {"bundle element past the end", padded("#bundle") + QByteArray(8, 0) + be32(64) + good},
        {"bundle element of size zero", padded("#bundle") + QByteArray(8, 0) + be32(0)},
        {"bundles nested too deeply", deep},
        {"too many messages", bundleOf(many)},
        {"larger than the cap", padded("/a") + QByteArray(int(Osc::kMaxPacketBytes), 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Osc::ParseResult r = Osc::parsePacket(c.bytes);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.messages.empty());
    }
}

TEST(OscPacket, StreamReaderTellsSlipFromSizePrefixedAndCapsPackets) {
    const QByteArray a = Osc::encodeMessage("/klchat/A/All", {QString("with \xC0 and \xDB bytes")});
    const QByteArray b = Osc::encodeMessage("/klchat/B/All", {1});
    for (const QByteArray& stream :
         {Osc::slipEncode(a) + Osc::slipEncode(b), be32(quint32(a.size())) + a + be32(quint32(b.size())) + b}) {
        // Fed one byte at a time and whole: the same two packets.
        Osc::StreamReader bytewise, whole;
        for (char ch : stream) ASSERT_TRUE(bytewise.feed(&ch, 1));
        ASSERT_TRUE(whole.feed(stream));
        EXPECT_EQ(bytewise.takePackets(), (std::vector<QByteArray>{a, b}));
        EXPECT_EQ(whole.takePackets(), (std::vector<QByteArray>{a, b}));
    }
    // SLIP without the leading END byte (as some senders write it).
    Osc::StreamReader bare;
    ASSERT_TRUE(bare.feed(Osc::slipEncode(a).mid(1)));
    EXPECT_EQ(bare.takePackets(), std::vector<QByteArray>{a});
    EXPECT_EQ(bare.framing(), Osc::StreamReader::Framing::Slip);

    Osc::StreamReader tooLarge(1024), zero, slipFlood(1024), badEscape;
    EXPECT_FALSE(tooLarge.feed(be32(1025)));
    EXPECT_FALSE(zero.feed(be32(0)));
    EXPECT_FALSE(slipFlood.feed(QByteArray(1, char(0xC0)) + QByteArray(2000, 'x')));
    EXPECT_FALSE(badEscape.feed(QByteArray::fromHex("c0dbff")));
    EXPECT_FALSE(zero.feed(Osc::slipEncode(a)));  // a failed stream stays failed
}

namespace {

class OscFixture : public ::testing::Test {
protected:
    void SetUp() override {
        OSCManager::Environment env;
        env.notifications = &center;
        env.consoleChatName = [] { return QStringLiteral("Console"); };
        env.bindAddress = QHostAddress::LocalHost;
        osc = std::make_unique<OSCManager>(env);
        center.addObserver(Notifications::kChatMessage, [this](const Notification& n) { posted.append(n.userInfo); });
    }

    static QVariantMap chat(const QString& message, const QString& sender, const QString& recipient, int type) {
        return {{"message", message}, {"sender", sender}, {"recipient", recipient}, {"type", type}};
    }

    NotificationCenter center;
    std::unique_ptr<OSCManager> osc;
    QList<QVariantMap> posted;
};

}  // namespace

TEST_F(OscFixture, AddressesBecomeChatAndPagingLines) {
    const struct {
        const char* address;
        QVariantList args;
        std::optional<QVariantMap> expected;
    } cases[] = {
        {"/klchat/Stage/All", {"Standby"}, chat("Standby", "Stage", "All", 0)},
        {"/klchatflash/FOH/Stage", {"Places", 5}, chat("Places, 5", "FOH", "Stage", 5)},
        {"/klchat/FOH/All/extra", {}, chat("", "FOH", "All", 0)},
        {"/klchat/FOH", {"x"}, std::nullopt},
        {"/KLCHAT/FOH/All", {"x"}, std::nullopt},
        {"/other/FOH/All", {"x"}, std::nullopt},
        {"/klchat/Console/All", {"spoofed"}, std::nullopt},  // the console's own name is refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        posted.clear();
        const Osc::ParseResult r = Osc::parsePacket(Osc::encodeMessage(c.address, c.args));
        ASSERT_TRUE(r.ok());
        osc->takeMessage(r.messages[0]);
        if (c.expected) {
            ASSERT_EQ(posted.size(), 1);
            EXPECT_EQ(posted[0], *c.expected);
        } else {
            EXPECT_TRUE(posted.isEmpty());
        }
    }
}

TEST_F(OscFixture, ReceivesOverUdpFromOscsendAndOverTcpStreams) {
    OSCManager::Environment env;
    env.notifications = &center;
    env.consoleChatName = [] { return QStringLiteral("Console"); };
    env.bindAddress = QHostAddress::LocalHost;
    env.port = 0;
    // Port 0 lets the system choose, but UDP and TCP must share one port: find one that is free for both.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    env.port = probe.localPort();
    probe.close();
    osc = std::make_unique<OSCManager>(env);
    ASSERT_TRUE(osc->start());
    EXPECT_TRUE(osc->isActive());

    // A second listener on the same port fails and says so, leaving its state as it was.
    OSCManager second(env);
    EXPECT_FALSE(second.start());
    EXPECT_FALSE(second.isActive());

    QProcess oscsend;
    oscsend.start("oscsend", {"127.0.0.1", QString::number(env.port), "/klchatflash/FOH/Stage", "si", "Places", "5"});
    ASSERT_TRUE(oscsend.waitForFinished(30000));
    ASSERT_EQ(oscsend.exitCode(), 0) << oscsend.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 1; }));
    EXPECT_EQ(posted[0], chat("Places, 5", "FOH", "Stage", 5));

    const QByteArray a = Osc::encodeMessage("/klchat/Stage/All", {"Standby"});
    QTcpSocket slip, sized;
    slip.connectToHost(QHostAddress::LocalHost, env.port);
    sized.connectToHost(QHostAddress::LocalHost, env.port);
    ASSERT_TRUE(slip.waitForConnected(30000) && sized.waitForConnected(30000));
    // Split across writes, to show the framing holds over partial reads.
    const QByteArray slipBytes = Osc::slipEncode(a) + Osc::slipEncode(a);
    slip.write(slipBytes.left(7));
    slip.flush();
    ASSERT_TRUE(waitUntil([&] { return osc->openStreams() == 2; }));
    slip.write(slipBytes.mid(7));
    QByteArray sizedBytes;
    sizedBytes.append(char(0)).append(char(0)).append(char(0)).append(char(a.size()));
    sized.write(sizedBytes + a);
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 4; }));
    for (int i = 1; i < 4; ++i) EXPECT_EQ(posted[i], chat("Standby", "Stage", "All", 0));

    // A stream that sends something that is not OSC is closed; the listener runs on.
    QTcpSocket garbage;
    garbage.connectToHost(QHostAddress::LocalHost, env.port);
    ASSERT_TRUE(garbage.waitForConnected(30000));
    garbage.write(QByteArray::fromHex("00000008") + "garbage!");
    ASSERT_TRUE(waitUntil([&] { return garbage.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(osc->refusedPackets(), 1);
    // A bad datagram is dropped and the next one still arrives.
    QUdpSocket udp;
    udp.writeDatagram("not osc!", QHostAddress::LocalHost, env.port);
    udp.writeDatagram(a, QHostAddress::LocalHost, env.port);
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 5; }));
    EXPECT_EQ(osc->refusedPackets(), 2);

    osc->stop();
    EXPECT_FALSE(osc->isActive());
}

// No sender holds the OSC port: 16 idle streams from four addresses do not lock a real sender
// out (it replaces the longest idle stream), a fifth stream from one address replaces that
// address's longest idle one, a stream that dribbles a packet byte by byte is closed at the packet
// time-out, idle streams at the idle time-out; a flood of bad datagrams writes a few log lines
// and a count, not a line each.
TEST_F(OscFixture, IdleAndSlowStreamsAndFloodsAreBounded) {
    OSCManager::Environment env;
    env.notifications = &center;
    env.consoleChatName = [] { return QStringLiteral("Console"); };
    env.bindAddress = QHostAddress::LocalHost;
    env.streamIdleTimeout = std::chrono::milliseconds(4000);
    env.partialPacketTimeout = std::chrono::milliseconds(400);
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    env.port = probe.localPort();
    probe.close();
    osc = std::make_unique<OSCManager>(env);
    ASSERT_TRUE(osc->start());
    const auto connectFrom = [&](const char* from) {
        auto s = std::make_unique<QTcpSocket>();
        EXPECT_TRUE(s->bind(QHostAddress(QString::fromLatin1(from)), 0));
        s->connectToHost(QHostAddress::LocalHost, env.port);
        EXPECT_TRUE(s->waitForConnected(30000)) << from;
        return s;
    };
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < OSCManager::kMaxStreams; ++i) {
        idle.push_back(connectFrom(QStringLiteral("127.0.0.%1").arg(2 + i % 4).toLatin1().constData()));
        ASSERT_TRUE(waitUntil([&] { return osc->openStreams() == i + 1; }));
    }
    const auto closed = [](const QTcpSocket& s) { return s.state() == QAbstractSocket::UnconnectedState; };

    kelmora::test::LogCapture log("kelmora.remote.osc");
    const QByteArray line = Osc::slipEncode(Osc::encodeMessage("/klchat/Stage/All", {"Go"}));
    auto real = connectFrom("127.0.0.6");
    real->write(line);
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return closed(*idle[0]); })) << "the longest idle stream made room";
    // Closed to make room, not at its idle time-out (the first stream closed in this test, so its
    // line is written at once).
    EXPECT_TRUE(log.contains("closed: the longest idle stream made room")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(osc->openStreams(), OSCManager::kMaxStreams);

    auto fifth = connectFrom("127.0.0.3");
    EXPECT_TRUE(waitUntil([&] { return closed(*idle[1]); })) << "127.0.0.3's longest idle stream";
    EXPECT_FALSE(closed(*idle[2]));

    // One byte every 100 ms keeps a packet unfinished past its time-out. A quiet stream opened
    // just before is the control: it goes at the idle time-out, so the dribbler, whose idle
    // time-out comes later than the quiet one's, is closed first only by the packet time-out.
    auto quiet = connectFrom("127.0.0.9");
    auto dribbler = connectFrom("127.0.0.7");
    for (int i = 0; i < 10 && !closed(*dribbler); ++i) {
        dribbler->write(line.mid(i, 1));
        dribbler->flush();
        kelmora::test::spin(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(waitUntil([&] { return closed(*dribbler) || closed(*quiet); }));
    EXPECT_TRUE(closed(*dribbler));
    EXPECT_FALSE(closed(*quiet)) << "the dribbler went with the idle streams, not at its packet time-out";

    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress(QStringLiteral("127.0.0.8")), 0));
    for (int i = 0; i < 2000; ++i) {
        udp.writeDatagram("not osc!", QHostAddress::LocalHost, env.port);
        if (i % 100 == 0) kelmora::test::spin(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(waitUntil([&] { return osc->refusedPackets() >= 100; }));
    // Every stream that brought no packet goes at the idle time-out, the real one too.
    ASSERT_TRUE(waitUntil([&] { return osc->openStreams() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return closed(*quiet); }));
    // The count of the refused packets held back is told within an interval of the limiter.
    const auto refusals = [&] {
        QStringList lines;
        for (const QString& l : log.lines())
            if (l.contains("OSC packet refused") || l.contains("held back")) lines << l;
        return lines;
    };
    EXPECT_TRUE(waitUntil([&] { return log.contains("held back") || log.contains("more like it"); }))
        << refusals().join('\n').toStdString();
    EXPECT_GE(refusals().size(), 1);
    // A line or two a second: how many depends on how long this machine took over the flood. A
    // line for each refused packet, the fault, gives as many lines as packets; one in sixteen tells
    // them apart however slowly the flood went by.
    EXPECT_LE(refusals().size(), std::max(8, osc->refusedPackets() / 16)) << refusals().join('\n').toStdString();
}
