/*
 * Supplies the real clock, random numbers and IPv4 interface list behind ReceiverEnvironment, each
 * used only when the matching injected function is empty.
 */
#include "ReceiverEnvironment.h"

#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QNetworkInterface>
#include <QRandomGenerator>

namespace {
// Seconds between 1970-01-01 and 2001-01-01.
constexpr qint64 kReferenceDateOffset = 978307200;
}  // namespace

double systemAbsoluteTime() {
    // Example: 978307260.5 seconds since 1970 gives 60.5.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateOffset);
}

int systemRandomBelow(int bound) { return bound <= 0 ? 0 : int(QRandomGenerator::global()->bounded(bound)); }

int ReceiverEnvironment::randomBelow(int bound) const {
    if (bound <= 0) return 0;
    if (!random) return systemRandomBelow(bound);
    const int value = random(bound);
    // An injected source is clamped into [0, bound): with bound 5, a value of 7 gives 4 and -2
    // gives 0.
    return value < 0 ? 0 : (value >= bound ? bound - 1 : value);
}

QList<NetworkInterfaceDescription> ReceiverEnvironment::networkInterfaces() const {
    if (interfaces) return interfaces();
    QList<NetworkInterfaceDescription> list;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : all) {
        // Each IPv4 address entry becomes one description, so an interface with two IPv4 addresses
        // appears twice; entries of other protocols are skipped.
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            NetworkInterfaceDescription d;
            d.name = iface.name();
            d.address = entry.ip().toString();
            if (!entry.netmask().isNull()) d.netmask = entry.netmask().toString();
            list.append(d);
        }
    }
    return list;
}

UserDefaults& ReceiverEnvironment::userDefaults() const {
    Q_ASSERT(defaults);
    return *defaults;
}
