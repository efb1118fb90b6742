#pragma once

#include "ScriptedPeer.h"

#include <QMap>

// A Beyerdynamic receiver on TCP port 6001 with channels 0 and 1. Answers "channel=N?info" with
// "OK&info=" and 18 fields (name, frequency, battery among them) and "?status" with
// "OK&status=" and 11 fields (clip, RSSI A and B, antenna state of both channels); anything else
// with "ERR". The write script shapes every reply.
class FakeBeyerReceiver : public ScriptedTcpPeer {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 6001;

    struct Channel {
        QString name;
        QString frequency = QStringLiteral("606.125");  // MHz.kHz as the receiver writes it
        int battery = 26;  // raw, 26 = full
        int rssiA = -70;
        int rssiB = -75;
        int antenna = 0;  // 0 A, 1 B, 2 no signal
        int clip = 0;  // 63 = clipping
    };

    explicit FakeBeyerReceiver(const QHostAddress& address, QObject* parent = nullptr);

    void setChannel(int channel, const Channel& values) { channels_[channel] = values; }
    Channel& channel(int channel) { return channels_[channel]; }

    QByteArray infoLine(int channel) const;
    QByteArray statusLine() const;

protected:
    QList<QByteArray> answer(const QByteArray& request) override;

private:
    QMap<int, Channel> channels_;
};
