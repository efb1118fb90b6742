// Receiver replies as they arrive from the network: the G3 datagram path of the registry (naming
// and level replies from a listed receiver), the record's G3 and UHF-R readers, and the stored
// receiver IP list rows.
#include "core/StoredKeys.h"
#include "platform/UserDefaults.h"
#include "receivers/DeviceIPEntry.h"
#include "receivers/ReceiverText.h"
#include "receivers/WirelessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {
QCoreApplication* gApp = nullptr;
UserDefaults* gDefaults = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    gApp = new QCoreApplication(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.receivers=false"));
    gDefaults = new UserDefaults(QDir::tempPath() + QStringLiteral("/kelmora-fuzz-no-defaults.plist"));
    gDefaults->setValue(DefaultsKey::userIPs, QVariantList{QVariant(QVariantList{QStringLiteral("127.0.0.2"), 3})});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    switch (selector % 4) {
        case 0: {
            // A fresh registry each time, so names made by earlier inputs do not pile up.
            ReceiverEnvironment env;
            env.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
            env.clock = [] { return 1000.0; };
            env.defaults = gDefaults;
            WirelessManager registry(env, {});
            const QHostAddress sender(QStringLiteral("127.0.0.2"));
            registry.handleG3Datagram("Name Mic 1\r", sender, nullptr);
            // Split the input into up to four datagrams at 0x1F bytes.
            for (const QByteArray& datagram : bytes.split('\x1f').mid(0, 4)) {
                registry.handleG3Datagram(datagram, sender, nullptr);
            }
            for (const QString& name : registry.deviceNames()) (void)registry.deviceNamed(name)->batteryString();
            break;
        }
        case 1:
        case 2: {
            WirelessDevice device([] { return 5.0; }, [](int) { return 0; });
            device.setDeviceType(selector % 4 == 1 ? WirelessDeviceTypeSennheiserG3 : WirelessDeviceTypeShureUHFR);
            if (const auto text = ReceiverText::decodeUtf8(bytes)) device.parseResponse(*text);
            (void)device.diversity();
            // The values are kept as the family gives them (a G3's second RF may be -5, a UHF-R
            // battery of nine bars 180): reading them must not fail, whatever they are.
            (void)device.batteryString();
            break;
        }
        default: {
            // Rows of the stored IP list, made of whatever kinds of values a property list holds:
            // each 0x1F-separated chunk is one row, its first byte picks the kind of the type.
            QVariantList list;
            for (const QByteArray& chunk : bytes.split('\x1f')) {
                const char kind = chunk.isEmpty() ? 0 : chunk[0];
                const QString text = QString::fromUtf8(chunk.mid(1));
                QVariant type;
                switch (kind & 3) {
                    case 0: type = qint64(kind >> 2); break;
                    case 1: type = double(kind) / 3.0; break;
                    case 2: type = bool(kind & 4); break;
                    default: type = text; break;
                }
                if (kind & 0x40)
                    list.append(text);
                else if (kind & 0x20)
                    list.append(QVariant(QVariantList{text}));
                else
                    list.append(QVariant(QVariantList{text, type}));
            }
            const QList<DeviceIPEntry> rows = DeviceIPEntry::listFromVariant(list);
            (void)DeviceIPEntry::listToVariant(rows);
            (void)ReceiverText::parseIPv4(QString::fromUtf8(bytes));
            (void)ReceiverText::intValue(QString::fromUtf8(bytes));
            break;
        }
    }
    return 0;
}
