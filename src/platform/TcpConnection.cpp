/*
 * Wraps one QTcpSocket with a queue of read requests, a queue of write completions and three
 * single-shot timers. Incoming bytes stay in the socket's bounded buffer until pumpReads() can
 * answer the front request. Writes are tracked by cumulative byte offsets and completed as
 * bytesWritten reports progress. Every ending (time-out, peer close, socket error, abort or
 * requested close) goes through finish(), which sets closed_, clears the queues, detaches the
 * socket and emits disconnected() once. Slots check a QPointer after each emit, because a receiver
 * may delete the connection.
 */
#include "TcpConnection.h"

#include <QHostAddress>

#include <algorithm>
#include <limits>

namespace {
QString dottedPeer(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4).toString() : address.toString();
}
}  // namespace

TcpConnection::TcpConnection(QObject* parent) : QObject(parent) {
    socket_ = new QTcpSocket(this);
    attachSocket();
}

TcpConnection::TcpConnection(QTcpSocket* accepted, QObject* parent) : QObject(parent) {
    socket_ = accepted;
    socket_->setParent(this);
    // An accepted socket counts as used, so connectToHost() on this object returns false.
    used_ = true;
    connected_ = socket_->state() == QAbstractSocket::ConnectedState;
    attachSocket();
    rememberPeer();
    if (!connected_) {
        // Queued, so the owner can connect to disconnected() after the constructor returns and
        // still receive the SocketError.
        QMetaObject::invokeMethod(
            this, [this] { finish(Error::SocketError, QStringLiteral("socket was not connected")); },
            Qt::QueuedConnection);
    }
}

TcpConnection::~TcpConnection() {
    // No signals from a connection that is going away.
    closed_ = true;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void TcpConnection::attachSocket() {
    // Caps the socket's internal buffer, so unread bytes beyond kMaxBufferedBytes are no longer
    // taken in.
    socket_->setReadBufferSize(kMaxBufferedBytes);
    connectTimer_.setSingleShot(true);
    readTimer_.setSingleShot(true);
    writeTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this,
            [this] { finish(Error::ConnectTimeout, QStringLiteral("connect timed out")); });
    connect(&readTimer_, &QTimer::timeout, this,
            [this] { finish(Error::ReadTimeout, QStringLiteral("read timed out")); });
    connect(&writeTimer_, &QTimer::timeout, this, &TcpConnection::checkWriteTimeouts);
    connect(socket_, &QTcpSocket::connected, this, &TcpConnection::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &TcpConnection::pumpReads);
    connect(socket_, &QTcpSocket::bytesWritten, this, &TcpConnection::onBytesWritten);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TcpConnection::onSocketError);
    connect(socket_, &QTcpSocket::disconnected, this, &TcpConnection::onSocketDisconnected);
}

bool TcpConnection::connectToHost(const QString& host, quint16 port, int timeoutMs) {
    if (used_) return false;
    used_ = true;
    peerHost_ = host;
    peerPort_ = port;
    // A negative time-out starts no timer; the attempt then lasts as long as the socket's own
    // connect does.
    if (timeoutMs >= 0) connectTimer_.start(timeoutMs);
    QHostAddress address;
    // A literal address connects directly; anything else goes through host-name lookup.
    if (address.setAddress(host))
        socket_->connectToHost(address, port);
    else
        socket_->connectToHost(host, port);
    return true;
}

void TcpConnection::rememberPeer() {
    // Overwrites only what the socket actually knows, so before the connection is up peerHost_
    // keeps the name given to connectToHost().
    if (!socket_->peerAddress().isNull()) peerHost_ = dottedPeer(socket_->peerAddress());
    if (socket_->peerPort() != 0) peerPort_ = socket_->peerPort();
}

QString TcpConnection::localHost() const { return socket_ ? dottedPeer(socket_->localAddress()) : QString(); }

quint16 TcpConnection::localPort() const { return socket_ ? socket_->localPort() : 0; }

void TcpConnection::onConnected() {
    if (closed_) return;
    connectTimer_.stop();
    connected_ = true;
    rememberPeer();
    // Bytes written while connecting go out before connected() is emitted, so anything written
    // from that signal follows them.
    if (!outgoing_.isEmpty()) {
        socket_->write(outgoing_);
        outgoing_.clear();
    }
    QPointer<TcpConnection> self(this);
    emit connected(peerHost_, peerPort_);
    // A receiver of connected() may have deleted or closed this object.
    if (!self || closed_) return;
    // Reads requested before the connection was up start their time-out now, and bytes already
    // buffered answer them.
    armReadTimer();
    pumpReads();
}

void TcpConnection::readData(qint64 length, int timeoutMs, long tag) {
    if (closed_) return;
    if (length <= 0 || length > kMaxReadLength) {
        // Queued, so the ReadTooLong close reaches the caller after readData() has returned rather
        // than from inside it.
        QMetaObject::invokeMethod(
            this, [this] { finish(Error::ReadTooLong, QStringLiteral("read length out of range")); },
            Qt::QueuedConnection);
        return;
    }
    // While the connection is not up, the request only waits in the queue; onConnected() arms its
    // time-out.
    reads_.push_back({length, length, timeoutMs, tag});
    if (connected_) {
        armReadTimer();
        // Bytes that are already here answer at once, but never from inside the caller.
        QMetaObject::invokeMethod(this, &TcpConnection::pumpReads, Qt::QueuedConnection);
    }
}

void TcpConnection::readAvailable(int timeoutMs, long tag, qint64 maxLength) {
    if (closed_) return;
    // A maxLength of 0 becomes 1, and one of 4 MiB becomes kMaxReadLength (1 MiB).
    maxLength = std::clamp<qint64>(maxLength, 1, kMaxReadLength);
    reads_.push_back({0, maxLength, timeoutMs, tag});
    if (connected_) {
        armReadTimer();
        QMetaObject::invokeMethod(this, &TcpConnection::pumpReads, Qt::QueuedConnection);
    }
}

void TcpConnection::armReadTimer() {
    // The time-out of a read runs from the moment it is the one being waited for.
    if (readArmed_ || reads_.empty()) return;
    // readArmed_ keeps later requests from restarting the front read's timer; a negative time-out
    // marks the read armed without starting the timer.
    readArmed_ = true;
    if (reads_.front().timeoutMs >= 0) readTimer_.start(reads_.front().timeoutMs);
}

void TcpConnection::pumpReads() {
    if (!socket_) return;
    QPointer<TcpConnection> self(this);
    while (!closed_ && !reads_.empty()) {
        armReadTimer();
        // Copied because the request is popped before dataRead() is emitted.
        const Read r = reads_.front();
        const qint64 available = socket_->bytesAvailable();
        QByteArray data;
        if (r.length > 0) {
            // An exact-length read waits until all its bytes are buffered: asking for 10 bytes
            // with 6 available returns here and resumes on the next readyRead.
            if (available < r.length) return;
            data = socket_->read(r.length);
        } else {
            if (available <= 0) return;
            data = socket_->read(std::min(available, r.maxLength));
        }
        reads_.pop_front();
        // Stopping and disarming lets the next pass of the loop start the following read's own
        // time-out from now.
        readTimer_.stop();
        readArmed_ = false;
        emit dataRead(data, r.tag);
        // A dataRead() receiver may have deleted this object; the loop then stops without touching
        // members.
        if (!self) return;
    }
}

void TcpConnection::write(const QByteArray& data, int timeoutMs, long tag) {
    if (closed_) return;
    // endOffset is the running total including this write: writes of 3 and 5 bytes get 3 and 8,
    // and each completes once bytesFlushed_ reaches its offset.
    bytesIssued_ += data.size();
    // The deadline runs from this call, including any time spent waiting for the connection.
    Write w{bytesIssued_, tag, timeoutMs >= 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever)};
    writes_.push_back(w);
    if (data.isEmpty()) {
        // An empty write adds no bytes, so its offset equals the previous total; it completes
        // together with the writes before it, or on this queued zero-byte notice.
        QMetaObject::invokeMethod(
            this, [this] { onBytesWritten(0); }, Qt::QueuedConnection);
    } else if (connected_) {
        socket_->write(data);
    } else {
        outgoing_.append(data);
    }
    armWriteTimer();
}

void TcpConnection::onBytesWritten(qint64 bytes) {
    if (closed_) return;
    bytesFlushed_ += bytes;
    QPointer<TcpConnection> self(this);
    // Completions come in issue order, since offsets only grow.
    while (!writes_.empty() && writes_.front().endOffset <= bytesFlushed_) {
        const long tag = writes_.front().tag;
        writes_.pop_front();
        emit dataWritten(tag);
        if (!self || closed_) return;
    }
    armWriteTimer();
}

void TcpConnection::armWriteTimer() {
    qint64 soonest = -1;
    for (const Write& w : writes_) {
        if (w.deadline.isForever()) continue;
        // One timer serves all writes: it is set to the nearest deadline, with passed deadlines
        // giving 0, and capped to the range of int.
        const qint64 left = std::max<qint64>(0, w.deadline.remainingTime());
        if (soonest < 0 || left < soonest) soonest = left;
    }
    if (soonest < 0)
        writeTimer_.stop();
    else
        writeTimer_.start(int(std::min<qint64>(soonest, std::numeric_limits<int>::max())));
}

void TcpConnection::checkWriteTimeouts() {
    for (const Write& w : writes_) {
        // Any write past its deadline ends the connection; otherwise the timer is set again for
        // the writes that remain.
        if (!w.deadline.isForever() && w.deadline.hasExpired()) {
            finish(Error::WriteTimeout, QStringLiteral("write timed out"));
            return;
        }
    }
    armWriteTimer();
}

void TcpConnection::disconnectFromHost() {
    if (closed_) return;
    // Before the connection is up there is nothing to close gracefully, so the attempt is dropped
    // at once with Error::None.
    if (!connected_) {
        abort();
        return;
    }
    // Marks the close as requested, so the RemoteHostClosed error and the disconnect that follow
    // report Error::None.
    closingOnRequest_ = true;
    socket_->disconnectFromHost();
}

void TcpConnection::abort() { finish(Error::None, QString()); }

void TcpConnection::onSocketError(QAbstractSocket::SocketError error) {
    if (closed_) return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        if (closingOnRequest_) return;
        // Whatever arrived before the close is still delivered to waiting reads.
        pumpReads();
        // The check covers a dataRead() receiver that closed the connection.
        if (!closed_) finish(Error::ClosedByPeer, socket_->errorString());
        return;
    }
    finish(Error::SocketError, socket_->errorString());
}

void TcpConnection::onSocketDisconnected() {
    if (closed_) return;
    pumpReads();
    if (closed_) return;
    if (closingOnRequest_)
        finish(Error::None, QString());
    else
        finish(connected_ ? Error::ClosedByPeer : Error::SocketError, socket_->errorString());
}

void TcpConnection::finish(Error error, const QString& message) {
    if (closed_) return;
    // Set first, so any re-entrant call, including one from the socket's own signals, returns at
    // once; disconnected() therefore comes only once.
    closed_ = true;
    connectTimer_.stop();
    readTimer_.stop();
    writeTimer_.stop();
    reads_.clear();
    writes_.clear();
    outgoing_.clear();
    if (socket_) {
        // Detached before abort(), so the socket's own disconnected signal does not reach this
        // object.
        socket_->disconnect(this);
        socket_->abort();
    }
    // Emitted last, after all state is cleared, so a receiver may delete the object.
    emit disconnected(error, message);
}
