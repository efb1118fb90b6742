#pragma once

#include "platform/LimitedLog.h"
#include "platform/TcpConnection.h"
#include "receivers/PeerFrameBuffer.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

// The TCP connections of one receiver handler: at most one per receiver address, counted from the
// moment it starts opening (so a second discovery pass never opens a second one while the first
// is still connecting). Every connection has its own frame buffer; complete frames go to the
// handler with the address they came from.
//
// Requests leave with a write time-out: a receiver that stops reading them loses its connection
// instead of piling them up in memory. A connection that closes, fails or times out is dropped;
// the handler's next discovery pass opens a new one.
//
// New connections are spread over time: at most `startsPerTick` begin opening in one tick of
// `tickMs`; the others wait in order and count as opening (a long receiver list then neither
// floods the machine with sockets at once nor holds the main loop, so the client link and the
// engine keep their time).
//
// Thread contract: main thread only.
class ReceiverConnections : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 port = 0;
        int connectTimeoutMs = 5000;
        int readTimeoutMs = TcpConnection::kNoTimeout;  // a silent receiver is dropped after this
        int writeTimeoutMs = 5000;
        PeerFrameBuffer::Options framing;
        int startsPerTick = 16;
        int tickMs = 20;
    };
    // One complete frame from the receiver at `host` (dotted IPv4) on `connection`.
    using FrameHandler = std::function<void(const QString& host, QByteArrayView frame, TcpConnection* connection)>;
    using ConnectionEvent = std::function<void(const QString& host, TcpConnection* connection)>;

    ReceiverConnections(Options options, FrameHandler onFrame, QObject* parent = nullptr);
    ~ReceiverConnections() override;

    // Called when a connection is up (before its first read) and when one is gone.
    void setOnConnected(ConnectionEvent callback) { onConnected_ = std::move(callback); }
    void setOnClosed(ConnectionEvent callback) { onClosed_ = std::move(callback); }

    // Starts opening a connection to the address (now, or in a later tick when this tick's starts
    // are used up) unless one is open, opening or waiting; true when it did.
    bool ensureConnection(quint32 address);
    // Whether the address has a connection, open, opening or waiting to start.
    bool hasConnection(quint32 address) const { return entries_.count(address) != 0 || waiting_.count(address) != 0; }
    // Sends the bytes on every open connection.
    void sendToAllOpen(const QByteArray& bytes);
    void send(TcpConnection* connection, const QByteArray& bytes);

    int openCount() const;
    // Connections begun but not yet up (those waiting for their tick not included).
    int openingCount() const;
    // Connections waiting for a later tick to begin.
    int waitingCount() const { return int(waitingOrder_.size()); }
    // The open connections, in address order.
    std::vector<TcpConnection*> openConnections() const;

private:
    struct Entry {
        TcpConnection* connection = nullptr;  // owned (a child of this object)
        QString host;
        PeerFrameBuffer buffer;
        bool open = false;
    };
    void onConnectionUp(quint32 address);
    void onData(quint32 address, const QByteArray& data);
    void onConnectionGone(quint32 address, TcpConnection* connection);
    void readMore(Entry& entry);
    void startConnection(quint32 address);
    void tick();

    Options options_;
    FrameHandler onFrame_;
    ConnectionEvent onConnected_;
    ConnectionEvent onClosed_;
    LimitedLog closedLog_;
    std::map<quint32, std::shared_ptr<Entry>> entries_;
    std::set<quint32> waiting_;
    std::deque<quint32> waitingOrder_;
    int startsThisTick_ = 0;
    QTimer ticker_;
};
