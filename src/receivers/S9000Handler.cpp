/*
 * Talks to Digital 9000 receivers through the shared JSON-over-UDP handler and turns their replies
 * into per-channel records, one per "rx1".."rx8" keyed "1".."8". A reply is read by parseReply in
 * a fixed order: "mates" first (transmitter frequency and battery), then either "m" (meter arrays)
 * or, when "m" is absent, channel names. Names create the records, meters update RF, quality and
 * which antenna is active, and the battery reading depends on that activity. So a channel shows
 * battery values only after a meter reply has marked a transmitter on air.
 */
#include "S9000Handler.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

S9000Handler::S9000Handler(WirelessManager& registry, const ReceiverEnvironment& environment)
    : SennheiserJsonHandler(registry, environment,
                            {WirelessDeviceTypeSennheiser9000, kLocalPort, kDevicePort, kKeepAliveIntervalMs,
                             QStringLiteral("9000"), QString()}) {}

// Uses qint64 so that rssi + 100 cannot overflow. Worked values: rssi -100 gives x 0 and 0 %; -75
// gives x 0.5 and 35 %; -50 gives x 1 and 100 %; -40 gives x 1.2, which is clamped to 100. Values
// below -100 return 0 before pow sees a negative base.
int S9000Handler::scaleRf(int rssi) {
    const float x = 2.0f * float(qint64(rssi) + 100) / 100.0f;
    if (x < 0.0f) return 0;
    return int(std::clamp(100.0f * std::pow(x, 1.5f), 0.0f, 100.0f));
}

// Worked values: 9 gives 0; 10 gives 10/20+1 = 1; 45 gives 3; 80 gives 5; 100 gives 6, which is
// capped to 5.
int S9000Handler::quality(int signalQuality) {
    if (signalQuality < 10) return 0;
    return std::min(signalQuality / 20 + 1, 5);
}

QStringList S9000Handler::nameQueries() const {
    return {QStringLiteral(R"({"rx*":{"name":null}})"), QStringLiteral(R"({"m":{"sources":null}})")};
}

QStringList S9000Handler::keepAliveMessages() const {
    return {
        QStringLiteral(R"({"mates":{"*":{"bat_lifetime":null}}})"),
        QStringLiteral(R"({"mates":{"*":{"carrier_frequency":null}}})"),
        QStringLiteral(R"({"osc":{"state":{"subscribe":[{"m":{"*":null}}]}}})"),
        QStringLiteral(R"({"mates":{"*":{"bat_gauge":null}}})"),
        QStringLiteral(R"({"mates":{"*":{"bat_bars":null}}})"),
    };
}

QString S9000Handler::deviceFoundLine(const QString& name) const {
    return QStringLiteral("FOUND S9000 with name %1").arg(name);
}

QString S9000Handler::channelFoundLogLine(const QString& address, const QString& name, QUdpSocket* socket) const {
    return QStringLiteral("Found EM9000: IP: %1 NAME: %2 SOCKET: %3").arg(address, name, socketText(socket));
}

// A reply holding "mates" but not "m" also goes through parseNames. That has no effect unless the
// reply holds an "rx1" name.
void S9000Handler::parseReply(const QJsonObject& reply, const QString& address, QUdpSocket* socket) {
    if (reply.contains(QLatin1String("mates"))) readMates(reply.value(QLatin1String("mates")).toObject(), address);
    if (reply.contains(QLatin1String("m")))
        readMeters(reply.value(QLatin1String("m")).toObject(), address);
    else
        parseNames(reply, address, socket);
}

// Reads only channels that already have a record. The frequency is stored before the activity
// check, so it is kept even while no transmitter is on air.
void S9000Handler::readMates(const QJsonObject& mates, const QString& address) {
    for (int n = 1; n <= kChannels; ++n) {
        const auto record = registry_.getDevice(address, QString::number(n));
        if (!record) continue;
        const QJsonObject t = mates.value(QStringLiteral("tx%1").arg(n)).toObject();
        if (const auto frequency = intOf(t.value(QLatin1String("carrier_frequency"))); frequency && *frequency > 0)
            record->setFreq(*frequency);
        if (!record->isA_active() && !record->isB_active()) {
            // No transmitter on air: its battery values are stale.
            record->setBattery(-1);
            record->setBatteryMinutes(-1);
            continue;
        }
        // bat_lifetime is divided by 60 and truncated: 3600 gives 60 and 119 gives 1. A value of 0
        // clears the minutes and sets battery to -2. Gauge or bars later in the same reply
        // overwrite that battery value.
        if (const auto lifetime = intOf(t.value(QLatin1String("bat_lifetime")))) {
            if (*lifetime != 0) {
                record->setBatteryMinutes(int(std::trunc(*lifetime / 60.0)));
            } else {
                record->setBatteryMinutes(-1);
                record->setBattery(-2);
            }
        }
        if (const auto gauge = intOf(t.value(QLatin1String("bat_gauge"))); gauge && *gauge > 0)
            record->setBattery(*gauge);
        // Bars are applied after the gauge, so they win when both are present. 1 bar gives 34, 2
        // gives 67, 3 gives 99 + 1 = 100, and 4 or more gives 100. qint64 keeps 33 * bars from
        // overflowing.
        if (const auto bars = intOf(t.value(QLatin1String("bat_bars")))) {
            if (*bars == 0)
                record->setBattery(-1);
            else if (33 * qint64(*bars) >= 100)
                record->setBattery(100);
            else
                record->setBattery(33 * *bars + 1);
        }
    }
}

// All seven arrays must be present with exactly kChannels entries, or the whole reply is dropped.
// af_level is checked but not stored.
void S9000Handler::readMeters(const QJsonObject& meters, const QString& address) {
    static const char* const kArrays[] = {"af_level", "rssi_a", "rssi_b", "divi_a", "divi_b", "rsqi_a", "rsqi_b"};
    QJsonArray arrays[7];
    for (int i = 0; i < 7; ++i) {
        const QJsonValue value = meters.value(QLatin1String(kArrays[i]));
        if (!value.isArray() || value.toArray().size() != kChannels) return;
        arrays[i] = value.toArray();
    }
    for (int k = 0; k < kChannels; ++k) {
        // A missing or non-numeric entry reads as 0.
        const auto at = [&](int array) { return intOf(arrays[array].at(k)).value_or(0); };
        const int rssiA = at(1), rssiB = at(2), diviA = at(3), diviB = at(4);
        const int q = quality(std::max(at(5), at(6)));
        const auto record = registry_.getDevice(address, QString::number(k + 1));
        if (!record) continue;
        record->setRfA(scaleRf(rssiA));
        record->setRfB(scaleRf(rssiB));
        record->setQuality(q);
        // Rf is the better antenna's percent, taken from the values just set.
        record->setRf(std::max(record->rfA(), record->rfB()));
        // An antenna counts as active only with diversity flag 1 and an rssi above -100. readMates
        // uses these flags to decide whether battery values are kept.
        record->setIsA_active(diviA == 1 && rssiA > -100);
        record->setIsB_active(diviB == 1 && rssiB > -100);
        record->touch();
    }
}

// Stops at the first channel whose name is not a string. A reply naming "rx1" and "rx3" but not
// "rx2" therefore creates only channel 1.
void S9000Handler::parseNames(const QJsonObject& reply, const QString& address, QUdpSocket* socket) {
    for (int n = 1; n <= kChannels; ++n) {
        const QJsonValue name = reply.value(QStringLiteral("rx%1").arg(n)).toObject().value(QLatin1String("name"));
        if (!name.isString()) return;
        const QString text = name.toString();
        if (const auto record =
                channelRecord(address, QString::number(n), text, socket, channelFoundLogLine(address, text, socket)))
            record->touch();
    }
}
