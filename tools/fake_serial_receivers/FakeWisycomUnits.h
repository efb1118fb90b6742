#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A Wisycom receiver network on TCP 2101 of one address: the network answers OPEN and NETBUILD at
// address 255 with its receiver addresses (2, 3, 6, 7, ... from the count byte), each receiver
// answers OPEN, NAME (12-byte name) and STATUS.
class FakeWisycomNetwork : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 2101;
    struct Receiver {
        QByteArray name;  // up to 12 bytes
        quint8 rssiA = 255;
        quint8 rssiB = 128;
        quint8 antennas = 0x01;
        quint8 battery = 0x73;  // valid, level 7: 100 %
    };

    explicit FakeWisycomNetwork(const QHostAddress& address, QObject* parent = nullptr);
    ~FakeWisycomNetwork() override;
    bool listen(quint16 port = kPort);
    QString errorString() const { return server_.errorString(); }

    // The NETBUILD count byte (8: addresses 2, 3, 6, 7).
    quint8 netbuildCount = 8;
    void setReceiver(int address, const Receiver& r) { receivers_[address] = r; }
    Receiver& receiver(int address) { return receivers_[address]; }
    // Silent: connections are accepted, nothing is answered.
    bool silent = false;
    // STATUS replies go out with a wrong checksum.
    bool corruptStatus = false;
    // Replies of one request are written in one piece with the next one's (two frames in one read).
    int frames(int command, int destination) const { return frames_.value(command * 256 + destination); }
    int connectionCount() const { return connections_; }
    // Closes every connection.
    void dropConnections();
    // Sends raw bytes on every connection.
    void sendRaw(const QByteArray& bytes);

private:
    void onConnection();
    void onData(QTcpSocket* socket);

    QHostAddress address_;
    QTcpServer server_;
    QList<QPointer<QTcpSocket>> sockets_;
    QMap<QTcpSocket*, QByteArray> pending_;
    QMap<int, Receiver> receivers_;
    QMap<int, int> frames_;
    int connections_ = 0;
};

// A Wisycom 980 unit on TCP 2101: answers name requests for channels 0 and 1 and the status
// command 11 with its two receiver blocks.
class FakeWisycom980 : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 2101;
    struct Channel {
        QByteArray name;
        qint8 rssiA = 70;
        qint8 rssiB = 35;
        quint8 qualityA = 255;
        quint8 qualityB = 25;
        quint8 flags = 0x83;  // RF A and B on, battery detection active
        quint8 batteryValid = 0x01;
        quint8 batteryPercent = 60;
    };

    explicit FakeWisycom980(const QHostAddress& address, QObject* parent = nullptr);
    ~FakeWisycom980() override;
    bool listen(quint16 port = kPort);
    Channel channel[2];
    bool silent = false;
    int statusRequests() const { return statusRequests_; }
    int nameRequests() const { return nameRequests_; }
    int commandZero() const { return commandZero_; }
    int connectionCount() const { return connections_; }
    static QByteArray nameReply(int channel, const QByteArray& name);
    QByteArray statusReply() const;

private:
    void onData(QTcpSocket* socket);
    QHostAddress address_;
    QTcpServer server_;
    QMap<QTcpSocket*, QByteArray> pending_;
    int statusRequests_ = 0;
    int nameRequests_ = 0;
    int commandZero_ = 0;
    int connections_ = 0;
};
