/*
 * Runs serial receiver scans. Each manager lists the ports, skips the ones its family excludes or
 * another scan holds, makes one device object per accepted port, and tells its delegate
 * `completed` once every object has reported. A single-shot timer delays each scan after
 * startDiscovery. The port watcher turns plug and unplug events into user notifications, and an
 * unplug stops every device object. The two subclasses supply the port filter and the device
 * object; SoundDevicesManager picks one of three families from the launch setting.
 * SerialScanSequence acts as delegate for several managers in turn: it passes the ports held by
 * earlier managers to later ones and forwards status lines and the final completion to a follower.
 */
#include "SerialScanManager.h"

#include "core/SettingsSlices.h"
#include "platform/DesktopNotifications.h"
#include "receivers/LectroSerialDevice.h"
#include "receivers/ReceiverLog.h"
#include "receivers/S3532Device.h"
#include "receivers/SoundDevicesDevice.h"
#include "receivers/WirelessManager.h"
#include "receivers/WisycomSerialDevice.h"

#include <QCoreApplication>

SerialScanManager::SerialScanManager(WirelessManager& registry, SerialEnvironment environment, QObject* parent)
    : QObject(parent), registry_(registry), environment_(std::move(environment)) {
    if (!environment_.ports) environment_.ports = systemSerialPorts;
    // Single-shot: QTimer::start on a running timer restarts it, so several startDiscovery calls
    // within the delay lead to one scan.
    scanTimer_.setSingleShot(true);
    connect(&scanTimer_, &QTimer::timeout, this, &SerialScanManager::scan);
    watcher_ = std::make_unique<SerialPortWatcher>(environment_.ports, environment_.portPollIntervalMs);
    connect(watcher_.get(), &SerialPortWatcher::portsConnected, this, &SerialScanManager::serialPortsWereConnected);
    connect(watcher_.get(), &SerialPortWatcher::portsDisconnected, this,
            &SerialScanManager::serialPortsWereDisconnected);
    // Without an application instance (a bare test, for example) there is no quit signal to
    // follow.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &SerialScanManager::appWillTerminate);
}

// Stopping here detaches every device object first, so none reports to a manager that is being
// destroyed.
SerialScanManager::~SerialScanManager() { stopAll(); }

void SerialScanManager::setDelegate(SerialScanDelegate* delegate, QObject* lifetime) {
    delegate_ = delegate;
    delegateLifetime_ = lifetime;
    // A QPointer reads null both when no lifetime was given and when its object is gone; this flag
    // tells the two cases apart.
    delegateHasLifetime_ = lifetime != nullptr;
}

SerialScanDelegate* SerialScanManager::delegate() const {
    // Once the lifetime object is destroyed, the delegate counts as gone, and no status, progress
    // or completion reaches it.
    if (delegateHasLifetime_ && !delegateLifetime_) return nullptr;
    return delegate_;
}

void SerialScanManager::startDiscovery(const QStringList& portsInUse) {
    portsInUse_ = portsInUse;
    scanRequested();
    // scanRequested runs now and the scan itself runs scanDelayMs later; portsInUse_ keeps the
    // names until then.
    scanTimer_.start(environment_.scanDelayMs);
}

void SerialScanManager::stopAll() {
    // The list is emptied before any device is stopped, so a completedWithDevices call that
    // arrives during stop finds no entry and is ignored. deleteLater defers the deletion, because
    // the device may still be on the call stack.
    const QList<SerialDeviceBase*> devices = serialDevices_;
    serialDevices_.clear();
    for (SerialDeviceBase* device : devices) {
        device->setDelegate(nullptr);
        device->stop();
        device->deleteLater();
    }
}

void SerialScanManager::scan() {
    // Each scan starts from nothing: device objects from the previous scan are stopped, and their
    // late reports no longer count.
    stopAll();
    portsCompleted_ = 0;
    portCount_ = 0;
    const QList<SerialPortDescription> ports = environment_.ports();
    int accepted = 0;
    for (const SerialPortDescription& port : ports) {
        if (skipsPort(port.name) || portsInUse_.contains(port.name)) continue;
        ++accepted;
        status(QStringLiteral("Found serial port %1").arg(port.name));
        SerialDeviceBase* device = makeDevice();
        // The port still counts as accepted, which suppresses "NO serial port found", but it adds
        // nothing to portCount_.
        if (!device) continue;
        device->setParent(this);
        device->setDelegate(this);
        // The clock is chosen per port name, so tests can drive only the ports their fakes are on.
        if (environment_.requestClock) device->setRequestClock(environment_.requestClock(port.name));
        serialDevices_.append(device);
        ++portCount_;
        device->startDiscoveryFromPort(port);
    }
    if (accepted == 0) status(QStringLiteral("NO serial port found"));
    // Ports without a device object (no family chosen, or a family setting outside 0..3 that
    // only a hand-edited settings file can hold) have nothing to report and are not counted: the
    // scan is over when every device object has reported, at once when there is none.
    if (portCount_ == 0) {
        // Example: three accepted ports with launch setting 0 create no devices, so completed is
        // reported from inside scan().
        if (SerialScanDelegate* d = delegate()) d->completed();
    }
}

void SerialScanManager::status(const QString& text) {
    if (SerialScanDelegate* d = delegate()) d->status(text);
}

void SerialScanManager::progress(double share) {
    if (SerialScanDelegate* d = delegate()) d->progress(share);
}

void SerialScanManager::completedWithDevices(int count, SerialDeviceBase* device) {
    // A device object of an earlier scan no longer counts.
    if (!serialDevices_.contains(device)) return;
    // A device that found nothing is stopped, which closes its port for the next family's scan.
    // Devices with receivers stay in the list and keep their ports.
    if (count == 0) {
        serialDevices_.removeOne(device);
        device->setDelegate(nullptr);
        device->stop();
        device->deleteLater();
    }
    ++portsCompleted_;
    // Example: with portCount_ 2, the first report makes 1 and the second makes 2, so completed
    // fires exactly once, on the second report.
    if (portsCompleted_ == portCount_) {
        if (SerialScanDelegate* d = delegate()) d->completed();
    }
}

void SerialScanManager::appWillTerminate() { stopAll(); }

void SerialScanManager::releasePorts() { stopAll(); }

QStringList SerialScanManager::heldPorts() const {
    QStringList names;
    // Only listed devices count: those that found receivers and those that have not reported yet.
    for (const SerialDeviceBase* device : serialDevices_) names.append(device->portName());
    return names;
}

void SerialScanManager::notify(const QString& title, const QString& text) {
    // An injected notifier replaces the desktop service entirely.
    if (environment_.notify)
        environment_.notify(title, text);
    else
        DesktopNotifications::post(title, text);
}

void SerialScanManager::serialPortsWereConnected(const QList<SerialPortDescription>& ports) {
    qCInfo(lcReceivers).noquote() << QStringLiteral("Ports were connected: %1").arg(serialPortNames(ports));
    for (const SerialPortDescription& port : ports)
        notify(QCoreApplication::translate("SerialScanManager", "Serial Port Connected"),
               QCoreApplication::translate("SerialScanManager", "Serial Port %1 was connected to your Mac.")
                   .arg(port.name));
}

void SerialScanManager::serialPortsWereDisconnected(const QList<SerialPortDescription>& ports) {
    qCInfo(lcReceivers).noquote() << QStringLiteral("Ports were disconnected: %1").arg(serialPortNames(ports));
    for (const SerialPortDescription& port : ports)
        notify(QCoreApplication::translate("SerialScanManager", "Serial Port Disconnected"),
               QCoreApplication::translate("SerialScanManager", "Serial Port %1 was disconnected from your Mac.")
                   .arg(port.name));
    // Any unplug stops every device object of this manager, not only the one on the removed port;
    // no new scan is started.
    stopAll();
}

// --- 3532 ---

S3532Manager::S3532Manager(WirelessManager& registry, SerialEnvironment environment, QObject* parent)
    : SerialScanManager(registry, std::move(environment), parent) {}

S3532Manager& S3532Manager::sharedInstance() {
    // Created on the first call and never deleted. It uses a default environment, so the system's
    // port list.
    static S3532Manager* manager = new S3532Manager(WirelessManager::sharedInstance());
    return *manager;
}

// The match is case-sensitive and checks anywhere in the name.
bool S3532Manager::skipsPort(const QString& name) const { return name.contains(QLatin1String("Bluetooth")); }

SerialDeviceBase* S3532Manager::makeDevice() {
    auto* device = new S3532Device(registry_);
    // A tick of 0 or less leaves the device's own tick in place.
    if (environment_.s3532TickMs > 0) device->setTickMs(environment_.s3532TickMs);
    device->setClock(environment_.s3532Clock);
    return device;
}

void S3532Manager::showAddresses() {
    for (SerialDeviceBase* device : serialDevices())
        if (auto* s = qobject_cast<S3532Device*>(device)) s->showAddresses();
}

void S3532Manager::hideAddresses() {
    for (SerialDeviceBase* device : serialDevices())
        if (auto* s = qobject_cast<S3532Device*>(device)) s->hideAddresses();
}

// --- Sound Devices, Lectrosonics, Wisycom ---

SoundDevicesManager::SoundDevicesManager(WirelessManager& registry, SerialEnvironment environment, QObject* parent)
    : SerialScanManager(registry, std::move(environment), parent) {
    // With no launch function the family reads 0, so makeDevice returns null for every port and
    // each scan completes at once.
    if (!environment_.soundDevicesLaunch) environment_.soundDevicesLaunch = [] { return 0; };
}

SoundDevicesManager& SoundDevicesManager::sharedInstance() {
    static SoundDevicesManager* manager = [] {
        SerialEnvironment environment;
        // The captured settings object is asked again each time makeDevice runs.
        environment.soundDevicesLaunch = [settings = ReceiverSettings::standard()] {
            return settings.soundDevicesLaunch();
        };
        return new SoundDevicesManager(WirelessManager::sharedInstance(), std::move(environment));
    }();
    return *manager;
}

bool SoundDevicesManager::skipsPort(const QString& name) const {
    return name.contains(QLatin1String("Bluetooth")) || name.contains(QLatin1String("Bose")) ||
           name.contains(QLatin1String("Jabra"));
}

void SoundDevicesManager::scanRequested() {
    qCInfo(lcReceivers).noquote() << QStringLiteral("Searching for Sound Devices from virtual COM ports");
}

SerialDeviceBase* SoundDevicesManager::makeDevice() {
    // Asked once per accepted port. Example: 2 gives a Lectrosonics device; 0, or any value
    // outside 1..3, gives null.
    switch (environment_.soundDevicesLaunch()) {
        case 1: return new SoundDevicesDevice(registry_);
        case 2: return new LectroSerialDevice(registry_);
        case 3: return new WisycomSerialDevice(registry_);
        default: return nullptr;
    }
}

// --- one presentation's scans ---

SerialScanSequence::SerialScanSequence(QList<SerialScanManager*> managers, SerialScanDelegate* follower,
                                       QObject* followerLifetime)
    : managers_(std::move(managers)), follower_(follower), followerLifetime_(followerLifetime),
      followerHasLifetime_(followerLifetime != nullptr) {
    // A scan that never completes (a family setting that names no family) leaves the sequence
    // to its first manager, which then frees it.
    if (!managers_.isEmpty()) setParent(managers_.front());
}

SerialScanDelegate* SerialScanSequence::follower() const {
    // Same lifetime rule as SerialScanManager::delegate: a follower whose lifetime object is gone
    // reads as null.
    if (followerHasLifetime_ && !followerLifetime_) return nullptr;
    return follower_;
}

void SerialScanSequence::start() {
    // Receivers an earlier scan of any of these managers holds would keep their ports locked
    // against this scan's other families.
    for (SerialScanManager* manager : std::as_const(managers_)) manager->releasePorts();
    startNext();
}

void SerialScanSequence::startNext() {
    // The scan before is over: what its manager still reports is no longer this sequence's.
    // (A later presentation may have taken the manager over already.)
    if (next_ > 0 && managers_[next_ - 1]->reportsTo(this)) managers_[next_ - 1]->setDelegate(nullptr);
    // Past the last manager, the follower hears completed once and the sequence deletes itself;
    // with an empty list this happens on the first call.
    if (next_ >= managers_.size()) {
        if (SerialScanDelegate* f = follower()) f->completed();
        deleteLater();
        return;
    }
    QStringList portsInUse;
    // Example: with managers [S3532, SoundDevices], the second scan skips every port on which the
    // first one's device objects still hold receivers.
    for (int i = 0; i < next_; ++i) portsInUse += managers_[i]->heldPorts();
    SerialScanManager* manager = managers_[next_++];
    // Passing this as the lifetime means the manager stops reporting once the sequence is deleted.
    manager->setDelegate(this, this);
    manager->startDiscovery(portsInUse);
}

void SerialScanSequence::status(const QString& text) {
    if (SerialScanDelegate* f = follower()) f->status(text);
}

void SerialScanSequence::progress(double share) {
    if (SerialScanDelegate* f = follower()) f->progress(share);
}

void SerialScanSequence::completed() {
    // A manager reports completion from inside its scan or a device's report: the next scan
    // starts from the event loop, after that call has unwound.
    QMetaObject::invokeMethod(this, &SerialScanSequence::startNext, Qt::QueuedConnection);
}
