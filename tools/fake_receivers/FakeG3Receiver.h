#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QUdpSocket>

// A Sennheiser G3 receiver on one address: answers the name probe "Name\r" with its channel name
// and every "Push ..." request with one level report, sent back to the asking address and port.
class FakeG3Receiver : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 53212;

    FakeG3Receiver(const QHostAddress& address, const QString& name, QObject* parent = nullptr);

    bool listen(quint16 port = kPort);
    QString errorString() const { return socket_.errorString(); }

    // The values of the next level reports.
    void setLevels(int rf, int antenna, int rfA, int rfB, const QString& battery);
    void setName(const QString& name) { name_ = name; }
    // Off: requests are recorded but not answered.
    void setAnswering(bool on) { answering_ = on; }

    // The level report as sent: "RF1 ...\rRF2 ...\rRF ...\rBat ...\r".
    QByteArray levelReport() const;

    // Every datagram received, in order.
    const QList<QByteArray>& received() const { return received_; }
    int receivedCount(const QByteArray& datagram) const { return int(received_.count(datagram)); }
    QHostAddress lastSender() const { return lastSender_; }
    quint16 lastSenderPort() const { return lastSenderPort_; }

    // Sends any bytes from this receiver's address (for replies the console did not ask for).
    bool sendTo(const QByteArray& datagram, const QHostAddress& address, quint16 port);

signals:
    void datagramReceived(const QByteArray& datagram);

private:
    void readPending();

    QHostAddress address_;
    QString name_;
    QUdpSocket socket_;
    bool answering_ = true;
    int rf_ = 80;
    int antenna_ = 1;
    int rfA_ = 80;
    int rfB_ = 60;
    QString battery_ = QStringLiteral("3");
    QList<QByteArray> received_;
    QHostAddress lastSender_;
    quint16 lastSenderPort_ = 0;
};
