#include "FakeG3Receiver.h"

#include <QNetworkDatagram>

FakeG3Receiver::FakeG3Receiver(const QHostAddress& address, const QString& name, QObject* parent)
    : QObject(parent), address_(address), name_(name) {
    connect(&socket_, &QUdpSocket::readyRead, this, &FakeG3Receiver::readPending);
}

bool FakeG3Receiver::listen(quint16 port) { return socket_.bind(address_, port); }

void FakeG3Receiver::setLevels(int rf, int antenna, int rfA, int rfB, const QString& battery) {
    rf_ = rf;
    antenna_ = antenna;
    rfA_ = rfA;
    rfB_ = rfB;
    battery_ = battery;
}

QByteArray FakeG3Receiver::levelReport() const {
    return QStringLiteral("RF1 1 %1 0\rRF2 2 %2 0\rRF %3 %4 0\rBat %5\r")
        .arg(rfA_)
        .arg(rfB_)
        .arg(rf_)
        .arg(antenna_)
        .arg(battery_)
        .toUtf8();
}

bool FakeG3Receiver::sendTo(const QByteArray& datagram, const QHostAddress& address, quint16 port) {
    return socket_.writeDatagram(datagram, address, port) == datagram.size();
}

void FakeG3Receiver::readPending() {
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        if (!datagram.isValid()) break;
        received_.append(datagram.data());
        lastSender_ = datagram.senderAddress();
        lastSenderPort_ = quint16(datagram.senderPort());
        emit datagramReceived(datagram.data());
        if (!answering_) continue;
        if (datagram.data() == "Name\r") {
            sendTo(QStringLiteral("Name %1\r").arg(name_).toUtf8(), lastSender_, lastSenderPort_);
        } else if (datagram.data().startsWith("Push ")) {
            sendTo(levelReport(), lastSender_, lastSenderPort_);
        }
    }
}
