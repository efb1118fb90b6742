/*
 * Tests TcpConnection against real loopback peers: starting a connection, queued writes and
 * ordered tagged reads, the error reported for each way a connection ends, adopting an accepted
 * socket, and deletion from inside a signal. Events records every signal a connection emits.
 * Server listens on a free port and hands over accepted peer sockets. Each case waits with
 * waitUntil until the recorded events reach the expected state and then compares them.
 */
#include "platform/TcpConnection.h"

#include "TestSupport.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using kelmora::test::waitUntil;

namespace {

// Everything one connection reported.
struct Events {
    // Each connection uses c as its context object, so it is dropped when the TcpConnection is
    // destroyed.
    explicit Events(TcpConnection& c) {
        QObject::connect(&c, &TcpConnection::connected, &c, [this](const QString& h, quint16 p) {
            connectedHost = h;
            connectedPort = p;
        });
        QObject::connect(&c, &TcpConnection::dataRead, &c, [this](const QByteArray& d, long tag) {
            reads.append({d, tag});
        });
        QObject::connect(&c, &TcpConnection::dataWritten, &c, [this](long tag) { written.append(tag); });
        // Only the error code is kept; the message is ignored.
        QObject::connect(&c, &TcpConnection::disconnected, &c,
                         [this](TcpConnection::Error e, const QString&) { errors.append(e); });
    }
    QString connectedHost;
    quint16 connectedPort = 0;
    QList<QPair<QByteArray, long>> reads;
    QList<long> written;
    QList<TcpConnection::Error> errors;
};

struct Server {
    // Port 0 lets the system choose a free port, which port() reports.
    Server() { EXPECT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)); }
    QTcpSocket* accept() {
        // Returns nullptr when no connection arrives within waitUntil's wait.
        if (!waitUntil([&] { return server.hasPendingConnections(); })) return nullptr;
        return server.nextPendingConnection();
    }
    quint16 port() const { return server.serverPort(); }
    QTcpServer server;
};

// Time-outs a case does not expect to fire: longer than every wait for a state, so a machine that
// stalls this thread for seconds cannot turn a reply into a time-out.
constexpr int kNotDue = 60000;

}  // namespace

TEST(TcpConnection, ConnectsAndAnswersReadsInOrder) {
    Server server;
    TcpConnection c;
    Events ev(c);
    // The third argument is the connect time-out in milliseconds; kNotDue keeps it from firing.
    ASSERT_TRUE(c.connectToHost(QStringLiteral("127.0.0.1"), server.port(), kNotDue));
    // A second connectToHost on the same object returns false.
    EXPECT_FALSE(c.connectToHost(QStringLiteral("127.0.0.1"), server.port()));  // one connection per object
    // The write is queued while connecting, and tag 7 comes back in dataWritten once the bytes are
    // sent.
    c.write("hello", kNotDue, 7);  // before the connection is up: goes out once it is
    QTcpSocket* peer = server.accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitUntil([&] { return c.isConnected(); }));
    EXPECT_EQ(ev.connectedHost, "127.0.0.1");
    EXPECT_EQ(ev.connectedPort, server.port());
    ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() >= 5; }));
    EXPECT_EQ(peer->readAll(), "hello");
    ASSERT_TRUE(waitUntil([&] { return !ev.written.isEmpty(); }));
    EXPECT_EQ(ev.written, QList<long>({7}));

    // Three reads are queued before any data. readData waits for exactly its count; readAvailable
    // takes a time-out, a tag and an upper bound.
    c.readData(4, kNotDue, 1);
    c.readAvailable(kNotDue, 2, 3);
    c.readData(2, kNotDue, 3);
    // The nine bytes are handed out in queue order: four to tag 1, one to three to tag 2, and two
    // to tag 3. Together they always form a prefix of what was sent.
    peer->write("abcdefghi");
    ASSERT_TRUE(waitUntil([&] { return ev.reads.size() == 3; }));
    EXPECT_EQ(ev.reads[0], qMakePair(QByteArray("abcd"), 1L));
    EXPECT_EQ(ev.reads[1].second, 2L);
    EXPECT_GE(ev.reads[1].first.size(), 1);
    EXPECT_LE(ev.reads[1].first.size(), 3);  // never more than asked for
    EXPECT_EQ(ev.reads[2].first.size(), 2);
    EXPECT_EQ(ev.reads[2].second, 3L);
    EXPECT_TRUE(QByteArray("abcdefghi").startsWith(ev.reads[0].first + ev.reads[1].first + ev.reads[2].first));
    EXPECT_TRUE(ev.errors.isEmpty());

    // A local disconnect ends with a single disconnected signal carrying Error::None.
    c.disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return !ev.errors.isEmpty(); }));
    EXPECT_EQ(ev.errors, QList<TcpConnection::Error>({TcpConnection::Error::None}));
    ASSERT_TRUE(waitUntil([&] { return peer->state() != QAbstractSocket::ConnectedState; }));
}

TEST(TcpConnection, TimeOutsAndFailuresCloseAndSayWhy) {
    Server server;

    {  // A read that is not answered in time.
        TcpConnection c;
        Events ev(c);
        c.connectToHost(QStringLiteral("127.0.0.1"), server.port(), kNotDue);
        QTcpSocket* peer = server.accept();
        ASSERT_TRUE(peer && waitUntil([&] { return c.isConnected(); }));
        // Only 3 of the 10 bytes arrive within 150 ms. The read times out, no partial data is
        // delivered and the connection is closed.
        c.readData(10, 150, 1);
        peer->write("abc");  // too short
        ASSERT_TRUE(waitUntil([&] { return !ev.errors.isEmpty(); }));
        EXPECT_EQ(ev.errors, QList<TcpConnection::Error>({TcpConnection::Error::ReadTimeout}));
        EXPECT_TRUE(ev.reads.isEmpty());
        EXPECT_TRUE(c.isClosed());
    }
    {  // A read longer than any reply may be.
        TcpConnection c;
        Events ev(c);
        c.connectToHost(QStringLiteral("127.0.0.1"), server.port(), kNotDue);
        ASSERT_TRUE(server.accept() && waitUntil([&] { return c.isConnected(); }));
        // A length above kMaxReadLength is refused with ReadTooLong even with no time-out.
        c.readData(TcpConnection::kMaxReadLength + 1, TcpConnection::kNoTimeout, 1);
        ASSERT_TRUE(waitUntil([&] { return !ev.errors.isEmpty(); }));
        EXPECT_EQ(ev.errors, QList<TcpConnection::Error>({TcpConnection::Error::ReadTooLong}));
    }
    {  // The peer closes: what it sent first still arrives.
        TcpConnection c;
        Events ev(c);
        c.connectToHost(QStringLiteral("127.0.0.1"), server.port(), kNotDue);
        QTcpSocket* peer = server.accept();
        ASSERT_TRUE(peer && waitUntil([&] { return c.isConnected(); }));
        // The peer's bytes arrive before its close, so the pending read is answered first and only
        // then is ClosedByPeer reported.
        c.readData(3, kNotDue, 5);
        peer->write("bye");
        peer->disconnectFromHost();
        ASSERT_TRUE(waitUntil([&] { return !ev.errors.isEmpty(); }));
        EXPECT_EQ(ev.reads, (QList<QPair<QByteArray, long>>{{"bye", 5}}));
        EXPECT_EQ(ev.errors, QList<TcpConnection::Error>({TcpConnection::Error::ClosedByPeer}));
    }
    {  // Nobody listens.
        quint16 closedPort = 0;
        {
            // The server is destroyed at the end of this block, so nothing listens on its port
            // afterwards.
            QTcpServer gone;
            ASSERT_TRUE(gone.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
            closedPort = gone.serverPort();
        }
        TcpConnection c;
        Events ev(c);
        c.connectToHost(QStringLiteral("127.0.0.1"), closedPort, kNotDue);
        ASSERT_TRUE(waitUntil([&] { return !ev.errors.isEmpty(); }));
        EXPECT_EQ(ev.errors, QList<TcpConnection::Error>({TcpConnection::Error::SocketError}));
        EXPECT_TRUE(ev.connectedHost.isEmpty());
    }
}

TEST(TcpConnection, ConnectTimeOut) {
    // A listener whose accept queue is full drops further connection requests, so the connect
    // never completes.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // With a backlog of 0, the filler's completed connection fills the accept queue, and it is
    // never accepted.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    TcpConnection c;
    Events ev(c);
    // A 300 ms connect time-out that the full queue lets fire.
    c.connectToHost(QStringLiteral("127.0.0.1"), ntohs(addr.sin_port), 300);
    ASSERT_TRUE(waitUntil([&] { return !ev.errors.isEmpty(); }));
    EXPECT_EQ(ev.errors, QList<TcpConnection::Error>({TcpConnection::Error::ConnectTimeout}));
    EXPECT_TRUE(ev.connectedHost.isEmpty());
    ::close(filler);
    ::close(listener);
}

TEST(TcpConnection, WriteTimeOutWhenThePeerDoesNotRead) {
    Server server;
    TcpConnection c;
    Events ev(c);
    c.connectToHost(QStringLiteral("127.0.0.1"), server.port(), kNotDue);
    QTcpSocket* peer = server.accept();
    ASSERT_TRUE(peer && waitUntil([&] { return c.isConnected(); }));
    // The peer reads at most one byte into its buffer, so 32 MiB cannot fit through the socket
    // buffers within the 300 ms write time-out.
    peer->setReadBufferSize(1);  // the peer takes nearly nothing
    c.write(QByteArray(32 * 1024 * 1024, 'x'), 300, 9);
    ASSERT_TRUE(waitUntil([&] { return !ev.errors.isEmpty(); }));
    EXPECT_EQ(ev.errors, QList<TcpConnection::Error>({TcpConnection::Error::WriteTimeout}));
    EXPECT_TRUE(ev.written.isEmpty());
}

TEST(TcpConnection, AcceptedSocketsAbortAndDeletionFromASignal) {
    Server server;
    QTcpSocket client;
    client.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), server.port());
    QTcpSocket* accepted = server.accept();
    ASSERT_TRUE(accepted);

    // A TcpConnection built around an already accepted socket counts as connected at once and
    // reports the peer's address.
    auto* c = new TcpConnection(accepted);
    Events ev(*c);
    EXPECT_TRUE(c->isConnected());
    EXPECT_EQ(c->peerHost(), "127.0.0.1");
    EXPECT_EQ(c->peerPort(), client.localPort());
    QPointer<TcpConnection> guard(c);
    // Deletion is requested from inside dataRead, and the QPointer becomes null once it happens.
    // The client then sees the connection close.
    QObject::connect(c, &TcpConnection::dataRead, c, [c](const QByteArray&, long) { c->deleteLater(); });
    c->readAvailable(kNotDue, 1);
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("ping");
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    // The connection closed with the object.
    ASSERT_TRUE(waitUntil([&] { return client.state() != QAbstractSocket::ConnectedState; }));

    TcpConnection d;
    Events dev(d);
    d.connectToHost(QStringLiteral("127.0.0.1"), server.port(), kNotDue);
    // Aborting while the connect is still pending, and then aborting again, reports Error::None
    // only once.
    d.abort();
    d.abort();
    d.readData(1, 100, 1);  // ignored once closed
    // The pause gives any late or duplicate signal time to arrive before the list is compared.
    kelmora::test::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(dev.errors, QList<TcpConnection::Error>({TcpConnection::Error::None}));
}
