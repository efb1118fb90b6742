#pragma once

#include "ScriptedPeer.h"

#include <QMap>

// A Sennheiser EM373-II receiver on UDP port 8137 with channels 1 and 2. Answers the four fixed
// request images (name and level request of each channel) with a name reply (334 bytes, kind
// 02 06 or 07 06, name at offset 328) or a level reply (60 bytes, kind 05 06 or 10 06, battery
// step at 55, raw RF levels of antennas A and B at 56 and 58, little-endian).
class FakeEM373Receiver : public ScriptedUdpPeer {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 8137;

    struct Channel {
        QByteArray name;  // up to 6 bytes
        int batteryStep = 9;
        int levelA = 300;
        int levelB = 10;
    };

    explicit FakeEM373Receiver(const QHostAddress& address, QObject* parent = nullptr);

    void setChannel(int channel, const Channel& values) { channels_[channel] = values; }
    Channel& channel(int channel) { return channels_[channel]; }

    static QByteArray nameReply(int channel, const QByteArray& name);
    static QByteArray levelReply(int channel, int batteryStep, int levelA, int levelB);

protected:
    QList<QByteArray> answer(const QByteArray& datagram) override;

private:
    QMap<int, Channel> channels_;
};
