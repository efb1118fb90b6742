#pragma once

#include <QList>
#include <QString>

#include <functional>

class UserDefaults;

// One IPv4 address of a network interface of this machine.
struct NetworkInterfaceDescription {
    QString name;  // the system's interface name, e.g. "eth0"
    QString address;  // dotted IPv4 text
    QString netmask;  // dotted IPv4 text; empty when the interface has none
};

// Seconds since 2001-01-01 00:00 GMT, the time base of every receiver record's lastSeen.
using AbsoluteClock = std::function<double()>;
// A uniform random integer in [0, bound).
using RandomSource = std::function<int(int bound)>;

double systemAbsoluteTime();
int systemRandomBelow(int bound);

// What the receiver registry, its records and its handlers take from the outside world. Every
// member may be left empty to get the real thing; tests put loopback interfaces, a clock they
// move by hand and a fixed random sequence in.
struct ReceiverEnvironment {
    // The IPv4 interfaces to open receiver sockets on; empty: the machine's own.
    std::function<QList<NetworkInterfaceDescription>()> interfaces;
    AbsoluteClock clock;
    RandomSource random;
    // True while a modal dialog or a popup holds the user: periodic discovery passes are skipped
    // then, so no receiver set-up runs under an open dialog. Empty: never.
    std::function<bool()> discoveryBlocked;
    // The interface 127.0.0.1 never gets receiver sockets in the console. Tests switch this off to
    // talk to fake receivers on loopback.
    bool skipLoopbackAddress = true;
    // The defaults store the receiver IP list is read from; required.
    UserDefaults* defaults = nullptr;

    double now() const { return clock ? clock() : systemAbsoluteTime(); }
    int randomBelow(int bound) const;
    QList<NetworkInterfaceDescription> networkInterfaces() const;
    bool isDiscoveryBlocked() const { return discoveryBlocked && discoveryBlocked(); }
    UserDefaults& userDefaults() const;
    // Whether receiver sockets may be opened on this interface address.
    bool usesInterfaceAddress(const QString& address) const {
        return !(skipLoopbackAddress && address == QLatin1String("127.0.0.1"));
    }
};
