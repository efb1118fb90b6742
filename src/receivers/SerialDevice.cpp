/*
 * Runs the scan-facing lifecycle of one serial receiver object. startDiscoveryFromPort closes any
 * earlier port, stores the description and arms a single-shot delay. When the delay ends, openPort
 * builds a fresh SerialRequestPort, applies the request clock and forwards its signals to the
 * family's virtual hooks. Results reach the delegate through reportResult, which hands on exactly
 * one result and then drops the delegate. Later status and progress reports are then ignored.
 */
#include "SerialDevice.h"

#include "receivers/ReceiverLog.h"

SerialDeviceBase::SerialDeviceBase(WirelessManager& registry, QObject* parent) : QObject(parent), registry_(registry) {
    startTimer_.setSingleShot(true);
    connect(&startTimer_, &QTimer::timeout, this, &SerialDeviceBase::openPort);
}

SerialDeviceBase::~SerialDeviceBase() = default;

// discoveryStarted runs at once, before the port object for this start exists. Calling this again
// within the delay re-arms the timer, so the port opens only once.
void SerialDeviceBase::startDiscoveryFromPort(const SerialPortDescription& port) {
    if (serial_) serial_->close();
    port_ = port;
    startTimer_.start(kStartDelayMs);
    discoveryStarted();
}

void SerialDeviceBase::stop() {
    startTimer_.stop();
    if (serial_) serial_->close();
}

// Replacing serial_ destroys the previous port object, whose destructor disconnects and closes it.
// The clock is set before open so every request time-out uses it.
void SerialDeviceBase::openPort() {
    serial_ = std::make_unique<SerialRequestPort>(port_);
    SerialRequestPort* port = serial_.get();
    port->setClock(requestClock_);
    connect(port, &SerialRequestPort::opened, this, [this] { portOpened(); });
    connect(port, &SerialRequestPort::closed, this, [this] { portClosed(); });
    // Connections use this object as context, so they end when it is destroyed.
    connect(port, &SerialRequestPort::errorOccurred, this, [this](const QString& m) { portError(m); });
    connect(port, &SerialRequestPort::bytesReceived, this, [this](const QByteArray& b) { bytesReceived(b); });
    connect(port, &SerialRequestPort::responseReceived, this,
            [this](const QByteArray& r, int tag, const QByteArray& q) { responseReceived(r, tag, q); });
    connect(port, &SerialRequestPort::requestTimedOut, this,
            [this](int tag, const QByteArray& q) { requestTimedOut(tag, q); });
    willOpen();
    port->open(portSettings());
}

void SerialDeviceBase::portClosed() { receiverLog("%1 closed", port_.name); }

void SerialDeviceBase::portError(const QString& message) {
    receiverLog("Serial port %1 encountered an error: %2", port_.name, message);
    reportResult(QStringLiteral("Can't open port %1").arg(port_.name), 0);
}

// The delegate is cleared before it is called. A callback that reaches this object again therefore
// cannot get a second result.
void SerialDeviceBase::reportResult(const QString& statusLine, int count) {
    SerialDeviceDelegate* delegate = delegate_;
    if (!delegate) return;
    delegate_ = nullptr;
    if (!statusLine.isEmpty()) delegate->status(statusLine);
    delegate->completedWithDevices(count, this);
}

void SerialDeviceBase::reportStatus(const QString& text) {
    if (delegate_) delegate_->status(text);
}

void SerialDeviceBase::reportProgress(double share) {
    if (delegate_) delegate_->progress(share);
}

void SerialDeviceBase::logTimeout(int tag) const { receiverLog("TimeOUT %1 %2!!", tag, port_.name); }
