#pragma once

#include "receivers/SerialDevice.h"
#include "receivers/SerialPort.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class S3532Device;
class TimerClock;
class WirelessManager;

// Who follows a scan: status lines, the probe's progress (0..1) and the end of the scan.
class SerialScanDelegate {
public:
    virtual ~SerialScanDelegate() = default;
    virtual void status(const QString& text) = 0;
    virtual void progress(double share) = 0;
    virtual void completed() = 0;
};

// The outside world of the serial scans, each part injectable; empty parts are the real thing.
struct SerialEnvironment {
    // The serial ports (the system's list never holds pseudo-terminals, which tests use).
    SerialPortLister ports;
    // Posts one user notification (title, text); default: the desktop's notification service.
    std::function<void(const QString& title, const QString& text)> notify;
    // The family of the serial receiver scan (0 none, 1 A10, 2 Lectrosonics, 3 Wisycom): the user
    // setting "soundDevicesLaunch"; none: 0.
    std::function<int()> soundDevicesLaunch;
    int scanDelayMs = 1000;
    int portPollIntervalMs = 1000;
    // The 3532 line's query tick; 0: the device's own (tests on a loaded machine lengthen it).
    int s3532TickMs = 0;
    // The clock of the 3532 line's ticks; unset: Qt timers. Tests drive it one tick at a time.
    std::shared_ptr<TimerClock> s3532Clock;
    // The clock of the request time-outs and discovery deadlines of the family devices on one
    // port; unset or null: Qt timers. Tests drive the ports their answering fakes are on.
    std::function<std::shared_ptr<TimerClock>(const QString& portName)> requestClock;
};

// A scan of every serial port for one kind of receiver: one device object per accepted port,
// counting their results; `completed` goes to the delegate when every port has reported (at once
// when no port is accepted). Ports plugged in or out are told to the user by a notification;
// an unplug also stops every device object of the manager. The application's end stops them too.
//
// Thread contract: main thread only.
class SerialScanManager : public QObject, public SerialDeviceDelegate {
    Q_OBJECT
public:
    SerialScanManager(WirelessManager& registry, SerialEnvironment environment, QObject* parent = nullptr);
    ~SerialScanManager() override;

    // The delegate is not owned; `lifetime` (the delegate's object, when it has one) ends it.
    void setDelegate(SerialScanDelegate* delegate, QObject* lifetime = nullptr);
    bool reportsTo(const SerialScanDelegate* delegate) const { return delegate && this->delegate() == delegate; }
    // A scan, scanDelayMs from now. Ports named in `portsInUse` (held by another scan's
    // receivers) are left out.
    void startDiscovery(const QStringList& portsInUse = {});
    void appWillTerminate();
    // Stops every device object of the last scan, which closes their ports.
    void releasePorts();
    // The ports the device objects of the last scan hold.
    QStringList heldPorts() const;

    int portsCompleted() const { return portsCompleted_; }
    int portCount() const { return portCount_; }
    const QList<SerialDeviceBase*>& serialDevices() const { return serialDevices_; }
    SerialPortWatcher& portWatcher() { return *watcher_; }

    // SerialDeviceDelegate
    void status(const QString& text) override;
    void progress(double share) override;
    void completedWithDevices(int count, SerialDeviceBase* device) override;

    void serialPortsWereConnected(const QList<SerialPortDescription>& ports);
    void serialPortsWereDisconnected(const QList<SerialPortDescription>& ports);

protected:
    virtual bool skipsPort(const QString& name) const = 0;
    // The device object for one accepted port; null when the family setting names none.
    virtual SerialDeviceBase* makeDevice() = 0;
    virtual void scanRequested() {}

    WirelessManager& registry_;
    SerialEnvironment environment_;

private:
    void scan();
    void stopAll();
    SerialScanDelegate* delegate() const;
    void notify(const QString& title, const QString& text);

    QList<SerialDeviceBase*> serialDevices_;
    QStringList portsInUse_;
    int portsCompleted_ = 0;
    int portCount_ = 0;
    SerialScanDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateLifetime_;
    bool delegateHasLifetime_ = false;
    QTimer scanTimer_;
    std::unique_ptr<SerialPortWatcher> watcher_;
};

// Serial 3532 receivers on every port but Bluetooth ones.
class S3532Manager : public SerialScanManager {
    Q_OBJECT
public:
    S3532Manager(WirelessManager& registry, SerialEnvironment environment = {}, QObject* parent = nullptr);
    static S3532Manager& sharedInstance();

    void showAddresses();
    void hideAddresses();

protected:
    bool skipsPort(const QString& name) const override;
    SerialDeviceBase* makeDevice() override;
};

// The serial family that "soundDevicesLaunch" names (Sound Devices A10, Lectrosonics or Wisycom)
// on every port but Bluetooth, Bose and Jabra ones.
class SoundDevicesManager : public SerialScanManager {
    Q_OBJECT
public:
    SoundDevicesManager(WirelessManager& registry, SerialEnvironment environment = {}, QObject* parent = nullptr);
    static SoundDevicesManager& sharedInstance();

protected:
    bool skipsPort(const QString& name) const override;
    SerialDeviceBase* makeDevice() override;
    void scanRequested() override;
};

// The scans of one presentation of the scan sheet, one after the other on the same ports: a serial
// port opens for one program at a time, so each scan must have closed the ports it found nothing on
// before the next one opens them. start() first stops every device object the managers kept from
// earlier scans (their ports close), then runs the managers in the order given; each next scan
// leaves out the ports on which an earlier one found receivers. Status lines and progress go to the
// follower as they come; `completed` goes to it once, when the last scan is over. The sequence
// carries on without a follower (the sheet may be closed early) and deletes itself at the end.
//
// Thread contract: main thread only.
class SerialScanSequence : public QObject, public SerialScanDelegate {
    Q_OBJECT
public:
    // The managers are not owned and must outlive the sequence; the follower is not owned and
    // `followerLifetime` (its object, when it has one) ends it.
    SerialScanSequence(QList<SerialScanManager*> managers, SerialScanDelegate* follower,
                       QObject* followerLifetime = nullptr);
    void start();

    // SerialScanDelegate
    void status(const QString& text) override;
    void progress(double share) override;
    void completed() override;

private:
    void startNext();
    SerialScanDelegate* follower() const;

    QList<SerialScanManager*> managers_;
    int next_ = 0;
    SerialScanDelegate* follower_;
    QPointer<QObject> followerLifetime_;
    bool followerHasLifetime_;
};
