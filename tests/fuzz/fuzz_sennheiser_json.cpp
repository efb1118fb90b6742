// Datagrams of the Sennheiser 6000 and Digital 9000 receivers (JSON over UDP) as they arrive from
// listed receivers: the first byte picks the family, the rest is split into datagrams at 0x1F bytes.
// Every record value read from them must stay in its range.
#include "platform/UserDefaults.h"
#include "receivers/S6000Handler.h"
#include "receivers/S9000Handler.h"
#include "receivers/WirelessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {
UserDefaults* gDefaults = nullptr;

template <typename Handler>
ReceiverHandlerFactory make() {
    return [](WirelessManager& registry, const ReceiverEnvironment& environment) {
        return std::make_unique<Handler>(registry, environment);
    };
}

bool inRange(int v, int low, int high) { return v >= low && v <= high; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    new QCoreApplication(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.receivers=false"));
    gDefaults = new UserDefaults(QDir::tempPath() + QStringLiteral("/kelmora-fuzz-json-defaults.plist"));
    gDefaults->setValue(QString::fromLatin1(WirelessManager::kUserIPsKey),
                        QVariantList{QVariant(QVariantList{QStringLiteral("127.0.0.2"), 10}),
                                     QVariant(QVariantList{QStringLiteral("127.0.0.2"), 12})});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ReceiverEnvironment env;
    env.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
    env.clock = [] { return 1000.0; };
    env.defaults = gDefaults;
    WirelessManager registry(env, {make<S6000Handler>(), make<S9000Handler>()});
    auto& handler = dynamic_cast<SennheiserJsonHandler&>(*registry.handlers()[data[0] & 1]);
    const QHostAddress sender(QStringLiteral("127.0.0.2"));
    // Named channels first, so meter and battery replies find records.
    handler.handleDatagram(R"({"rx1":{"name":"A"}})"
                           "\n",
                           sender, nullptr);
    handler.handleDatagram(R"({"rx2":{"name":"B"}})"
                           "\n",
                           sender, nullptr);
    handler.handleDatagram(R"({"rx1":{"name":"A"},"rx2":{"name":"B"},"rx3":{"name":"C"}})"
                           "\n",
                           sender, nullptr);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (const QByteArray& datagram : bytes.split('\x1f').mid(0, 8)) handler.handleDatagram(datagram, sender, nullptr);
    for (const auto& d : registry.devices()) {
        if (!inRange(d->rf(), -2, 100) || !inRange(d->rfA(), -2, 100) || !inRange(d->rfB(), -2, 100) ||
            !inRange(d->battery(), -2, 100) || !inRange(d->quality(), 0, 5))
            __builtin_trap();
    }
    return 0;
}
