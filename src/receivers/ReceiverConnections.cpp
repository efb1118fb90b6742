#include "ReceiverConnections.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"

#include <QPointer>

ReceiverConnections::ReceiverConnections(Options options, FrameHandler onFrame, QObject* parent)
    : QObject(parent), options_(options), onFrame_(std::move(onFrame)) {}

ReceiverConnections::~ReceiverConnections() {
    for (auto& [address, entry] : entries_) {
        entry->connection->disconnect(this);
        entry->connection->abort();
    }
}

bool ReceiverConnections::ensureConnection(quint32 address) {
    if (entries_.count(address)) return false;
    auto entry = std::make_shared<Entry>(
        Entry{new TcpConnection(this), ReceiverText::dottedIPv4(address), PeerFrameBuffer(options_.framing), false});
    TcpConnection* connection = entry->connection;
    connect(connection, &TcpConnection::connected, this, [this, address] { onConnectionUp(address); });
    connect(connection, &TcpConnection::dataRead, this,
            [this, address](const QByteArray& data, long) { onData(address, data); });
    connect(connection, &TcpConnection::disconnected, this,
            [this, address, connection](TcpConnection::Error, const QString& message) {
                qCInfo(lcReceivers).noquote()
                    << QStringLiteral("Connection to %1 closed: %2")
                           .arg(ReceiverText::dottedIPv4(address), message.isEmpty() ? QStringLiteral("-") : message);
                onConnectionGone(address, connection);
            });
    const QString host = entry->host;
    entries_.emplace(address, std::move(entry));
    connection->connectToHost(host, options_.port, options_.connectTimeoutMs);
    return true;
}

void ReceiverConnections::onConnectionUp(quint32 address) {
    const auto it = entries_.find(address);
    if (it == entries_.end()) return;
    Entry& entry = *it->second;
    entry.open = true;
    entry.buffer.clear();
    qCInfo(lcReceivers).noquote()
        << QStringLiteral("Socket:DidConnectToHost: %1 Port: %2").arg(entry.host).arg(options_.port);
    QPointer<TcpConnection> guard = entry.connection;
    if (onConnected_) onConnected_(entry.host, entry.connection);
    if (guard && !guard->isClosed()) {
        const auto again = entries_.find(address);
        if (again != entries_.end()) readMore(*again->second);
    }
}

void ReceiverConnections::readMore(Entry& entry) {
    entry.connection->readAvailable(options_.readTimeoutMs, 0, TcpConnection::kDefaultReadChunk);
}

void ReceiverConnections::onData(quint32 address, const QByteArray& data) {
    const auto it = entries_.find(address);
    if (it == entries_.end()) return;
    // Held while its frames are handled: a handler that closes the connection removes the entry.
    const std::shared_ptr<Entry> entry = it->second;
    QPointer<TcpConnection> guard = entry->connection;
    const QString host = entry->host;
    entry->buffer.append(data, [&](QByteArrayView frame) {
        // The handler may close this connection while it handles a frame; later frames are dropped.
        if (guard && !guard->isClosed()) onFrame_(host, frame, guard);
    });
    const auto again = entries_.find(address);
    if (guard && !guard->isClosed() && again != entries_.end() && again->second->connection == guard)
        readMore(*again->second);
}

void ReceiverConnections::onConnectionGone(quint32 address, TcpConnection* connection) {
    const auto it = entries_.find(address);
    if (it == entries_.end() || it->second->connection != connection) return;
    const QString host = it->second->host;
    entries_.erase(it);
    if (onClosed_) onClosed_(host, connection);
    connection->deleteLater();
}

void ReceiverConnections::send(TcpConnection* connection, const QByteArray& bytes) {
    if (connection && connection->isConnected()) connection->write(bytes, options_.writeTimeoutMs, 0);
}

void ReceiverConnections::sendToAllOpen(const QByteArray& bytes) {
    for (TcpConnection* connection : openConnections()) send(connection, bytes);
}

int ReceiverConnections::openCount() const { return int(openConnections().size()); }

int ReceiverConnections::openingCount() const {
    int n = 0;
    for (const auto& [address, entry] : entries_)
        if (!entry->open) ++n;
    return n;
}

std::vector<TcpConnection*> ReceiverConnections::openConnections() const {
    std::vector<TcpConnection*> list;
    for (const auto& [address, entry] : entries_)
        if (entry->open && entry->connection->isConnected()) list.push_back(entry->connection);
    return list;
}
