// Datagrams from Shure UHF-R and Sennheiser EM373-II receivers: the first byte picks the family,
// the rest is split into up to eight datagrams at 0x1F bytes, all from a listed receiver.
#include "platform/UserDefaults.h"
#include "receivers/EMHandler.h"
#include "receivers/UHFRHandler.h"
#include "receivers/WirelessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {
UserDefaults* gDefaults = nullptr;
constexpr quint32 kSender = 0x0a000002;  // 10.0.0.2
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    new QCoreApplication(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.receivers=false"));
    gDefaults = new UserDefaults(QDir::tempPath() + QStringLiteral("/kelmora-fuzz-udp-receivers.plist"));
    gDefaults->setValue(QString::fromLatin1(WirelessManager::kUserIPsKey),
                        QVariantList{QVariant(QVariantList{QStringLiteral("10.0.0.2"), 2}),
                                     QVariant(QVariantList{QStringLiteral("10.0.0.2"), 5})});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ReceiverEnvironment env;
    env.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
    env.clock = [] { return 1000.0; };
    env.defaults = gDefaults;
    WirelessManager registry(env, {UHFRHandler::factory(), EMHandler::factory()});
    auto& uhfr = dynamic_cast<UHFRHandler&>(*registry.handlers()[0]);
    auto& em = dynamic_cast<EMHandler&>(*registry.handlers()[1]);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QList<QByteArray> datagrams = bytes.split('\x1f').mid(0, 8);
    for (const QByteArray& datagram : datagrams) {
        if (data[0] & 1)
            em.processDatagram(datagram, kSender, nullptr);
        else
            uhfr.processDatagram(datagram, kSender, nullptr);
    }
    for (const auto& device : registry.devices()) {
        if (device->rf() < -2 || device->rf() > 100 || device->battery() < -2 || device->battery() > 100)
            __builtin_trap();
    }
    return 0;
}
