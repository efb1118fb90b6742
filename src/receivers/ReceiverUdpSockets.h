#pragma once

#include "receivers/ReceiverEnvironment.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <vector>

// The UDP sockets of a receiver handler: one per usable IPv4 interface, bound to the family's
// local port on that interface's address (port reuse allowed), in interface order. Datagrams
// longer than `maxDatagram` are dropped unread beyond the cap.
//
// Thread contract: main thread only.
class ReceiverUdpSockets : public QObject {
    Q_OBJECT
public:
    using DatagramHandler = std::function<void(const QByteArray& data, quint32 sender, QUdpSocket* socket)>;

    struct Socket {
        QString address;  // dotted local address
        std::unique_ptr<QUdpSocket> socket;
    };

    ReceiverUdpSockets(const ReceiverEnvironment& environment, quint16 port, qsizetype maxDatagram,
                       DatagramHandler onDatagram, QObject* parent = nullptr);
    ~ReceiverUdpSockets() override;

    const std::vector<Socket>& sockets() const { return sockets_; }
    // Whether a socket's interface serves the destination: their dotted addresses share the
    // first `prefix` characters (the families compare 6).
    static bool samePrefix(const QString& local, const QString& destination, int prefix) {
        return local.left(prefix) == destination.left(prefix);
    }
    // Sends the datagram through the socket; false (and logged) when it did not leave.
    bool send(QUdpSocket* socket, const QByteArray& datagram, const QString& destination, quint16 port);
    // "address:port" of a socket, for log lines.
    static QString describe(const QUdpSocket* socket);

private:
    void readPending(QUdpSocket* socket);

    quint16 port_;
    qsizetype maxDatagram_;
    DatagramHandler onDatagram_;
    std::vector<Socket> sockets_;
};
