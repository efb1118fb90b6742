// A long receiver list read at start: the list is capped with its message, the handlers' new
// connections begin a few per tick instead of all at once, and the main loop keeps serving a
// station on loopback meanwhile: the station that arrives as the list's connections begin is
// answered while most of them still wait their turn. Runs in a network of its own: the receivers'
// TCP port is fixed, and no program on the machine may answer these connections. The refused
// connections are logged as a few lines with a count.

#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "receivers/ShureHandler.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace receivers_test;

namespace {

// A station in a thread of its own: connects, sends a line (`sent` is set then) and waits for the
// answer. Whether an answer came; a station that hears nothing for a minute gives up.
bool askStation(quint16 port, std::atomic<bool>& sent) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        sent = true;
        return false;
    }
    timeval timeout{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char reply[16] = {};
    const bool asked =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::send(fd, "hello\n", 6, 0) == 6;
    sent = true;
    const bool answered = asked && ::recv(fd, reply, sizeof reply, 0) > 0;
    ::close(fd);
    return answered;
}

}  // namespace

TEST(ReceiverListLoad, TwentyThousandRowsAreCappedAndOpenedOverTimeWhileAStationIsServed) {
    const QString network = kelmora::test::enterPrivateNetwork();
    ASSERT_TRUE(network.isEmpty()) << network.toStdString();

    // A server on the main loop that answers every line, as the client link does. It notes how
    // many of the list's connections still waited for their tick when it answered.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int waitingWhenAnswered = -1;
    const ReceiverConnections* receiverConnections = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                if (!socket->canReadLine()) return;
                if (waitingWhenAnswered < 0 && receiverConnections)
                    waitingWhenAnswered = receiverConnections->waitingCount();
                socket->write(socket->readLine());
            });
        }
    });

    LogCapture log(kReceiverLog);
    QVariantList rows;
    for (int i = 0; i < 20000; ++i)
        rows << QVariant(QVariantList{QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1), 1});
    TestRegistry r{rows, {}, {ShureHandler::factory()}};
    ASSERT_EQ(r->deviceIPs().size(), DeviceIPEntry::kMaxRows);
    ASSERT_FALSE(r->ipListProblems().isEmpty());
    EXPECT_TRUE(r->ipListProblems().join('\n').contains(
        QStringLiteral("only the first %1 receivers are used").arg(DeviceIPEntry::kMaxRows)))
        << r->ipListProblems().join('\n').toStdString();

    const auto& connections = dynamic_cast<ShureHandler&>(*r->handlers().front()).connections();
    receiverConnections = &connections;

    // The station's line is on its way (in the server's socket, not yet read) when the pass
    // begins: the main loop reads it once the pass returns.
    std::atomic<bool> sent{false};
    std::atomic<int> answered{-1};
    std::thread station([&] { answered = askStation(server.serverPort(), sent) ? 1 : 0; });
    for (int i = 0; i < 60000 && !sent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!sent) station.join();
    ASSERT_TRUE(sent);

    r->startDiscovery();
    // The pass began only a tick's worth of connections; the rest wait their turn.
    EXPECT_LE(connections.openingCount() + connections.openCount(), 16);
    EXPECT_EQ(connections.waitingCount(), DeviceIPEntry::kMaxRows - 16);

    // The station is answered between the ticks, long before the last of the list's connections
    // began (31 ticks later): the list's work does not hold the main loop. Decided by the order of
    // the two, so a slow machine slows both alike; a pass that begins every connection at once
    // leaves none waiting when the station is answered.
    const bool done = kelmora::test::waitUntil([&] { return answered >= 0; }, std::chrono::seconds(90));
    station.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(answered.load(), 1) << "the station got no answer";
    EXPECT_GT(waitingWhenAnswered, 0) << "the station was answered only after every connection began";

    // Every listed receiver gets its connection attempt in the end.
    EXPECT_TRUE(kelmora::test::waitUntil([&] { return connections.waitingCount() == 0; }));

    // Hundreds of refused connections give a few log lines, and the count of the rest. The limiter
    // writes a line or two a second, so how many lines depends on how long the refusals took on
    // this machine (three seconds gave seven lines under the sanitizers on a busy machine); a line
    // for each refusal, the fault, gives 512. At most one line in eight tells them apart unless the
    // refusals spread over half a minute.
    const auto closedLines = [&] {
        QStringList lines;
        for (const QString& line : log.lines())
            if (line.contains(QStringLiteral("Connection to ")) || line.contains(QStringLiteral("held back")))
                lines << line;
        return lines;
    };
    EXPECT_TRUE(kelmora::test::waitUntil([&] {
        return closedLines().join('\n').contains(QStringLiteral("held back"));
    })) << closedLines().join('\n').toStdString();
    EXPECT_LE(closedLines().size(), DeviceIPEntry::kMaxRows / 8) << closedLines().join('\n').toStdString();
}
