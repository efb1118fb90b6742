#pragma once

#include "FakeReplyShaper.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

// A Sony DWX receiver on one address: answers the UDP probe on port 51010 with a probe answer, and
// every 10-byte status request on TCP port 51000 with a status reply (layout A, 409 bytes, or
// layout B, 300 bytes) made from its two channels. TCP replies go through the shaper (split,
// merged, late, garbage, silence).
class FakeSonyReceiver : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kProbePort = 51010;
    static constexpr quint16 kTcpPort = 51000;

    struct Channel {
        bool on = true;
        QByteArray name;  // at most 16 bytes
        int rfA = 80, rfB = 60;
        bool diversityEqual = true;  // the two diversity bytes are equal (1) or not (2)
        int batteryCode = 0;  // low 5 bits: 100 - 5 * code percent
        int hours = 1, minutes = 5;
        bool timeValid = true;
        int qualityWord = 5040;
    };

    explicit FakeSonyReceiver(const QHostAddress& address, QObject* parent = nullptr);

    bool listen();
    QString errorString() const { return errorString_; }

    Channel& channel(int n) { return channels_[n - 1]; }
    void setLayoutA(bool on) { layoutA_ = on; }
    void setAnsweringProbes(bool on) { answeringProbes_ = on; }
    FakeReplyShaper& shaper() { return shaper_; }

    // A frame of the protocol: header, payload, checksum.
    static QByteArray frame(uint8_t sequence, uint8_t command, const QByteArray& payload, bool probe = false);
    // The status reply as the fake would send it now.
    QByteArray statusReply(uint8_t sequence) const;

    const QList<QByteArray>& probes() const { return probes_; }
    const QList<QByteArray>& requests() const { return requests_; }
    int connections() const { return connections_; }
    bool hasClient() const { return client_ && client_->state() == QAbstractSocket::ConnectedState; }
    void dropClient();
    // Bytes straight onto the TCP connection.
    void sendRaw(const QByteArray& bytes);

private:
    void readProbes();
    void accept();
    void readRequests();

    QHostAddress address_;
    QUdpSocket udp_;
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    QByteArray pending_;
    FakeReplyShaper shaper_;
    Channel channels_[2];
    bool layoutA_ = true;
    bool answeringProbes_ = true;
    QList<QByteArray> probes_;
    QList<QByteArray> requests_;
    int connections_ = 0;
    QString errorString_;
};
