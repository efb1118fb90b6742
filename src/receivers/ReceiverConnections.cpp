/*
 * Keeps at most one TCP connection per receiver address, each with its own frame buffer, and
 * limits how many connections begin opening per timer tick. ensureConnection() either starts a
 * connection now or queues the address in waitingOrder_, with waiting_ for lookups; tick() drains
 * that queue and flushes the limited close log. Each started connection gets an Entry in entries_,
 * and its signals lead to onConnectionUp(), onData() and onConnectionGone(). These look the entry
 * up again by address, because the callbacks they invoke may close the connection and remove it.
 */
#include "ReceiverConnections.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"

#include <QPointer>

#include <algorithm>

ReceiverConnections::ReceiverConnections(Options options, FrameHandler onFrame, QObject* parent)
    : QObject(parent), options_(options), onFrame_(std::move(onFrame)),
      closedLog_([](const QString& line) { qCInfo(lcReceivers).noquote() << line; }) {
    // A budget of zero would never start anything, so at least one start per tick is allowed; a
    // negative interval becomes 0.
    options_.startsPerTick = std::max(1, options_.startsPerTick);
    ticker_.setInterval(std::max(0, options_.tickMs));
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
}

ReceiverConnections::~ReceiverConnections() {
    for (auto& [address, entry] : entries_) {
        // Signals are cut before abort(), so nothing this object connected can run
        // onConnectionGone() against entries_ while it is being iterated.
        entry->connection->disconnect(this);
        entry->connection->abort();
    }
}

bool ReceiverConnections::ensureConnection(quint32 address) {
    if (hasConnection(address)) return false;
    // Queuing also while others wait keeps first-come order, so a new address never starts ahead
    // of queued ones. Example with 16 starts per tick: 40 addresses in one pass start 16 now, 16
    // on the next tick and 8 on the tick after.
    if (startsThisTick_ >= options_.startsPerTick || !waitingOrder_.empty()) {
        waiting_.insert(address);
        waitingOrder_.push_back(address);
    } else {
        ++startsThisTick_;
        startConnection(address);
    }
    if (!ticker_.isActive()) ticker_.start();
    return true;
}

void ReceiverConnections::tick() {
    closedLog_.flush();
    // Each tick restores the full budget; the ticker stops only on a tick with no starts, so the
    // next burst also begins with a full budget.
    startsThisTick_ = 0;
    while (startsThisTick_ < options_.startsPerTick && !waitingOrder_.empty()) {
        const quint32 address = waitingOrder_.front();
        waitingOrder_.pop_front();
        waiting_.erase(address);
        ++startsThisTick_;
        startConnection(address);
    }
    // A tick with no start and no count of closed connections left to tell ends the ticking: the
    // next ensureConnection() begins a new one.
    if (startsThisTick_ == 0 && !closedLog_.anyHeld()) ticker_.stop();
}

void ReceiverConnections::startConnection(quint32 address) {
    // The connection is a child of this object; the entry is shared so that onData() can keep it
    // alive while its frames are handled.
    auto entry = std::make_shared<Entry>(
        Entry{new TcpConnection(this), ReceiverText::dottedIPv4(address), PeerFrameBuffer(options_.framing), false});
    TcpConnection* connection = entry->connection;
    connect(connection, &TcpConnection::connected, this, [this, address] { onConnectionUp(address); });
    connect(connection, &TcpConnection::dataRead, this,
            [this, address](const QByteArray& data, long) { onData(address, data); });
    // The connection pointer is captured so onConnectionGone() ignores the close of a connection
    // whose address already has a different entry.
    connect(connection, &TcpConnection::disconnected, this,
            [this, address, connection](TcpConnection::Error, const QString& message) {
                // Receivers that refuse or drop connections by the hundred give a few lines with a count.
                closedLog_.log(message, QStringLiteral("Connection to %1 closed: %2")
                                            .arg(ReceiverText::dottedIPv4(address),
                                                 message.isEmpty() ? QStringLiteral("-") : message));
                onConnectionGone(address, connection);
            });
    // host is copied before entry is moved into the map.
    const QString host = entry->host;
    entries_.emplace(address, std::move(entry));
    connection->connectToHost(host, options_.port, options_.connectTimeoutMs);
}

void ReceiverConnections::onConnectionUp(quint32 address) {
    const auto it = entries_.find(address);
    if (it == entries_.end()) return;
    Entry& entry = *it->second;
    entry.open = true;
    entry.buffer.clear();
    receiverLog("Socket:DidConnectToHost: %1 Port: %2", entry.host, options_.port);
    // onConnected_ may close or delete the connection or remove the entry, so both are checked
    // again before the first read is requested.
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
    // Frames are handed on in order, each only while the connection is still open.
    entry->buffer.append(data, [&](QByteArrayView frame) {
        // The handler may close this connection while it handles a frame; later frames are dropped.
        if (guard && !guard->isClosed()) onFrame_(host, frame, guard);
    });
    // By now the entry may have been removed or replaced, so reading resumes only when it still
    // exists and belongs to the same open connection.
    const auto again = entries_.find(address);
    if (guard && !guard->isClosed() && again != entries_.end() && again->second->connection == guard)
        readMore(*again->second);
}

void ReceiverConnections::onConnectionGone(quint32 address, TcpConnection* connection) {
    const auto it = entries_.find(address);
    if (it == entries_.end() || it->second->connection != connection) return;
    const QString host = it->second->host;
    // Erasing before onClosed_ runs means the callback already sees counts without this
    // connection; deleteLater() is used because this runs inside the connection's own signal.
    entries_.erase(it);
    if (onClosed_) onClosed_(host, connection);
    connection->deleteLater();
}

void ReceiverConnections::send(TcpConnection* connection, const QByteArray& bytes) {
    // Bytes for a null or unconnected connection are dropped without a log line.
    if (connection && connection->isConnected()) connection->write(bytes, options_.writeTimeoutMs, 0);
}

void ReceiverConnections::sendToAllOpen(const QByteArray& bytes) {
    for (TcpConnection* connection : openConnections()) send(connection, bytes);
}

int ReceiverConnections::openCount() const { return int(openConnections().size()); }

int ReceiverConnections::openingCount() const {
    int n = 0;
    // Waiting addresses are not in entries_, so they are not counted here.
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
