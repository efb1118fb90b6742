/*
 * Handles EM 6000 receivers over JSON by supplying the settings, query texts and log lines to the
 * shared Sennheiser JSON handler base. It also turns each decoded reply into record updates.
 * Records are keyed by the device address and channel "1" or "2". parseReply treats a two-channel
 * "mm" meter reply as complete on its own; any other reply is checked for a channel name and then
 * for a battery report.
 */
#include "S6000Handler.h"

#include "core/FileLogger.h"
#include "receivers/ReceiverText.h"

#include <QJsonArray>

#include <algorithm>
#include <limits>

namespace {
// Walks nested objects by key. {"rx1":{"name":"A"}} with rx1, name gives "A", while {"rx1":5}
// gives Undefined.
QJsonValue path(const QJsonObject& object, std::initializer_list<const char*> keys) {
    QJsonValue value = object;
    for (const char* key : keys) {
        if (!value.isObject()) return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(QLatin1String(key));
    }
    return value;
}
}  // namespace

S6000Handler::S6000Handler(WirelessManager& registry, const ReceiverEnvironment& environment)
    : SennheiserJsonHandler(registry, environment,
                            {WirelessDeviceTypeSennheiser6000, kLocalPort, kDevicePort, kKeepAliveIntervalMs,
                             QStringLiteral("6000"), QStringLiteral("S6000 did note send")}) {}

int S6000Handler::scaleRf(int raw) {
    // Each raw step is one percent: raw 35 maps to 0, 85 to 50 and 135 or more to 100.
    const double level = (double(raw) - 255.0) * 0.5 + 110.0;
    return int(std::clamp(2.0 * level, 0.0, 100.0));
}

QStringList S6000Handler::nameQueries() const {
    return {QStringLiteral(R"({"rx1":{"name":null}})"), QStringLiteral(R"({"rx2":{"name":null}})")};
}

QStringList S6000Handler::keepAliveMessages() const {
    // These are the subscriptions whose replies parseReply reads: battery for each channel, then
    // the meters.
    return {
        QStringLiteral(
            R"({"osc":{"state":{"subscribe":[{"#":{"min":0, "max":5000,"count":1000,"lifetime":20},"rx1":{"skx":{"battery":null}}}]}}})"),
        QStringLiteral(
            R"({"osc":{"state":{"subscribe":[{"#":{"min":0, "max":5000,"count":1000,"lifetime":20},"rx2":{"skx":{"battery":null}}}]}}})"),
        QStringLiteral(
            R"({"osc":{"state":{"subscribe":[{"#":{"min":200, "max":200,"lifetime":20,"count":1000},"mm":null}]}}})"),
    };
}

QString S6000Handler::deviceFoundLine(const QString& name) const {
    return QStringLiteral("FOUND S6000 with name %1").arg(name);
}

QString S6000Handler::channelFoundLogLine(const QString& address, const QString& name, QUdpSocket* socket) const {
    return QStringLiteral("Found EM6000: IP: %1 NAME: %2 SOCKET: %3").arg(address, name, socketText(socket));
}

QString S6000Handler::deviceRecordLogLine() const { return QStringLiteral("S6000 found (again?)"); }

void S6000Handler::undecodable(const QString& text, bool notJson) {
    // Only non-JSON text is logged in full.
    FileLogger::writeToLogString(notJson ? QStringLiteral("Error parsing JSON: %1").arg(text)
                                         : QStringLiteral("S6000 Data was nil"));
}

void S6000Handler::parseReply(const QJsonObject& reply, const QString& address, QUdpSocket* socket) {
    // A meter reply is never searched for names or battery.
    if (readMeters(reply, address)) return;

    const QJsonValue rx1 = path(reply, {"rx1", "name"});
    const QJsonValue rx2 = path(reply, {"rx2", "name"});
    const bool hasName = rx1.isString() || rx2.isString();
    if (hasName) {
        // Both named: the second channel is taken.
        const QString channel = rx2.isString() ? QStringLiteral("2") : QStringLiteral("1");
        const QString name = rx2.isString() ? rx2.toString() : rx1.toString();
        if (const auto record =
                channelRecord(address, channel, name, socket, channelFoundLogLine(address, name, socket)))
            record->touch();
    }
    readBattery(reply, address);
}

bool S6000Handler::readMeters(const QJsonObject& reply, const QString& address) {
    const QJsonValue mm = reply.value(QLatin1String("mm"));
    // True even when an inner array is malformed, so such a reply still skips the name and battery
    // checks.
    if (!mm.isArray() || mm.toArray().size() != 2) return false;
    const QJsonArray channels = mm.toArray();
    for (int n = 1; n <= 2; ++n) {
        const QJsonArray meters = channels.at(n - 1).toArray();
        if (meters.size() != 9) continue;
        // A missing or non-integer entry reads as 0.
        const auto at = [&](int i) { return intOf(meters.at(i)).value_or(0); };
        // Meters only update records that already exist; they never create one.
        const auto record = registry_.getDevice(address, QString::number(n));
        if (!record) continue;
        // At most five steps, for example 180 / 50 = 3.
        record->setQuality(std::clamp(at(6) / 50, 0, 5));
        record->setRfA(scaleRf(at(0)));
        record->setRfB(scaleRf(at(2)));
        record->setIsA_active(at(4) > 0);
        record->setIsB_active(at(5) > 0);
        record->setRf(std::max(record->rfA(), record->rfB()));
        record->touch();
    }
    return true;
}

void S6000Handler::readBattery(const QJsonObject& reply, const QString& address) {
    const QJsonValue rx2 = path(reply, {"rx2", "skx", "battery"});
    const QJsonValue rx1 = path(reply, {"rx1", "skx", "battery"});
    if (!rx2.isArray() && !rx1.isArray()) return;
    // When both channels report, channel 2 is taken.
    const QString channel = rx2.isArray() ? QStringLiteral("2") : QStringLiteral("1");
    const QJsonArray report = (rx2.isArray() ? rx2 : rx1).toArray();
    const auto record = registry_.getDevice(address, channel);
    if (!record) return;
    // Any other length marks both battery values unknown (-1).
    if (report.size() != 2) {
        record->setBattery(-1);
        record->setBatteryMinutes(-1);
        return;
    }
    const QJsonValue level = report.at(0);
    const QJsonValue time = report.at(1);
    // Placeholder times leave the stored minutes as they were. "1:25" reads 85 minutes, "45" reads
    // 45, and three pieces use only the last.
    if (time.isString() && time.toString() != QLatin1String("x:xx") && time.toString() != QLatin1String("-:--")) {
        const QStringList pieces = time.toString().split(QLatin1Char(':'));
        qint64 minutes = ReceiverText::intValue(pieces.last());
        if (pieces.size() == 2) minutes += 60 * qint64(ReceiverText::intValue(pieces.first()));
        record->setBatteryMinutes(
            int(std::clamp<qint64>(minutes, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    }
    // A non-string level leaves the stored battery unchanged. "80%" reads 80 and "low" reads 0.
    if (level.isString()) {
        const QString percent = QString(level.toString()).remove(QLatin1Char('%'));
        record->setBattery(percent == QLatin1String("low") ? 0 : ReceiverText::intValue(percent));
    }
}
