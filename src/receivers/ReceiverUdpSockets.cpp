/*
 * Opens one bound UDP socket per usable local IPv4 interface and passes each received IPv4
 * datagram that is within the size cap to the handler, together with its sender and the socket
 * that received it. All binding happens in the constructor: sockets that fail to bind are logged
 * and left out, so sockets_ may be shorter than the interface list, or empty. send() writes
 * through a chosen socket and logs the whole socket list when a datagram does not leave.
 */
#include "ReceiverUdpSockets.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"

#include <QNetworkDatagram>

ReceiverUdpSockets::ReceiverUdpSockets(const ReceiverEnvironment& environment, quint16 port, qsizetype maxDatagram,
                                       DatagramHandler onDatagram, QObject* parent)
    : QObject(parent), port_(port), maxDatagram_(maxDatagram), onDatagram_(std::move(onDatagram)) {
    for (const NetworkInterfaceDescription& iface : environment.networkInterfaces()) {
        // Loopback is left out unless the environment allows it, and an address that does not
        // parse as dotted IPv4 gets no socket.
        if (!environment.usesInterfaceAddress(iface.address)) continue;
        const auto address = ReceiverText::parseIPv4(iface.address);
        if (!address) continue;
        auto socket = std::make_unique<QUdpSocket>();
        // ShareAddress with ReuseAddressHint lets other sockets bind the same port as well.
        if (!socket->bind(QHostAddress(*address), port,
                          QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
            qCInfo(lcReceivers).noquote() << QStringLiteral("BIND to %1 failed").arg(port);
            qCInfo(lcReceivers).noquote() << QStringLiteral("Error receiving: %1").arg(socket->errorString());
            continue;
        }
        // The socket has no Qt parent and is owned by sockets_; the readyRead lambda holds a raw
        // pointer that stays valid as long as that entry does.
        QUdpSocket* raw = socket.get();
        connect(raw, &QUdpSocket::readyRead, this, [this, raw] { readPending(raw); });
        sockets_.push_back({ReceiverText::dottedIPv4(*address), std::move(socket)});
    }
}

ReceiverUdpSockets::~ReceiverUdpSockets() = default;

QString ReceiverUdpSockets::describe(const QUdpSocket* socket) {
    return socket ? QStringLiteral("%1:%2").arg(socket->localAddress().toString()).arg(socket->localPort())
                  : QStringLiteral("-");
}

bool ReceiverUdpSockets::send(QUdpSocket* socket, const QByteArray& datagram, const QString& destination,
                              quint16 port) {
    const auto address = ReceiverText::parseIPv4(destination);
    if (!socket || !address) return false;
    // A write counts as sent only when the whole datagram was accepted.
    if (socket->writeDatagram(datagram, QHostAddress(*address), port) == datagram.size()) return true;
    QStringList connected;
    for (const Socket& s : sockets_) connected.append(describe(s.socket.get()));
    receiverLog("not sent. Connected %1", connected.join(QLatin1String(", ")));
    return false;
}

void ReceiverUdpSockets::readPending(QUdpSocket* socket) {
    while (socket->hasPendingDatagrams()) {
        // One byte more than the cap tells an oversized datagram from a full one.
        const QNetworkDatagram datagram = socket->receiveDatagram(maxDatagram_ + 1);
        // An invalid datagram ends the loop instead of spinning on it.
        if (!datagram.isValid()) break;
        if (datagram.data().size() > maxDatagram_) continue;
        bool isIPv4 = false;
        const quint32 sender = datagram.senderAddress().toIPv4Address(&isIPv4);
        // Datagrams from senders without an IPv4 address are dropped, since the handler takes the
        // sender as a 32-bit address.
        if (!isIPv4) continue;
        onDatagram_(datagram.data(), sender, socket);
    }
}
