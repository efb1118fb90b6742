#pragma once

#include "platform/TcpConnection.h"
#include "receivers/ReceiverHandler.h"
#include "receivers/WirelessManager.h"
#include "receivers/sony_dwx/sony_dwx.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUdpSocket>

#include <array>
#include <memory>
#include <vector>

// One Sony DWX receiver (two channels): probes it over UDP (port 51010), and once it answers,
// polls its status over TCP (port 51000) every 0.3 s. The protocol lives in the sony_dwx layer;
// the device owns the sockets and the table and writes the decoded values into the records.
//
// The TCP stream is buffered and cut into replies by their length; a reply whose checksum does not
// hold is not decoded (the reader moves on one byte and looks for the next reply). Only datagrams
// from the receiver's own address are read, and channel records are made only while the address
// is on the IP list as a Sony receiver.
//
// Thread contract: main thread only.
class SonyDevice : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 300;
    static constexpr int kReadTimeoutMs = 5000;

    SonyDevice(WirelessManager& registry, const QString& address, QObject* parent = nullptr);
    ~SonyDevice() override;

    const QString& ip() const { return ip_; }
    // Probes again unless the TCP connection is up.
    void tryToConnect();
    bool isConnected() const { return tcpSocket_ && tcpSocket_->isConnected(); }
    // The UDP port the probes leave from.
    quint16 udpPort() const { return udpSocket_ ? udpSocket_->localPort() : 0; }

    // The socket paths, public so the decoding can be driven without sockets.
    void handleDatagram(const QByteArray& data, const QHostAddress& sender);
    void handleStreamBytes(const QByteArray& data);
    DQAPI& api() { return dqapi_; }

private:
    void resetAPI();
    void createUDPSocket();
    void createTCPSocket();
    void poll();
    void tcpClosed();

    static void onBattery(int channel, int percent, void* ref);
    static void onBatteryTime(int channel, int minutes, void* ref);
    static void onQuality(int channel, int quality, void* ref);
    static void onRfLevel(int channel, int levelA, int levelB, int diversity, void* ref);
    static void onName(int channel, const char* name, void* ref);
    std::shared_ptr<WirelessDevice> record(int channel) const;

    WirelessManager& registry_;
    QString ip_;
    std::unique_ptr<QUdpSocket> udpSocket_;
    QPointer<TcpConnection> tcpSocket_;
    QTimer pollTimer_;
    DQAPI dqapi_{};
    std::array<uint8_t, 256> txBuffer_{};
    QByteArray stream_;  // received bytes not yet cut into replies
};

// Sony DWX receivers (type 6): one device per listed address, kept for the whole run.
//
// Thread contract: main thread only.
class SonyHandler : public ReceiverHandler {
public:
    SonyHandler(WirelessManager& registry, const ReceiverEnvironment& environment);
    ~SonyHandler() override;
    // The cycle operation: devices for new addresses, then every listed device probes unless
    // connected.
    void connectTo() override { updateDevices(); }
    void updateDevices();
    SonyDevice* device(const QString& address) const;

private:
    WirelessManager& registry_;
    std::vector<std::unique_ptr<SonyDevice>> sonyDevices_;
};
