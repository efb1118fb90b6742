#pragma once

// What the receiver fuzz targets share: a quiet receiver log and a fresh registry per input with
// the given handlers, no sockets, a fixed clock and its own defaults store.
#include "core/StoredKeys.h"
#include "platform/UserDefaults.h"
#include "receivers/WirelessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

namespace receiver_fuzz {

// Call once from LLVMFuzzerInitialize; `ipList` becomes the stored receiver IP list.
inline UserDefaults* initialize(int* argc, char*** argv, const QString& name, const QVariantList& ipList = {}) {
    new QCoreApplication(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.receivers=false"));
    auto* defaults = new UserDefaults(QDir::tempPath() + QStringLiteral("/kelmora-fuzz-%1.plist").arg(name));
    if (!ipList.isEmpty()) defaults->setValue(DefaultsKey::userIPs, ipList);
    return defaults;
}

inline ReceiverEnvironment environment(UserDefaults* defaults) {
    ReceiverEnvironment env;
    env.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
    env.clock = [] { return 1000.0; };
    env.defaults = defaults;
    return env;
}

// Reads every record as its readers do. The percent values are kept as each family computes them
// (a rack's RF reaches 102, a battery 116, an RF worked out from the RSSI -182) and are limited
// only where they are drawn, so any value is valid here; reading one must not fail (the
// sanitizers watch the parsing that produced it).
inline void checkRecords(const WirelessManager& registry) {
    for (const auto& device : registry.devices()) {
        volatile int sum = device->rf() ^ device->rfA() ^ device->rfB() ^ device->battery();
        (void)sum;
        (void)device->batteryString();
    }
}

inline QVariant row(const char* address, int type) {
    return QVariant(QVariantList{QString::fromLatin1(address), type});
}

}  // namespace receiver_fuzz
