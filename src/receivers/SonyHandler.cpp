/*
 * Drives each Sony DWX receiver in three stages. First the sony_dwx table builds a UDP probe. When
 * a probe reply names TCP as the connection type, a TCP connection is opened, and then a poll
 * timer writes the table's next request over it. Replies from either socket go to the table's set,
 * which calls the static onName, onBattery, onBatteryTime, onQuality and onRfLevel with the device
 * as the ref pointer; they write into the registry's records for this address and channel.
 * SonyHandler keeps one device per Sony row, and on each pass the still-listed ones probe again.
 */
#include "SonyHandler.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"

#include <QNetworkDatagram>

#include <algorithm>
#include <cstring>

SonyDevice::SonyDevice(WirelessManager& registry, const QString& address, QObject* parent)
    : QObject(parent), registry_(registry), ip_(address) {
    // The connection record is made here, before resetAPI runs sony_dwx_init on the table.
    dqapi_.pdata = new sony_dwx_connection{};
    pollTimer_.setInterval(kPollIntervalMs);
    connect(&pollTimer_, &QTimer::timeout, this, &SonyDevice::poll);
    // The UDP socket is made before resetAPI so its probe has a socket to leave from; if binding
    // fails, udpSocket_ stays null and no probe is written.
    createUDPSocket();
    resetAPI();
}

SonyDevice::~SonyDevice() {
    delete tcpSocket_.data();
    sony_dwx_exit(&dqapi_);
}

void SonyDevice::createUDPSocket() {
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        receiverLog("Error receiving: %1", socket->errorString());
        return;
    }
    QUdpSocket* raw = socket.get();
    connect(raw, &QUdpSocket::readyRead, this, [this, raw] {
        while (raw->hasPendingDatagrams()) {
            // Reads up to one byte more than the largest frame, so a longer datagram keeps a size
            // larger than the bytes given to sony_dwx_frame_length.
            const QNetworkDatagram datagram = raw->receiveDatagram(SONY_DWX_MAX_FRAME + 1);
            if (!datagram.isValid()) break;
            handleDatagram(datagram.data(), datagram.senderAddress());
        }
    });
    udpSocket_ = std::move(socket);
}

void SonyDevice::resetAPI() {
    // The table is initialised with this device as the ref that every callback casts back, and the
    // callbacks are assigned after each init.
    if (sony_dwx_init(&dqapi_, ip_.toLatin1().constData(), this) != 0) {
        // Only a missing connection record fails, and the constructor always makes one.
        qCWarning(lcReceivers) << "sony_dwx_init() returned error!";
        return;
    }
    qCInfo(lcReceivers) << "dqapi.init() done.";
    dqapi_.callback_battery = &SonyDevice::onBattery;
    dqapi_.callback_batteryTime = &SonyDevice::onBatteryTime;
    dqapi_.callback_quality = &SonyDevice::onQuality;
    dqapi_.callback_rf_level = &SonyDevice::onRfLevel;
    dqapi_.callback_name = &SonyDevice::onName;
    // get fills txBuffer_ with the probe; it goes out only when the socket is bound, the address
    // parses as IPv4 and the length is positive.
    const int length = dqapi_.get(&dqapi_, txBuffer_.data(), int(txBuffer_.size()));
    receiverLog("UDP sent");
    const auto address = ReceiverText::parseIPv4(ip_);
    if (udpSocket_ && address && length > 0)
        udpSocket_->writeDatagram(reinterpret_cast<const char*>(txBuffer_.data()), length, QHostAddress(*address),
                                  SONY_DWX_PROBE_PORT);
}

void SonyDevice::tryToConnect() {
    if (isConnected()) return;
    resetAPI();
}

void SonyDevice::handleDatagram(const QByteArray& data, const QHostAddress& sender) {
    // Only the receiver itself answers probes.
    bool isIPv4 = false;
    const quint32 from = sender.toIPv4Address(&isIPv4);
    const auto own = ReceiverText::parseIPv4(ip_);
    if (!isIPv4 || !own || from != *own) return;
    receiverLog("UDP received data");
    // A datagram is one whole reply.
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    // A datagram is decoded only when the frame length found at its start equals its whole size.
    if (sony_dwx_frame_length(bytes, int(std::min<qsizetype>(data.size(), SONY_DWX_MAX_FRAME))) != data.size()) return;
    dqapi_.set(&dqapi_, bytes, int(data.size()));
    // Each probe reply naming TCP makes a fresh TCP connection in place of any earlier one.
    if (dqapi_.get_connection_type(&dqapi_) == SONY_DWX_TCP) createTCPSocket();
}

void SonyDevice::createTCPSocket() {
    // The old connection is detached before its deferred deletion, so a late disconnected signal
    // from it cannot stop the new connection's polling.
    if (tcpSocket_) {
        tcpSocket_->disconnect(this);
        tcpSocket_->deleteLater();
    }
    // Polling waits for the new connection, and stream_ drops any half reply of the old one.
    pollTimer_.stop();
    stream_.clear();
    auto* connection = new TcpConnection(this);
    tcpSocket_ = connection;
    connect(connection, &TcpConnection::connected, this, [this, connection](const QString&, quint16) {
        receiverLog("Sony connected");
        stream_.clear();
        pollTimer_.start();
        // A read is re-armed after each one completes, here and after every dataRead.
        connection->readAvailable(kReadTimeoutMs, 0);
    });
    connect(connection, &TcpConnection::dataRead, this, [this, connection](const QByteArray& data, long) {
        handleStreamBytes(data);
        connection->readAvailable(kReadTimeoutMs, 0);
    });
    connect(connection, &TcpConnection::disconnected, this,
            [this](TcpConnection::Error, const QString&) { tcpClosed(); });
    receiverLog("Trying to connect TCP...");
    connection->connectToHost(ip_, SONY_DWX_TCP_PORT);
}

void SonyDevice::tcpClosed() {
    pollTimer_.stop();
    stream_.clear();
    receiverLog("TCP refused");
}

void SonyDevice::poll() {
    if (!isConnected()) return;
    // Each tick asks the table for its next request; a length of zero sends nothing.
    const int length = dqapi_.get(&dqapi_, txBuffer_.data(), int(txBuffer_.size()));
    if (length > 0)
        tcpSocket_->write(QByteArray(reinterpret_cast<const char*>(txBuffer_.data()), length),
                          TcpConnection::kNoTimeout, 0);
}

// Example: three stray bytes, one whole 20-byte reply and the start of another. The loop steps
// over the stray bytes one at a time, decodes the reply and stops at the partial one. It then
// removes 23 bytes, keeping the partial reply for the next read.
void SonyDevice::handleStreamBytes(const QByteArray& data) {
    stream_.append(data);
    qsizetype start = 0;
    while (start < stream_.size()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(stream_.constData() + start);
        const int available = int(std::min<qsizetype>(stream_.size() - start, SONY_DWX_MAX_FRAME));
        const int length = sony_dwx_frame_length(bytes, available);
        if (length == 0) break;  // the rest of a reply is still on its way
        if (length < 0) {
            ++start;  // no reply starts here: look one byte further
            continue;
        }
        dqapi_.set(&dqapi_, bytes, length);
        start += length;
    }
    stream_.remove(0, start);
}

std::shared_ptr<WirelessDevice> SonyDevice::record(int channel) const {
    // Records are keyed by this device's address string and the channel number as text, so only
    // onName can make one.
    return registry_.getDevice(ip_, QString::number(channel));
}

void SonyDevice::onName(int channel, const char* name, void* ref) {
    auto* self = static_cast<SonyDevice*>(ref);
    if (channel == 0) return;  // the receiver's own name
    // A name that is not valid UTF-8 makes no record, though an existing record is still touched.
    const auto text = ReceiverText::decodeUtf8(QByteArrayView(name, qsizetype(std::strlen(name))));
    std::shared_ptr<WirelessDevice> device = self->record(channel);
    if (!device && text) {
        // Records only for receivers that are on the IP list as Sony receivers.
        const auto address = ReceiverText::parseIPv4(self->ip_);
        if (!address || !self->registry_.isListed(*address, WirelessDeviceTypeSonyDWX)) return;
        const WirelessManager::ChannelIdentity identity{*text, ReceiverText::dottedIPv4(*address),
                                                        QString::number(channel), WirelessDeviceTypeSonyDWX, nullptr};
        device = self->registry_.findOrCreateDevice(identity).device;
    }
    if (device) device->touch();
}

void SonyDevice::onBattery(int channel, int percent, void* ref) {
    if (const auto d = static_cast<SonyDevice*>(ref)->record(channel)) d->setBattery(percent);
}

void SonyDevice::onBatteryTime(int channel, int minutes, void* ref) {
    if (const auto d = static_cast<SonyDevice*>(ref)->record(channel)) d->setBatteryMinutes(minutes);
}

void SonyDevice::onQuality(int channel, int quality, void* ref) {
    if (const auto d = static_cast<SonyDevice*>(ref)->record(channel)) d->setQuality(quality);
}

void SonyDevice::onRfLevel(int channel, int levelA, int levelB, int diversity, void* ref) {
    const auto d = static_cast<SonyDevice*>(ref)->record(channel);
    if (!d) return;
    // A diversity of -1 clears the channel: no antenna active, zero antenna levels, -1 for level
    // and battery, and no touch.
    if (diversity == -1) {
        d->setIsA_active(false);
        d->setIsB_active(false);
        d->setRfA(0);
        d->setRfB(0);
        d->setRf(-1);
        d->setBattery(-1);
        return;
    }
    // Levels are scaled by 1.25 and capped at 100. levelA 60 and levelB 90 give 75 and 100, so rf
    // is 100 and antenna B is active; equal levels mark A.
    const int a = std::min(100, int(levelA * 1.25));
    const int b = std::min(100, int(levelB * 1.25));
    d->setRf(std::max(a, b));
    d->setRfA(a);
    d->setRfB(b);
    d->setIsA_active(a >= b);
    d->setIsB_active(a < b);
    d->touch();
}

// --- handler ---

SonyHandler::SonyHandler(WirelessManager& registry, const ReceiverEnvironment&) : registry_(registry) {}

SonyHandler::~SonyHandler() = default;

// Exact string match; updateDevices stores each row's canonical address, so a row finds the device
// it made.
SonyDevice* SonyHandler::device(const QString& address) const {
    for (const auto& d : sonyDevices_)
        if (d->ip() == address) return d.get();
    return nullptr;
}

void SonyHandler::updateDevices() {
    for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
        if (row.type != WirelessDeviceTypeSonyDWX) continue;
        const QString address = row.canonicalAddress();
        if (!device(address)) sonyDevices_.push_back(std::make_unique<SonyDevice>(registry_, address));
    }
    // A device whose row has left the list stays, but no longer probes.
    for (const auto& d : sonyDevices_) {
        const auto address = ReceiverText::parseIPv4(d->ip());
        // Whether a device is listed is checked by its parsed address, so a device whose address
        // does not parse never probes again.
        if (address && registry_.isListed(*address, WirelessDeviceTypeSonyDWX)) d->tryToConnect();
    }
}
