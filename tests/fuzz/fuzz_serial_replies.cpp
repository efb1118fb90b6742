// Replies of the serial receiver families as they arrive on a line: the 3532 binary replies, the
// Lectrosonics and Sound Devices A10 text replies, and the numbers read out of them.
#include "receivers/LectroSerialDevice.h"
#include "receivers/ReceiverText.h"
#include "receivers/S3532Device.h"
#include "receivers/SoundDevicesDevice.h"
#include "receivers/WisycomSerialDevice.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
bool percentOrUnknown(int v) { return v == -1 || (v >= 0 && v <= 100); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.receivers=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (selector % 3) {
        case 0: {
            const QByteArray decoded = S3532Device::decodeReply(bytes);
            check(decoded.size() == qMax<qsizetype>(0, bytes.size() - 1));
            for (char c : decoded) {
                const int v = quint8(c);
                (void)S3532Device::rfPercent(v);
                check(S3532Device::audioDb(v) >= S3532Device::kSilenceDb);
                check(S3532Device::batteryPercent(v) == -1 ||
                      (S3532Device::batteryPercent(v) >= 0 && S3532Device::batteryPercent(v) <= 400));
                (void)S3532Device::nameFromFreq(v * 4000, S3532Device::addressByte(v), QStringLiteral("P"));
            }
            break;
        }
        case 1: {
            if (!LectroSerialDevice::generalResponse(bytes)) {
                // The reply test only decides; the parsers still get every input.
            }
            const auto values = LectroSerialDevice::parseDoubleParameter(QString::fromLatin1(bytes));
            if (values) {
                (void)LectroSerialDevice::frequencyKHz(values->first);
                const int volts = ReceiverText::intValue(values->first);
                const int type = ReceiverText::intValue(values->second);
                check(percentOrUnknown(LectroSerialDevice::battVoltageToPercentage(volts, type)));
                // The RF percent is kept as the receiver's reading computes it (above 100 for a
                // strong carrier, below 0 for a weak one); only the reading itself must hold.
                (void)LectroSerialDevice::rfPercent(ReceiverText::intValue(values->second));
            }
            check(WisycomSerialDevice::rssiPercent(qint8(selector)) >= 0);
            break;
        }
        default: {
            (void)SoundDevicesDevice::superslotResponse(bytes);
            static const QString commands[] = {QStringLiteral("GFREQ"), QStringLiteral("STATUS"),
                                               QStringLiteral("TXBATT"), QStringLiteral("TXPARAM"),
                                               QStringLiteral("RSSIS")};
            const auto words = SoundDevicesDevice::parameterReply(bytes, commands[(selector >> 2) % 5]);
            if (words) (void)SoundDevicesDevice::singleValue(*words);
            break;
        }
    }
    return 0;
}
