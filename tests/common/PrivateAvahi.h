#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

namespace kelmora::test {

// A private D-Bus system bus and an avahi-daemon on it that sees nothing but a loopback interface.
//
// Loopback has no MULTICAST flag, which mDNS needs, and changing the host's own lo is not an
// option. So the daemon runs in fresh network and mount namespaces (`unshare -m -n`, with a user
// namespace as well when not root): its own lo gets the MULTICAST flag, /run is a private tmpfs
// (for its pid file and socket), and nothing it sends can leave the machine, or even reach the
// host's lo. Clients reach it only through the private bus, whose address this process gets in
// DBUS_SYSTEM_BUS_ADDRESS, so several test runs at once do not meet.
class PrivateAvahi {
public:
    struct Resolved {
        QString interfaceName;
        QString protocol;
        QString name;
        QString type;
        QString domain;
        QString host;
        QString address;
        int port = 0;
        QStringList txt;  // "key=value" items
    };

    PrivateAvahi();
    ~PrivateAvahi();
    PrivateAvahi(const PrivateAvahi&) = delete;
    PrivateAvahi& operator=(const PrivateAvahi&) = delete;

    // Empty when the tools are installed; otherwise what is missing.
    static QString missingTools();

    // Starts the bus and points DBUS_SYSTEM_BUS_ADDRESS of this process at it.
    bool startBus(QString* error);
    // Starts the daemon on the bus and waits until it has finished starting up.
    bool startDaemon(QString* error, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Stops the daemon only (the bus stays).
    void stopDaemon();
    void stop();

    QString busAddress() const { return busAddress_; }
    // The daemon's host name without ".local" (what a service with an empty name is called).
    QString hostName() const { return hostName_; }
    QString daemonOutput() const;

    // Browses and resolves services of the type ("_name._tcp") until at least one is found or the
    // time-out passes.
    QList<Resolved> browse(const QString& type, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> daemon_;
    QString busAddress_;
    QString hostName_;
    mutable QByteArray daemonOutput_;
};

}  // namespace kelmora::test
