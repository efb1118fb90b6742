#pragma once

#include "receivers/SennheiserJsonHandler.h"

// Sennheiser 6000 series receivers: two channels each ("rx1", "rx2"), JSON over UDP from local
// port 4002 to the receiver's port 6970. Names are asked at every discovery pass; battery and
// meter subscriptions are renewed every 15 s for every known channel.
//
// Thread contract: main thread only.
class S6000Handler : public SennheiserJsonHandler {
public:
    static constexpr quint16 kLocalPort = 4002;
    static constexpr quint16 kDevicePort = 6970;
    static constexpr int kKeepAliveIntervalMs = 15000;

    S6000Handler(WirelessManager& registry, const ReceiverEnvironment& environment);

    // Raw RF level to percent: raw - 35, limited to 0..100.
    static int scaleRf(int raw);

protected:
    QStringList nameQueries() const override;
    QStringList keepAliveMessages() const override;
    void parseReply(const QJsonObject& reply, const QString& address, QUdpSocket* socket) override;
    QString deviceFoundLine(const QString& name) const override;
    QString channelFoundLogLine(const QString& address, const QString& name, QUdpSocket* socket) const override;
    QString deviceRecordLogLine() const override;
    void undecodable(const QString& text, bool notJson) override;

private:
    bool readMeters(const QJsonObject& reply, const QString& address);
    void readBattery(const QJsonObject& reply, const QString& address);
};
