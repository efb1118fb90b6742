// A long receiver list read at start: the list is capped with its message, the handlers' new
// connections begin a few per tick instead of all at once, and the main loop keeps serving a
// station on loopback within a second meanwhile. Runs in a network of its own: the receivers'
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

// A station in a thread of its own: connects, sends a line and waits for the answer. Returns how
// long the answer took, or a negative duration when none came within 10 s.
std::chrono::milliseconds askStation(quint16 port) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::chrono::milliseconds(-1);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char reply[16] = {};
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                          ::send(fd, "hello\n", 6, 0) == 6 && ::recv(fd, reply, sizeof reply, 0) > 0;
    ::close(fd);
    if (!answered) return std::chrono::milliseconds(-1);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

TEST(ReceiverListLoad, TwentyThousandRowsAreCappedAndOpenedOverTimeWhileAStationIsServed) {
    const QString network = kelmora::test::enterPrivateNetwork();
    ASSERT_TRUE(network.isEmpty()) << network.toStdString();

    // A server on the main loop that answers every line, as the client link does.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (socket->canReadLine()) socket->write(socket->readLine());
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
    r->startDiscovery();
    // The pass began only a tick's worth of connections; the rest wait their turn.
    EXPECT_LE(connections.openingCount() + connections.openCount(), 16);
    EXPECT_EQ(connections.waitingCount(), DeviceIPEntry::kMaxRows - 16);

    std::atomic<long long> answeredInMs{-2};
    std::thread station([&] { answeredInMs = askStation(server.serverPort()).count(); });
    const bool done = kelmora::test::waitUntil([&] { return answeredInMs != -2; });
    station.join();
    ASSERT_TRUE(done);
    EXPECT_GE(answeredInMs.load(), 0) << "the station got no answer";
    EXPECT_LT(answeredInMs.load(), 1000);

    // Every listed receiver gets its connection attempt in the end.
    EXPECT_TRUE(kelmora::test::waitUntil([&] { return connections.waitingCount() == 0; }));

    // Hundreds of refused connections give a few log lines, and the count of the rest.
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
    EXPECT_LE(closedLines().size(), 6) << closedLines().join('\n').toStdString();
}
