#pragma once

#include "platform/TcpConnection.h"
#include "receivers/PeerFrameBuffer.h"
#include "receivers/ReceiverHandler.h"
#include "receivers/WisycomCodec.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

// The TCP side that both Wisycom families share (port 2101, escaped frames between 0xC0 and
// 0xC1): one connection per listed address of the family, a helper per connected host, a
// bounded receive buffer per connection, and a 5 s read time-out from the first read on, so a
// silent unit is closed and made again by a later discovery round.
//
// Thread contract: main thread only.
class WisycomTcpHandler : public QObject, public ReceiverHandler {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 2101;
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kReadTimeoutMs = 5000;
    // A unit that stops reading loses its connection instead of piling up the polls.
    static constexpr int kWriteTimeoutMs = 5000;
    static constexpr qsizetype kMaxBufLen = 4096;

    WisycomTcpHandler(WirelessManager& registry, quint64 family, int queryIntervalMs);
    ~WisycomTcpHandler() override;

    void connectTo() override;

    const QSet<TcpConnection*>& connectedSockets() const { return connectedSockets_; }
    const QSet<TcpConnection*>& connectingSockets() const { return connectingSockets_; }

protected:
    struct HelperBase {
        explicit HelperBase() : rcvBuffer(PeerFrameBuffer::delimited(char(0xC0), char(0xC1), kMaxBufLen)) {}
        virtual ~HelperBase() = default;
        PeerFrameBuffer rcvBuffer;
    };

    virtual std::unique_ptr<HelperBase> makeHelper() = 0;
    virtual void didConnect(TcpConnection* connection) = 0;
    // One unescaped frame, start and end bytes included.
    virtual void handleFrame(TcpConnection* connection, HelperBase& helper, const QByteArray& frame) = 0;
    virtual void queryStatus() = 0;
    // A second, slower timer (980 names); 0: none.
    virtual int slowIntervalMs() const { return 0; }
    virtual void slowTick() {}

    void send(TcpConnection* connection, const std::uint8_t* frame, std::size_t length);
    HelperBase* helperFor(TcpConnection* connection) const;

    WirelessManager& registry_;

private:
    void onConnected(TcpConnection* connection);
    void onData(TcpConnection* connection, const QByteArray& data);
    void onDisconnected(TcpConnection* connection, const QString& message);

    quint64 family_;
    int queryIntervalMs_;
    QSet<TcpConnection*> connectedSockets_;
    QSet<TcpConnection*> connectingSockets_;
    QMap<QString, std::shared_ptr<HelperBase>> socketHelpers_;
    std::unique_ptr<QTimer> queryTimer_;
    std::unique_ptr<QTimer> slowTimer_;
};

// Wisycom receiver networks (type 4): OPEN 255, NETBUILD for the receiver addresses, OPEN and NAME
// for each from the highest down, then STATUS round-robin, one request per connection every 50 ms.
class WisycomHandler : public WisycomTcpHandler {
    Q_OBJECT
public:
    static constexpr int kQueryIntervalMs = 50;
    explicit WisycomHandler(WirelessManager& registry);
    static ReceiverHandlerFactory factory();

    struct WisycomHelper : HelperBase {
        QList<int> allAddresses;
        QList<int> addresses;  // still to be opened; the last one next
        int devicesFound = 0;
        int deviceIndex = 0;
    };

protected:
    std::unique_ptr<HelperBase> makeHelper() override { return std::make_unique<WisycomHelper>(); }
    void didConnect(TcpConnection* connection) override;
    void handleFrame(TcpConnection* connection, HelperBase& helper, const QByteArray& frame) override;
    void queryStatus() override;

private:
    void mrkSend(TcpConnection* connection, quint8 command, quint8 destination);
    void openNext(TcpConnection* connection, WisycomHelper& helper, int answered);
};

// Wisycom 980 units (type 13): command 0 and the two name requests at connect, names every 3 s,
// status (command 11) every 50 ms.
class Wisycom980Handler : public WisycomTcpHandler {
    Q_OBJECT
public:
    static constexpr int kQueryIntervalMs = 50;
    static constexpr int kNameIntervalMs = 3000;
    explicit Wisycom980Handler(WirelessManager& registry);
    static ReceiverHandlerFactory factory();

    struct Wisycom980Helper : HelperBase {
        wisycom::mrk_980_status status;
    };

    // Link quality 0..255 -> 0..10.
    static int quality(int linkQualityA, int linkQualityB);

protected:
    std::unique_ptr<HelperBase> makeHelper() override { return std::make_unique<Wisycom980Helper>(); }
    void didConnect(TcpConnection* connection) override;
    void handleFrame(TcpConnection* connection, HelperBase& helper, const QByteArray& frame) override;
    void queryStatus() override;
    int slowIntervalMs() const override { return kNameIntervalMs; }
    void slowTick() override;

private:
    void sendCommand(TcpConnection* connection, quint8 command);
    void sendNameRequests(TcpConnection* connection);
};
