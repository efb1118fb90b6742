#pragma once

#include "receivers/LectroReply.h"
#include "receivers/ReceiverConnections.h"
#include "receivers/ReceiverHandler.h"
#include "receivers/WirelessManager.h"

#include <QString>
#include <QTimer>

#include <map>
#include <memory>

// Lectrosonics D2 receivers (type 14, four channels) over one TCP connection per receiver to port
// 4081, in the Venue 2 command language. After connecting, the names of channels 1 to 4 are asked
// one after the other; the status of one channel is asked every 0.05 s, the channels in turn.
//
// Thread contract: main thread only.
class LectrosonicsD2Handler : public ReceiverHandler {
public:
    static constexpr quint16 kPort = 4081;
    static constexpr int kChannels = 4;
    static constexpr int kStatIntervalMs = 50;

    // One receiver: its name and status cycle (its connection lives in the handler's set).
    struct Device {
        QString ipAddress;
        int rollingChannel = 0;
        int statChannel = 0;  // 0 at start, then 1..4 in turn; kept across reconnections
        std::unique_ptr<QTimer> statTimer;
    };

    LectrosonicsD2Handler(WirelessManager& registry, const ReceiverEnvironment& environment);
    ~LectrosonicsD2Handler() override;

    void connectTo() override;
    const Device* device(const QString& address) const;
    // One status request of a device (its timer runs this).
    void askStat(const QString& address);
    // One answer line (public for tests and fuzzing).
    void processMessage(const QString& host, QByteArrayView frame, TcpConnection* connection);

private:
    TcpConnection* connectionOf(const QString& address) const;
    void askName(const QString& address, TcpConnection* connection, int channel);

    WirelessManager& registry_;
    ReceiverConnections connections_;
    std::map<QString, Device> d2Devices_;
};
