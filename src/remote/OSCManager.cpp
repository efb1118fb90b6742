/*
 * Receives OSC packets over a UDP socket and a TCP server on one port and turns chat-addressed
 * messages into notifications. Datagrams go straight to takePacket. Each accepted TCP socket gets
 * a Stream entry whose StreamReader splits its bytes into packets for takePacket, which passes
 * each parsed message to takeMessage. Only acceptStreams adds to streams_ and only closeStream
 * removes from it, so other paths look an entry up again after any call that could close it. A
 * timer sweep closes stalled streams, and refusals are logged through a per-kind rate limiter.
 */
#include "remote/OSCManager.h"

#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/SettingsSlices.h"
#include "platform/NotificationCenter.h"
#include "remote/ChatManager.h"
#include "remote/ClientManager.h"

#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <algorithm>

Q_LOGGING_CATEGORY(lcOsc, "kelmora.remote.osc")

namespace {
const QString kChatAddress = QStringLiteral("klchat");
const QString kPagingAddress = QStringLiteral("klchatflash");
}  // namespace

namespace {
// These values only need to differ: logLimited turns each into its own limiter key.
enum LimitedKind { kRefusedPacket = 1, kRefusedStream, kClosedStream, kUnknownMessage, kOwnName };
}  // namespace

OSCManager::OSCManager(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)),
      limited_([](const QString& line) { qCWarning(lcOsc, "%s", qPrintable(line)); },
               [this] { return clock_.elapsed(); }) {
    clock_.start();
    const auto shortest = std::min(environment_.streamIdleTimeout, environment_.partialPacketTimeout);
    // A stream overstays its limit by at most about a quarter of it: with the defaults, min(60 s,
    // 5 s) / 4 = 1250 ms, which is clamped to 1000 ms.
    sweep_.setInterval(std::clamp<std::chrono::milliseconds>(shortest / 4, std::chrono::milliseconds(20),
                                                             std::chrono::milliseconds(1000)));
    connect(&sweep_, &QTimer::timeout, this, &OSCManager::sweepStreams);
}

OSCManager::~OSCManager() { stop(); }

OSCManager& OSCManager::sharedInstance() {
    // The instance is built once, with the default notification center and a chat name taken from
    // the standard chat settings; port and timeouts keep their defaults.
    static OSCManager* manager = [] {
        Environment environment;
        environment.notifications = &NotificationCenter::defaultCenter();
        environment.consoleChatName = [settings = ChatSettings::standard()] { return settings.chatUsername(); };
        return new OSCManager(std::move(environment));
    }();
    return *manager;
}

bool OSCManager::start() {
    qCInfo(lcOsc, "Starting the OSC listener on port %u", unsigned(environment_.port));
    auto udp = std::make_unique<QUdpSocket>();
    auto tcp = std::make_unique<QTcpServer>();
    // Both new listeners open before anything running is stopped, so on failure the old sockets,
    // streams and isActive() stay as they were.
    if (!udp->bind(environment_.bindAddress, environment_.port) ||
        !tcp->listen(environment_.bindAddress, environment_.port)) {
        // A bound UDP socket means the TCP listen failed. Otherwise the bind failed, listen was
        // never tried, and the UDP error is the one that applies.
        qCWarning(lcOsc, "Could not open OSC port %u: %s", unsigned(environment_.port),
                  qPrintable(udp->state() == QAbstractSocket::BoundState ? tcp->errorString() : udp->errorString()));
        return false;
    }
    stop();
    udp_ = std::move(udp);
    tcp_ = std::move(tcp);
    connect(udp_.get(), &QUdpSocket::readyRead, this, &OSCManager::readDatagrams);
    connect(tcp_.get(), &QTcpServer::newConnection, this, &OSCManager::acceptStreams);
    sweep_.start();
    active_ = true;
    return true;
}

void OSCManager::stop() {
    // The keys are copied first because closeStream erases from streams_. An empty reason closes
    // without a log line.
    const auto open = streams_.keys();
    for (QTcpSocket* socket : open) closeStream(socket, QString());
    udp_.reset();
    tcp_.reset();
    sweep_.stop();
    flushLimitedLog();
    active_ = false;
}

void OSCManager::readDatagrams() {
    while (udp_ && udp_->hasPendingDatagrams()) {
        // Asking for one byte past the limit makes an oversized datagram arrive too long, so
        // parsePacket refuses it instead of parsing a truncated copy.
        const QNetworkDatagram datagram = udp_->receiveDatagram(qint64(Osc::kMaxPacketBytes) + 1);
        bool ok = true;
        takePacket(datagram.data(), &ok);
    }
}

void OSCManager::acceptStreams() {
    while (tcp_ && tcp_->hasPendingConnections()) {
        QTcpSocket* socket = tcp_->nextPendingConnection();
        if (!socket) break;
        const QString address = ClientManager::addressText(socket->peerAddress());
        qsizetype fromAddress = 0;
        for (const Stream& s : std::as_const(streams_)) fromAddress += s.address == address ? 1 : 0;
        // Idle senders never lock out a new one: it takes the place of the longest idle stream.
        bool room = true;
        // The per-address limit is checked first, so an address at its own limit only displaces
        // its own streams. Room is lacking only when no stream qualifies, such as with a
        // per-address limit of zero.
        if (fromAddress >= environment_.maxStreamsPerAddress)
            room = replaceLongestIdle(address);
        else if (streams_.size() >= kMaxStreams)
            room = replaceLongestIdle(QString());
        if (!room) {
            logLimited(kRefusedStream, QStringLiteral("OSC stream from %1 refused: no stream to replace").arg(address));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The accept counts as the last whole packet, so the idle timeout runs from here.
        streams_.insert(socket, Stream{std::make_shared<Osc::StreamReader>(), address, clock_.elapsed(), -1});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readStream(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { closeStream(socket, QString()); });
    }
}

bool OSCManager::replaceLongestIdle(const QString& address) {
    QTcpSocket* idlest = nullptr;
    qint64 oldest = 0;
    for (auto it = streams_.cbegin(); it != streams_.cend(); ++it) {
        if (!address.isEmpty() && it->address != address) continue;
        // The smallest lastPacketMs is the longest idle stream. On a tie, the first one in hash
        // order wins.
        if (!idlest || it->lastPacketMs < oldest) {
            idlest = it.key();
            oldest = it->lastPacketMs;
        }
    }
    if (!idlest) return false;
    closeStream(idlest, QStringLiteral("the longest idle stream made room for a new one"));
    return true;
}

void OSCManager::sweepStreams() {
    const qint64 now = clock_.elapsed();
    // Streams are collected first and closed after the walk, because closing erases from the hash
    // being iterated.
    QList<std::pair<QTcpSocket*, QString>> expired;
    for (auto it = streams_.cbegin(); it != streams_.cend(); ++it) {
        if (it->partialSinceMs >= 0 && now - it->partialSinceMs >= environment_.partialPacketTimeout.count()) {
            expired.append(
                {it.key(),
                 QStringLiteral("a packet not finished within %1 ms").arg(environment_.partialPacketTimeout.count())});
        } else if (now - it->lastPacketMs >= environment_.streamIdleTimeout.count()) {
            expired.append(
                {it.key(), QStringLiteral("no whole packet for %1 ms").arg(environment_.streamIdleTimeout.count())});
        }
    }
    for (const auto& [socket, reason] : expired) closeStream(socket, reason);
    flushLimitedLog();
}

void OSCManager::readStream(QTcpSocket* socket) {
    if (!streams_.contains(socket)) return;
    // This local copy keeps the reader alive for this call even if a handler closes the stream and
    // erases its entry.
    const std::shared_ptr<Osc::StreamReader> reader = streams_.value(socket).reader;
    while (socket->bytesAvailable() > 0) {
        const QByteArray bytes = socket->read(64 * 1024);
        if (!reader->feed(bytes)) return closeStream(socket, reader->error());
        for (const QByteArray& packet : reader->takePackets()) {
            bool ok = true;
            takePacket(packet, &ok);
            if (!ok) return closeStream(socket, QStringLiteral("a packet that is not OSC"));
            if (!streams_.contains(socket)) return;  // closed while handling
            streams_[socket].lastPacketMs = clock_.elapsed();
        }
        // A packet's time runs from its first byte, not from the latest one.
        Stream& stream = streams_[socket];
        // For example, with a 5 s partial timeout, a packet begun at 0 ms and trickled a byte a
        // second is closed by the sweep after 5 s, since later chunks never move partialSinceMs.
        if (!reader->hasPartialPacket())
            stream.partialSinceMs = -1;
        else if (stream.partialSinceMs < 0)
            stream.partialSinceMs = clock_.elapsed();
    }
}

void OSCManager::closeStream(QTcpSocket* socket, const QString& reason) {
    const auto it = streams_.find(socket);
    // A second close, such as one from the disconnected signal, finds no entry and does nothing.
    if (it == streams_.end()) return;
    const QString address = it->address;
    streams_.erase(it);
    if (!reason.isEmpty())
        logLimited(kClosedStream, QStringLiteral("OSC stream from %1 closed: %2").arg(address, reason));
    // Disconnecting first keeps the signals abort emits from re-entering this class. deleteLater
    // defers the delete because this may run inside one of the socket's own signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void OSCManager::logLimited(int kind, const QString& line) { limited_.log(QString::number(kind), line); }

void OSCManager::flushLimitedLog() { limited_.flush(); }

void OSCManager::takePacket(const QByteArray& packet, bool* ok) {
    const Osc::ParseResult result = Osc::parsePacket(packet);
    if (!result.ok()) {
        ++refusedPackets_;
        logLimited(kRefusedPacket, QStringLiteral("OSC packet refused: %1").arg(result.error));
        *ok = false;
        return;
    }
    for (const Osc::Message& message : result.messages) takeMessage(message);
}

void OSCManager::takeMessage(const Osc::Message& message) {
    // The arguments are already text, so /klchat/alpha/all with arguments "hi" and 3 gives the
    // line "hi, 3", from alpha to all.
    const QString text = message.arguments.join(QStringLiteral(", "));
    const QStringList parts = Osc::addressParts(message.address);
    int type = -1;
    if (!parts.isEmpty() && parts.first() == kChatAddress) type = ChatMessageTypeUser;
    if (!parts.isEmpty() && parts.first() == kPagingAddress) type = ChatMessageTypePaging;
    // The first part must match a chat address exactly and be followed by at least a sender and a
    // recipient; any further parts are ignored.
    if (type < 0 || parts.size() < 3) {
        logLimited(kUnknownMessage, QStringLiteral("Unknown OSC message received"));
        return;
    }
    const QString sender = parts.at(1);
    if (environment_.consoleChatName && sender == environment_.consoleChatName()) {
        logLimited(kOwnName,
                   QStringLiteral("OSC chat line refused: the sender %1 is the console's own chat name").arg(sender));
        return;
    }
    // Without a notification center the line is dropped silently.
    if (!environment_.notifications) return;
    environment_.notifications->post(Notifications::kChatMessage,
                                     QVariantMap{{NotificationKey::kMessage, text},
                                                 {NotificationKey::kSender, sender},
                                                 {NotificationKey::kRecipient, parts.at(2)},
                                                 {NotificationKey::kType, type}});
}
