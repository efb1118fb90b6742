/*
 * Runs the UDP side shared by the Sennheiser JSON receiver families. The constructor binds one
 * socket per usable IPv4 interface and starts the keep-alive timer. connectTo sends each family's
 * name queries to listed receivers on a matching subnet. Incoming datagrams flow readPending →
 * handleDatagram → the family's parseReply, then an optional "device" record. Records are made
 * through channelRecord, which remembers the socket a name came in on. keepAlive later reaches
 * every record of the family through that socket.
 */
#include "SennheiserJsonHandler.h"

#include "core/FileLogger.h"
#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkDatagram>

#include <cmath>
#include <limits>

SennheiserJsonHandler::SennheiserJsonHandler(WirelessManager& registry, const ReceiverEnvironment& environment,
                                             Family family)
    : registry_(registry), family_(std::move(family)) {
    // Sockets exist before the timer starts, so the first keep-alive pass already has them.
    openSockets(environment);
    QObject::connect(&keepAliveTimer_, &QTimer::timeout, [this] { keepAlive(); });
    keepAliveTimer_.start(family_.keepAliveIntervalMs);
}

SennheiserJsonHandler::~SennheiserJsonHandler() = default;

// An interface with no parsable IPv4 address, or one the environment does not use, gets no socket.
// A failed bind is logged and skipped, so the list may be empty.
void SennheiserJsonHandler::openSockets(const ReceiverEnvironment& environment) {
    const QString localPort = QString::number(family_.localPort);
    for (const NetworkInterfaceDescription& iface : environment.networkInterfaces()) {
        if (!environment.usesInterfaceAddress(iface.address)) continue;
        const auto address = ReceiverText::parseIPv4(iface.address);
        if (!address) continue;
        auto socket = std::make_unique<QUdpSocket>();
        // Bound to the interface's address: Qt cannot bind to an interface by name.
        if (!socket->bind(QHostAddress(*address), family_.localPort,
                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
            qCInfo(lcReceivers).noquote() << QStringLiteral("BIND to %1 failed").arg(localPort);
            qCInfo(lcReceivers).noquote() << QStringLiteral("Error receiving: %1").arg(socket->errorString());
            continue;
        }
        // The socket is the connection's context, so the lambda is disconnected when the vector
        // destroys its socket.
        QUdpSocket* raw = socket.get();
        QObject::connect(raw, &QUdpSocket::readyRead, raw, [this, raw] { readPending(raw); });
        sockets_.push_back(std::move(socket));
    }
}

QStringList SennheiserJsonHandler::socketAddresses() const {
    QStringList list;
    for (const auto& s : sockets_) list.append(ReceiverText::dottedIPv4(s->localAddress().toIPv4Address()));
    return list;
}

QString SennheiserJsonHandler::socketText(QUdpSocket* socket) {
    if (!socket) return QStringLiteral("(none)");
    return QStringLiteral("%1:%2").arg(socket->localAddress().toString()).arg(socket->localPort());
}

// Each socket whose address prefix matches sends the queries. A receiver matched from two sockets
// is queried twice.
void SennheiserJsonHandler::connectTo() {
    for (const auto& socket : sockets_) {
        const QString local = ReceiverText::dottedIPv4(socket->localAddress().toIPv4Address());
        for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
            if (row.type != family_.type) continue;
            // The same subnet, judged by the first six characters of the addresses.
            const QString address = row.canonicalAddress();
            if (address.size() < 6 || local.left(6) != address.left(6)) continue;
            receiverLog("Searching for Sennheiser %1 from %2", family_.label, address);
            FileLogger::writeToLogString(QStringLiteral("%1 from %2").arg(family_.label, address));
            for (const QString& query : nameQueries()) sendTo(socket.get(), address, query);
        }
    }
}

void SennheiserJsonHandler::keepAlive() {
    // Copied: a send never changes the table, but the records must outlive this pass.
    const WirelessManager::DeviceMap devices = registry_.devices();
    const QStringList messages = keepAliveMessages();
    // Sends to every record, channel records and the channel "0" device record alike. A receiver
    // with several records gets each message once per record. Records with no socket are skipped.
    for (const auto& device : devices) {
        if (device->deviceType() != family_.type || !device->socket()) continue;
        for (const QString& message : messages) sendTo(device->socket(), device->ip(), message);
    }
}

// A null socket or an address that does not parse as IPv4 sends nothing and logs nothing. Only a
// write that returns an error is logged.
void SennheiserJsonHandler::sendTo(QUdpSocket* socket, const QString& address, const QString& message) {
    const auto destination = ReceiverText::parseIPv4(address);
    if (!socket || !destination) return;
    if (socket->writeDatagram(message.toUtf8(), QHostAddress(*destination), family_.devicePort) < 0) {
        receiverLog("not sent. Connected %1", socketAddresses().join(u", "));
        if (!family_.sendFailedMemoryLine.isEmpty()) FileLogger::writeToLogString(family_.sendFailedMemoryLine);
    }
}

// Drains every queued datagram in one call. An invalid datagram ends the loop.
void SennheiserJsonHandler::readPending(QUdpSocket* socket) {
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram(kMaxDatagram);
        if (!datagram.isValid()) break;
        handleDatagram(datagram.data(), datagram.senderAddress(), socket);
    }
}

// Worked values: 3.9 gives 3, -3.9 gives -3, 1e12 gives INT_MAX and NaN gives 0. Booleans, null,
// arrays and objects give nothing.
std::optional<int> SennheiserJsonHandler::intOf(const QJsonValue& value) {
    if (value.isDouble()) {
        const double v = std::trunc(value.toDouble());
        if (std::isnan(v)) return 0;
        if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
        if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
        return int(v);
    }
    if (value.isString()) return ReceiverText::intValue(value.toString());
    return std::nullopt;
}

// The size check guards direct callers; the socket path already limits reads to kMaxDatagram.
// Senders that are not IPv4, or are not listed under this family, are dropped without any log.
void SennheiserJsonHandler::handleDatagram(const QByteArray& data, const QHostAddress& sender, QUdpSocket* socket) {
    if (data.size() > kMaxDatagram) return;
    bool isIPv4 = false;
    const quint32 senderAddress = sender.toIPv4Address(&isIPv4);
    if (!isIPv4) return;
    // Only receivers the operator listed under this family are read.
    if (!registry_.isListed(senderAddress, family_.type)) return;
    const auto text = ReceiverText::decodeUtf8(data);
    if (!text || text->isEmpty()) {
        undecodable(QString(), false);
        return;
    }
    // Every message ends with one terminator character.
    const QString message = text->left(text->size() - 1);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        undecodable(message, true);
        return;
    }
    // A top level other than an object counts as an empty reply.
    const QJsonObject reply = document.object();
    const QString address = ReceiverText::dottedIPv4(senderAddress);
    parseReply(reply, address, socket);

    // The "device" key is handled after parseReply and in addition to it. Its name becomes channel
    // "0"; a missing name reads as an empty string.
    if (!reply.contains(QLatin1String("device"))) return;
    const QString name = reply.value(QLatin1String("device")).toObject().value(QLatin1String("name")).toString();
    receiverLogLine("device found", deviceFoundLine(name));
    if (const auto record = channelRecord(address, QStringLiteral("0"), name, socket, deviceRecordLogLine()))
        record->touch();
}

// An existing record for this address and channel is returned as is, whatever the name, so a new
// name is not applied here.
std::shared_ptr<WirelessDevice> SennheiserJsonHandler::channelRecord(const QString& address, const QString& channel,
                                                                     const QString& name, QUdpSocket* socket,
                                                                     const QString& inMemoryLine) {
    if (auto existing = registry_.getDevice(address, channel)) return existing;
    const WirelessManager::ChannelIdentity identity{name, address, channel, family_.type, socket};
    const auto found = registry_.findOrCreateDevice(
        identity, QStringLiteral("Found new device %1, socket %2").arg(name, socketText(socket)));
    // Only a newly created record is logged, made active and followed by an immediate keepAlive
    // pass. That way it gets its requests without waiting up to one timer interval. Any other
    // result is returned unchanged and may be null.
    if (found.attribution != WirelessManager::Attribution::Created) return found.device;
    if (!inMemoryLine.isEmpty()) FileLogger::writeToLogString(inMemoryLine);
    found.device->setActive(true);
    keepAlive();
    return found.device;
}
