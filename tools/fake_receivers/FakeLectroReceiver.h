#pragma once

#include "ScriptedPeer.h"

#include <QMap>

// A Lectrosonics receiver on TCP port 4081 speaking the ASCII command language: requests end
// with a carriage return, answers are "OK <command>=<value>" lines ended by a line feed. The Venue 2
// (six channels) answers !rxname, !rxstat, !rxrmeter, !txbatt, !rxfreq and !txblevel; the D2 (four
// channels) answers !rxname and !chstat. Anything else gets "ERR". The write script shapes every
// answer.
class FakeLectroReceiver : public ScriptedTcpPeer {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 4081;
    enum class Family { Venue2, D2 };

    struct Channel {
        QString name;
        int active = 1;  // status field 2
        int rfLevel = 30;  // status field 4 (and the Venue 2 meter)
        int antenna = 0;  // status field 6: 0 A, 1 B
        int battery = 80;  // D2 status field 15, percent
        int batteryCode = 2;  // Venue 2 !txbatt
        int batteryLevel = 93;  // Venue 2 !txblevel
        int freq = 606100;
    };

    FakeLectroReceiver(Family family, const QHostAddress& address, QObject* parent = nullptr);

    Channel& channel(int n) { return channels_[n]; }
    int channelCount() const { return family_ == Family::Venue2 ? 6 : 4; }

protected:
    QList<QByteArray> answer(const QByteArray& request) override;

private:
    QByteArray list(const std::function<int(const Channel&)>& field) const;

    Family family_;
    QMap<int, Channel> channels_;
};
