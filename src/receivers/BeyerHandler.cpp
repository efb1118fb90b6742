/*
 * Handles Beyerdynamic receivers. Each listed address gets one line-framed TCP connection whose
 * lines go to processLine(). A 200 ms timer runs askData(), which sends a status request on every
 * tick and an information request every fifth tick. Each information request is recorded per
 * connection with a deadline, so that a reply can be matched to its channel. Parsed values are
 * written into the devices kept by the WirelessManager.
 */
#include "BeyerHandler.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"
#include "receivers/WirelessManager.h"

#include <QStringList>

#include <algorithm>

// Every complete line from a connection goes to processLine together with its host and connection.
BeyerHandler::BeyerHandler(WirelessManager& registry, const ReceiverEnvironment& environment)
    : registry_(registry), connections_({kPort, kConnectTimeoutMs, kReadTimeoutMs, 5000,
                                         PeerFrameBuffer::Options{-1, '\n', kMaxLineBytes, false}},
                                        [this](const QString& host, QByteArrayView frame, TcpConnection* connection) {
                                            processLine(host, frame, connection);
                                        }),
      clock_(environment.clock ? environment.clock : AbsoluteClock(systemAbsoluteTime)) {
    // A new connection starts with no outstanding requests; a closed one forgets its own.
    connections_.setOnConnected([this](const QString&, TcpConnection* c) { pendingInfo_[c].clear(); });
    connections_.setOnClosed([this](const QString&, TcpConnection* c) { pendingInfo_.erase(c); });
    pollTimer_.setInterval(kPollIntervalMs);
    connect(&pollTimer_, &QTimer::timeout, this, &BeyerHandler::askData);
    pollTimer_.start();
}

BeyerHandler::~BeyerHandler() = default;

ReceiverHandlerFactory BeyerHandler::factory() {
    return [](WirelessManager& registry, const ReceiverEnvironment& environment) -> std::unique_ptr<ReceiverHandler> {
        return std::make_unique<BeyerHandler>(registry, environment);
    };
}

void BeyerHandler::connectTo() {
    // Rows of other device types are skipped, and so are addresses that already have a connection.
    for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
        if (row.type != WirelessDeviceTypeBeyerdynamic || connections_.hasConnection(row.ipv4)) continue;
        receiverLog("Connecting...");
        receiverLog("Connecting to port 6001...");
        connections_.ensureConnection(row.ipv4);
    }
}

// counter_ cycles 0..9, one step per 200 ms tick. Tick 0 asks for channel 0 and tick 5 for channel
// 1, so there is one information request per second per connection and each channel is asked every
// 2 s.
void BeyerHandler::askData() {
    if (counter_ % 10 == 0) sendInfoRequest(0);
    if (counter_ % 10 == 5) sendInfoRequest(1);
    connections_.sendToAllOpen("?status\n");
    counter_ = (counter_ + 1) % 10;
}

void BeyerHandler::sendInfoRequest(int channel) {
    // For channel 1 this is "channel=1?info\n".
    const QByteArray request = QStringLiteral("channel=%1?info\n").arg(channel).toLatin1();
    for (TcpConnection* connection : connections_.openConnections()) {
        noteInfoRequest(connection, channel);
        connections_.send(connection, request);
    }
}

// Overdue requests are dropped before the new one is added, so stale entries do not push live ones
// out of the cap of kMaxPendingInfo. The deadline is 0.8 s from now.
void BeyerHandler::noteInfoRequest(const void* connection, int channel) {
    std::deque<PendingInfo>& pending = pendingInfo_[connection];
    dropOverdue(pending);
    pending.push_back({channel, clock_() + kInfoReplyTimeoutMs / 1000.0});
    while (pending.size() > kMaxPendingInfo) pending.pop_front();
}

// The comparison is strict: a request whose deadline equals the current time still waits.
void BeyerHandler::dropOverdue(std::deque<PendingInfo>& pending) const {
    const double now = clock_();
    while (!pending.empty() && pending.front().deadline < now) pending.pop_front();
}

// 5 % per dB from -82 dBm: -70 dBm gives -350 + 410 = 60, and -50 dBm gives 160, capped at 100.
// The 64-bit product keeps extreme inputs from overflowing.
int BeyerHandler::rssiToPercent(int dBm) {
    if (dBm < -82) return 0;
    return int(std::min<qint64>(qint64(dBm) * 5 + 410, 100));
}

// The part after the dot is added as whole kHz: "606.125" gives 606 * 1000 + 125 = 606125.
int BeyerHandler::frequencyKHz(const QString& field) {
    const QStringList parts = field.split(QLatin1Char('.'));
    if (parts.size() != 2) return 0;
    return int(qint64(ReceiverText::intValue(parts[0])) * 1000 + ReceiverText::intValue(parts[1]));
}

// A line must be "OK&key=value" with exactly one '&' and one '='. A line that is not UTF-8, or
// whose value contains another '&' or '=', is dropped.
void BeyerHandler::processLine(const QString& host, QByteArrayView line, const void* connection) {
    if (line.endsWith('\r')) line.chop(1);
    const auto text = ReceiverText::decodeUtf8(line);
    if (!text) return;
    const QStringList answer = text->split(QLatin1Char('&'));
    if (answer.size() != 2 || answer[0] != QLatin1String("OK")) return;
    const QStringList pair = answer[1].split(QLatin1Char('='));
    if (pair.size() != 2) return;
    const QStringList fields = pair[1].split(QLatin1Char(','));
    if (pair[0] == QLatin1String("info")) {
        // Every information reply answers the oldest outstanding request, also a malformed one.
        const auto pending = pendingInfo_.find(connection);
        if (pending == pendingInfo_.end()) return;  // nothing was asked
        dropOverdue(pending->second);
        if (pending->second.empty()) return;  // nothing was asked, or the request timed out
        // The request is consumed even when the reply has the wrong field count, so the next reply
        // matches the next request.
        const int channel = pending->second.front().channel;
        pending->second.pop_front();
        if (fields.size() == 18) readInfo(host, fields, channel);
    }
    if (pair[0] == QLatin1String("status") && fields.size() == 11) readStatus(host, fields);
}

// An existing entry of another type at this host and channel is left alone. Otherwise a missing
// device is created under the name given in field 0.
void BeyerHandler::readInfo(const QString& host, const QStringList& fields, int channelNumber) {
    const QString channel = QString::number(channelNumber);
    auto device = registry_.getDevice(host, channel);
    if (device && device->deviceType() != WirelessDeviceTypeBeyerdynamic) return;
    if (!device) {
        const QString& name = fields[0];
        device = registry_
                     .findOrCreateDevice({name, host, channel, WirelessDeviceTypeBeyerdynamic, nullptr},
                                         QStringLiteral("Found new Beyer device %1").arg(name))
                     .device;
        if (!device) return;
    }
    // The receiver reports 0..26; a reply out of range is clamped before it becomes an int.
    const double battery = double(ReceiverText::intValue(fields[14])) * 3.8461538461538463;
    // Example: 26 gives 100 and 13 gives 50.
    device->setBattery(int(std::clamp(battery, -1000.0, 1000.0)));
    device->touch();
    device->setFreq(frequencyKHz(fields[3]));
}

// Fields 1 and 6 are checked for the value 63. Channel 0 reads fields 2..4 and channel 1 reads
// fields 7..9, as antenna A level, antenna B level and mode. Only channels that already exist as
// Beyer devices are updated.
void BeyerHandler::readStatus(const QString& host, const QStringList& fields) {
    const auto v = [&](int i) { return ReceiverText::intValue(fields[i]); };
    if (v(1) == 63) receiverLog("Audio clip channel 1!");
    if (v(6) == 63) receiverLog("Audio clip channel 2!");
    for (int channel = 0; channel < 2; ++channel) {
        const auto device = registry_.getDevice(host, QString::number(channel));
        if (!device || device->deviceType() != WirelessDeviceTypeBeyerdynamic) continue;
        const int base = channel == 0 ? 2 : 7;
        device->setRfA(rssiToPercent(v(base)));
        device->setRfB(rssiToPercent(v(base + 1)));
        // Mode 0 makes A the active antenna and mode 1 makes it B, and the overall RF follows that
        // antenna. Mode 2 clears both antennas, all RF levels and the battery. Any other mode
        // keeps the flags as they were, with only the two levels updated.
        switch (v(base + 2)) {
            case 2:
                device->setIsA_active(false);
                device->setIsB_active(false);
                device->setBattery(WirelessDevice::kNotReported);
                device->setRf(0);
                device->setRfA(0);
                device->setRfB(0);
                break;
            case 1:
                device->setIsA_active(false);
                device->setIsB_active(true);
                device->setRf(device->rfB());
                break;
            case 0:
                device->setIsA_active(true);
                device->setIsB_active(false);
                device->setRf(device->rfA());
                break;
            default: break;
        }
        // Every matching device is touched, whatever its mode.
        device->touch();
    }
}
