/*
 * Drives one serial line of 3532 receivers through two phases that share the receive buffer and
 * the last-query state. When the port opens, clock ticks walk addresses 1..127 with frequency
 * queries. Each receiver that answers gets a record. The polling ticks then cycle RF/audio queries
 * with battery rounds. Each tick first takes the previous query's reply, once it has exactly the
 * expected length, and only then sends the next query. So every reply is parsed against the
 * address and record that were polled one tick earlier.
 */
#include "S3532Device.h"

#include "receivers/ReceiverLog.h"
#include "receivers/WirelessManager.h"

#include <cmath>
#include <initializer_list>

namespace {
// Each int is cut to one byte, so a query is built as raw bytes with no framing added.
QByteArray frame(std::initializer_list<int> bytes) {
    QByteArray out;
    for (int b : bytes) out.append(char(b));
    return out;
}
}  // namespace

// The probe's Qt timer is wired once here; with a clock set it is never started.
S3532Device::S3532Device(WirelessManager& registry, QObject* parent) : SerialDeviceBase(registry, parent) {
    connect(&freqTimer_, &QTimer::timeout, this, &S3532Device::pollNextDevice);
}

// Both tick sources are cancelled, so no booked clock action, which captures this, is left behind.
S3532Device::~S3532Device() {
    stopProbe();
    stopPolling();
    qCInfo(lcReceivers).noquote() << QStringLiteral("Dealloc");
}

SerialRequestPort::Settings S3532Device::portSettings() const {
    return {19200, QSerialPort::EvenParity, QSerialPort::OneStop};
}

// A reopened port starts from an empty list at address 1, so receivers from an earlier session are
// probed again.
void S3532Device::willOpen() {
    recBuffer_.clear();
    detectedIDs_.clear();
    iidee_ = 1;
    // The probe runs whether or not the port opens: it then finds nothing and reports 0.
    startProbe();
}

void S3532Device::stop() {
    stopProbe();
    stopPolling();
    SerialDeviceBase::stop();
}

void S3532Device::startProbe() {
    if (!clock_) {
        freqTimer_.start(tickMs_);
        return;
    }
    stopProbe();
    // The next tick is booked before this one runs; a tick that ends the probe cancels it.
    probeTick_ = clock_->schedule(tickMs_ / 1000.0, [this] {
        // The id has fired, so it is zeroed before startProbe, whose stopProbe would otherwise
        // cancel a spent id.
        probeTick_ = 0;
        startProbe();
        pollNextDevice();
    });
}

void S3532Device::stopProbe() {
    freqTimer_.stop();
    if (clock_ && probeTick_ != 0) clock_->cancel(probeTick_);
    probeTick_ = 0;
}

void S3532Device::startPolling() {
    if (!clock_) {
        // Assigning a new timer destroys any previous one, so repeated calls never leave two
        // polling timers running.
        contTimer_ = std::make_unique<QTimer>();
        connect(contTimer_.get(), &QTimer::timeout, this, &S3532Device::pollContinuous);
        contTimer_->start(tickMs_);
        return;
    }
    if (pollTick_ != 0) clock_->cancel(pollTick_);
    pollTick_ = clock_->schedule(tickMs_ / 1000.0, [this] {
        // Zeroed for the same reason as in startProbe: the rescheduling call must not cancel the
        // action that is running.
        pollTick_ = 0;
        startPolling();
        pollContinuous();
    });
}

void S3532Device::stopPolling() {
    contTimer_.reset();
    if (clock_ && pollTick_ != 0) clock_->cancel(pollTick_);
    pollTick_ = 0;
}

void S3532Device::portError(const QString& message) {
    receiverLog("Serial port %1 encountered an error: %2", port_.name, message);
}

void S3532Device::bytesReceived(const QByteArray& bytes) {
    // The total counts every byte, including those the trim below drops.
    bytesReceivedTotal_ += bytes.size();
    recBuffer_.append(bytes);
    // Anything beyond the longest reply is refused at the next tick; keeping more adds nothing.
    if (recBuffer_.size() > kMaxBuffered) recBuffer_.remove(0, recBuffer_.size() - kMaxBuffered);
}

quint8 S3532Device::addressByte(int address) {
    // Bit 7 of the address is lost: 5 -> 0x0A, whose two set bits make bit 0 a 1, giving 0x0B.
    const unsigned shifted = (unsigned(address) << 1) & 0xFE;
    return quint8(shifted | ((__builtin_popcount(shifted) % 2 == 0) ? 1 : 0));
}

QByteArray S3532Device::decodeReply(QByteArrayView raw) {
    if (raw.isEmpty()) return {};
    // The last byte holds the flags. Only the first eight data bytes can be flipped: {0x12, 0x34,
    // 0x80} decodes to {0x13, 0x34}.
    const quint8 flags = quint8(raw.back());
    QByteArray decoded(raw.first(raw.size() - 1).toByteArray());
    for (qsizetype i = 0; i < decoded.size() && i < 8; ++i)
        if (flags & (0x80 >> i)) decoded[i] = char(quint8(decoded[i]) ^ 0x01);
    return decoded;
}

// Worked numbers: raw 100 gives 29.21, which rfPercent scales by 1/0.7 to 41.73 and truncates to
// 41.
float S3532Device::rfValue(int raw) { return float(raw * 0.329 - 3.6893); }

int S3532Device::rfPercent(int raw) { return int(double(rfValue(raw)) * 1.4285714285714286); }

int S3532Device::audioDb(int raw) {
    // ln(0) is minus infinity, which has no integer: a silent channel gets the floor instead.
    if (raw <= 0) return kSilenceDb;
    // Truncation is toward zero: raw 1 gives -84 and raw 255 gives 9.
    return int(float(std::log(double(raw)) * 16.929 - 84.364));
}

int S3532Device::batteryPercent(int step) {
    if (step < 0 || step > 20) return -1;
    // Step 20 reads 0 and step 15 reads 100.
    return (20 - step) * 20;
}

QString S3532Device::nameFromFreq(int kHz, int addressByte, const QString& portName) {
    // Two leading zeros below byte 20 (addresses 1..9), one below 200 (10..99).
    const QString zeros =
        addressByte < 20 ? QStringLiteral("00") : (addressByte < 200 ? QStringLiteral("0") : QString());
    // The address byte is shifted back to the address. Byte 0x07, 823450 kHz on port P gives "003
    // (823.450 MHz) @ P".
    const QString addressText = zeros + QString::number(addressByte >> 1);
    const int rest = kHz % 1000;
    // Padding keeps the kilohertz part three digits wide: 606050 kHz shows as 606.050.
    const QString kHzText = QStringLiteral("%1").arg(rest, 3, 10, QLatin1Char('0'));
    return QStringLiteral("%1 (%2.%3 MHz) @ %4").arg(addressText).arg(kHz / 1000).arg(kHzText, portName);
}

void S3532Device::pollFrequency(quint8 address) {
    // The previous reply is taken before polledID_ and expectedBytes_ change, because parse reads
    // both.
    parsePreviousResponse();
    expectedBytes_ = 5;
    polledID_ = address;
    if (serial_) serial_->sendRaw(frame({address, Frequency}));
}

void S3532Device::pollRF(quint8 address) {
    // No parse here: pollContinuous has already taken the previous reply.
    polledID_ = address;
    expectedBytes_ = 6;
    if (serial_) serial_->sendRaw(frame({address, Levels}));
}

void S3532Device::pollBattery(quint8 address) {
    parsePreviousResponse();
    polledID_ = address;
    expectedBytes_ = 2;
    if (serial_) serial_->sendRaw(frame({address, Battery}));
}

void S3532Device::pollNextDevice() {
    if (iidee_ <= kMaxAddress) {
        // Progress runs from 1/127 up to 1.0 at address 127.
        reportProgress(double(iidee_) / double(kMaxAddress));
        pollFrequency(addressByte(iidee_));
        ++iidee_;
        return;
    }
    stopProbe();
    receiverLog("Devices polled!");
    // The reply to the last address is in by now: take it before deciding, so a receiver at
    // address 127 counts like any other.
    parsePreviousResponse();
    const int found = int(detectedIDs_.size());
    if (found > 0) {
        iidee_ = 1;
        if (!isPolling()) {
            receiverLog("Created timer for %1", port_.name);
            startPolling();
        }
    } else {
        reportStatus(QStringLiteral("Closing unneeded port %1").arg(port_.name));
        if (serial_) serial_->close();
    }
    reportResult(QString(), found);
}

void S3532Device::pollContinuous() {
    if (detectedIDs_.isEmpty()) return;
    const int n = int(detectedIDs_.size());
    // This runs before polledDevice_ is replaced, so the reply is stored on the record that was
    // actually queried.
    parsePreviousResponse();
    // With n devices, a battery round takes n ticks, one device each, and counter_ does not
    // advance. The next tick resets batteryCounter_ and sends RF to device 0. For example, with n
    // = 3, ticks 1-3 query battery and tick 4 queries RF.
    if (counter_ % kBatteryEvery == 0) {
        if (batteryCounter_ < n) {
            polledDevice_ = detectedIDs_[batteryCounter_ % n];
            pollBattery(quint8(polledDevice_.first));
            ++batteryCounter_;
            return;
        }
        batteryCounter_ = 0;
    }
    polledDevice_ = detectedIDs_[counter_ % n];
    pollRF(quint8(polledDevice_.first));
    counter_ = (counter_ + 1) % (kBatteryEvery * 1000000);  // stays a multiple-of-80 cycle, never overflows
}

void S3532Device::parsePreviousResponse() {
    // A reply already on the line belongs to the previous query, whatever event comes first.
    if (serial_) serial_->readArrived();
    // A short reply is dropped as well, and an expectedBytes_ of 0 never parses. The buffer is
    // cleared in every case.
    if (recBuffer_.size() > expectedBytes_) {
        receiverLog("Too much stuff in buffer, REJECTING DATA in %1!!!!!", port_.name);
    } else if (recBuffer_.size() == expectedBytes_ && expectedBytes_ > 0) {
        parse(recBuffer_);
    }
    recBuffer_.clear();
}

std::shared_ptr<WirelessDevice> S3532Device::polledRecord() const {
    // The name is rebuilt from the same address byte and frequency as in the probe, so the lookup
    // finds that record.
    const QString name = nameFromFreq(polledDevice_.second, polledDevice_.first, port_.name);
    return registry_.getDevice(port_.name, name);
}

void S3532Device::parse(const QByteArray& raw) {
    const QByteArray d = decodeReply(raw);
    auto byte = [&d](int i) { return int(quint8(d[i])); };
    // Only called with the expected length, so the size tells the query type. The reply is four,
    // five or one data bytes after the flags byte.
    switch (raw.size()) {
        case 5: {
            // Big-endian kHz from three bytes: 0x0C 0x90 0x9A gives 786432 + 36864 + 154 = 823450.
            const int f = byte(0) * 65536 + byte(1) * 256 + byte(2);
            if (f < kMinFrequency || f > kMaxFrequency) return;
            const QPair<int, int> id{polledID_, f};
            // One address reporting two frequencies is kept as two entries.
            if (!detectedIDs_.contains(id)) detectedIDs_.append(id);
            const QString name = nameFromFreq(f, polledID_, port_.name);
            if (!registry_.getDevice(port_.name, name)) {
                const WirelessManager::ChannelIdentity identity{name, port_.name, name, WirelessDeviceTypeSerial3532,
                                                                nullptr};
                registry_.findOrCreateDevice(identity, QStringLiteral("Found %1 in %2 with ID %3 - port %4")
                                                           .arg(name, port_.name)
                                                           .arg(polledID_)
                                                           .arg(port_.name));
            }
            reportStatus(QStringLiteral("Found a receiver with frequency %1 kHz in serial port %2 (ID %3)")
                             .arg(f)
                             .arg(port_.name)
                             .arg(polledID_ >> 1));
            return;
        }
        case 6: {
            const auto record = polledRecord();
            if (!record) return;
            const int a = byte(0);
            const int b = byte(1);
            // Raw 0 reads -5 % and raw 255 114 %: the record holds the scale's 0..100.
            const int pA = rfPercent(a);
            const int pB = rfPercent(b);
            record->setRfA(qBound(0, pA, 100));
            record->setRfB(qBound(0, pB, 100));
            // Equal values make B the active antenna.
            const bool aStronger = rfValue(a) > rfValue(b);
            record->setRf(qBound(0, aStronger ? pA : pB, 100));
            record->setIsA_active(aStronger);
            record->setIsB_active(!aStronger);
            record->setAfA(audioDb(byte(2)));
            record->setAfB(audioDb(byte(3)));
            record->touch();
            return;
        }
        case 2: {
            const auto record = polledRecord();
            if (!record) return;
            record->setBattery(batteryPercent(byte(0)));
            record->touch();
            return;
        }
        default: return;
    }
}

void S3532Device::showAddresses() {
    if (!serial_) return;
    // A fixed command follows each detected address byte.
    for (const auto& id : std::as_const(detectedIDs_)) serial_->sendRaw(frame({id.first, 0xE8, 0x0F, 0x82, 0x81}));
}

void S3532Device::hideAddresses() {
    if (!serial_) return;
    // Every byte value 0..255 is sent as the address, not only the detected ones.
    for (int b = 0; b <= 255; ++b) serial_->sendRaw(frame({b, 0xE8, 0x06, 0x7B, 0x41}));
}
