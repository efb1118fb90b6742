#include <gtest/gtest.h>

#include <QTcpSocket>

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "ClientLinkTestSupport.h"
#include "core/FileLogger.h"
#include "remote/KeyedArchiver.h"

using kelmora::test::spin;
using kelmora::test::waitUntil;
using namespace std::chrono_literals;

namespace {

class ClientLinkTest : public ::testing::Test {
protected:
    ClientManager& startServer() {
        ClientManager::Config config;
        config.port = 0;
        config.publish = false;
        config.limits = limits;
        config.clock = clock;
        server = std::make_unique<ClientManager>(config);
        server->setDelegate(&delegate);
        EXPECT_TRUE(server->startListening());
        return *server;
    }

    std::unique_ptr<FakeClientStation> station(const char* from, int receiveBufferSize = 0) {
        auto s = connectStation(*server, from, receiveBufferSize);
        EXPECT_NE(s, nullptr) << "station from " << from << " did not connect";
        return s;
    }

    void TearDown() override {
        if (server) server->setDelegate(nullptr);
    }

    ClientManager::Limits limits;
    // The server's clock: the system clock unless a test sets a test clock.
    std::shared_ptr<ManualTimerClock> clock;
    RecordingDelegate delegate;
    std::unique_ptr<ClientManager> server;
};

QByteArray frameOf(const QVariantMap& message, qint32 tag = ClientMessageFrame::kBodyTag) {
    return ClientMessageFrame::encode(KeyedArchiver::encodeMessage(message), tag);
}

// Sends the bytes and lets both ends run, so that the server reads them before the next piece.
void sendPiece(FakeClientStation& station, const QByteArray& bytes) {
    ASSERT_TRUE(station.sendRaw(bytes));
    spin(3ms);
}

}  // namespace

TEST_F(ClientLinkTest, GreetsEveryConnectionWithTheSlotNamesAndRegistersItsDottedAddress) {
    startServer();
    auto first = station("127.0.0.2");
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->frames().isEmpty());
    EXPECT_EQ(first->frames().first().bodyTag, 123);
    EXPECT_EQ(first->commands().first(), "ClientNames");
    EXPECT_EQ(first->messages().first().value("Value").toStringList(),
              (QStringList{"Client 1", "Client 2", "Client 3", "Client 4"}));

    ASSERT_EQ(delegate.accepted.size(), 1);
    // The listener is dual-stack: the peer arrives as ::ffff:127.0.0.2 and is registered as IPv4 text.
    EXPECT_EQ(delegate.accepted.first()->peerAddress(), "127.0.0.2");
    EXPECT_EQ(server->socketIPs().keys(), QStringList{"127.0.0.2"});
    EXPECT_EQ(server->connectedSockets().size(), 1);

    server->setClientNamesProvider([] { return QStringList{"Front", "Band", "Director", "Stage"}; });
    auto second = station("127.0.0.3");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->messages().first().value("Value").toStringList(),
              (QStringList{"Front", "Band", "Director", "Stage"}));
    EXPECT_EQ(server->connectedSockets().size(), 2);
}

TEST_F(ClientLinkTest, ReadsMessagesHoweverTheStreamIsCutIntoPackets) {
    startServer();
    auto s = station("127.0.0.2");
    ASSERT_TRUE(s);
    const QList<QVariantMap> sent = {
        command("ChannelClicked", qint64(4000000001)),
        QVariantMap{{"Command", "PlaybackStarted"}, {"CSID", qint64(17)}, {"DelayInSamples", 48000}},
        command("RegisterToChat", "Monitor world"),
    };

    // Coalesced: three frames in one write.
    QByteArray all;
    for (const QVariantMap& m : sent) all += frameOf(m);
    ASSERT_TRUE(s->sendRaw(all));
    ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == 3; }));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(delegate.received[i].message, sent[i]) << i;
    EXPECT_EQ(delegate.received[0].fromAddress, "127.0.0.2");
    EXPECT_EQ(delegate.received[0].fromPort, s->localPort());

    // One frame cut in two at every byte boundary.
    const QByteArray frame = frameOf(sent[1]);
    for (qsizetype cut = 1; cut < frame.size(); ++cut) {
        const int before = delegate.received.size();
        sendPiece(*s, frame.left(cut));
        sendPiece(*s, frame.mid(cut));
        ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == before + 1; })) << "cut at " << cut;
        EXPECT_EQ(delegate.received.last().message, sent[1]) << "cut at " << cut;
    }

    // One frame byte by byte.
    const int before = delegate.received.size();
    for (char byte : frame) sendPiece(*s, QByteArray(1, byte));
    ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == before + 1; }));
    EXPECT_EQ(delegate.received.last().message, sent[1]);
    EXPECT_TRUE(delegate.closed.isEmpty());

    // The last frame before the station hangs up still arrives, then the close.
    ASSERT_TRUE(s->send(command("Clear")));
    s->disconnectFromConsole();
    ASSERT_TRUE(waitUntil([&] { return delegate.closed.size() == 1; }));
    EXPECT_EQ(delegate.received.last().message, command("Clear"));
    EXPECT_FALSE(delegate.closed.first().error.has_value());
}

// The tag is read past; a bad length or an undecodable body closes that connection only, and the
// close runs the usual steps (the delegate hears the error and the address).
TEST_F(ClientLinkTest, IgnoresTheTagButClosesAConnectionOnBadLengthsAndBodies) {
    limits.maxBodyLength = 4096;
    startServer();
    auto bystander = station("127.0.0.3");
    ASSERT_TRUE(bystander);

    auto header = [](qint32 tag, qint32 length) { return ClientMessageFrame::header(length, tag); };
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<ClientCloseError::Kind> closes;  // none: the message is delivered
    };
    const Case cases[] = {
        {"tag 0", frameOf(command("GroupClicked", 3), 0), std::nullopt},
        {"tag -1", frameOf(command("GroupClicked", 4), -1), std::nullopt},
        {"length 0", header(123, 0), ClientCloseError::Kind::FramingError},
        {"length -1", header(123, -1), ClientCloseError::Kind::FramingError},
        {"length above the maximum", header(123, 4097) + QByteArray(64, 'x'), ClientCloseError::Kind::FramingError},
        {"body not an archive", ClientMessageFrame::encode("this is not a keyed archive"),
         ClientCloseError::Kind::UndecodableMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.received.clear();
        delegate.closed.clear();
        auto victim = station("127.0.0.2");
        ASSERT_TRUE(victim);
        // A good message first: it is delivered whatever follows.
        ASSERT_TRUE(victim->sendRaw(frameOf(command("SoloOn", true)) + c.bytes));
        if (!c.closes) {
            ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == 2; }));
            EXPECT_EQ(delegate.received[1].message.value("Command"), "GroupClicked");
            EXPECT_TRUE(victim->isConnected());
            victim->disconnectFromConsole();
            ASSERT_TRUE(waitUntil([&] { return delegate.closed.size() == 1; }));
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return delegate.closed.size() == 1; }));
        EXPECT_TRUE(victim->waitForDisconnected());
        ASSERT_EQ(delegate.received.size(), 1);
        EXPECT_EQ(delegate.received[0].message, command("SoloOn", true));
        ASSERT_TRUE(delegate.closed[0].error.has_value());
        EXPECT_EQ(delegate.closed[0].error->kind, *c.closes);
        EXPECT_EQ(delegate.closed[0].ip, QString("127.0.0.2"));
        EXPECT_EQ(server->connectedSockets().size(), 1);
    }
    // The bystander never noticed.
    EXPECT_EQ(server->sendDictionaryToEveryone(command("Still there")), 1);
    EXPECT_TRUE(bystander->waitForCommand("Still there"));
    EXPECT_TRUE(bystander->isConnected());
}

TEST_F(ClientLinkTest, SendsToEveryoneToOneAddressToOneConnectionAndStreamsToOneHost) {
    startServer();
    EXPECT_EQ(server->sendDictionaryToEveryone(command("Nobody")), 0);

    auto olderA = station("127.0.0.2");
    auto newerA = station("127.0.0.2");
    auto b = station("127.0.0.3");
    ASSERT_TRUE(olderA && newerA && b);
    for (auto* s : {olderA.get(), newerA.get(), b.get()}) s->clearReceived();

    EXPECT_EQ(server->sendDictionaryToEveryone(command("Everyone")), 3);
    EXPECT_TRUE(server->sendDictionaryTo(command("ToA"), "127.0.0.2"));
    EXPECT_TRUE(server->sendDictionaryTo(command("ToB"), "127.0.0.3"));
    EXPECT_FALSE(server->sendDictionaryTo(command("ToNobody"), "127.0.0.9"));
    EXPECT_FALSE(server->sendDictionaryTo(command("ToMapped"), "::ffff:127.0.0.2"));
    const QVariantMap stream{{"Command", "StreamData"}, {"LeftValue", QByteArray(512, '\x01')}};
    EXPECT_EQ(server->sendStream(stream, "127.0.0.2"), 2);
    EXPECT_TRUE(server->sendDictionaryTo(connectionOf(*server, *olderA), command("ToOlderA")));
    EXPECT_EQ(server->sendDictionaryToEveryone(command("End")), 3);

    for (auto* s : {olderA.get(), newerA.get(), b.get()}) ASSERT_TRUE(s->waitForCommand("End"));
    EXPECT_EQ(olderA->commands(), (QStringList{"Everyone", "StreamData", "ToOlderA", "End"}));
    EXPECT_EQ(newerA->commands(), (QStringList{"Everyone", "ToA", "StreamData", "End"}));
    EXPECT_EQ(b->commands(), (QStringList{"Everyone", "ToB", "End"}));
    EXPECT_EQ(newerA->messagesWithCommand("StreamData").first(), stream);
    for (const auto& f : b->frames()) EXPECT_EQ(f.bodyTag, 123);
}

// Of two connections from one address only the newer is registered: its close reports the
// address, the older one's close reports none, whichever closes first.
TEST_F(ClientLinkTest, ClosingCleansUpAndReportsTheAddressOnlyForTheRegisteredConnection) {
    startServer();
    struct Case {
        const char* from;
        bool newerClosesFirst;
    };
    for (const Case c : {Case{"127.0.0.2", true}, Case{"127.0.0.3", false}}) {
        SCOPED_TRACE(c.from);
        delegate.closed.clear();
        auto older = station(c.from);
        auto newer = station(c.from);
        ASSERT_TRUE(older && newer);
        EXPECT_EQ(server->socketIPs().value(c.from), connectionOf(*server, *newer));
        server->startStreamTo(connectionOf(*server, *newer));
        EXPECT_EQ(server->streamHost(), c.from);

        FakeClientStation* firstOut = c.newerClosesFirst ? newer.get() : older.get();
        FakeClientStation* secondOut = c.newerClosesFirst ? older.get() : newer.get();
        firstOut->disconnectFromConsole();
        ASSERT_TRUE(waitUntil([&] { return delegate.closed.size() == 1; }));
        secondOut->disconnectFromConsole();
        ASSERT_TRUE(waitUntil([&] { return delegate.closed.size() == 2; }));

        EXPECT_FALSE(delegate.closed[0].error.has_value());
        EXPECT_FALSE(delegate.closed[1].error.has_value());
        // The registered (newer) connection's close is the one that carries the address.
        const int registeredClose = c.newerClosesFirst ? 0 : 1;
        EXPECT_EQ(delegate.closed[registeredClose].ip, QString(c.from));
        EXPECT_EQ(delegate.closed[1 - registeredClose].ip, std::nullopt);
        EXPECT_TRUE(server->connectedSockets().isEmpty());
        EXPECT_TRUE(server->socketIPs().isEmpty());
        EXPECT_TRUE(server->streamHost().isEmpty());
        EXPECT_FALSE(server->sendDictionaryTo(command("Gone"), c.from));
    }
    // Closed connections are released.
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(delegate.accepted.begin(), delegate.accepted.end(),
                           [](const auto& c) { return c.isNull(); });
    }));
}

// A station that stops reading: sends without a time-out only lengthen its queue; a send with the
// time-out that cannot leave in time ends the connection when the time-out passes. A reading
// station gets the same large message through and is not closed however long the clock runs.
TEST_F(ClientLinkTest, DirectSendTimesOutAgainstAStationThatStopsReading) {
    limits.directSendTimeout = 2000ms;
    clock = std::make_shared<ManualTimerClock>();
    startServer();
    auto healthy = station("127.0.0.2");
    auto stuck = station("127.0.0.3", 4096);
    ASSERT_TRUE(healthy && stuck);
    stuck->setReading(false);

    const QVariantMap big =
        command("NewPlayer", QVariantMap{{"DisplayName", "Mara"}, {"Picture", QByteArray(8 << 20, 'j')}});
    EXPECT_EQ(server->sendDictionaryToEveryone(big), 2);
    ASSERT_TRUE(healthy->waitForCommand("NewPlayer", 1));
    EXPECT_EQ(clock->pendingCount(), 0) << "sends to everyone have no time-out";
    clock->advance(10.0);
    EXPECT_TRUE(delegate.closed.isEmpty());

    EXPECT_TRUE(server->sendDictionaryTo(connectionOf(*server, *healthy), big));
    ASSERT_TRUE(server->sendDictionaryTo(connectionOf(*server, *stuck), command("InitialDataReady", false)));
    ASSERT_TRUE(healthy->waitForCommand("NewPlayer", 2));
    EXPECT_EQ(healthy->messagesWithCommand("NewPlayer").last(), big);
    // Short of the time-out nothing is closed; at the time-out the stuck station is.
    clock->advance(1.5);
    EXPECT_TRUE(delegate.closed.isEmpty());
    clock->advance(0.5);
    ASSERT_EQ(delegate.closed.size(), 1);
    ASSERT_TRUE(delegate.closed[0].error.has_value());
    EXPECT_EQ(delegate.closed[0].error->kind, ClientCloseError::Kind::WriteTimedOut);
    EXPECT_EQ(delegate.closed[0].ip, QString("127.0.0.3"));
    // A station that does not read does not see the reset either, until it reads again.
    stuck->setReading(true);
    EXPECT_TRUE(stuck->waitForDisconnected());

    // The healthy station's send left in time: no time-out is left to run against it.
    EXPECT_EQ(clock->pendingCount(), 0);
    clock->advance(10.0);
    EXPECT_EQ(delegate.closed.size(), 1);
    EXPECT_TRUE(healthy->isConnected());
}

TEST_F(ClientLinkTest, StationThatFallsBehindLosesLevelDataThenIsClosed) {
    limits.softQueueCap = 256 * 1024;
    limits.hardQueueCap = 2 * 1024 * 1024;
    startServer();
    auto healthy = station("127.0.0.2");
    auto stuck = station("127.0.0.3", 4096);
    ASSERT_TRUE(healthy && stuck);
    stuck->setReading(false);
    ClientConnection* stuckConnection = connectionOf(*server, *stuck);

    // Level columns until the stuck station's queue passes the soft cap (the kernel buffers take
    // a few megabytes first).
    const QVariantMap level = command("LevelData", QByteArray(64 * 1024, '\x50'));
    int sent = 0;
    while (sent < 1000) {
        server->sendDictionaryToEveryone(level);
        ++sent;
        // No event loop turn from the first drop to the stream frame below: a turn lets the
        // kernel take more of the queue, as much as it likes, and the queue falls below the cap.
        if (stuckConnection->droppedFrames() > 0) break;
        // The reading station takes each column before the next is sent, so a loaded machine
        // cannot make it fall behind too.
        ASSERT_TRUE(healthy->waitForCommand("LevelData", sent, 60s));
    }
    ASSERT_EQ(stuckConnection->droppedFrames(), 1);
    EXPECT_GT(stuckConnection->bytesQueued(), 0);
    EXPECT_LE(stuckConnection->bytesQueued(), limits.softQueueCap);
    // With the queue as it is, a stream frame (a little larger than a column) is dropped too;
    // other messages still queue.
    const QVariantMap stream{{"Command", "StreamData"}, {"LeftValue", QByteArray(64 * 1024 + 64, 's')}};
    EXPECT_EQ(server->sendStream(stream, "127.0.0.3"), 0);
    EXPECT_EQ(stuckConnection->droppedFrames(), 2);
    EXPECT_EQ(server->sendDictionaryToEveryone(command("ChannelWarnings", QVariantList{1, 2})), 2);
    EXPECT_TRUE(delegate.closed.isEmpty());

    // The reading station got every column.
    ASSERT_TRUE(healthy->waitForCommand("ChannelWarnings", 1, 60s));
    EXPECT_EQ(healthy->messagesWithCommand("LevelData").size(), sent);

    // Messages that are not dropped push the queue past the hard cap: the connection is closed.
    const QVariantMap chunk = command("ChatMessageHistory", QByteArray(256 * 1024, 'c'));
    for (int i = 0; i < 40 && delegate.closed.isEmpty(); ++i) {
        server->sendDictionaryToEveryone(chunk);
        spin(1ms);
    }
    ASSERT_TRUE(waitUntil([&] { return delegate.closed.size() == 1; }));
    ASSERT_TRUE(delegate.closed[0].error.has_value());
    EXPECT_EQ(delegate.closed[0].error->kind, ClientCloseError::Kind::WriteQueueOverflow);
    EXPECT_EQ(delegate.closed[0].ip, QString("127.0.0.3"));
    stuck->setReading(true);
    EXPECT_TRUE(stuck->waitForDisconnected());
    EXPECT_EQ(server->connectedSockets().size(), 1);
    EXPECT_EQ(server->sendDictionaryToEveryone(command("After")), 1);
    EXPECT_TRUE(healthy->waitForCommand("After", 1, 60s));
}

// Nobody holds the link against a station. A new connection from an address at its quota
// replaces that address's longest silent connection; at the total cap the longest silent one goes,
// those without a slot before those with one, whatever they sent. A "ClientID" that names no slot
// (99) identifies nothing.
TEST_F(ClientLinkTest, NewConnectionsReplaceTheLongestSilentAtEitherCap) {
    limits.maxConnections = 4;
    limits.maxConnectionsPerAddress = 2;
    startServer();
    const auto logged = [](const QString& text) { return FileLogger::sharedInstance().logString().contains(text); };
    const auto speak = [&](FakeClientStation& s, const QVariantMap& message) {
        const qsizetype before = delegate.received.size();
        ASSERT_TRUE(s.send(message));
        ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == before + 1; }));
    };
    const auto closedLast = [&](FakeClientStation& s) {
        return s.waitForDisconnected() && !delegate.closed.isEmpty() && delegate.closed.last().error &&
               delegate.closed.last().error->kind == ClientCloseError::Kind::MadeRoom;
    };

    auto a1 = station("127.0.0.2");
    auto a2 = station("127.0.0.2");
    auto a3 = station("127.0.0.2");
    ASSERT_TRUE(a1 && a2 && a3);
    EXPECT_TRUE(closedLast(*a1));
    EXPECT_TRUE(logged("longest silent of 2 connections from that address"));
    speak(*a2, command("GroupClicked", 1));
    auto a4 = station("127.0.0.2");
    ASSERT_TRUE(a4);
    EXPECT_TRUE(closedLast(*a3)) << "a2 spoke after a3 was accepted";
    ASSERT_EQ(delegate.closed.size(), 2);

    auto b = station("127.0.0.3");
    auto c = station("127.0.0.4");
    ASSERT_TRUE(b && c);
    speak(*b, command("ClientID", 0));
    speak(*c, command("ClientID", 99));
    EXPECT_TRUE(connectionOf(*server, *b)->hasClientID());
    EXPECT_FALSE(connectionOf(*server, *c)->hasClientID());
    ASSERT_EQ(server->connectedSockets().size(), 4);

    // Without a slot, longest silent first: a2, then a4, then c; b keeps its slot meanwhile.
    std::vector<std::unique_ptr<FakeClientStation>> newcomers;
    for (auto [from, victim] : {std::pair{"127.0.0.5", a2.get()}, {"127.0.0.6", a4.get()}, {"127.0.0.7", c.get()}}) {
        SCOPED_TRACE(from);
        auto newcomer = station(from);
        ASSERT_TRUE(newcomer);
        EXPECT_TRUE(closedLast(*victim));
        EXPECT_TRUE(b->isConnected());
        EXPECT_EQ(server->connectedSockets().size(), 4);
        speak(*newcomer, command("ClientID", 1));
        newcomers.push_back(std::move(newcomer));
    }
    EXPECT_TRUE(logged("room made for a new connection"));
    // Every open connection holds a slot: the one silent longest (b) goes, nobody is refused.
    auto g = station("127.0.0.8");
    ASSERT_TRUE(g);
    EXPECT_TRUE(closedLast(*b));
    EXPECT_EQ(server->connectedSockets().size(), 4);
    EXPECT_FALSE(logged("Refused socket"));
}

// Every station socket has TCP keepalive with the configured times, so a peer that has gone
// away is closed once it stops answering.
TEST_F(ClientLinkTest, EveryConnectionHasKeepAlive) {
    limits.keepAliveIdle = 7s;
    limits.keepAliveInterval = 3s;
    limits.keepAliveProbes = 2;
    startServer();
    auto s = station("127.0.0.2");
    ASSERT_TRUE(s);
    const int fd = int(connectionOf(*server, *s)->socketDescriptor());
    ASSERT_GE(fd, 0);
    const auto option = [fd](int level, int name) {
        int value = -1;
        socklen_t length = sizeof value;
        EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 7);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 3);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 2);
}

// The lockout seen on a show: 32 connections from 8 addresses that each sent a "ClientID" and went
// silent, then 200 connections that never send anything, 25 from each of those addresses. A real
// station from one of the held addresses, and one from a new address, are still served. The
// server's clock stands still, so no time-out can free a place: the lockout never ends, and a
// station served at all was served because the link made room for it.
TEST_F(ClientLinkTest, SilentPeersCannotLockStationsOut) {
    clock = std::make_shared<ManualTimerClock>();
    startServer();
    ASSERT_EQ(server->limits().maxConnections, 32);
    ASSERT_EQ(server->limits().maxConnectionsPerAddress, 4);
    std::vector<std::unique_ptr<FakeClientStation>> peers;
    const auto address = [](int i) { return QStringLiteral("127.0.0.%1").arg(2 + i % 8).toLatin1(); };
    for (int i = 0; i < 32; ++i) {
        peers.push_back(station(address(i).constData()));
        ASSERT_TRUE(peers.back());
        // Slots 0..3, and 99 (no slot) from every other address.
        ASSERT_TRUE(peers.back()->send(command("ClientID", (i / 8 == 3 && i % 2 == 1) ? 99 : i / 8)));
    }
    ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == 32; }));
    for (int i = 0; i < 200; ++i) {
        peers.push_back(station(address(i).constData()));
        ASSERT_TRUE(peers.back());
    }
    EXPECT_EQ(server->connectedSockets().size(), 32);

    for (const char* from : {"127.0.0.2", "127.0.0.40"}) {
        SCOPED_TRACE(from);
        auto real = station(from);
        ASSERT_TRUE(real);
        const qsizetype before = delegate.received.size();
        ASSERT_TRUE(real->send(command("ClientID", 2)));
        ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == before + 1; }));
        EXPECT_EQ(delegate.received.last().fromAddress, QString::fromLatin1(from));
        EXPECT_TRUE(connectionOf(*server, *real)->hasClientID());
        peers.push_back(std::move(real));
    }
    EXPECT_EQ(server->connectedSockets().size(), 32);
}

// A frame must be finished in time once started; a connection that sends nothing has no time-out,
// and a station that keeps sending frames (each write ending inside a frame) is not cut off.
TEST_F(ClientLinkTest, AStartedFrameMustFinishInTime) {
    limits.partialFrameTimeout = 1000ms;
    clock = std::make_shared<ManualTimerClock>();
    startServer();
    auto idle = station("127.0.0.2");
    auto headerOnly = station("127.0.0.3");
    auto halfBody = station("127.0.0.4");
    auto busy = station("127.0.0.5");
    ASSERT_TRUE(idle && headerOnly && halfBody && busy);

    const QByteArray frame = frameOf(command("GroupClicked", 2));
    ASSERT_TRUE(headerOnly->sendRaw(frame.left(5)));
    ASSERT_TRUE(halfBody->sendRaw(frame.left(frame.size() / 2)));
    // The server has read both started frames once their two deadlines run.
    ASSERT_TRUE(waitUntil([&] { return clock->pendingCount() == 2; }));

    // The busy station sends for two time-outs, every write ending in the middle of a frame; the
    // two started frames are closed the moment their time-out has passed, and not before.
    const qsizetype half = frame.size() / 2;
    const double start = clock->now();
    ASSERT_TRUE(busy->sendRaw(frame.left(half)));
    for (int i = 1; i <= 32; ++i) {
        ASSERT_TRUE(busy->sendRaw(frame.mid(half) + frame.left(half)));
        ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == i; }));
        clock->advance(0.0625);
        EXPECT_EQ(delegate.closed.size(), clock->now() - start >= 1.0 ? 2 : 0) << "at step " << i;
    }
    ASSERT_TRUE(busy->sendRaw(frame.mid(half)));
    ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == 33; }));

    // No frame is left started: the clock runs on and nobody else is closed.
    clock->advance(10.0);
    ASSERT_EQ(delegate.closed.size(), 2);
    QStringList closedIps;
    for (const auto& c : delegate.closed) {
        ASSERT_TRUE(c.error.has_value());
        EXPECT_EQ(c.error->kind, ClientCloseError::Kind::PartialFrameTimedOut);
        closedIps.append(c.ip.value_or(QString()));
    }
    closedIps.sort();
    EXPECT_EQ(closedIps, (QStringList{"127.0.0.3", "127.0.0.4"}));

    EXPECT_TRUE(busy->isConnected());
    EXPECT_TRUE(idle->isConnected());
    ASSERT_TRUE(idle->send(command("GroupClicked", 5)));
    ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == 34; }));
    EXPECT_EQ(delegate.received.last().fromAddress, "127.0.0.2");
}

// Both time-outs on the process clock: a started frame left unfinished and a timed send to a
// station that does not read each close their connection.
TEST_F(ClientLinkTest, TimeOutsRunOnTheSystemClock) {
    limits.partialFrameTimeout = 200ms;
    limits.directSendTimeout = 200ms;
    startServer();
    auto started = station("127.0.0.2");
    auto stuck = station("127.0.0.3", 4096);
    ASSERT_TRUE(started && stuck);
    stuck->setReading(false);

    ASSERT_TRUE(started->sendRaw(frameOf(command("GroupClicked", 2)).left(5)));
    ASSERT_TRUE(server->sendDictionaryTo(connectionOf(*server, *stuck),
                                         command("NewPlayer", QVariantMap{{"Picture", QByteArray(8 << 20, 'j')}})));
    ASSERT_TRUE(waitUntil([&] { return delegate.closed.size() == 2; }));
    QMap<QString, ClientCloseError::Kind> kinds;
    for (const auto& c : delegate.closed) {
        ASSERT_TRUE(c.error.has_value());
        kinds.insert(c.ip.value_or(QString()), c.error->kind);
    }
    EXPECT_EQ(kinds, (QMap<QString, ClientCloseError::Kind>{{"127.0.0.2", ClientCloseError::Kind::PartialFrameTimedOut},
                                                            {"127.0.0.3", ClientCloseError::Kind::WriteTimedOut}}));
    stuck->setReading(true);
    EXPECT_TRUE(stuck->waitForDisconnected());
}

TEST(ClientLinkSettings, ActingAsAClientNeitherListensNorPublishes) {
    ClientManager::Config config;
    config.actAsClient = [] { return true; };
    ClientManager server(config);
    EXPECT_FALSE(server.startListening());
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ(server.listeningPort(), 0);
    EXPECT_FALSE(server.isPublished());
    EXPECT_FALSE(FileLogger::sharedInstance().logString().contains("Publish"));
}
