/*
 * Implements the two scripted peers. The TCP peer keeps one Connection record per accepted socket
 * and buffers its bytes until the request end byte. It records and signals each request, then
 * passes answer()'s replies through queueReply() for coalescing and delay, and through
 * writeShaped() for splitting into timed pieces. The UDP peer notes each datagram's sender and
 * sends answer()'s replies back to it, at once or after the script's delay. Both check `silent`
 * when a request arrives and again when a delayed reply's timer fires.
 */
#include "ScriptedPeer.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <sys/socket.h>

// Owned by connections_. The socket deletes itself on disconnect and takes its child drain timer
// with it, so both QPointers may turn null while the record still lives.
struct ScriptedTcpPeer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray incoming;
    QByteArray held;  // replies gathered for a coalesced write
    int heldCount = 0;
    QList<QByteArray> pieces;  // pieces of split replies still to write, in order
    QPointer<QTimer> drain;  // writes one piece per gap (a child of the socket)
    // Covers the record going first, as in resetConnections(). If the socket already took the
    // timer, the QPointer is null and the delete does nothing.
    ~Connection() { delete drain.data(); }
};

ScriptedTcpPeer::ScriptedTcpPeer(const QHostAddress& address, quint16 port, char requestEnd, QObject* parent)
    : QObject(parent), address_(address), port_(port), requestEnd_(requestEnd) {
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedTcpPeer::onNewConnection);
}

ScriptedTcpPeer::~ScriptedTcpPeer() {
    for (auto& c : connections_)
        if (c->socket) c->socket->abort();
}

bool ScriptedTcpPeer::listen() { return server_.listen(address_, port_); }

int ScriptedTcpPeer::connectionCount() const {
    int n = 0;
    for (const auto& c : connections_)
        if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

void ScriptedTcpPeer::onNewConnection() {
    // One newConnection signal can stand for several pending sockets, so all are taken.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++accepted_;
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* raw = connection.get();
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        // A disconnected socket leaves its record in connections_ with a null pointer, which is
        // why every loop over connections checks the socket.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connections_.push_back(std::move(connection));
    }
}

void ScriptedTcpPeer::onReadyRead(Connection* connection) {
    if (!connection->socket) return;
    connection->incoming.append(connection->socket->readAll());
    qsizetype at;
    // Several requests in one read are handled in turn, and a partial one waits in incoming. With
    // end '\r', "A\rB\rC" yields A and B and keeps C.
    while ((at = connection->incoming.indexOf(requestEnd_)) >= 0) {
        const QByteArray request = connection->incoming.left(at);
        // Drops the request together with its end byte.
        connection->incoming.remove(0, at + 1);
        received_.append(request);
        emit requestReceived(request);
        if (script_.silent) continue;
        for (const QByteArray& reply : answer(request)) queueReply(connection, reply);
    }
}

void ScriptedTcpPeer::queueReply(Connection* connection, const QByteArray& reply) {
    if (script_.silent) return;
    connection->held.append(reply);
    // A coalesce below 1 counts as 1. With coalesce 3 the first two replies are only held, and the
    // third sends all three joined in one write.
    if (++connection->heldCount < std::max(1, script_.coalesce)) return;
    const QByteArray bytes = std::exchange(connection->held, {});
    connection->heldCount = 0;
    if (script_.delayMs > 0) {
        // The timer holds the socket, not the record, and finds the record again when it fires. A
        // connection cleared or closed meanwhile gets nothing.
        QPointer<QTcpSocket> socket = connection->socket;
        QTimer::singleShot(script_.delayMs, this, [this, socket, bytes] {
            if (script_.silent) return;  // silenced in the meantime
            for (auto& c : connections_)
                if (c->socket == socket && socket) writeShaped(c.get(), bytes);
        });
    } else if (connection->socket) {
        writeShaped(connection, bytes);
    }
}

void ScriptedTcpPeer::writeShaped(Connection* connection, const QByteArray& bytes) {
    QTcpSocket* socket = connection->socket;
    // An unsplit write goes straight out only while no pieces are waiting; otherwise it queues
    // behind them to keep the order.
    if (script_.splitBytes <= 0 && connection->pieces.isEmpty()) {
        socket->write(bytes);
        socket->flush();
        return;
    }
    // Each piece is its own write after a pause, so it arrives as its own read on the other side;
    // pieces of later replies queue behind earlier ones.
    const int size = script_.splitBytes > 0 ? script_.splitBytes : int(bytes.size());
    for (qsizetype offset = 0; offset < bytes.size(); offset += size)
        connection->pieces.append(bytes.mid(offset, size));
    if (!connection->drain) {
        // A child of the socket, so it dies with it. Its interval is fixed here, so a later
        // splitGapMs change does not reach this connection; gaps below 1 ms become 1.
        connection->drain = new QTimer(socket);
        connection->drain->setInterval(std::max(1, script_.splitGapMs));
        connect(connection->drain, &QTimer::timeout, socket, [connection] {
            if (connection->pieces.isEmpty()) {
                connection->drain->stop();
                return;
            }
            connection->socket->write(connection->pieces.takeFirst());
            connection->socket->flush();
        });
    }
    if (!connection->drain->isActive()) connection->drain->start();
}

void ScriptedTcpPeer::sendToAll(const QByteArray& bytes) {
    for (auto& c : connections_)
        if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState) queueReply(c.get(), bytes);
}

void ScriptedTcpPeer::sendRawToAll(const QByteArray& bytes) {
    for (auto& c : connections_) {
        if (!c->socket || c->socket->state() != QAbstractSocket::ConnectedState) continue;
        // Written directly, ahead of any replies still held or pieces still queued for that
        // connection.
        c->socket->write(bytes);
        c->socket->flush();
    }
}

void ScriptedTcpPeer::resetConnections() {
    for (auto& c : connections_) {
        if (!c->socket) continue;
        // A zero linger time makes close() send a reset instead of an orderly shutdown.
        const linger hard{1, 0};
        ::setsockopt(int(c->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        c->socket->abort();
    }
    // Records go at once, so pending delayed replies and later sendToAll() calls no longer reach
    // these sockets.
    connections_.clear();
}

void ScriptedTcpPeer::closeConnections() {
    for (auto& c : connections_)
        if (c->socket) c->socket->disconnectFromHost();
    // As in resetConnections(), records are dropped right after the close is started.
    connections_.clear();
}

ScriptedUdpPeer::ScriptedUdpPeer(const QHostAddress& address, quint16 port, QObject* parent)
    : QObject(parent), address_(address), port_(port) {
    connect(&socket_, &QUdpSocket::readyRead, this, &ScriptedUdpPeer::readPending);
}

bool ScriptedUdpPeer::listen() { return socket_.bind(address_, port_); }

bool ScriptedUdpPeer::sendTo(const QByteArray& datagram, const QHostAddress& address, quint16 port) {
    // Reports success only when the whole datagram was written.
    return socket_.writeDatagram(datagram, address, port) == datagram.size();
}

bool ScriptedUdpPeer::sendToLastSender(const QByteArray& datagram) {
    return sendTo(datagram, lastSender_, lastSenderPort_);
}

void ScriptedUdpPeer::readPending() {
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        if (!datagram.isValid()) break;
        received_.append(datagram.data());
        lastSender_ = datagram.senderAddress();
        lastSenderPort_ = quint16(datagram.senderPort());
        emit datagramReceived(datagram.data());
        if (script_.silent) continue;
        // Copied per datagram, so delayed replies reach this datagram's sender even after later
        // datagrams change lastSender_.
        const QHostAddress to = lastSender_;
        const quint16 port = lastSenderPort_;
        for (const QByteArray& reply : answer(datagram.data())) {
            if (script_.delayMs > 0)
                QTimer::singleShot(script_.delayMs, this, [this, reply, to, port] {
                    if (!script_.silent) sendTo(reply, to, port);  // silenced in the meantime
                });
            else
                sendTo(reply, to, port);
        }
    }
}
