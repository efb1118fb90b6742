/*
 * Keeps one Device per listed D2 receiver address. connectTo creates each Device with its own
 * status timer and opens its connection, and every new connection starts the name chain at channel
 * 1. processMessage, fed by the framing callback set up here, turns rxname answers into records
 * and chstat answers into levels, antenna flags and battery values.
 */
#include "LectrosonicsD2Handler.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"

#include <algorithm>
#include <cmath>

LectrosonicsD2Handler::LectrosonicsD2Handler(WirelessManager& registry, const ReceiverEnvironment&)
    : registry_(registry), connections_({kPort, 5000, 25000, 5000, LectroReply::lineFraming()},
                                        [this](const QString& host, QByteArrayView frame, TcpConnection* connection) {
                                            processMessage(host, frame, connection);
                                        }) {
    connections_.setOnConnected(
        [this](const QString& host, TcpConnection* connection) { askName(host, connection, 1); });
    connections_.setOnClosed([](const QString&, TcpConnection*) { receiverLog("Disconnected"); });
}

LectrosonicsD2Handler::~LectrosonicsD2Handler() = default;

void LectrosonicsD2Handler::connectTo() {
    for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
        if (row.type != WirelessDeviceTypeLectroD2) continue;
        const QString address = row.canonicalAddress();
        auto it = d2Devices_.find(address);
        if (it == d2Devices_.end()) {
            // The Device and its timer are created once per address and outlive disconnections;
            // only the connection below is reopened.
            it = d2Devices_.emplace(address, Device{}).first;
            Device& d = it->second;
            d.ipAddress = address;
            d.statTimer = std::make_unique<QTimer>();
            // The timer belongs to the Device, so its status requests stop when the map entry is
            // destroyed.
            QObject::connect(d.statTimer.get(), &QTimer::timeout, [this, address] { askStat(address); });
            d.statTimer->start(kStatIntervalMs);
        }
        if (connections_.hasConnection(row.ipv4)) continue;
        receiverLog("Trying to connect to %1", address);
        connections_.ensureConnection(row.ipv4);
    }
}

const LectrosonicsD2Handler::Device* LectrosonicsD2Handler::device(const QString& address) const {
    const auto it = d2Devices_.find(address);
    return it == d2Devices_.end() ? nullptr : &it->second;
}

TcpConnection* LectrosonicsD2Handler::connectionOf(const QString& address) const {
    for (TcpConnection* c : connections_.openConnections())
        if (c->peerHost() == address) return c;
    return nullptr;
}

void LectrosonicsD2Handler::askStat(const QString& address) {
    const auto it = d2Devices_.find(address);
    TcpConnection* connection = connectionOf(address);
    // Without an open connection for the address, the tick sends nothing and the channel does not
    // advance.
    if (it == d2Devices_.end() || !connection) return;
    Device& d = it->second;
    connections_.send(connection, QStringLiteral("!chstat(%1)?\r").arg(d.statChannel).toUtf8());
    // After channel 4 the rotation wraps to 1; at 50 ms per tick, each channel is asked every 0.2
    // s.
    d.statChannel = d.statChannel == kChannels ? 1 : d.statChannel + 1;
}

void LectrosonicsD2Handler::askName(const QString& address, TcpConnection* connection, int channel) {
    const auto it = d2Devices_.find(address);
    if (it == d2Devices_.end()) return;
    it->second.rollingChannel = channel;
    connections_.send(connection, QStringLiteral("!rxname(%1)?\r").arg(channel).toUtf8());
}

void LectrosonicsD2Handler::processMessage(const QString& host, QByteArrayView frame, TcpConnection* connection) {
    const auto answer = LectroReply::parse(frame);
    const auto it = d2Devices_.find(host);
    // Lines that parse() rejects, or that come from a host with no Device entry, are ignored.
    if (!answer || it == d2Devices_.end()) return;
    Device& d = it->second;
    const QString& p = answer->command;
    if (p.contains(QLatin1String("rxname"))) {
        const QString name = LectroReply::name(*answer);
        const QString channel = LectroReply::channel(p);
        const auto address = ReceiverText::parseIPv4(host);
        if (!name.isEmpty() && !channel.isEmpty() && address &&
            registry_.isListed(*address, WirelessDeviceTypeLectroD2)) {
            const WirelessManager::ChannelIdentity identity{name, d.ipAddress, channel, WirelessDeviceTypeLectroD2,
                                                            nullptr};
            const auto found =
                registry_.findOrCreateDevice(identity, QStringLiteral("Found new Lectrosonics D2 device %1").arg(name));
            if (found.device) found.device->setTcpSocket(connection);
        }
        // Each name answer asks for the next channel, even when it produced no record; the answer
        // to channel 4 ends the chain because rollingChannel is then 4.
        if (d.rollingChannel <= kChannels - 1) askName(host, connection, d.rollingChannel + 1);
        return;
    }
    if (!p.contains(QLatin1String("chstat"))) return;
    const auto fields = LectroReply::channelFields(p);
    // field(15) is read below, so lines with fewer than 16 fields are dropped before the record is
    // touched.
    if (!fields || fields->size() < 16) return;
    const auto record = registry_.getDevice(d.ipAddress, LectroReply::channel(p));
    if (!record) return;
    record->touch();
    const auto field = [&](int i) { return ReceiverText::intValue(fields->at(i)); };
    // A field 2 of 0 clears the channel: both antennas off, battery -1 and all levels 0.
    if (field(2) == 0) {
        record->setIsB_active(false);
        record->setIsA_active(false);
        record->setBattery(-1);
        record->setRf(0);
        record->setRfA(0);
        record->setRfB(0);
        return;
    }
    // Field 4 is scaled by 5/3, truncated and held to -1..100, so 30 gives 50 and 60 or more gives
    // 100.
    const int m = int(std::clamp(std::trunc(field(4) * 1.6666666666666667), -1.0, 100.0));
    // An antenna field other than 0 or 1 leaves the antenna flags and levels as they were.
    if (field(6) == 0) {
        record->setIsA_active(true);
        record->setIsB_active(false);
        record->setRfA(m);
        record->setRfB(-1);
        record->setRf(m);
    } else if (field(6) == 1) {
        record->setIsA_active(false);
        record->setIsB_active(true);
        record->setRfB(m);
        record->setRfA(-1);
        record->setRf(m);
    }
    const int battery = field(15);
    // A battery value outside 0..100 keeps the previous value.
    if (battery >= 0 && battery <= 100) record->setBattery(battery);
}
