/*
 * Polls Venue 2 receivers through one shared last-in first-out queue of requests, each tied to the
 * connection it must go out on. A new connection starts a name chain that asks channels 1 to 6,
 * one per answer, and creates the records. askRf and askBatteryData fill the queue from the
 * registry, and askNextCommand sends the newest entry on every 0.1 s tick and after each handled
 * answer. Answers are sorted by the command word they contain and applied to that host's records
 * by channel.
 */
#include "LectrosonicsHandler.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"

#include <QSet>

LectrosonicsHandler::LectrosonicsHandler(WirelessManager& registry, const ReceiverEnvironment&)
    : registry_(registry), connections_({kPort, 5000, 25000, 5000, LectroReply::lineFraming()},
                                        [this](const QString& host, QByteArrayView frame, TcpConnection* connection) {
                                            processMessage(host, frame, connection);
                                        }) {
    connections_.setOnConnected([this](const QString& host, TcpConnection* connection) {
        // The counter is reset on each connection, so a reconnected receiver has its names asked
        // again from channel 1.
        rollingChannels_[host] = 1;
        askNextDeviceName(connection, host);
    });
    connections_.setOnClosed([](const QString&, TcpConnection*) { receiverLog("Disconnected"); });
    QObject::connect(&batTimer_, &QTimer::timeout, [this] { askBatteryData(); });
    QObject::connect(&rfTimer_, &QTimer::timeout, [this] { askRf(); });
    QObject::connect(&qTimer_, &QTimer::timeout, [this] { askNextCommand(); });
    batTimer_.start(1000);
    rfTimer_.start(200);
    qTimer_.start(100);
}

LectrosonicsHandler::~LectrosonicsHandler() = default;

void LectrosonicsHandler::connectTo() {
    for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
        if (row.type != WirelessDeviceTypeLectroVenue2) continue;
        receiverLog("Searching for Lectrosonics Venue 2 %1", row.address);
        connections_.ensureConnection(row.ipv4);
    }
}

void LectrosonicsHandler::send(TcpConnection* connection, const QString& text) {
    connections_.send(connection, text.toUtf8());
}

void LectrosonicsHandler::askNextDeviceName(TcpConnection* connection, const QString& host) {
    const int n = rollingChannels_.value(host, 1);
    if (n > kChannels) return;
    send(connection, QStringLiteral("!rxname(%1)?\r").arg(n));
    receiverLog("Asking name from %1", n);
    rollingChannels_[host] = n + 1;
}

void LectrosonicsHandler::askRf() {
    QSet<quint32> seen;
    for (const auto& device : registry_.devices()) {
        // Only one rxrmeter is queued per IPv4 address, since its single answer carries every
        // channel.
        if (!device->hasIPv4Address() || seen.contains(device->ipv4Address())) continue;
        seen.insert(device->ipv4Address());
        if (device->deviceType() == WirelessDeviceTypeLectroVenue2)
            rollingCommands_.push_back({device->tcpSocket(), QStringLiteral("!rxrmeter(*)?\r")});
    }
}

void LectrosonicsHandler::askBatteryData() {
    // The queue is trimmed only here, once a second; above 300 entries it is dropped entirely.
    if (rollingCommands_.size() > size_t(kMaxQueue)) {
        receiverLog("Array too full -> clear");
        rollingCommands_.clear();
    }
    QSet<quint32> seen;
    for (const auto& device : registry_.devices()) {
        if (!device->hasIPv4Address()) continue;
        const bool first = !seen.contains(device->ipv4Address());
        seen.insert(device->ipv4Address());
        if (device->deviceType() != WirelessDeviceTypeLectroVenue2) continue;
        // The all-channel requests go once per address, while rxstat goes once per record because
        // it names a single channel.
        if (first) {
            for (const char* command : {"!txbatt(*)?\r", "!rxfreq(*)?\r", "!txblevel(*)?\r"})
                rollingCommands_.push_back({device->tcpSocket(), QString::fromLatin1(command)});
        }
        rollingCommands_.push_back({device->tcpSocket(), QStringLiteral("!rxstat(%1)?\r").arg(device->channel())});
    }
}

void LectrosonicsHandler::askNextCommand() {
    if (rollingCommands_.empty()) return;
    // Taking from the back makes the queue last-in first-out: the last rxstat pushed by
    // askBatteryData leaves first, and an rxrmeter pushed by askRf goes ahead of anything older.
    const Request request = rollingCommands_.back();
    rollingCommands_.pop_back();
    // A request for a connection that has gone is dropped.
    if (request.socket) send(request.socket, request.command);
}

int LectrosonicsHandler::batteryPercent(int level, int maxVoltage) {
    // These defaults apply to 37 and to any maxVoltage other than 90 or 15.
    int empty = 30, span = 10;
    if (maxVoltage == 90) {
        empty = 52;
        span = 41;
    } else if (maxVoltage == 15) {
        empty = 9;
        span = 6;
    }
    // For example, maxVoltage 90 with level 72 gives (72 - 52) × 100 / 41 = 48; levels below the
    // empty point give -1, and levels above empty + span give more than 100.
    if (level <= 0 || level < empty) return -1;
    return int((qint64(level) - empty) * 100 / span);
}

template <typename Apply>
bool LectrosonicsHandler::forEachChannel(const QString& command, const QString& host, const char* what, Apply apply) {
    const auto values = LectroReply::listValues(command);
    if (!values) {
        if (what) receiverLog("Wrong amount of components in %1", QLatin1String(what));
        return false;
    }
    // Element k goes to channel k + 1, and channels without a record are skipped.
    for (qsizetype k = 0; k < values->size(); ++k) {
        if (const auto device = registry_.getDevice(host, QString::number(k + 1)))
            apply(*device, ReceiverText::intValue(values->at(k)));
    }
    return true;
}

void LectrosonicsHandler::processMessage(const QString& host, QByteArrayView frame, TcpConnection* connection) {
    const auto answer = LectroReply::parse(frame);
    if (!answer) return;
    const QString& p = answer->command;
    // Name answers return here without sending a queued request, because the name chain paces
    // itself.
    if (p.contains(QLatin1String("rxname"))) {
        handleName(*answer, host, connection);
        return;
    }
    if (p.contains(QLatin1String("rxstat"))) {
        handleStatus(p, host);
    } else if (p.contains(QLatin1String("txblevel"))) {
        const bool ok = forEachChannel(p, host, "txblevel", [](WirelessDevice& d, int level) {
            // Without an active antenna or a known full voltage, the battery is -1 whatever the
            // level.
            if ((!d.isA_active() && !d.isB_active()) || d.batteryMaxVoltage() <= 0) {
                d.setBattery(-1);
            } else {
                const int battery = batteryPercent(level, d.batteryMaxVoltage());
                if (level > 0 && battery != d.battery()) receiverLog("Battery now %1", battery);
                d.setBattery(battery);
            }
            d.touch();
        });
        if (!ok) return;
    } else if (p.contains(QLatin1String("rxrmeter"))) {
        const bool ok = forEachChannel(p, host, "rxrmeter", [](WirelessDevice& d, int value) {
            // Values 0..50 are doubled and anything higher gives 100, so 30 gives 60; with neither
            // antenna active, the per-antenna levels stay as they were.
            const int m = value <= 50 ? 2 * value : 100;
            d.setRf(m);
            d.touch();
            if (d.isA_active()) {
                d.setRfA(m);
                d.setRfB(-1);
            } else if (d.isB_active()) {
                d.setRfA(-1);
                d.setRfB(m);
            }
        });
        if (!ok) return;
    } else if (p.contains(QLatin1String("txbatt"))) {
        const bool ok = forEachChannel(p, host, nullptr, [](WirelessDevice& d, int code) {
            // Codes 0 and 1 give 15, codes 2 and 3 give 90, and all others give 37, which are
            // exactly the three cases batteryPercent distinguishes.
            d.setBatteryMaxVoltage(code == 0 || code == 1 ? 15 : (code == 2 || code == 3 ? 90 : 37));
            d.touch();
        });
        if (!ok) return;
    } else if (p.contains(QLatin1String("rxfreq"))) {
        // The frequency is stored as the integer received, and the record is not touched.
        const bool ok = forEachChannel(p, host, "rxfreq", [](WirelessDevice& d, int freq) { d.setFreq(freq); });
        if (!ok) return;
    } else {
        // An unrecognised answer sends no queued request.
        return;
    }
    // Each handled answer sends the next queued request immediately, in addition to the 0.1 s
    // tick.
    askNextCommand();
}

void LectrosonicsHandler::handleName(const LectroReply::Answer& answer, const QString& host,
                                     TcpConnection* connection) {
    const QString name = LectroReply::name(answer);
    const QString channel = LectroReply::channel(answer.command);
    const auto address = ReceiverText::parseIPv4(host);
    // Records only for receivers on the IP list as Venue 2 receivers.
    if (!name.isEmpty() && !channel.isEmpty() && address &&
        registry_.isListed(*address, WirelessDeviceTypeLectroVenue2)) {
        const WirelessManager::ChannelIdentity identity{name, host, channel, WirelessDeviceTypeLectroVenue2, nullptr};
        const auto found =
            registry_.findOrCreateDevice(identity, QStringLiteral("Found new Lectrosonics device %1").arg(name));
        // The record follows the receiver to its newest connection.
        if (found.device) found.device->setTcpSocket(connection);
    }
    // Each name answer, whether or not it made a record, asks for the next channel until channel 6
    // has been asked.
    if (rollingChannels_.value(host, 1) <= kChannels) askNextDeviceName(connection, host);
}

void LectrosonicsHandler::handleStatus(const QString& command, const QString& host) {
    const auto fields = LectroReply::channelFields(command);
    // A status line must split into exactly 9 fields; anything else is logged, and no queued
    // request is sent.
    if (!fields || fields->size() != 9) {
        receiverLog("Wrong amount of components in rxstat");
        return;
    }
    const int active = ReceiverText::intValue(fields->at(2));
    const int level = ReceiverText::intValue(fields->at(4));
    const int antenna = ReceiverText::intValue(fields->at(6));
    if (const auto d = registry_.getDevice(host, LectroReply::channel(command))) {
        // The level is set first and is overwritten with -1 below if the channel is inactive.
        d->setRf(level <= 50 ? 2 * level : 100);
        if (active == 0) {
            d->setIsA_active(false);
            d->setIsB_active(false);
            d->setRf(-1);
            d->setRfA(0);
            d->setRfB(0);
            d->setBattery(-1);
        } else if (antenna == 1) {
            d->setIsA_active(false);
            d->setIsB_active(true);
        } else if (antenna == 0) {
            d->setIsA_active(true);
            d->setIsB_active(false);
        }
        d->touch();
    }
    // The next queued request goes out even when no record matched the channel.
    askNextCommand();
}
