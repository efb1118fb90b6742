#pragma once

#include "receivers/SerialDevice.h"

#include <QTimer>

#include <memory>

// Wisycom receivers on a USB serial line (115200 baud, MRK frames), addresses 0 and 1: OPEN goes
// to both; each that answers is asked for its frequency (NAME), and both are polled for STATUS
// every 0.25 s.
//
// Thread contract: main thread only.
class WisycomSerialDevice : public SerialDeviceBase {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 2000;
    static constexpr int kMaxReplyLength = 25;
    static constexpr int kCheckConnectionMs = 5000;
    static constexpr int kQueryIntervalMs = 250;
    static constexpr int kTag = 5;
    enum ConnState { Made = 1, Opening = 2, ReceiversFound = 3, Closed = 4, NoReceivers = 5 };

    explicit WisycomSerialDevice(WirelessManager& registry, QObject* parent = nullptr);
    ~WisycomSerialDevice() override;

    static QString nameForChannel(qint64 kHz, int number);
    // RSSI of a serial STATUS reply (signed) -> percent 0..100.
    static int rssiPercent(int rssi);
    // Battery percent of a level 0..7 (12 .. 100); -1 for other levels.
    static int batteryPercent(int level);

    int connState() const { return connState_; }
    bool receiverFound() const { return receiverFound_; }

protected:
    SerialRequestPort::Settings portSettings() const override;
    void discoveryStarted() override;
    void willOpen() override;
    void portOpened() override;
    void portClosed() override;
    void responseReceived(const QByteArray& response, int tag, const QByteArray& request) override;
    void requestTimedOut(int tag, const QByteArray& request) override;

private:
    void mrkSend(quint8 command, quint8 destination);
    void checkConnection();
    void queryStatus();

    int connState_ = Made;
    bool receiverFound_ = false;
    int opensWaiting_ = 0;  // OPEN requests not yet answered or timed out
    QTimer checkTimer_;
    int clockCheck_ = 0;  // the connection check scheduled on the request clock, 0: none
    std::unique_ptr<QTimer> queryTimer_;
};
