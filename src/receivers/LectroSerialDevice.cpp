/*
 * Drives a two-channel Lectrosonics receiver on a serial port through a fixed sequence of tagged
 * requests. Opening the port asks for both frequencies. That reply creates or refreshes the two
 * records and starts the battery and RF timers; with a delegate, it also reports the port and asks
 * for the battery types. responseReceived routes later replies by their tag and fills the records
 * for channels 1 and 2 found under the port name. A frequency request that times out ends the scan
 * with no receiver.
 */
#include "LectroSerialDevice.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"
#include "receivers/SerialReplyText.h"
#include "receivers/WirelessManager.h"

LectroSerialDevice::LectroSerialDevice(WirelessManager& registry, QObject* parent)
    : SerialDeviceBase(registry, parent) {}

SerialRequestPort::Settings LectroSerialDevice::portSettings() const {
    return {58800, QSerialPort::NoParity, QSerialPort::OneStop};
}

void LectroSerialDevice::willOpen() {
    qCInfo(lcReceivers).noquote() << QStringLiteral("Trying to find Lectro devices serial devices...");
}

void LectroSerialDevice::portOpened() {
    qCInfo(lcReceivers).noquote() << QStringLiteral("%1 opened").arg(port_.name);
    askFrequency();
}

bool LectroSerialDevice::generalResponse(QByteArrayView candidate) {
    // This is the reply test passed with every request from ask(): "OK
    // mhz(*)={518.000,520.000}\r\n" passes, while the same text without its trailing CR LF does
    // not.
    return candidate.size() > 4 && candidate.startsWith("OK") && candidate.contains(' ') && candidate.endsWith("\r\n");
}

std::optional<std::pair<QString, QString>> LectroSerialDevice::parseDoubleParameter(const QString& reply) {
    const qsizetype open = reply.indexOf(QLatin1Char('{'));
    const qsizetype close = reply.indexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || close < open) return std::nullopt;
    const QStringList parts = reply.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    // Three or more values, or a single one, give nothing, so responseReceived ignores that reply
    // entirely.
    if (parts.size() != 2) return std::nullopt;
    return std::make_pair(parts[0], parts[1]);
}

// x is the voltage above the type's empty point, scaled by c. For example, type 0 with v = 84
// gives x = 32, and 32 × 100 × 0.03125 = 100; type 3 with v = 154 gives x = 64, and 64 × 100 ×
// 0.015625 = 100.
int LectroSerialDevice::battVoltageToPercentage(qint64 v, int type) {
    double x = 0;
    double c = 0;
    switch (type) {
        case 0:
            x = double(v - 52);
            c = 0.03125;
            break;
        case 1:
        case 2:
            x = 2.0 * double(v) - 142;
            c = 0.03125;
            break;
        case 3:
            x = double(v - 90);
            c = 0.015625;
            break;
        case 4:
        case 5:
            x = 2.0 * double(v) - 240;
            c = 0.015625;
            break;
        case 6:
        case 7:
            x = double(v - 310);
            c = 0.015625;
            break;
        default: return -1;
    }
    return SerialReplyText::percent(double(float(x * 100.0 * c)));
}

// Types 0..2 and any negative type give 90, types 3..5 give 15, and everything above gives 37.
int LectroSerialDevice::batteryMaxVoltage(int type) { return type <= 2 ? 90 : (type <= 5 ? 15 : 37); }

int LectroSerialDevice::rfPercent(qint64 value) {
    // The factor is 100 / 12, so 12 gives 100 and 6 gives 50.
    return SerialReplyText::truncated(double(value) * 8.333333333333334);
}

int LectroSerialDevice::frequencyKHz(const QString& text) {
    // Surrounding blanks are trimmed, and toFloat yields 0 for text that is not a number, so "
    // 518.000" gives 518000.
    const float mhz = text.trimmed().toFloat();
    return SerialReplyText::truncated(double(float(mhz * 1000.0f)));
}

void LectroSerialDevice::ask(const char* text, int tag) {
    if (serial_) serial_->request(QByteArray(text), tag, kTimeoutMs, kMaxReplyLength, &generalResponse);
}

void LectroSerialDevice::sendEmptyMessage() {
    if (serial_)
        serial_->request(QByteArray("\r"), EmptyTag, kTimeoutMs, kMaxReplyLength, [](QByteArrayView) { return false; });
}

void LectroSerialDevice::startTimers() {
    // rfTimer_ stands for both timers, which are created together, so a later frequency reply does
    // not create a second pair.
    if (rfTimer_) return;
    batteryTimer_ = std::make_unique<QTimer>();
    connect(batteryTimer_.get(), &QTimer::timeout, this, &LectroSerialDevice::askBattery);
    batteryTimer_->start(kBatteryIntervalMs);
    rfTimer_ = std::make_unique<QTimer>();
    connect(rfTimer_.get(), &QTimer::timeout, this, &LectroSerialDevice::askRf);
    rfTimer_->start(kRfIntervalMs);
}

void LectroSerialDevice::handleFrequencies(const QString& first, const QString& second) {
    const QString values[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        const QString channel = QString::number(i + 1);
        const int kHz = frequencyKHz(values[i]);
        // An existing record for this port and channel only takes the new frequency; no name clash
        // is checked for it.
        if (const auto record = registry_.getDevice(port_.name, channel)) {
            record->setFreq(kHz);
            record->touch();
            continue;
        }
        const QString name = QStringLiteral("%1 MHz (%2)").arg(values[i], channel);
        if (registry_.deviceNamed(name)) {
            receiverLog("Error! Multiple receivers with same frequencies found!");
            // The break also skips the remaining channel, so a clash on channel 1 leaves channel 2
            // without a new record.
            break;
        }
        const WirelessManager::ChannelIdentity identity{name, port_.name, channel, WirelessDeviceTypeLectroSerial,
                                                        nullptr};
        const auto made = registry_.findOrCreateDevice(
            identity, QStringLiteral("Found new sound devices Lectro serial device %1").arg(name));
        if (made.device) made.device->setFreq(kHz);
    }
    // A receiver whose records outlived an earlier scan (or an unplug) is polled as well as a new
    // one, and a port whose channels clash with another receiver still ends its scan.
    const bool found =
        registry_.getDevice(port_.name, QStringLiteral("1")) || registry_.getDevice(port_.name, QStringLiteral("2"));
    if (!found) {
        reportResult(QStringLiteral("No receiver found in %1").arg(port_.name), 0);
        return;
    }
    startTimers();
    const QString line = QStringLiteral("Receivers found in %1").arg(port_.name);
    receiverLogLine("Receivers found in %1", line);
    // The timers run even without a delegate; only the report and the battery-type request need
    // one.
    if (delegate()) {
        reportResult(line, 1);
        askBatteryType();
    }
}

void LectroSerialDevice::responseReceived(const QByteArray& response, int tag, const QByteArray&) {
    const QString text = SerialReplyText::text(response);
    // Replies without a blank are dropped before the tag is looked at, as are those that
    // parseDoubleParameter rejects.
    if (text.isEmpty() || !text.contains(QLatin1Char(' '))) return;
    const auto values = parseDoubleParameter(text);
    if (!values) return;
    const QString channels[2] = {QStringLiteral("1"), QStringLiteral("2")};
    const QString parts[2] = {values->first, values->second};
    switch (tag) {
        case FrequencyTag: handleFrequencies(values->first, values->second); return;
        case BatteryTypeTag:
            for (int i = 0; i < 2; ++i) {
                const auto record = registry_.getDevice(port_.name, channels[i]);
                if (!record) continue;
                const int type = ReceiverText::intValue(parts[i]);
                // The full voltage and the type come from the same code; for example, type 4 gives
                // a full voltage of 15.
                record->setBatteryMaxVoltage(batteryMaxVoltage(type));
                record->setBatteryType(type);
            }
            return;
        case BatteryTag:
            for (int i = 0; i < 2; ++i) {
                const auto record = registry_.getDevice(port_.name, channels[i]);
                if (!record) continue;
                const int volts = ReceiverText::intValue(parts[i]);
                // While the record's battery type is below 0, the voltage is ignored but the
                // record is still touched; a voltage of 0 stores -1 instead of a percentage.
                if (record->batteryType() >= 0)
                    record->setBattery(volts == 0 ? -1 : battVoltageToPercentage(volts, record->batteryType()));
                record->touch();
            }
            return;
        case RfTag:
            for (int i = 0; i < 2; ++i) {
                const auto record = registry_.getDevice(port_.name, channels[i]);
                if (!record) continue;
                const int raw = ReceiverText::intValue(parts[i]);
                const int rf = rfPercent(raw);
                record->setRf(rf);
                // A raw value of 0 marks both antennas inactive and sets their levels to -1, while
                // the overall level still gets rfPercent(0).
                const bool on = raw != 0;
                record->setIsA_active(on);
                record->setIsB_active(on);
                record->setRfA(on ? rf : -1);
                record->setRfB(on ? rf : -1);
                record->touch();
            }
            return;
        default: return;
    }
}

void LectroSerialDevice::requestTimedOut(int tag, const QByteArray&) {
    // Only the frequency request ends the scan; other timeouts are logged, and the timers keep
    // polling.
    if (tag != FrequencyTag) {
        logTimeout(tag);
        return;
    }
    receiverLog("Didn't reply to superslot -> complete");
    // The port is then reported with 0, the same result that handleFrequencies gives when no
    // record exists.
    sendEmptyMessage();
    reportResult(QStringLiteral("No receiver found in %1").arg(port_.name), 0);
}
