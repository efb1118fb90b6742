/*
 * Plays a client station over TCP against the console. Each connectToConsole starts a fresh socket
 * and frame reader. onReadyRead feeds incoming bytes to the reader and records every complete
 * frame together with its decode result. The query helpers scan that record, and the waits spin
 * the event loop until a condition holds. The socket's signal handlers and the waits share two
 * flags: reading_ gates intake, and disconnected_ marks the end of the connection.
 */
#include "FakeClientStation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

#include "remote/KeyedArchiver.h"

namespace {
// The console's frames may be large (pictures, chat history); the station trusts it more than the
// console trusts stations, but still bounds what it waits for.
constexpr qint32 kStationMaxBodyLength = 64 * 1024 * 1024;
}  // namespace

// The reader carries the body bound from the start and is replaced with a fresh one on every
// connect.
FakeClientStation::FakeClientStation(QObject* parent) : QObject(parent), reader_(kStationMaxBodyLength) {}

FakeClientStation::~FakeClientStation() {
    if (socket_) {
        // Signals are cut from this object first, so whatever abort emits cannot reach the lambdas
        // that touch members during destruction.
        socket_->disconnect(this);
        socket_->abort();
    }
}

bool FakeClientStation::connectToConsole(const QHostAddress& host, quint16 port, const QHostAddress& localAddress,
                                         std::chrono::milliseconds timeout) {
    if (socket_) {
        // The old socket is detached before aborting, so its closing signals do not set
        // disconnected_ or emit disconnected() for the new connection.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    socket_ = new QTcpSocket(this);
    // A fresh reader drops any partial frame or Failed state left by the last connection; frames_
    // is kept until clearReceived().
    reader_ = ClientMessageFrameReader(kStationMaxBodyLength);
    disconnected_ = false;
    reading_ = true;

    QHostAddress local = localAddress;
    // With no local address, the wildcard of the host's family is used, e.g. host ::1 gives
    // AnyIPv6.
    if (local.isNull()) {
        local = host.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::AnyIPv6)
                                                                 : QHostAddress(QHostAddress::AnyIPv4);
    }
    // Binding first makes the socket exist, so the receive buffer can be set before connecting.
    if (!socket_->bind(local, 0)) return false;
    // Only positive sizes are applied; 0 leaves the system default.
    if (receiveBufferSize_ > 0)
        socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBufferSize_);

    connect(socket_, &QTcpSocket::readyRead, this, &FakeClientStation::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        // Bytes still buffered are drained before the flag is set, so the console's last frames
        // are recorded before disconnected() fires; while paused they stay unread.
        if (reading_) onReadyRead();
        disconnected_ = true;
        emit disconnected();
    });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // A failed connect such as a refused port reaches UnconnectedState without the
        // disconnected signal, so this path sets the flag and ends the connect wait; the flag
        // check stops a second emission.
        if (socket_->state() == QAbstractSocket::UnconnectedState && !disconnected_) {
            disconnected_ = true;
            emit disconnected();
        }
    });
    socket_->connectToHost(host, port);
    // waitFor also returns true on failure, so the state is checked again: a refused connect sets
    // disconnected_ and makes this return false.
    return waitFor([this] { return socket_->state() == QAbstractSocket::ConnectedState || disconnected_; }, timeout) &&
           socket_->state() == QAbstractSocket::ConnectedState;
}

void FakeClientStation::disconnectFromConsole() {
    if (socket_) socket_->disconnectFromHost();
}

bool FakeClientStation::isConnected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

bool FakeClientStation::waitForDisconnected(std::chrono::milliseconds timeout) {
    return waitFor([this] { return disconnected_; }, timeout);
}

QString FakeClientStation::localAddress() const { return socket_ ? socket_->localAddress().toString() : QString(); }

quint16 FakeClientStation::localPort() const { return socket_ ? socket_->localPort() : 0; }

bool FakeClientStation::send(const QVariantMap& message) {
    const QByteArray body = KeyedArchiver::encodeMessage(message);
    // An empty encoding counts as failure and nothing is sent.
    if (body.isEmpty()) return false;
    return sendFrame(body);
}

bool FakeClientStation::sendCommand(const QString& command, const QVariant& value) {
    QVariantMap message{{QStringLiteral("Command"), command}};
    // An invalid QVariant, the default, leaves out the "Value" key.
    if (value.isValid()) message.insert(QStringLiteral("Value"), value);
    return send(message);
}

bool FakeClientStation::sendFrame(const QByteArray& body, qint32 bodyTag) {
    return sendRaw(ClientMessageFrame::encode(body, bodyTag));
}

bool FakeClientStation::sendRaw(const QByteArray& bytes) {
    if (!isConnected()) return false;
    // True only when write reports the whole buffer taken; that is not proof of delivery.
    return socket_->write(bytes) == bytes.size();
}

void FakeClientStation::setReading(bool reading) {
    reading_ = reading;
    if (!socket_) return;
    // While paused, Qt takes at most one byte from the kernel, which then holds back the rest
    // (and, once its buffer is full, the console's writes).
    socket_->setReadBufferSize(reading ? 0 : 1);
    // On resume, data Qt already holds may not raise readyRead again, so it is drained here.
    if (reading) onReadyRead();
}

void FakeClientStation::onReadyRead() {
    if (!reading_ || !socket_) return;
    const QByteArray bytes = socket_->readAll();
    if (bytes.isEmpty()) return;
    reader_.append(bytes);
    // Every complete frame is taken in one pass; a partial frame waits in the reader for more
    // bytes.
    while (auto frame = reader_.takeFrame()) {
        Frame recorded;
        recorded.bodyTag = frame->bodyTag;
        recorded.body = frame->body;
        // Undecodable bodies are still recorded, with no message and the reason in decodeError.
        recorded.message = KeyedArchiver::decodeMessage(frame->body, &recorded.decodeError);
        frames_.append(recorded);
        emit frameReceived();
        if (recorded.message) emit messageReceived(*recorded.message);
    }
}

QList<QVariantMap> FakeClientStation::messages() const {
    QList<QVariantMap> out;
    for (const Frame& f : frames_) {
        if (f.message) out.append(*f.message);
    }
    return out;
}

QStringList FakeClientStation::commands() const {
    QStringList out;
    for (const Frame& f : frames_) {
        // Messages without "Command" add an empty string, so positions match messages().
        if (f.message) out.append(f.message->value(QStringLiteral("Command")).toString());
    }
    return out;
}

QList<QVariantMap> FakeClientStation::messagesWithCommand(const QString& command) const {
    QList<QVariantMap> out;
    for (const Frame& f : frames_) {
        if (f.message && f.message->value(QStringLiteral("Command")).toString() == command) out.append(*f.message);
    }
    return out;
}

int FakeClientStation::decodeErrors() const {
    int n = 0;
    for (const Frame& f : frames_) n += f.message ? 0 : 1;
    return n;
}

std::optional<QVariantMap> FakeClientStation::waitForCommand(const QString& command, int count,
                                                             std::chrono::milliseconds timeout) {
    // The wait's result is ignored; the list is counted again so the timeout and success paths
    // share one check. The last match is returned, not the count-th: with count 2 and three
    // arrivals, the third comes back.
    waitFor([&] { return messagesWithCommand(command).size() >= count; }, timeout);
    const QList<QVariantMap> found = messagesWithCommand(command);
    if (found.size() < count) return std::nullopt;
    return found.last();
}

bool FakeClientStation::waitForFrames(int count, std::chrono::milliseconds timeout) {
    // Counts frames since the last clearReceived(), not since connecting.
    return waitFor([&] { return frames_.size() >= count; }, timeout);
}

bool FakeClientStation::waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // Polls: up to 10 ms of events, then a 1 ms sleep. After expiry done() is checked once more,
    // so a condition met in the last pass still succeeds; a zero timeout checks once and never
    // runs the event loop.
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
