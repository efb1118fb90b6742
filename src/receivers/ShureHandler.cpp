/*
 * Talks to Shure network receivers over TCP, framing messages between '<' and '>'. connectTo opens
 * a connection to each registered Shure address and asks for channel names; every new connection
 * is asked too. A CHAN_NAME reply finds or creates the record for that host and channel and sets
 * its meter rate. A timer sends the eight value requests to every open connection. processMessage
 * splits each frame on spaces: REP replies feed battery, run time, frequency and interference
 * state, and SAMPLE lines feed the RF levels, parsed one way for Axient Digital and another for
 * Axient and ULX-D. Replies whose record is not of a Shure network type are dropped.
 */
#include "ShureHandler.h"

#include "core/ChannelStripController.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/SettingsSlices.h"
#include "platform/NotificationCenter.h"
#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"
#include "receivers/WirelessManager.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kGetChannelNames = QStringLiteral("< GET 0 CHAN_NAME >");
// Sent joined into a single write by askData, in this order.
const QStringList kPollRequests = {
    QStringLiteral("< GET 0 BATT_BARS >"),        QStringLiteral("< GET 0 TX_BATT_BARS >"),
    QStringLiteral("< GET 0 TX_BATT_MINS >"),     QStringLiteral("< GET 0 BATT_RUN_TIME >"),
    QStringLiteral("< GET 0 TX_BATT_RUN_TIME >"), QStringLiteral("< GET 0 INTERFERENCE_STATUS >"),
    QStringLiteral("< GET 0 RF_INT_DET >"),       QStringLiteral("< GET 0 FREQUENCY >"),
};

bool isShureNetworkType(quint64 type) {
    return type == WirelessDeviceTypeShureULXD || type == WirelessDeviceTypeShureAxient ||
           type == WirelessDeviceTypeShureAxientDigital;
}

// A level token as a number: decimals where the receiver sends them, else its leading integer.
float numberValue(const QString& token) {
    bool ok = false;
    const float value = token.toFloat(&ok);
    // Example: "12.5" gives 12.5; a token that does not parse, or parses to infinity, falls back
    // to its leading integer.
    return ok && std::isfinite(value) ? value : float(ReceiverText::intValue(token));
}

int limitedPercent(double value) {
    // Example: 150 gives 100, 42.9 gives 42, and -3 or NaN gives 0.
    if (!(value > 0.0)) return 0;  // also NaN
    return value >= 100.0 ? 100 : int(value);
}

}  // namespace

ShureHandler::ShureHandler(WirelessManager& registry, const ReceiverEnvironment&)
    : registry_(registry), connections_({kPort, kConnectTimeoutMs, TcpConnection::kNoTimeout, 5000,
                                         PeerFrameBuffer::Options{'<', '>', kMaxMessageBytes, true}},
                                        [this](const QString& host, QByteArrayView frame, TcpConnection* connection) {
                                            processMessage(host, frame, connection);
                                        }) {
    connections_.setOnConnected([this](const QString&, TcpConnection* connection) { onConnected(connection); });
    pollTimer_.setInterval(kPollIntervalMs);
    connect(&pollTimer_, &QTimer::timeout, this, &ShureHandler::askData);
    // Polling runs from construction on; askData does nothing while no connection is open.
    pollTimer_.start();
}

ShureHandler::~ShureHandler() = default;

ReceiverHandlerFactory ShureHandler::factory() {
    return [](WirelessManager& registry, const ReceiverEnvironment& environment) -> std::unique_ptr<ReceiverHandler> {
        return std::make_unique<ShureHandler>(registry, environment);
    };
}

void ShureHandler::connectTo() {
    for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
        if (!isShureNetworkType(row.type)) continue;
        receiverLog("Searching for SHURE ULX-D / Axient from %1", row.address);
        // A host that already has a connection is not reconnected, but it still gets the
        // channel-name request below.
        if (connections_.hasConnection(row.ipv4)) continue;
        receiverLog("Connecting...");
        connections_.ensureConnection(row.ipv4);
    }
    connections_.sendToAllOpen(kGetChannelNames.toLatin1());
}

void ShureHandler::onConnected(TcpConnection* connection) { send(connection, kGetChannelNames); }

void ShureHandler::askData() {
    if (connections_.openCount() == 0) return;
    // The eight requests in their order, in one write.
    connections_.sendToAllOpen(kPollRequests.join(QString()).toLatin1());
}

void ShureHandler::send(TcpConnection* connection, const QString& text) {
    connections_.send(connection, text.toUtf8());
}

void ShureHandler::processMessage(const QString& host, QByteArrayView message, TcpConnection* connection) {
    const auto text = ReceiverText::decodeUtf8(message);
    if (!text) return;
    // Example: "< REP 1 BATT_BARS 004 >" splits into kind REP at 1, channel 1 at 2, parameter at 3
    // and value 004 at 4. A double space yields an empty token.
    const QStringList tokens = text->split(QLatin1Char(' '));
    // Token 4 is the first value; the closing ">" alone is no value.
    if (tokens.size() < 5 || tokens[4].isEmpty() || tokens[4] == QLatin1String(">")) return;
    const QString& channel = tokens[2];
    const QString& kind = tokens[1];

    // A value reply or sample belongs to the Shure record of this address and channel.
    const auto recordOf = [&]() -> std::shared_ptr<WirelessDevice> {
        auto device = registry_.getDevice(host, channel);
        return device && isShureNetworkType(device->deviceType()) ? device : nullptr;
    };

    if (kind == QLatin1String("REP")) {
        const QString& parameter = tokens[3];
        if (parameter == QLatin1String("CHAN_NAME")) {
            // The name is cut from the raw text between the braces, not taken from the tokens, so
            // it may contain spaces. A missing brace or an empty "{}" ends processing.
            const qsizetype open = text->indexOf(QLatin1Char('{'));
            const qsizetype close = text->indexOf(QLatin1Char('}'));
            if (open < 0 || close <= open + 1) return;
            const QString name = text->mid(open + 1, close - open - 1);
            const auto address = ReceiverText::parseIPv4(host);
            // ULX-D is the fallback when the host is not an IPv4 address or matches no Shure row;
            // otherwise the first matching row's type is used.
            quint64 type = WirelessDeviceTypeShureULXD;
            for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
                if (address && row.ipv4 == *address && isShureNetworkType(row.type)) {
                    type = row.type;
                    break;
                }
            }
            const auto found = registry_.findOrCreateDevice({name, host, channel, type, nullptr});
            if (!found.device) return;
            if (connection) send(connection, QStringLiteral("< SET %1 METER_RATE 00200 >").arg(channel));
            return;
        }
        if (parameter == QLatin1String("INTERFERENCE_STATUS") || parameter == QLatin1String("RF_INT_DET")) {
            interferenceReport(host, tokens);
            return;
        }
        const bool bars = parameter == QLatin1String("BATT_BARS") || parameter == QLatin1String("TX_BATT_BARS");
        const bool minutes = parameter == QLatin1String("TX_BATT_MINS") ||
                             parameter == QLatin1String("BATT_RUN_TIME") ||
                             parameter == QLatin1String("TX_BATT_RUN_TIME");
        const bool frequency = parameter == QLatin1String("FREQUENCY");
        if (!bars && !minutes && !frequency) return;
        const auto device = recordOf();
        if (!device) return;
        const int value = ReceiverText::intValue(tokens[4]);
        // Five bars at most; a value outside 0..5 is held to the range before it is scaled.
        if (bars) device->setBattery(value == 255 ? WirelessDevice::kNotReported : qBound(0, value, 5) * 20);
        // Run times above 65531 are stored as -1.
        if (minutes) device->setBatteryMinutes(value <= 65531 ? value : -1);
        if (frequency) device->setFreq(value);
        device->touch();
        return;
    }
    if (kind == QLatin1String("SAMPLE")) {
        const auto device = recordOf();
        if (!device) return;
        // Axient Digital samples use the AD4D layout; every other Shure type uses the Axient/ULX-D
        // layout and the registry's clock.
        if (device->deviceType() == WirelessDeviceTypeShureAxientDigital)
            parseAD4D(tokens, *device);
        else
            parseAxientULXD(tokens, *device, registry_.now());
    }
}

void ShureHandler::interferenceReport(const QString& host, const QStringList& tokens) {
    const auto device = registry_.getDevice(host, tokens[2]);
    if (!device || !isShureNetworkType(device->deviceType())) return;
    const QString& status = tokens[4];
    const double now = registry_.now();
    // A warning needs three things: a changed status, a status other than NONE, and more than the
    // hold-off time since the last warning. The status is stored either way, so a change seen
    // during the hold-off stays silent until the status changes again.
    if (status != device->interferenceStatus() && status != QLatin1String("NONE") &&
        now - device->lastInterferenceWarning() > kInterferenceHoldOffSeconds) {
        // Without a strip lookup or a matching strip, no message is sent and the warning time is
        // not advanced.
        if (const auto strip = stripLookup_ ? stripLookup_(device->name()) : std::nullopt) {
            const QString message =
                QStringLiteral("RF interference on ch %1 (%2)").arg(strip->name).arg(strip->audioInput + 1);
            if (notifications_) {
                notifications_->post(Notifications::kChatMessage,
                                     {{NotificationKey::kMessage, message},
                                      {NotificationKey::kSender, chatUserName_ ? chatUserName_() : QString()},
                                      {NotificationKey::kType, kChatMessageTypeAlert},
                                      {NotificationKey::kRecipient, kChatRecipientAll}});
            }
            device->setLastInterferenceWarning(now);
        }
    }
    device->setInterferenceStatus(status);
}

int ShureHandler::scaleRFAD(int level) {
    // Example: any level of 30 or below gives 0, 40 gives 50, 50 gives 100, and 60 gives 150,
    // which is held to 100. The 64-bit product cannot overflow for large levels.
    const qint64 value = qint64(std::max(level, 30)) * 5 - 150;
    return int(std::min<qint64>(value, 100));
}

void ShureHandler::parseAD4D(const QStringList& k, WirelessDevice& device) {
    const qsizetype n = k.size();
    // Only these four sample lengths are parsed; any other length is logged and ignored.
    if (n != 14 && n != 18 && n != 19 && n != 27) {
        receiverLog("Wrong amount of parameters from Axient D!!");
        return;
    }
    const auto v = [&](int i) { return ReceiverText::intValue(k[i]); };
    const int quality = v(4);
    device.setQuality(quality >= 0 && quality <= 5 ? quality : 0);
    const QString& antennas = k[8];
    // An antenna counts as active when its position exists in the token and is not 'X'.
    const auto inUse = [&](int i) { return i < antennas.size() && antennas[i] != QLatin1Char('X'); };
    device.setIsA_active(inUse(0));
    device.setIsB_active(inUse(1));
    device.setIsC_active(inUse(2));
    device.setIsD_active(inUse(3));

    int a = v(10);
    int b = v(12);
    int peak = 0;
    // 14 tokens: peak of the two levels.
    if (n == 14) {
        peak = std::max(a, b);
    } else if (n == 18) {
        peak = std::max({a, b, v(14), v(16)});
    } else if (n == 19) {
        a = std::max(a, v(15));
        b = std::max(b, v(17));
        peak = std::max(a, b);
    } else {
        a = std::max(a, v(19));
        b = std::max(b, v(21));
        peak = std::max({a, b, std::max(v(14), v(23)), std::max(v(16), v(25))});
    }
    device.setRf(scaleRFAD(peak));
    device.setRfA(scaleRFAD(a));
    device.setRfB(scaleRFAD(b));
}

void ShureHandler::parseAxientULXD(const QStringList& k, WirelessDevice& device, double now) {
    if (k.size() < 7) return;
    // Counts non-empty tokens, so an empty token from a double space does not count; the XB case
    // reads k[6] only when there are at least nine.
    const auto nonEmpty = std::count_if(k.cbegin(), k.cend(), [](const QString& t) { return !t.isEmpty(); });
    device.setLastSeen(now);
    const float a = numberValue(k[5]);
    const QString& state = k[4];
    float level = a;
    // Any other state leaves the active flags unchanged and the level at antenna A's value.
    if (state == QLatin1String("XX")) {
        device.setIsA_active(false);
        device.setIsB_active(false);
    } else if (state == QLatin1String("AX")) {
        device.setIsA_active(true);
        device.setIsB_active(false);
    } else if (state == QLatin1String("XB")) {
        device.setIsA_active(false);
        device.setIsB_active(true);
        if (nonEmpty >= 9) level = numberValue(k[6]);
    } else if (state == QLatin1String("AB")) {
        device.setIsA_active(true);
        device.setIsB_active(true);
        level = std::max(a, numberValue(k[6]));
    }
    // The difference in single precision, the product rounded back to single before the limits.
    const float scaled = float(double(level - 35.0f) * 2.7777);
    const int rf = limitedPercent(scaled);
    device.setRf(rf);
    if (device.deviceType() != WirelessDeviceTypeShureULXD) {
        device.setRfA(limitedPercent(double(ReceiverText::intValue(k[5]) - 35) * 2.77777));
        device.setRfB(limitedPercent(double(ReceiverText::intValue(k[6]) - 35) * 2.77777));
    } else if (device.isA_active()) {
        device.setRfA(rf);
        device.setRfB(WirelessDevice::kNotReported);
    } else if (device.isB_active()) {
        device.setRfA(WirelessDevice::kNotReported);
        device.setRfB(rf);
    } else {
        device.setRfA(WirelessDevice::kNotReported);
        device.setRfB(WirelessDevice::kNotReported);
    }
}
