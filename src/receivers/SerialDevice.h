#pragma once

#include "receivers/SerialPort.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class SerialDeviceBase;
class TimerClock;
class WirelessDevice;
class WirelessManager;

// What a serial device object reports during a scan: status lines, the share of the probe done
// (3532 only) and, once, how many receivers it found on its port (0: none).
class SerialDeviceDelegate {
public:
    virtual ~SerialDeviceDelegate() = default;
    virtual void status(const QString& text) = 0;
    virtual void progress(double share) = 0;
    virtual void completedWithDevices(int count, SerialDeviceBase* device) = 0;
};

// One serial port of one receiver family: started on a port by the scan, it looks for receivers,
// makes their records in the registry and keeps polling them until stopped. stop() closes the
// port; the polling timers end with the object.
//
// The port opens kStartDelayMs after startDiscoveryFromPort() (the adapter may still be settling
// after a plug event). The request time-outs and the family's discovery deadline run on Qt timers,
// or on the request clock when one is set.
//
// Thread contract: main thread only.
class SerialDeviceBase : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartDelayMs = 1000;

    explicit SerialDeviceBase(WirelessManager& registry, QObject* parent = nullptr);
    ~SerialDeviceBase() override;

    void startDiscoveryFromPort(const SerialPortDescription& port);
    virtual void stop();

    void setDelegate(SerialDeviceDelegate* delegate) { delegate_ = delegate; }
    SerialDeviceDelegate* delegate() const { return delegate_; }
    const QString& portName() const { return port_.name; }
    SerialRequestPort* serialPort() const { return serial_.get(); }
    // The clock of the request time-outs and deadlines; null: Qt timers. Set before the start.
    void setRequestClock(std::shared_ptr<TimerClock> clock) { requestClock_ = std::move(clock); }
    const std::shared_ptr<TimerClock>& requestClock() const { return requestClock_; }

protected:
    // The port settings of the family.
    virtual SerialRequestPort::Settings portSettings() const = 0;
    // Runs when a scan starts the object on its port (the port opens later).
    virtual void discoveryStarted() {}
    // Runs when the start delay is over, just before the port opens.
    virtual void willOpen() {}
    virtual void portOpened() {}
    virtual void portClosed();
    // Default: the error line, and "Can't open port" with a result of 0 to a delegate still set.
    virtual void portError(const QString& message);
    virtual void bytesReceived(const QByteArray&) {}
    virtual void responseReceived(const QByteArray&, int, const QByteArray&) {}
    virtual void requestTimedOut(int, const QByteArray&) {}

    // Tells the delegate (when one is set; the status line unless empty) and forgets it, so a port
    // reports one result.
    void reportResult(const QString& statusLine, int count);
    void reportStatus(const QString& text);
    void reportProgress(double share);
    // "TimeOUT <tag> <port>!!".
    void logTimeout(int tag) const;

    WirelessManager& registry_;
    SerialPortDescription port_;
    std::unique_ptr<SerialRequestPort> serial_;

private:
    void openPort();

    SerialDeviceDelegate* delegate_ = nullptr;
    QTimer startTimer_;
    std::shared_ptr<TimerClock> requestClock_;
};
