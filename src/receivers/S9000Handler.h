#pragma once

#include "receivers/SennheiserJsonHandler.h"

// Sennheiser Digital 9000 receivers: up to eight channels ("rx1".."rx8") whose transmitters are
// "tx1".."tx8" under "mates"; JSON over UDP from local port 4003 to the receiver's port 45. Names
// are asked at every discovery pass; battery and frequency requests and the meter subscription go
// to every known channel every 5 s.
//
// Thread contract: main thread only.
class S9000Handler : public SennheiserJsonHandler {
public:
    static constexpr quint16 kLocalPort = 4003;
    static constexpr quint16 kDevicePort = 45;
    static constexpr int kKeepAliveIntervalMs = 5000;
    static constexpr int kChannels = 8;

    S9000Handler(WirelessManager& registry, const ReceiverEnvironment& environment);

    // RSSI (dBm) to percent: 100 * (2 * (rssi + 100) / 100)^1.5, limited to 0..100.
    static int scaleRf(int rssi);
    // Link quality 0..5 from the better of the two signal qualities.
    static int quality(int signalQuality);

protected:
    QStringList nameQueries() const override;
    QStringList keepAliveMessages() const override;
    void parseReply(const QJsonObject& reply, const QString& address, QUdpSocket* socket) override;
    QString deviceFoundLine(const QString& name) const override;
    QString channelFoundLogLine(const QString& address, const QString& name, QUdpSocket* socket) const override;

private:
    void readMates(const QJsonObject& mates, const QString& address);
    void readMeters(const QJsonObject& meters, const QString& address);
    void parseNames(const QJsonObject& reply, const QString& address, QUdpSocket* socket);
};
