// Desktop notifications: delivered to the notification service on a private session bus, and
// silently dropped without a bus. Each test runs in its own process (the session bus connection
// is made once per process).
#include "TestSupport.h"
#include "platform/DesktopNotifications.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

using kelmora::test::waitUntil;

namespace {

// Stands in for the desktop's notification service.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Each Notify call is appended here as "app | summary | body", in order of arrival.
    QStringList received;
    // Holds the hints of the latest call only.
    QVariantMap lastHints;
public slots:
    // The name and parameter types follow the Notify method of the interface named in Q_CLASSINFO,
    // so ExportAllSlots exposes this slot as that method. The returned id is the 1-based number of
    // calls so far.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        Q_UNUSED(replaces);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        received.append(app + " | " + summary + " | " + body);
        lastHints = hints;
        return uint(received.size());
    }
};

}  // namespace

TEST(DesktopNotifications, SilentWithoutASessionBus) {
    // Points the session bus at a socket path with no daemon behind it, so post() must return
    // false instead of delivering.
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + kelmora::test::testHome().toUtf8() + "/no-bus");
    EXPECT_FALSE(DesktopNotifications::post("Serial Port Connected", "Serial Port A was connected to your Mac."));
}

TEST(DesktopNotifications, PostsToTheNotificationService) {
    QProcess daemon;
    // --print-address=1 makes the private daemon write its address to standard output.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1",
                                 "--address=unix:path=" + kelmora::test::testHome() + "/session-bus"});
    ASSERT_TRUE(daemon.waitForStarted(30000)) << daemon.errorString().toStdString();
    QByteArray address;
    // Standard output may arrive in pieces, so it is gathered until a whole line has been read.
    ASSERT_TRUE(waitUntil([&] {
        address += daemon.readAllStandardOutput();
        return address.contains('\n');
    }));
    address = address.trimmed();
    // This must be set before post() connects, so the notification goes to the private daemon.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    FakeNotificationService service;
    {
        // The named connection stays registered after this scope ends and keeps serving the fake
        // service until disconnectFromBus below.
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), "notification-service");
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));
        ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
    }
    EXPECT_TRUE(
        DesktopNotifications::post("Serial Port Disconnected", "Serial Port A was disconnected from your Mac."));
    ASSERT_TRUE(waitUntil([&] { return !service.received.isEmpty(); }));
    // The application name "Kelmora" is filled in by post(); the test does not pass it.
    EXPECT_EQ(service.received,
              QStringList{"Kelmora | Serial Port Disconnected | Serial Port A was disconnected from your Mac."});
    EXPECT_EQ(service.lastHints.value("suppress-sound").toBool(), true);
    QDBusConnection::disconnectFromBus("notification-service");
    daemon.kill();
    daemon.waitForFinished(30000);
}

#include "DesktopNotificationsTest.moc"
