#pragma once

#include "receivers/LectroReply.h"
#include "receivers/ReceiverConnections.h"
#include "receivers/ReceiverHandler.h"
#include "receivers/WirelessManager.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <vector>

// Lectrosonics Venue 2 receivers (type 7, up to six channels) over one TCP connection per receiver
// to port 4081. After connecting, the names of channels 1 to 6 are asked one at a time; from then
// on battery, frequency and status requests are queued every 1 s and an RF meter request every
// 0.2 s, and one queued request leaves every 0.1 s (the newest first).
//
// Every connection has its own line buffer. A record keeps the connection its name came through;
// a name answer on a new connection points the record at it, so a reconnected receiver is polled
// again at once.
//
// Thread contract: main thread only.
class LectrosonicsHandler : public ReceiverHandler {
public:
    static constexpr quint16 kPort = 4081;
    static constexpr int kChannels = 6;
    static constexpr int kMaxQueue = 300;

    struct Request {
        QPointer<TcpConnection> socket;
        QString command;
    };

    LectrosonicsHandler(WirelessManager& registry, const ReceiverEnvironment& environment);
    ~LectrosonicsHandler() override;

    void connectTo() override;
    // The queue fillers (0.2 s and 1 s) and the sender (0.1 s).
    void askRf();
    void askBatteryData();
    void askNextCommand();
    const std::vector<Request>& rollingCommands() const { return rollingCommands_; }
    const ReceiverConnections& connections() const { return connections_; }

    // One answer line from the receiver at `host` on `connection` (public for tests and fuzzing).
    void processMessage(const QString& host, QByteArrayView frame, TcpConnection* connection);
    // Battery percent from the level and the battery's full voltage code.
    static int batteryPercent(int level, int maxVoltage);

private:
    void askNextDeviceName(TcpConnection* connection, const QString& host);
    void send(TcpConnection* connection, const QString& text);
    void handleName(const LectroReply::Answer& answer, const QString& host, TcpConnection* connection);
    void handleStatus(const QString& command, const QString& host);
    template <typename Apply>
    bool forEachChannel(const QString& command, const QString& host, const char* what, Apply apply);

    WirelessManager& registry_;
    ReceiverConnections connections_;
    std::vector<Request> rollingCommands_;
    QMap<QString, int> rollingChannels_;
    QTimer batTimer_;
    QTimer rfTimer_;
    QTimer qTimer_;
};
