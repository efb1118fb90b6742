#pragma once

#include "platform/TcpConnection.h"
#include "receivers/PeerFrameBuffer.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

// The TCP connections of one receiver handler: at most one per receiver address, counted from the
// moment it starts opening (so a second discovery pass never opens a second one while the first
// is still connecting). Every connection has its own frame buffer; complete frames go to the
// handler with the address they came from.
//
// Requests leave with a write time-out: a receiver that stops reading them loses its connection
// instead of piling them up in memory. A connection that closes, fails or times out is dropped;
// the handler's next discovery pass opens a new one.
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
    };
    // One complete frame from the receiver at `host` (dotted IPv4) on `connection`.
    using FrameHandler = std::function<void(const QString& host, QByteArrayView frame, TcpConnection* connection)>;
    using ConnectionEvent = std::function<void(const QString& host, TcpConnection* connection)>;

    ReceiverConnections(Options options, FrameHandler onFrame, QObject* parent = nullptr);
    ~ReceiverConnections() override;

    // Called when a connection is up (before its first read) and when one is gone.
    void setOnConnected(ConnectionEvent callback) { onConnected_ = std::move(callback); }
    void setOnClosed(ConnectionEvent callback) { onClosed_ = std::move(callback); }

    // Starts opening a connection to the address unless one is open or opening; true when it did.
    bool ensureConnection(quint32 address);
    // Whether the address has a connection, open or opening.
    bool hasConnection(quint32 address) const { return entries_.count(address) != 0; }
    // Sends the bytes on every open connection.
    void sendToAllOpen(const QByteArray& bytes);
    void send(TcpConnection* connection, const QByteArray& bytes);

    int openCount() const;
    int openingCount() const;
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

    Options options_;
    FrameHandler onFrame_;
    ConnectionEvent onConnected_;
    ConnectionEvent onClosed_;
    std::map<quint32, std::shared_ptr<Entry>> entries_;
};
