/*
 * Runs the console's TCP server for client stations. It accepts connections within per-address and
 * total limits, wraps each socket in a ClientConnection, reads framed messages and hands the
 * decoded dictionaries to the delegate. Outgoing frames are queued under soft and hard caps, and
 * the injected clock bounds how long a started frame may stay incomplete and how long a direct
 * send may stay unwritten. Every close ends in closeConnection, which stops timers, drops the
 * connection from connectedSockets_ and socketIPs_, tells the delegate and deletes it later.
 * scheduleClose defers that report when the close starts inside a send.
 */
#include "ClientManager.h"

#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <utility>

#include "AvahiServicePublisher.h"
#include "ClientSlot.h"
#include "KeyedArchiver.h"
#include "core/ClientCommands.h"
#include "core/FileLogger.h"
#include "core/SettingsSlices.h"
#include "platform/MainThread.h"

Q_LOGGING_CATEGORY(lcClientLink, "kelmora.remote.link")

namespace {

// Used when the configured identifier is empty or absent, giving the service type
// "_kelmora._tcp.".
const QString kDefaultServiceIdentifier = QStringLiteral("kelmora");
const QString kServiceDomain = QStringLiteral("local.");

// Bytes read from a socket per pass, so one busy peer cannot make the reader hold a large buffer.
constexpr qint64 kReadChunk = 64 * 1024;
// Qt's own read buffer per socket; the reader drains it on every readyRead.
constexpr qint64 kSocketReadBuffer = 256 * 1024;

// The injected clock works in seconds as a double; example: 1500 ms gives 1.5.
double seconds(std::chrono::milliseconds duration) { return std::chrono::duration<double>(duration).count(); }

// Console log only.
void logLine(const QString& line) { qCInfo(lcClientLink).noquote() << line; }

// Console log and the in-memory log (kept with crash reports).
void logEvent(const QString& line) {
    logLine(line);
    FileLogger::writeToLogString(line);
}

// Short texts naming a close kind; closeConnection also passes them as the first argument of
// peerLog_.log, next to the full line.
QString closeKindText(ClientCloseError::Kind kind) {
    switch (kind) {
        case ClientCloseError::Kind::NetworkError: return QStringLiteral("network error");
        case ClientCloseError::Kind::WriteTimedOut: return QStringLiteral("write timed out");
        case ClientCloseError::Kind::PartialFrameTimedOut: return QStringLiteral("frame not completed in time");
        case ClientCloseError::Kind::FramingError: return QStringLiteral("framing error");
        case ClientCloseError::Kind::UndecodableMessage: return QStringLiteral("message does not decode");
        case ClientCloseError::Kind::WriteQueueOverflow: return QStringLiteral("write queue full");
        case ClientCloseError::Kind::MadeRoom: return QStringLiteral("room made for a new connection");
    }
    // Reached only for a value that is none of the enumerators.
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ClientConnection

ClientConnection::ClientConnection(QTcpSocket* socket, qint32 maxBodyLength, QObject* parent)
    : QObject(parent), socket_(socket), reader_(maxBodyLength) {
    // The connection becomes the socket's parent, so the socket is deleted together with the
    // connection.
    socket_->setParent(this);
    // Address and port are copied now, so logging and lookups still work after the socket has
    // disconnected.
    peerAddress_ = ClientManager::addressText(socket_->peerAddress());
    peerPort_ = socket_->peerPort();
}

// -1 once the socket is gone, the same value Qt uses for no descriptor.
qintptr ClientConnection::socketDescriptor() const { return socket_ ? socket_->socketDescriptor() : -1; }

// Bytes given to the socket that Qt has not yet handed to the operating system.
qint64 ClientConnection::bytesQueued() const { return socket_ ? socket_->bytesToWrite() : 0; }

// ---------------------------------------------------------------------------------------------
// ClientManager

ClientManager& ClientManager::sharedInstance() {
    // Lives for the whole run (never destroyed, so no socket outlives the application object).
    static ClientManager* instance = [] {
        // The instance is never deleted. The settings are captured by value and asked at every
        // call, so a changed role or identifier shows at the next startListening or publish.
        Config config;
        const ClientLinkSettings settings = ClientLinkSettings::standard();
        config.actAsClient = [settings] { return settings.actAsClient(); };
        config.serviceIdentifier = [settings] { return settings.klIdentifier(); };
        return new ClientManager(std::move(config));
    }();
    return *instance;
}

ClientManager::ClientManager(QObject* parent) : ClientManager(Config(), parent) {}

ClientManager::ClientManager(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)), server_(new QTcpServer(this)), peerLog_(logEvent) {
    // Falls back to the system clock when none is injected; every frame and write deadline goes
    // through config_.clock.
    if (!config_.clock) config_.clock = TimerClock::system();
    // Each batch of pending connections is handled by acceptPending.
    connect(server_, &QTcpServer::newConnection, this, &ClientManager::acceptPending);
}

ClientManager::~ClientManager() {
    // No delegate calls while tearing down.
    delegate_ = nullptr;
    for (ClientConnection* c : std::as_const(connectedSockets_)) {
        stopTimers(c);
        if (c->socket_) {
            // Disconnecting this manager before abort keeps disconnected and errorOccurred from
            // reaching onSocketGone during teardown.
            c->socket_->disconnect(this);
            c->socket_->abort();
        }
    }
}

bool ClientManager::startListening() {
    KELMORA_ASSERT_MAIN_THREAD();
    Q_ASSERT(QThread::currentThread() == thread());
    // A station acting as a client never listens.
    if (config_.actAsClient && config_.actAsClient()) return false;
    // A second call while listening succeeds without touching anything.
    if (server_->isListening()) return true;
    connectedSockets_.clear();
    // A listen failure is logged with Qt's error text, and nothing is published.
    if (!server_->listen(config_.listenAddress, config_.port)) {
        logEvent(
            QStringLiteral("Client link cannot listen on port %1: %2").arg(config_.port).arg(server_->errorString()));
        return false;
    }
    // Publishing starts only after listen has succeeded, so serverPort is known, including the
    // port Qt chose when the configured port is 0.
    if (config_.publish) startPublishing();
    return true;
}

bool ClientManager::isListening() const { return server_->isListening(); }

// 0 when not listening.
quint16 ClientManager::listeningPort() const { return server_->isListening() ? server_->serverPort() : 0; }

// False before publishing starts and until the publisher reports an established service.
bool ClientManager::isPublished() const { return publisher_ && publisher_->isPublished(); }

void ClientManager::startPublishing() {
    QString identifier = config_.serviceIdentifier ? config_.serviceIdentifier() : QString();
    if (identifier.isEmpty()) identifier = kDefaultServiceIdentifier;

    AvahiServicePublisher::Service service;
    service.domain = kServiceDomain;
    // Example: identifier "kelmora" gives "_kelmora._tcp.".
    service.type = QStringLiteral("_%1._tcp.").arg(identifier);
    service.name = QString();  // the computer's name
    service.port = server_->serverPort();
    service.txt = {{QByteArrayLiteral("cow"), QByteArrayLiteral("moo")},
                   {QByteArrayLiteral("duck"), QByteArrayLiteral("quack")}};

    // Parented to the manager, which deletes it; its two signals are relayed as the manager's own,
    // after logging.
    publisher_ = new AvahiServicePublisher(this);
    connect(publisher_, &AvahiServicePublisher::published, this,
            [this](const QString& domain, const QString& type, const QString& name, int port) {
                logEvent(QStringLiteral("Bonjour Service Published: domain(%1) type(%2) name(%3) port(%4)")
                             .arg(domain, type, name)
                             .arg(port));
                emit servicePublished(name);
            });
    connect(publisher_, &AvahiServicePublisher::publishFailed, this,
            [this](const QString& domain, const QString& type, const QString& name, const QString& error) {
                logEvent(QStringLiteral("Failed to Publish Service: domain(%1) type(%2) name(%3) - %4")
                             .arg(domain, type, name, error));
                emit servicePublishFailed(error);
            });
    publisher_->publish(service);
}

QString ClientManager::addressText(const QHostAddress& address) {
    // A null address gives an empty string, which acceptPending does not put in socketIPs_.
    if (address.isNull()) return {};
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) return QHostAddress(v4).toString();
    QHostAddress copy(address);
    // The scope id is dropped so link-local addresses compare without an interface suffix;
    // "fe80::1%eth0" becomes "fe80::1".
    copy.setScopeId(QString());
    return copy.toString();
}

bool ClientManager::isDroppableMessage(const QVariantMap& dictionary) {
    // Level and stream commands: only these count as Droppable, and so only these may be skipped
    // for a client over the soft queue cap.
    static const QSet<QString> droppable = {
        ClientCommand::kLevelData,         ClientCommand::kRfLevelData,    ClientCommand::kRfLevelDataA,
        ClientCommand::kRfLevelDataB,      ClientCommand::kRfLevelDataDiv, ClientCommand::kQLData,
        ClientCommand::kQualityLevelData,  ClientCommand::kStreamData,     ClientCommand::kAACStreamDataStereo,
        ClientCommand::kAACStreamDataMono,
    };
    return droppable.contains(dictionary.value(ClientCommand::kCommand).toString());
}

void ClientManager::setClientNamesProvider(std::function<QStringList()> provider) {
    KELMORA_ASSERT_MAIN_THREAD();
    clientNames_ = std::move(provider);
}

QList<ClientConnection*> ClientManager::connectedSockets() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return connectedSockets_;
}

QHash<QString, ClientConnection*> ClientManager::socketIPs() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return socketIPs_;
}

QList<ClientConnection*> ClientManager::openConnections() const {
    // Closing connections stay in connectedSockets_ until closeConnection runs, so limits and
    // senders skip them through this list.
    QList<ClientConnection*> open;
    for (ClientConnection* c : connectedSockets_) {
        if (!c->closing_) open.append(c);
    }
    return open;
}

// --- accepting ---------------------------------------------------------------------------------

void ClientManager::acceptPending() {
    KELMORA_ASSERT_MAIN_THREAD();
    peerLog_.flush();
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        const QString address = addressText(socket->peerAddress());
        const quint16 port = socket->peerPort();
        const QList<ClientConnection*> open = openConnections();
        // Only open connections count, so ones already closing do not hold a station against its
        // limit.
        const auto fromAddress = std::count_if(open.cbegin(), open.cend(),
                                               [&](const ClientConnection* c) { return c->peerAddress_ == address; });
        QString refusal;
        const QString newcomer = QStringLiteral("new connection from %1:%2").arg(address).arg(port);
        // The per-address limit is checked first. When it is hit, room is made only among that
        // address's own connections, never among another station's.
        if (fromAddress >= config_.limits.maxConnectionsPerAddress) {
            // Leftovers of a station that went away must not lock it out when it comes back.
            QList<ClientConnection*> same;
            for (ClientConnection* c : open)
                if (c->peerAddress_ == address) same.append(c);
            // makeRoom fails only when no candidate can be closed; the newcomer is then refused.
            if (!makeRoom(same, QStringLiteral("longest silent of %1 connections from that address; %2")
                                    .arg(fromAddress)
                                    .arg(newcomer)))
                refusal = QStringLiteral("%1 connections open from that address").arg(fromAddress);
        } else if (open.size() >= config_.limits.maxConnections &&
                   !makeRoom(open, QStringLiteral("longest silent; %1 connections open, %2")
                                       .arg(config_.limits.maxConnections)
                                       .arg(newcomer))) {
            // Total limit: any open connection may be closed to make room, and only when none can
            // be closed is the newcomer refused.
            refusal = QStringLiteral("%1 connections open").arg(config_.limits.maxConnections);
        }
        if (!refusal.isEmpty()) {
            peerLog_.log(QStringLiteral("refused"),
                         QStringLiteral("Refused socket from %1:%2: %3").arg(address).arg(port).arg(refusal));
            // abort drops the refused connection at once; deleteLater frees the socket, which
            // belongs to the server.
            socket->abort();
            socket->deleteLater();
            continue;
        }

        // Keep-alive is set before the socket is wrapped, so operating-system probes notice a peer
        // that vanishes without closing.
        enableKeepAlive(socket);
        // Caps Qt's buffer for this socket; onReadyRead empties it in kReadChunk passes at each
        // readyRead.
        socket->setReadBufferSize(kSocketReadBuffer);
        auto* c = new ClientConnection(socket, config_.limits.maxBodyLength, this);
        // A new connection counts as just heard, so among connections without a slot it is the
        // last one chosen to make room.
        c->lastHeard_ = ++heardCounter_;
        // The handlers hold the raw connection; closeConnection disconnects them from the socket
        // before the connection is deleted.
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { onReadyRead(c); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, c](qint64 bytes) { onBytesWritten(c, bytes); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { onSocketGone(c); });
        // Errors and disconnects both go to onSocketGone, which ignores any later call once
        // closed_ is set.
        connect(socket, &QTcpSocket::errorOccurred, this, [this, c](QAbstractSocket::SocketError) { onSocketGone(c); });

        logLine(QStringLiteral("Accepted new socket from %1:%2").arg(address).arg(port));
        connectedSockets_.append(c);
        // The delegate may close or delete the connection inside connected. The guard catches
        // deletion, closing_ catches a close, and in either case the connection is not added to
        // socketIPs_.
        QPointer<ClientConnection> guard(c);
        if (delegate_) delegate_->connected(c);
        if (!guard || c->closing_) continue;
        // A later connection from the same address replaces the entry, so sendDictionaryTo by
        // address reaches the newest one.
        if (!address.isEmpty()) socketIPs_.insert(address, c);
        logLine(QStringLiteral("Accepted new socket from %1:%2. Socket count now %3")
                    .arg(address)
                    .arg(port)
                    .arg(openConnections().size()));

        // Falls back to four standard names when no provider is set.
        const QStringList names = clientNames_ ? clientNames_()
                                               : QStringList{QStringLiteral("Client 1"), QStringLiteral("Client 2"),
                                                             QStringLiteral("Client 3"), QStringLiteral("Client 4")};
        // Sent through the timed path, so a station that does not take this first message within
        // directSendTimeout is closed.
        sendDictionaryTo(
            c, QVariantMap{{ClientCommand::kCommand, ClientCommand::kClientNames}, {ClientCommand::kValue, names}});
    }
}

bool ClientManager::makeRoom(const QList<ClientConnection*>& candidates, const QString& why) {
    // A connection without a slot goes before any station that named one; among equals, the one
    // silent longest.
    ClientConnection* victim = nullptr;
    for (ClientConnection* c : candidates) {
        if (c->closing_) continue;
        // Example: (false, 7) < (true, 3), so a connection without a slot goes before a named
        // station heard longer ago. Between two without a slot, lastHeard 3 goes before 7.
        if (!victim || std::pair(c->identified_, c->lastHeard_) < std::pair(victim->identified_, victim->lastHeard_))
            victim = c;
    }
    if (!victim) return false;
    // The victim is closed at once, so it has left connectedSockets_ before the newcomer is added.
    closeConnection(victim, ClientCloseError{ClientCloseError::Kind::MadeRoom, why});
    return true;
}

void ClientManager::enableKeepAlive(QTcpSocket* socket) const {
    // Qt's option only switches keep-alive on; idle time, interval and probe count need setsockopt
    // on the native descriptor.
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0) return;
    const auto set = [fd](int option, int value) {
        return ::setsockopt(int(fd), IPPROTO_TCP, option, &value, sizeof value) == 0;
    };
    // Stops at the first option that fails, so errno in the log line describes that failure.
    const bool ok = set(TCP_KEEPIDLE, int(config_.limits.keepAliveIdle.count())) &&
                    set(TCP_KEEPINTVL, int(config_.limits.keepAliveInterval.count())) &&
                    set(TCP_KEEPCNT, config_.limits.keepAliveProbes);
    if (!ok) logLine(QStringLiteral("Client link: keepalive times not set: %1").arg(qt_error_string(errno)));
}

// --- reading -----------------------------------------------------------------------------------

void ClientManager::onReadyRead(ClientConnection* c) {
    KELMORA_ASSERT_MAIN_THREAD();
    QPointer<ClientConnection> guard(c);
    // Ends when the connection is deleted, starts closing, loses its socket or has nothing left to
    // read.
    while (guard && !c->closing_ && c->socket_) {
        const QByteArray chunk = c->socket_->read(kReadChunk);
        if (chunk.isEmpty()) break;
        // Any received bytes refresh lastHeard_, so a station that sends slowly is not the one
        // picked as longest silent.
        c->lastHeard_ = ++heardCounter_;
        // Frames completed before a framing error are still delivered by the loop below; the error
        // closes the connection after them.
        const bool framingOk = c->reader_.append(chunk);
        bool completed = false;
        // takeFrame yields complete frames in order, and one chunk can complete several.
        while (auto frame = c->reader_.takeFrame()) {
            completed = true;
            QString error;
            // One undecodable frame closes the connection, and later frames in the buffer are not
            // delivered.
            const std::optional<QVariantMap> message = KeyedArchiver::decodeMessage(frame->body, &error);
            if (!message) {
                closeConnection(c, ClientCloseError{ClientCloseError::Kind::UndecodableMessage, error});
                return;
            }
            // A station that named a slot is closed to make room only after every connection
            // without one.
            if (message->value(ClientCommand::kCommand).toString() == ClientCommand::kClientID)
                c->identified_ =
                    ClientSlots::isValid(ClientSlots::slotFromValue(message->value(ClientCommand::kValue)));
            // currentBody_ holds the frame's raw bytes only while the delegate runs, and is
            // cleared right after.
            c->currentBody_ = frame->body;
            if (delegate_) delegate_->messageReceived(*message, c);
            // The delegate may have deleted the connection, so nothing of it is touched after
            // that.
            if (!guard) return;
            c->currentBody_.clear();
            if (c->closing_) return;
        }
        if (!framingOk) {
            closeConnection(c, ClientCloseError{ClientCloseError::Kind::FramingError, c->reader_.errorString()});
            return;
        }
        // A started frame has a deadline that runs from its first byte.
        if (!c->reader_.hasPartialFrame()) {
            // No partial frame is left, so the deadline is cancelled; std::exchange also zeroes
            // the stored id.
            config_.clock->cancel(std::exchange(c->frameTimer_, 0));
        } else if (completed || c->frameTimer_ == 0) {
            // A fresh deadline starts for a new partial frame, that is after a frame completed in
            // this pass or when no timer ran. Bytes that only extend the same frame keep its
            // deadline: with a 5 s limit, a frame begun at 0 s must finish by 5 s even if more
            // bytes come at 4 s.
            startFrameTimer(c);
        }
    }
}

void ClientManager::startFrameTimer(ClientConnection* c) {
    // Cancelling first keeps at most one frame deadline per connection.
    config_.clock->cancel(c->frameTimer_);
    QPointer<ClientConnection> guard(c);
    // The callback holds a QPointer, so a connection deleted before the deadline is ignored.
    c->frameTimer_ = config_.clock->schedule(seconds(config_.limits.partialFrameTimeout), [this, guard] {
        if (!guard) return;
        guard->frameTimer_ = 0;
        onFrameTimeout(guard);
    });
}

void ClientManager::onFrameTimeout(ClientConnection* c) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The deadline may fire after the frame completed or the close began; both cases do nothing.
    if (c->closing_ || !c->reader_.hasPartialFrame()) return;
    closeConnection(
        c, ClientCloseError{
               ClientCloseError::Kind::PartialFrameTimedOut,
               QStringLiteral("frame not completed within %1 ms").arg(config_.limits.partialFrameTimeout.count())});
}

// --- writing -----------------------------------------------------------------------------------

QByteArray ClientManager::archive(const QVariantMap& dictionary) const {
    QByteArray body = KeyedArchiver::encodeMessage(dictionary);
    // An empty body means encoding failed, and callers treat it as nothing to send.
    if (body.isEmpty()) {
        logEvent(QStringLiteral("Client link: cannot archive message %1")
                     .arg(dictionary.value(ClientCommand::kCommand).toString()));
    }
    return body;
}

bool ClientManager::queueFrame(ClientConnection* c, const QByteArray& header, const QByteArray& body,
                               Priority priority) {
    // Closing or socketless connections take nothing, and the frame counts as not sent.
    if (c->closing_ || !c->socket_) return false;
    const qint64 size = header.size() + body.size();
    const qint64 queued = c->bytesQueued();
    // Over the hard cap the connection closes, whatever the priority. With a cap of 1000 bytes,
    // 900 queued plus a 150-byte frame gives 1050 and closes it. scheduleClose is used because
    // this runs inside send loops that must not see the connection vanish.
    if (queued + size > config_.limits.hardQueueCap) {
        scheduleClose(
            c, ClientCloseError{
                   ClientCloseError::Kind::WriteQueueOverflow,
                   QStringLiteral("%1 bytes queued, cap %2").arg(queued + size).arg(config_.limits.hardQueueCap)});
        return false;
    }
    // The soft cap applies only to Droppable frames, which are counted and skipped; Normal frames
    // still queue up to the hard cap.
    if (priority == Priority::Droppable && queued + size > config_.limits.softQueueCap) {
        ++c->droppedFrames_;
        // dropping_ makes a slow client logged once per spell of dropping; onBytesWritten logs
        // when it catches up.
        if (!c->dropping_) {
            c->dropping_ = true;
            logEvent(QStringLiteral("Client %1:%2 is not keeping up; dropping level and stream data")
                         .arg(c->peerAddress_)
                         .arg(c->peerPort_));
        }
        return false;
    }
    // Header and body as two writes; the socket sends one connection's writes in order.
    if (c->socket_->write(header) < 0 || c->socket_->write(body) < 0) return false;
    // queuedTotal_ is the running end offset of everything queued, matched against writtenTotal_
    // in onBytesWritten.
    c->queuedTotal_ += size;
    return true;
}

int ClientManager::sendDictionaryToEveryone(const QVariantMap& dictionary) {
    KELMORA_ASSERT_MAIN_THREAD();
    Q_ASSERT(QThread::currentThread() == thread());
    // Archived once and shared by every connection.
    const QByteArray body = archive(dictionary);
    if (body.isEmpty()) return 0;
    const QByteArray header = ClientMessageFrame::header(body.size());
    // Priority follows the command, so level and stream data to everyone can be skipped for each
    // slow client separately.
    const Priority priority = isDroppableMessage(dictionary) ? Priority::Droppable : Priority::Normal;
    int sent = 0;
    for (ClientConnection* c : openConnections()) {
        if (queueFrame(c, header, body, priority)) ++sent;
    }
    return sent;
}

bool ClientManager::sendDictionaryTo(const QVariantMap& dictionary, const QString& ip) {
    KELMORA_ASSERT_MAIN_THREAD();
    Q_ASSERT(QThread::currentThread() == thread());
    // An unknown address gives null, and the send then fails.
    ClientConnection* c = socketIPs_.value(ip);
    const QByteArray body = archive(dictionary);
    if (!c || body.isEmpty()) return false;
    const Priority priority = isDroppableMessage(dictionary) ? Priority::Droppable : Priority::Normal;
    // Unlike the connection overload, this send is not timed.
    return queueFrame(c, ClientMessageFrame::header(body.size()), body, priority);
}

bool ClientManager::sendDictionaryTo(ClientConnection* c, const QVariantMap& dictionary) {
    KELMORA_ASSERT_MAIN_THREAD();
    Q_ASSERT(QThread::currentThread() == thread());
    // Only connections still in the list; one already closed and removed is refused.
    if (!c || !connectedSockets_.contains(c)) return false;
    const QByteArray body = archive(dictionary);
    if (body.isEmpty()) return false;
    // Direct sends are always Normal priority and are then timed.
    if (!queueFrame(c, ClientMessageFrame::header(body.size()), body, Priority::Normal)) return false;
    // Records where this frame ends in the stream and when it must be written; example: if
    // queuedTotal_ is 1200 after queuing, the frame counts as written once writtenTotal_ reaches
    // 1200.
    c->timedWrites_.push_back({c->queuedTotal_, config_.clock->now() + seconds(config_.limits.directSendTimeout)});
    // Only one timer runs, for the oldest pending deadline, so a running timer already covers an
    // earlier one.
    if (c->writeTimer_ == 0) armWriteTimer(c);
    return true;
}

int ClientManager::relayToEveryone(const QByteArray& body) {
    KELMORA_ASSERT_MAIN_THREAD();
    Q_ASSERT(QThread::currentThread() == thread());
    // Already archived bytes are sent as they are, at Normal priority.
    if (body.isEmpty()) return 0;
    const QByteArray header = ClientMessageFrame::header(body.size());
    int sent = 0;
    for (ClientConnection* c : openConnections()) {
        if (queueFrame(c, header, body, Priority::Normal)) ++sent;
    }
    return sent;
}

int ClientManager::sendStream(const QVariantMap& dictionary, const QString& host) {
    KELMORA_ASSERT_MAIN_THREAD();
    Q_ASSERT(QThread::currentThread() == thread());
    const QByteArray body = archive(dictionary);
    if (body.isEmpty()) return 0;
    const QByteArray header = ClientMessageFrame::header(body.size());
    int sent = 0;
    for (ClientConnection* c : openConnections()) {
        // Only connections from host get the data, all as Droppable.
        if (c->peerAddress_ == host && queueFrame(c, header, body, Priority::Droppable)) ++sent;
    }
    return sent;
}

void ClientManager::onBytesWritten(ClientConnection* c, qint64 bytes) {
    KELMORA_ASSERT_MAIN_THREAD();
    c->writtenTotal_ += bytes;
    // Drops each timed write that is fully handed over; example: entries ending at 500 and 1200
    // with writtenTotal_ 800 leave only the 1200 one.
    while (!c->timedWrites_.empty() && c->timedWrites_.front().endOffset <= c->writtenTotal_)
        c->timedWrites_.pop_front();
    // Re-armed for the new oldest deadline, or left cancelled when none remains.
    armWriteTimer(c);
    // Recovery is logged once the queue falls back under the soft cap, with the dropped count.
    if (c->dropping_ && c->bytesQueued() < config_.limits.softQueueCap) {
        c->dropping_ = false;
        logEvent(QStringLiteral("Client %1:%2 caught up; %3 level and stream messages were dropped")
                     .arg(c->peerAddress_)
                     .arg(c->peerPort_)
                     .arg(c->droppedFrames_));
    }
}

void ClientManager::armWriteTimer(ClientConnection* c) {
    // The old timer is cleared before deciding; with no timed writes left nothing is scheduled.
    config_.clock->cancel(std::exchange(c->writeTimer_, 0));
    if (c->timedWrites_.empty()) return;
    QPointer<ClientConnection> guard(c);
    const double remaining = c->timedWrites_.front().deadline - config_.clock->now();
    // A deadline already past gives 0, so the timer fires on the next pass.
    c->writeTimer_ = config_.clock->schedule(std::max(0.0, remaining), [this, guard] {
        if (!guard) return;
        guard->writeTimer_ = 0;
        onWriteTimeout(guard);
    });
}

void ClientManager::onWriteTimeout(ClientConnection* c) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (c->closing_ || c->timedWrites_.empty()) return;
    // A timer that fires before the oldest deadline re-arms for the time left instead of closing.
    if (config_.clock->now() < c->timedWrites_.front().deadline) {
        armWriteTimer(c);
        return;
    }
    closeConnection(
        c,
        ClientCloseError{ClientCloseError::Kind::WriteTimedOut,
                         QStringLiteral("write not done within %1 ms").arg(config_.limits.directSendTimeout.count())});
}

// --- streaming log -----------------------------------------------------------------------------

void ClientManager::startStreamTo(ClientConnection* c) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!c) return;
    // One stream host at a time; a new start replaces the previous host.
    streamHost_ = c->peerAddress_;
    logLine(QStringLiteral("Streaming to %1:%2").arg(streamHost_).arg(kStreamLogPort));
}

void ClientManager::stopStreamTo(ClientConnection* c) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Only the station being streamed to can stop the stream; calls for any other are ignored.
    if (!c || streamHost_.isEmpty() || c->peerAddress_ != streamHost_) return;
    logLine(QStringLiteral("Stopping stream to %1").arg(streamHost_));
    streamHost_.clear();
}

QString ClientManager::localDescription() const {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            // Logs each non-loopback IPv4 address with its mask; only the port goes into the
            // returned text.
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            const QString address = entry.ip().toString();
            if (address.startsWith(QStringLiteral("127"))) continue;
            logLine(QStringLiteral("Name: %1, addr: %2, mask : %3")
                        .arg(interface.name(), address, entry.netmask().toString()));
        }
    }
    return QStringLiteral("port %1").arg(listeningPort());
}

// --- closing -----------------------------------------------------------------------------------

void ClientManager::stopTimers(ClientConnection* c) {
    // std::exchange zeroes the ids, so a later arm or cancel sees no timer.
    config_.clock->cancel(std::exchange(c->frameTimer_, 0));
    config_.clock->cancel(std::exchange(c->writeTimer_, 0));
}

void ClientManager::onSocketGone(ClientConnection* c) {
    KELMORA_ASSERT_MAIN_THREAD();
    // After closeConnection, late signals or a second error do nothing.
    if (c->closed_ || !c->socket_) return;
    // The error is read before the drain below, which may close the connection.
    const QAbstractSocket::SocketError socketError = c->socket_->error();
    // A peer that closed after sending: its last frames still count.
    if (c->socket_->bytesAvailable() > 0) onReadyRead(c);
    if (c->closed_) return;
    // A peer close or no error at all counts as a clean close and is reported without an error.
    if (socketError == QAbstractSocket::RemoteHostClosedError || socketError == QAbstractSocket::UnknownSocketError) {
        closeConnection(c, std::nullopt);
    } else {
        closeConnection(c, ClientCloseError{ClientCloseError::Kind::NetworkError, c->socket_->errorString()});
    }
}

void ClientManager::scheduleClose(ClientConnection* c, const ClientCloseError& error) {
    // Only the first scheduled close counts.
    if (c->closing_) return;
    c->closing_ = true;
    // Called from inside a send: stop the traffic now, report the close after the current call.
    if (c->socket_) {
        // Traffic stops now: no further reads, writes or socket signals reach this manager, and
        // closing_ keeps the connection out of openConnections and queueFrame.
        c->socket_->disconnect(this);
        c->socket_->abort();
    }
    QPointer<ClientConnection> guard(c);
    // Queued to this manager, so it runs after the current send; the guard skips the report if the
    // connection was deleted meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, guard, error] {
            KELMORA_ASSERT_MAIN_THREAD();
            if (guard) closeConnection(guard, error);
        },
        Qt::QueuedConnection);
}

void ClientManager::closeConnection(ClientConnection* c, const std::optional<ClientCloseError>& error) {
    // closed_ makes the close happen once, whichever of socket error, timeout, overflow or
    // room-making comes first.
    if (c->closed_) return;
    c->closed_ = true;
    c->closing_ = true;
    stopTimers(c);
    if (c->socket_) {
        c->socket_->disconnect(this);
        // abort only while the socket is still connected.
        if (c->socket_->state() != QAbstractSocket::UnconnectedState) c->socket_->abort();
    }
    // Network errors stay out of the peer log; every other explicit close kind is logged with its
    // details.
    if (error && error->kind != ClientCloseError::Kind::NetworkError) {
        peerLog_.log(closeKindText(error->kind), QStringLiteral("Closing socket from %1:%2: %3 (%4)")
                                                     .arg(c->peerAddress_)
                                                     .arg(c->peerPort_)
                                                     .arg(closeKindText(error->kind), error->description));
    }

    logLine(QStringLiteral("Disconnected"));
    std::optional<QString> ip;
    // A linear search, because socketIPs_ maps address to connection. The connection is absent
    // when a newer one from the same address replaced it.
    for (auto it = socketIPs_.cbegin(); it != socketIPs_.cend(); ++it) {
        if (it.value() == c) ip = it.key();
    }
    if (ip) {
        logLine(QStringLiteral("IP WAS %1").arg(*ip));
        socketIPs_.remove(*ip);
    }
    // A streaming station that goes away ends the stream.
    stopStreamTo(c);
    connectedSockets_.removeOne(c);
    // The delegate gets the error (none for a clean close) and the address, if the connection was
    // still in socketIPs_.
    if (delegate_) delegate_->disconnected(error, ip);
    // deleteLater, because this may run inside one of the connection's own signal handlers;
    // QPointer guards elsewhere turn null once it is deleted.
    c->deleteLater();
}
