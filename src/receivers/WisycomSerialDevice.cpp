/*
 * Drives Wisycom receivers on a serial line through the request port of SerialDeviceBase. Each
 * request is an escaped MRK frame sent with tag 5, a 2 s timeout and a 25-byte reply limit, and
 * isFrame decides when a reply is complete. Opening the port sends OPEN to addresses 0 and 1. An
 * answering address is asked for NAME_SERIAL, which registers a device named after its frequency
 * and starts a 250 ms STATUS poll of both addresses. connState_, opensWaiting_ and receiverFound_
 * together decide which result reportResult gets.
 */
#include "WisycomSerialDevice.h"

#include "platform/TimerClock.h"
#include "receivers/ReceiverLog.h"
#include "receivers/SerialReplyText.h"
#include "receivers/WirelessManager.h"
#include "receivers/WisycomCodec.h"

namespace {
using namespace wisycom;

// A reply ends once it holds at least two bytes, starting with kStartByte and ending with
// kEndByte.
bool isFrame(QByteArrayView candidate) {
    return candidate.size() >= 2 && quint8(candidate.front()) == kStartByte && quint8(candidate.back()) == kEndByte;
}

// The output is sized to the input and cut to the length mrk_unescape returns.
QByteArray unescaped(const QByteArray& bytes) {
    QByteArray out(bytes.size(), 0);
    const std::size_t n =
        mrk_unescape(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()),
                     reinterpret_cast<std::uint8_t*>(out.data()), std::size_t(out.size()));
    out.truncate(qsizetype(n));
    return out;
}
}  // namespace

WisycomSerialDevice::WisycomSerialDevice(WirelessManager& registry, QObject* parent)
    : SerialDeviceBase(registry, parent) {
    checkTimer_.setSingleShot(true);
    connect(&checkTimer_, &QTimer::timeout, this, &WisycomSerialDevice::checkConnection);
}

WisycomSerialDevice::~WisycomSerialDevice() {
    if (clockCheck_ != 0) requestClock()->cancel(clockCheck_);
}

// With a request clock, the check is scheduled on it and replaces any earlier one; otherwise the
// single-shot QTimer runs it. Clearing clockCheck_ in the callback keeps the destructor from
// cancelling a check that has already run.
void WisycomSerialDevice::discoveryStarted() {
    if (!requestClock()) {
        checkTimer_.start(kCheckConnectionMs);
        return;
    }
    if (clockCheck_ != 0) requestClock()->cancel(clockCheck_);
    clockCheck_ = requestClock()->schedule(kCheckConnectionMs / 1000.0, [this] {
        clockCheck_ = 0;
        checkConnection();
    });
}

SerialRequestPort::Settings WisycomSerialDevice::portSettings() const {
    return {115200, QSerialPort::NoParity, QSerialPort::OneStop};
}

void WisycomSerialDevice::willOpen() { connState_ = Opening; }

void WisycomSerialDevice::portOpened() {
    qCInfo(lcReceivers).noquote() << QStringLiteral("%1 opened!").arg(port_.name);
    // Two OPENs are outstanding; each answer or timeout to an OPEN counts this down.
    opensWaiting_ = 2;
    mrkSend(MRK_OPEN, 0);
    mrkSend(MRK_OPEN, 1);
}

void WisycomSerialDevice::portClosed() {
    connState_ = Closed;
    SerialDeviceBase::portClosed();
}

QString WisycomSerialDevice::nameForChannel(qint64 kHz, int number) {
    // For kHz 606500 and number 1, this gives "606.500 MHz (1)".
    return QStringLiteral("%1 (%2)").arg(QString::asprintf("%.3f MHz", double(float(kHz) / 1000.0f))).arg(number);
}

// Scales by 100/70, so -10 maps to 0 and 60 to 100 before SerialReplyText::percent takes it.
int WisycomSerialDevice::rssiPercent(int rssi) { return SerialReplyText::percent((rssi + 10) * 1.4285714285714286); }

int WisycomSerialDevice::batteryPercent(int level) {
    static constexpr int kPercent[8] = {12, 25, 37, 50, 62, 75, 87, 100};
    // Level 3 gives 50; a negative level or one above 7 gives -1.
    return level >= 0 && level < 8 ? kPercent[level] : -1;
}

void WisycomSerialDevice::mrkSend(quint8 command, quint8 destination) {
    // Without an open serial request port, nothing is sent.
    if (!serial_) return;
    std::uint8_t frame[kMrkMaxBuiltFrame];
    std::uint8_t wire[2 * kMrkMaxBuiltFrame];
    const std::size_t length = mrk_build_frame(command, destination, frame, sizeof frame);
    const std::size_t escaped = mrk_escape(frame, length, wire, sizeof wire);
    serial_->request(QByteArray(reinterpret_cast<const char*>(wire), qsizetype(escaped)), kTag, kTimeoutMs,
                     kMaxReplyLength, &isFrame);
}

void WisycomSerialDevice::checkConnection() {
    // Once receivers are found, or with no delegate, the 5 s check reports nothing.
    if (connState_ == ReceiversFound || !delegate()) return;
    connState_ = NoReceivers;
    reportResult(QStringLiteral("Not any receivers found in %1").arg(port_.name), 0);
}

void WisycomSerialDevice::queryStatus() {
    mrkSend(MRK_STATUS, 0);
    mrkSend(MRK_STATUS, 1);
}

void WisycomSerialDevice::responseReceived(const QByteArray& response, int, const QByteArray& request) {
    const QByteArray frame = unescaped(response);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.constData());
    const std::size_t length = std::size_t(frame.size());
    const int command = mrk_frame_command(bytes, length);
    const int source = mrk_frame_source(bytes, length);
    if (command < 0) return;  // too short to carry a command
    const QByteArray sent = unescaped(request);
    // Byte 6 of the unescaped request is read as its command; an answered OPEN lowers the
    // outstanding count.
    if (sent.size() > 6 && quint8(sent[6]) == MRK_OPEN) --opensWaiting_;

    switch (command) {
        case MRK_OPEN:
            // An answer from address 0 or 1 asks for NAME_SERIAL and reports receivers found.
            // Source 255 asks for NETBUILD, and any other source reports none.
            if (source == 0 || source == 1) {
                mrkSend(MRK_NAME_SERIAL, quint8(source));
                receiverLog("OPEN from %1 received, sending NAME to %1", source);
                if (delegate()) {
                    connState_ = ReceiversFound;
                    reportResult(QStringLiteral("Receivers found in %1").arg(port_.name), 1);
                }
            } else if (source == 255) {
                mrkSend(MRK_NETBUILD, 255);
            } else if (delegate()) {
                connState_ = NoReceivers;
                reportResult(QStringLiteral("NO receivers found in %1").arg(port_.name), 0);
            }
            return;
        case MRK_NAME_SERIAL: {
            const qint64 kHz = mrk_serial_frequency(bytes, length);
            // A negative frequency means the reply could not be read, and nothing is recorded.
            if (kHz < 0) return;
            receiverFound_ = true;
            receiverLog("NAME from %1 received", source);
            const QString channel = QString::number(source);
            if (!registry_.getDevice(port_.name, channel)) {
                const QString name = nameForChannel(kHz, source + 1);
                const WirelessManager::ChannelIdentity identity{name, port_.name, channel,
                                                                WirelessDeviceTypeWisycomSerial, nullptr};
                const auto made = registry_.findOrCreateDevice(
                    identity, QStringLiteral("Found new device %1, channel %2").arg(name).arg(source));
                // The frequency is set only when the lookup gives a device.
                if (made.device) made.device->setFreq(SerialReplyText::truncated(double(kHz)));
            }
            // The poll timer is made once, on the first NAME reply.
            if (!queryTimer_) {
                queryTimer_ = std::make_unique<QTimer>();
                connect(queryTimer_.get(), &QTimer::timeout, this, &WisycomSerialDevice::queryStatus);
                queryTimer_->start(kQueryIntervalMs);
            }
            return;
        }
        case MRK_STATUS: {
            MrkSerialStatus status;
            if (!mrk_serial_decode_status(bytes, length, &status)) return;
            const auto record = registry_.getDevice(port_.name, QString::number(source));
            if (!record) return;
            const int rfA = rssiPercent(status.rssiA);
            const int rfB = rssiPercent(status.rssiB);
            record->setRfA(rfA);
            record->setRfB(rfB);
            record->setRf(qMax(rfA, rfB));
            record->setIsA_active(status.antennaA);
            record->setIsB_active(status.antennaB);
            // An invalid battery reads -1, and a level above 7 leaves the stored value as it was.
            if (!status.batteryValid)
                record->setBattery(-1);
            else if (status.batteryLevel <= 7)
                record->setBattery(batteryPercent(status.batteryLevel));
            record->touch();
            return;
        }
        default:
            // Command 0 is dropped without a log line.
            if (command != 0) receiverLog("Unknown command from %1", port_.name);
            return;
    }
}

void WisycomSerialDevice::requestTimedOut(int, const QByteArray& request) {
    const QByteArray sent = unescaped(request);
    // A timed-out OPEN counts down just like an answered one.
    if (sent.size() > 6 && quint8(sent[6]) == MRK_OPEN) --opensWaiting_;
    // Both addresses get their chance: the line has no receivers only once every OPEN has ended
    // without an answer.
    if (receiverFound_ || opensWaiting_ > 0 || connState_ == ReceiversFound) return;
    reportResult(QStringLiteral("No receiver found in %1").arg(port_.name), 0);
}
