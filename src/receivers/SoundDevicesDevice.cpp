/*
 * Talks to a Sound Devices A10 receiver over a serial request port. On open it sends an empty line
 * and the slot selection, and a reply confirming slot 1 starts two timers that keep asking the
 * four info commands and RSSIS. Each reply is matched to its request's command by the lower-cased
 * name and an "OK" second word. handleParameter then writes it into the registry record keyed by
 * the port name and channel. Only GFREQ creates records, so a channel's other replies are dropped
 * until its frequency is known.
 */
#include "SoundDevicesDevice.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"
#include "receivers/SerialReplyText.h"
#include "receivers/WirelessManager.h"

namespace {
const QStringList kInfoCommands = {QStringLiteral("GFREQ"), QStringLiteral("STATUS"), QStringLiteral("TXBATT"),
                                   QStringLiteral("TXPARAM")};
const QString kRssis = QStringLiteral("RSSIS");
}  // namespace

SoundDevicesDevice::SoundDevicesDevice(WirelessManager& registry, QObject* parent)
    : SerialDeviceBase(registry, parent) {}

SerialRequestPort::Settings SoundDevicesDevice::portSettings() const {
    return {115200, QSerialPort::NoParity, QSerialPort::OneStop};
}

void SoundDevicesDevice::willOpen() {
    qCInfo(lcReceivers).noquote() << QStringLiteral("Trying to find Sound devices serial devices...");
}

void SoundDevicesDevice::portOpened() {
    qCInfo(lcReceivers).noquote() << QStringLiteral("%1 opened").arg(port_.name);
    // An empty line first brings the receiver's prompt, then the slot selection.
    serial_->request(QByteArray("\r"), EmptyTag, kTimeoutMs, 64, [](QByteArrayView c) { return c.endsWith('>'); });
    serial_->request(QByteArray("SUPERSLOT 1\r"), SuperslotTag, kTimeoutMs, 15,
                     [](QByteArrayView c) { return superslotResponse(c).has_value(); });
}

std::optional<char> SoundDevicesDevice::superslotResponse(QByteArrayView candidate) {
    // Example: "superslot 1>" is 12 bytes, passes and gives '1', the byte before '>'; 11 bytes or
    // fewer are refused.
    if (candidate.size() <= 11 || !candidate.startsWith("superslot") || !candidate.endsWith('>')) return std::nullopt;
    return candidate[candidate.size() - 2];
}

std::optional<QStringList> SoundDevicesDevice::parameterReply(QByteArrayView candidate, const QString& command) {
    const QString text = SerialReplyText::text(candidate);
    // Example: the GFREQ reply "gfreq OK 1 512000>" splits into four words; word 3 is the channel,
    // and singleValue gives "512000".
    if (!text.startsWith(command.toLower()) || !text.endsWith(QLatin1Char('>'))) return std::nullopt;
    const QStringList words = text.split(QLatin1Char(' '));
    if (words.size() < 2 || words[1] != QLatin1String("OK")) return std::nullopt;
    return words;
}

std::optional<QString> SoundDevicesDevice::singleValue(const QStringList& words) {
    if (words.size() < 4) return std::nullopt;
    QString value = words.mid(3).join(QLatin1Char(' '));
    value.chop(1);  // the ">"
    return value;
}

QString SoundDevicesDevice::nameForChannel(int kHz, int channel) {
    // Example: 512000 kHz on channel 1 gives "512.000 MHz (1)"; the record's name thus depends on
    // its frequency.
    return QStringLiteral("%1 MHz (%2)").arg(QString::asprintf("%.3f", double(float(kHz) / 1000.0f))).arg(channel);
}

void SoundDevicesDevice::askParameter(const QString& command, int channel, int tag) {
    if (!serial_) return;
    const QByteArray text = QStringLiteral("%1 %2\r").arg(command).arg(channel).toLatin1();
    serial_->request(text, tag, kTimeoutMs, 25,
                     [command](QByteArrayView c) { return parameterReply(c, command).has_value(); });
}

void SoundDevicesDevice::askCommand() {
    // Each 100 ms tick asks one command for one channel: channel 1, then channel 2, then the next
    // command. All four commands reach both channels every eight ticks, 0.8 s.
    const QString& command = kInfoCommands[commandCounter_];
    // Only TXPARAM gets its own tag; responseReceived accepts all three reply tags and picks the
    // handling by the request's command word.
    askParameter(command, channelNow_, command == QLatin1String("TXPARAM") ? QuadrumTag : SingleTag);
    if (channelNow_ == 2) {
        commandCounter_ = (commandCounter_ + 1) % int(kInfoCommands.size());
        channelNow_ = 1;
    } else {
        channelNow_ = 2;
    }
}

void SoundDevicesDevice::askStatus() {
    // RSSIS alternates between the channels, so each gets its levels every 0.6 s.
    askParameter(kRssis, rssiCounter_ % 2 == 0 ? 1 : 2, DoubleTag);
    rssiCounter_ = (rssiCounter_ + 1) % 2;
}

std::shared_ptr<WirelessDevice> SoundDevicesDevice::record(int channel) const {
    return registry_.getDevice(port_.name, QString::number(channel));
}

void SoundDevicesDevice::responseReceived(const QByteArray& response, int tag, const QByteArray& request) {
    if (tag == SuperslotTag) {
        const auto slot = superslotResponse(response);
        // A reply naming another slot, and one that is not a superslot reply at all, both end this
        // port's scan.
        if (slot != '1') {
            // Another slot: this port has no receiver for us, and its scan ends like one.
            reportResult(QStringLiteral("No receiver found in %1").arg(port_.name), 0);
            return;
        }
        slotFound_ = true;
        receiverLog("Got superslot = %1 in port %2", 1, port_.name);
        reportResult(QStringLiteral("Receiver found in %1").arg(port_.name), 1);
        // The timers start only here, so isPolling turns true once slot 1 is confirmed.
        rssiTimer_ = std::make_unique<QTimer>();
        connect(rssiTimer_.get(), &QTimer::timeout, this, &SoundDevicesDevice::askCommand);
        rssiTimer_->start(kInfoIntervalMs);
        statusTimer_ = std::make_unique<QTimer>();
        connect(statusTimer_.get(), &QTimer::timeout, this, &SoundDevicesDevice::askStatus);
        statusTimer_->start(kRssiIntervalMs);
        return;
    }
    if (tag != SingleTag && tag != DoubleTag && tag != QuadrumTag) return;
    // The command is the first word of the request that was sent, so a reply is checked against
    // the command it answers.
    const QString command = QString::fromLatin1(request).section(QLatin1Char(' '), 0, 0);
    if (const auto words = parameterReply(response, command)) handleParameter(command, *words);
}

void SoundDevicesDevice::handleParameter(const QString& command, const QStringList& words) {
    // Word 3 is the channel; anything but 1 or 2, a missing word included, drops the reply.
    const int channel = words.size() > 2 ? ReceiverText::intValue(words[2]) : 0;
    if (channel != 1 && channel != 2) return;  // the receiver has two channels
    if (command == kRssis) {
        if (words.size() < 5) return;
        const qint64 a = ReceiverText::intValue(words[3]);
        const qint64 b = ReceiverText::intValue(words[4]);
        const auto r = record(channel);
        if (!r) return;
        r->touch();
        // As the receiver's levels give them: RSSIS 255 is 102 %, stored unchanged.
        r->setRf(SerialReplyText::truncated(double(qMax(a, b)) / 2.5));
        r->setRfA(SerialReplyText::truncated(double(b) / 2.5));
        r->setRfB(SerialReplyText::truncated(double(a) / 2.5));
        r->setIsA_active(b > a);
        r->setIsB_active(b <= a);
        return;
    }
    if (command == QLatin1String("TXPARAM")) {
        if (words.size() < 6) return;
        const auto r = record(channel);
        if (!r) return;
        r->touch();
        // Word 6 equal to 1 gives quality 5; any other value gives 0.
        r->setQuality(ReceiverText::intValue(words[5]) == 1 ? 5 : 0);
        return;
    }
    const auto value = singleValue(words);
    if (!value) return;
    if (command == QLatin1String("GFREQ")) {
        const int kHz = ReceiverText::intValue(*value);
        // The frequency is stored even when no record is found or made afterwards.
        frequencies_[channel - 1] = kHz;
        if (const auto r = record(channel)) {
            r->setFreq(kHz);
            r->touch();
            return;
        }
        const QString name = nameForChannel(kHz, channel);
        // A new record is named by its frequency, so a second channel on an already named
        // frequency gets no record.
        if (registry_.deviceNamed(name)) {
            receiverLog("Error! Multiple receivers with same frequencies found!");
            return;
        }
        // The record's address is the serial port's name, the same key record() looks up.
        const WirelessManager::ChannelIdentity identity{name, port_.name, QString::number(channel),
                                                        WirelessDeviceTypeSoundDevicesA10, nullptr};
        const auto made =
            registry_.findOrCreateDevice(identity, QStringLiteral("Found new sound devices A10 device %1").arg(name));
        if (made.device) made.device->setFreq(kHz);
        return;
    }
    const auto r = record(channel);
    if (!r) return;
    if (command == QLatin1String("STATUS")) {
        // Only NOTX changes the record: battery -1 and no antenna active.
        if (*value == QLatin1String("NOTX")) {
            r->setBattery(-1);
            r->setIsA_active(false);
            r->setIsB_active(false);
        }
    } else if (command == QLatin1String("TXBATT")) {
        r->setBattery(ReceiverText::intValue(*value));
    }
}

void SoundDevicesDevice::requestTimedOut(int tag, const QByteArray&) {
    if (tag != SuperslotTag) {
        logTimeout(tag);
        return;
    }
    // No reply to the slot selection also ends this port's scan with a result of 0.
    receiverLog("Didn't reply to superslot -> complete");
    reportResult(QStringLiteral("No receiver found in %1").arg(port_.name), 0);
}
