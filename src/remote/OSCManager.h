#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>

#include "platform/LimitedLog.h"
#include "remote/OscPacket.h"

#include <QHash>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class NotificationCenter;
class QTcpServer;
class QTcpSocket;
class QUdpSocket;

Q_DECLARE_LOGGING_CATEGORY(lcOsc)

// The one OSC listener: takes OSC messages on port 53005, over UDP datagrams and over TCP
// streams (SLIP-framed or size-prefixed, told by the stream's first byte), and turns the chat
// addresses into "ChatMessage" notifications:
//   /klchat/<sender>/<recipient> args...       a chat line (type 0)
//   /klchatflash/<sender>/<recipient> args...  a paging line (type 5)
// The arguments' text forms joined with ", " are the line. Nothing is ever sent back.
//
// Every packet goes through the bounded reader of OscPacket.h. A stream that breaks its framing
// or sends a packet that does not parse is closed; a datagram that does not parse is dropped.
// No sender holds the port: a stream that brings no whole packet for streamIdleTimeout, or leaves
// a packet unfinished for partialPacketTimeout, is closed; a new stream from an address that
// holds maxStreamsPerAddress, or when kMaxStreams are open, replaces the longest idle one. Lines
// about refused input are logged at most once a second each, with a count of the rest.
// A line that names the console's own chat user as its sender is refused, so that no outside
// sender can speak as the console (which would clear its chat alarm).
//
// Thread contract: main thread only (the sockets deliver on it).
class OSCManager : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 53005;
    // Open TCP streams at one time; further connections are refused.
    static constexpr int kMaxStreams = 16;

    struct Environment {
        NotificationCenter* notifications = nullptr;
        // The console's own chat name, read at every message.
        std::function<QString()> consoleChatName;
        // Where the listener binds: any address in the console, loopback in tests.
        QHostAddress bindAddress = QHostAddress::AnyIPv4;
        quint16 port = kDefaultPort;
        std::chrono::milliseconds streamIdleTimeout = std::chrono::seconds(60);
        std::chrono::milliseconds partialPacketTimeout = std::chrono::seconds(5);
        int maxStreamsPerAddress = 4;
    };

    explicit OSCManager(Environment environment, QObject* parent = nullptr);
    ~OSCManager() override;

    // The console's listener (created on first use, not listening).
    static OSCManager& sharedInstance();

    // Listens on the port over UDP and TCP. On failure logs an error line naming the port and
    // leaves isActive() as it was. Returns whether both listeners are open.
    bool start();
    void stop();
    bool isActive() const { return active_; }
    quint16 listeningPort() const { return environment_.port; }

    // Handles one decoded message (what both transports call).
    void takeMessage(const Osc::Message& message);

    // Counters for tests and the log.
    int refusedPackets() const { return refusedPackets_; }
    int openStreams() const { return int(streams_.size()); }

private:
    void readDatagrams();
    void acceptStreams();
    void readStream(QTcpSocket* socket);
    void closeStream(QTcpSocket* socket, const QString& reason);
    void takePacket(const QByteArray& packet, bool* ok);
    void sweepStreams();
    // Closes the longest idle of the streams (from one address, or of all when empty).
    bool replaceLongestIdle(const QString& address);
    // Logs a line of the kind at most once a second; the lines held back are counted and told
    // with the next one, or by the sweep.
    void logLimited(int kind, const QString& line);
    void flushLimitedLog();

    struct Stream {
        std::shared_ptr<Osc::StreamReader> reader;
        QString address;
        qint64 lastPacketMs = 0;  // the accept, or the last whole packet
        qint64 partialSinceMs = -1;  // when the unfinished packet began; -1 for none
    };

    Environment environment_;
    std::unique_ptr<QUdpSocket> udp_;
    std::unique_ptr<QTcpServer> tcp_;
    QHash<QTcpSocket*, Stream> streams_;
    QElapsedTimer clock_;
    QTimer sweep_;
    LimitedLog limited_;
    bool active_ = false;
    int refusedPackets_ = 0;
};
