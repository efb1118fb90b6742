/*
 * Owns every receiver channel record, keyed by name, and the receiver addresses the operator
 * listed. Construction loads that list, binds one UDP socket per usable IPv4 interface for
 * Sennheiser G3, and adds the demo receiver. Each discovery pass drops records silent too long,
 * sends a G3 name request to every G3 row and lets each family handler look for its receivers. G3
 * replies arrive on the shared sockets, where a name report creates and starts a record and an RF
 * report goes to that receiver's record.
 */
#include "WirelessManager.h"

#include "core/StoredKeys.h"
#include "platform/UserDefaults.h"
#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"
#include "platform/MainThread.h"

#include <QCollator>
#include <QNetworkDatagram>

#include <algorithm>

WirelessManager::WirelessManager(ReceiverEnvironment environment, std::vector<ReceiverHandlerFactory> handlers)
    : environment_(std::move(environment)) {
    // Empty factories and factories that return no handler are skipped.
    for (const ReceiverHandlerFactory& make : handlers) {
        if (!make) continue;
        if (auto handler = make(*this, environment_)) handlers_.push_back(std::move(handler));
    }
    // The IP list is loaded before anything uses it; interfaces are read once, and the G3 sockets
    // bind only to those.
    loadIPList();
    interfaces_ = environment_.networkInterfaces();
    openG3Sockets();
    addDemoReceiver();
}

WirelessManager::~WirelessManager() {
    // Records may be held beyond the registry; their timers stop with it.
    for (const auto& device : std::as_const(devices_)) retire(device);
}

WirelessManager& WirelessManager::sharedInstance() {
    // Built on first use with the standard defaults and never destroyed; C++ runs this initializer
    // once.
    static WirelessManager* registry = [] {
        ReceiverEnvironment environment;
        environment.defaults = &UserDefaults::standard();
        return new WirelessManager(std::move(environment));
    }();
    return *registry;
}

QList<NetworkInterfaceDescription> WirelessManager::enumerateAndGetDetailsOfAllNetworkInterfaces() {
    return ReceiverEnvironment{}.networkInterfaces();
}

void WirelessManager::loadIPList() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QVariant stored = environment_.userDefaults().value(DefaultsKey::userIPs);
    // Bad rows are skipped, and their reasons are kept in ipListProblems_ as well as logged.
    deviceIPs_ = DeviceIPEntry::listFromVariant(stored, &ipListProblems_);
    for (const QString& problem : std::as_const(ipListProblems_))
        qCWarning(lcReceivers).noquote() << QStringLiteral("Receiver IP list: %1 (row skipped)").arg(problem);
}

void WirelessManager::openG3Sockets() {
    for (const NetworkInterfaceDescription& iface : std::as_const(interfaces_)) {
        // Only interfaces the environment allows and that have an IPv4 address get a socket.
        if (!environment_.usesInterfaceAddress(iface.address)) continue;
        const auto address = ReceiverText::parseIPv4(iface.address);
        if (!address) continue;
        auto socket = std::make_unique<QUdpSocket>();
        // A failed bind is logged and that interface simply gets no G3 socket.
        if (!socket->bind(QHostAddress(*address), kG3Port)) {
            qCInfo(lcReceivers).noquote() << QStringLiteral("Error receiving: %1").arg(socket->errorString());
            continue;
        }
        QUdpSocket* raw = socket.get();
        connect(raw, &QUdpSocket::readyRead, this, [this, raw] { readG3Socket(raw); });
        const QString dotted = ReceiverText::dottedIPv4(*address);
        sockets_.push_back({QStringLiteral("%1:%2").arg(dotted).arg(kG3Port), dotted, kG3Port, std::move(socket)});
    }
}

void WirelessManager::addDemoReceiver() {
    auto demo = makeDevice();
    demo->setName(kDemoName);
    demo->setIp(QStringLiteral("192.168.0.13"));
    demo->setChannel(QString());
    // The demo record never expires (removeExpiredDevices skips it); for its family setActive
    // starts a timer whose doRequest sends nothing.
    demo->setDemo(true);
    demo->setFreq(640300);
    demo->setDeviceType(WirelessDeviceTypeSennheiser1046);
    devices_.insert(demo->name(), demo);
    demo->setActive(true);
    demo->setLastSeen(now() + 100.0);
    qCInfo(lcReceivers).noquote() << QStringLiteral("Found new device %1").arg(demo->name());
}

std::shared_ptr<WirelessDevice> WirelessManager::makeDevice() const {
    return std::make_shared<WirelessDevice>(environment_.clock, environment_.random);
}

QStringList WirelessManager::deviceNames() const {
    QStringList names;
    names.reserve(devices_.size());
    for (const auto& device : devices_) names.append(device->name());
    QCollator collator;  // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Case-insensitive collation can rank two names equal; the stable sort then keeps their
    // registry order.
    std::stable_sort(names.begin(), names.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

std::shared_ptr<WirelessDevice> WirelessManager::getDevice(const QString& address, const QString& channel) const {
    // An empty channel never matches, so channel-less G3 records are not found this way.
    if (channel.isEmpty()) return nullptr;
    const auto number = ReceiverText::parseIPv4(address);
    std::shared_ptr<WirelessDevice> match;
    for (const auto& device : devices_) {
        if (device->channel() != channel) continue;
        // An IPv4 query is compared numerically, anything else as exact non-empty text; with
        // several matches the last one iterated wins.
        const bool sameAddress = number ? (device->hasIPv4Address() && device->ipv4Address() == *number)
                                        : (!device->ip().isEmpty() && device->ip() == address);
        if (sameAddress) match = device;
    }
    return match;
}

bool WirelessManager::sameChannel(const WirelessDevice& device, const ChannelIdentity& identity) const {
    return device.hasAddress(identity.ip) && device.channel() == identity.channel;
}

WirelessManager::FindResult WirelessManager::findOrCreateDevice(const ChannelIdentity& identity,
                                                                const QString& creationLogLine) {
    KELMORA_ASSERT_MAIN_THREAD();
    FindResult result;
    // An empty name yields an empty result without touching the registry.
    if (identity.name.isEmpty()) return result;
    if (const auto existing = devices_.value(identity.name)) {
        // A name already held by another address or channel is refused, so one receiver cannot
        // take over another's record.
        if (!sameChannel(*existing, identity)) {
            receiverWarn("Name clash: \"%1\" from %2 ch \"%3\" is already used by %4 ch \"%5\"; ignored", identity.name,
                         identity.ip, identity.channel, existing->ip(), existing->channel());
            return result;
        }
        // A repeat report only refreshes lastSeen; the record's socket, type and values stay as
        // they were.
        existing->touch();
        result.device = existing;
        result.attribution = Attribution::Existing;
        return result;
    }
    auto device = makeDevice();
    device->setName(identity.name);
    device->setIp(identity.ip);
    device->setSocket(identity.socket);
    device->setChannel(identity.channel);
    device->setDeviceType(identity.deviceType);
    devices_.insert(identity.name, device);
    receiverLogLine(
        "Found new device %1",
        (creationLogLine.isEmpty() ? QStringLiteral("Found new device %1").arg(identity.name) : creationLogLine));
    device->touch();
    result.device = device;
    result.attribution = Attribution::Created;
    return result;
}

bool WirelessManager::insertDevice(const std::shared_ptr<WirelessDevice>& device) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!device || device->name().isEmpty()) return false;
    const auto existing = devices_.value(device->name());
    // Inserting the record already registered succeeds without changes.
    if (existing == device) return true;
    if (existing) {
        const ChannelIdentity identity{device->name(), device->ip(), device->channel(), device->deviceType(), nullptr};
        if (!sameChannel(*existing, identity)) {
            receiverWarn("Name clash: \"%1\" from %2 ch \"%3\" is already used by %4 ch \"%5\"; ignored",
                         device->name(), device->ip(), device->channel(), existing->ip(), existing->channel());
            return false;
        }
        // A different record for the same channel replaces the old one, whose timers are stopped
        // first.
        retire(existing);
    }
    devices_.insert(device->name(), device);
    return true;
}

bool WirelessManager::isListed(quint32 address, quint64 type) const {
    // A row matches only with the same numeric address and the same family code.
    return std::any_of(deviceIPs_.cbegin(), deviceIPs_.cend(),
                       [&](const DeviceIPEntry& e) { return e.ipv4 == address && e.type == type; });
}

void WirelessManager::retire(const std::shared_ptr<WirelessDevice>& device) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Stops both timers, so a record still held elsewhere stops polling and simulating.
    device->setActive(false);
    device->setDemo(false);
}

void WirelessManager::startDiscovery() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Repeated calls do nothing once the timer exists; the first pass runs at once rather than
    // after one interval.
    if (discoverTimer_) return;
    doDiscovery();
    discoverTimer_ = std::make_unique<QTimer>();
    connect(discoverTimer_.get(), &QTimer::timeout, this, &WirelessManager::discoveryTimerFired);
    discoverTimer_->start(kDiscoveryIntervalMs);
}

void WirelessManager::discoveryTimerFired() {
    // Only timer passes respect the block; direct doDiscovery calls, such as after the list window
    // closes, still run.
    if (environment_.isDiscoveryBlocked()) return;
    doDiscovery();
}

void WirelessManager::removeExpiredDevices(double current) {
    for (auto it = devices_.begin(); it != devices_.end();) {
        const WirelessDevice& device = *it.value();
        // Serial 3532 channels and the demo receiver never time out; others go once lastSeen lies
        // more than kTimeoutSeconds behind.
        const bool expires = current - device.lastSeen() > kTimeoutSeconds &&
                             device.deviceType() != WirelessDeviceTypeSerial3532 && !device.demo();
        if (!expires) {
            ++it;
            continue;
        }
        receiverLog("Removed %1 - timeout", device.name());
        retire(it.value());
        // erase returns the next entry, so the walk goes on without skipping one.
        it = devices_.erase(it);
    }
}

void WirelessManager::doDiscovery() {
    KELMORA_ASSERT_MAIN_THREAD();
    removeExpiredDevices(now());
    for (const DeviceIPEntry& row : std::as_const(deviceIPs_)) {
        if (row.type != WirelessDeviceTypeSennheiserG3) continue;
        receiverLog("Searching sennheiser G3 from %1", row.address);
        // The replies come back through readG3Socket on whichever socket sent the request.
        sendUDPData(row.canonicalAddress(), kG3Port, QStringLiteral("Name\r"));
    }
    for (const auto& handler : handlers_) handler->connectTo();
}

void WirelessManager::sendUDPData(const QString& address, quint16 port, const QString& message) {
    const auto destination = ReceiverText::parseIPv4(address);
    if (!destination) return;
    const QString dotted = ReceiverText::dottedIPv4(*destination);
    // This multicast address is sent through every socket bound to the port.
    const bool multicast = dotted == QLatin1String("224.0.0.251");
    const QByteArray bytes = message.toUtf8();
    for (const G3Socket& s : sockets_) {
        if (!multicast && s.address.left(7) != dotted.left(7)) continue;
        if (s.port != port) continue;
        if (s.socket->writeDatagram(bytes, QHostAddress(*destination), port) < 0) receiverLog("not sent");
        // Counts every send attempt, failed writes included.
        ++runningTag_;
    }
}

QStringList WirelessManager::g3SocketKeys() const {
    QStringList keys;
    for (const G3Socket& s : sockets_) keys.append(s.key);
    return keys;
}

void WirelessManager::readG3Socket(QUdpSocket* socket) {
    while (socket->hasPendingDatagrams()) {
        // One byte more than the largest reply tells an oversized datagram from a full one.
        const QNetworkDatagram datagram = socket->receiveDatagram(kMaxG3Datagram + 1);
        // An invalid datagram ends this round of reading.
        if (!datagram.isValid()) break;
        handleG3Datagram(datagram.data(), datagram.senderAddress(), socket);
    }
}

void WirelessManager::handleG3Datagram(const QByteArray& data, const QHostAddress& sender, QUdpSocket* socket) {
    // Empty datagrams and those over kMaxG3Datagram are dropped.
    if (data.isEmpty() || data.size() > kMaxG3Datagram) return;
    bool isIPv4 = false;
    const quint32 senderAddress = sender.toIPv4Address(&isIPv4);
    // Senders that are not IPv4 are ignored, since records and the IP list hold IPv4 numbers.
    if (!isIPv4) return;
    const auto text = ReceiverText::decodeUtf8(data);
    if (!text) return;

    QString clean = *text;
    clean.remove(QLatin1Char('\r'));
    clean = clean.trimmed();
    const QStringList tokens = clean.split(QLatin1Char(' '));
    // A single word carries no value, so it is ignored.
    if (tokens.size() < 2) return;

    if (tokens[0] == QLatin1String("Name")) {
        // Only receivers the operator listed as G3 may name a channel.
        if (!isListed(senderAddress, WirelessDeviceTypeSennheiserG3)) return;
        // Example: "Name Vox 1\r" becomes "Vox 1"; every "Name " in the text is removed, not only
        // the first.
        const QString name = QString(clean).remove(QStringLiteral("Name "));
        const ChannelIdentity identity{name, ReceiverText::dottedIPv4(senderAddress), QString(),
                                       WirelessDeviceTypeSennheiserG3, socket};
        const FindResult found = findOrCreateDevice(identity);
        // Only a new record is started; an existing one keeps its running request timer.
        if (found.attribution == Attribution::Created) found.device->setActive(true);
        return;
    }
    if (tokens[0] == QLatin1String("RF1")) {
        for (const auto& device : std::as_const(devices_)) {
            if (device->deviceType() == WirelessDeviceTypeSennheiserG3 && device->hasIPv4Address() &&
                device->ipv4Address() == senderAddress) {
                // The first G3 record with the sender's address gets the raw text, carriage
                // returns included, because parseG3Response splits lines on them; any other first
                // word is ignored.
                device->parseResponse(*text);
                return;
            }
        }
    }
}
