#include <gtest/gtest.h>

#include "ClientLinkTestSupport.h"
#include "PrivateAvahi.h"
#include "core/FileLogger.h"
#include "core/UserSettingsManager.h"

using kelmora::test::PrivateAvahi;
using kelmora::test::spin;
using kelmora::test::waitUntil;
using namespace std::chrono_literals;

namespace {

QString logString() { return FileLogger::sharedInstance().logString(); }

// Points this process at a bus that does not exist, so nothing reaches the host's own bus.
void withoutAnyBus() {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", (QStringLiteral("unix:path=") + kelmora::test::testHome() + "/no-bus").toUtf8());
}

struct PublicationCase {
    const char* name;
    QString identifier;  // the klIdentifier setting; empty: not set
    QString browsedType;
    QString loggedType;
};

void PrintTo(const PublicationCase& c, std::ostream* os) { *os << c.name; }

class ClientLinkPublication : public ::testing::TestWithParam<PublicationCase> {};

}  // namespace

// The service appears on a private avahi-daemon with the host's name, the listening port and the
// TXT record; its type comes from the identifier setting.
TEST_P(ClientLinkPublication, PublishesTheServiceWithItsTxtRecord) {
    const QString missing = PrivateAvahi::missingTools();
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed: " << missing.toStdString();
    PrivateAvahi avahi;
    QString error;
    ASSERT_TRUE(avahi.startBus(&error)) << error.toStdString();
    ASSERT_TRUE(avahi.startDaemon(&error)) << error.toStdString();

    ClientManager::Config config;
    config.port = 0;
    const QString identifier = GetParam().identifier;
    if (!identifier.isEmpty()) config.serviceIdentifier = [identifier] { return identifier; };
    ClientManager server(config);
    QStringList published;
    QObject::connect(&server, &ClientManager::servicePublished, [&](const QString& name) { published.append(name); });
    ASSERT_TRUE(server.startListening());
    ASSERT_TRUE(waitUntil([&] { return published.size() == 1; }, 60s)) << logString().toStdString();
    EXPECT_TRUE(server.isPublished());
    EXPECT_EQ(published.first(), avahi.hostName());

    const QList<PrivateAvahi::Resolved> found = avahi.browse(GetParam().browsedType);
    ASSERT_EQ(found.size(), 1) << avahi.daemonOutput().toStdString();
    const PrivateAvahi::Resolved& service = found.first();
    EXPECT_EQ(service.type, GetParam().browsedType);
    EXPECT_EQ(service.name, avahi.hostName());
    EXPECT_EQ(service.domain, "local");
    EXPECT_EQ(service.port, server.listeningPort());
    QStringList txt = service.txt;
    txt.sort();
    EXPECT_EQ(txt, (QStringList{"cow=moo", "duck=quack"}));
    EXPECT_TRUE(
        logString().contains(QStringLiteral("Bonjour Service Published: domain(local.) type(%1) name(%2) port(%3)")
                                 .arg(GetParam().loggedType, avahi.hostName())
                                 .arg(server.listeningPort())))
        << logString().toStdString();

    // Published or not, the link itself works.
    auto s = connectStation(server, "127.0.0.2");
    ASSERT_TRUE(s);
}

INSTANTIATE_TEST_SUITE_P(Identifiers, ClientLinkPublication,
                         ::testing::Values(PublicationCase{"Default", {}, "_kelmora._tcp", "_kelmora._tcp."},
                                           PublicationCase{"FromSetting", "klstage", "_klstage._tcp",
                                                           "_klstage._tcp."}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the bus up but no daemon yet, the server listens, logs why it is not published, and
// publishes once the daemon starts, and again after the daemon restarts.
TEST(ClientLinkPublicationLate, PublishesWhenTheDaemonStartsAndAfterItRestarts) {
    const QString missing = PrivateAvahi::missingTools();
    if (!missing.isEmpty()) GTEST_SKIP() << "not installed: " << missing.toStdString();
    PrivateAvahi avahi;
    QString error;
    ASSERT_TRUE(avahi.startBus(&error)) << error.toStdString();

    ClientManager::Config config;
    config.port = 0;
    ClientManager server(config);
    int failed = 0;
    int published = 0;
    QObject::connect(&server, &ClientManager::servicePublishFailed, [&] { ++failed; });
    QObject::connect(&server, &ClientManager::servicePublished, [&] { ++published; });
    ASSERT_TRUE(server.startListening());
    ASSERT_TRUE(waitUntil([&] { return failed >= 1; }));
    EXPECT_TRUE(logString().contains("Failed to Publish Service: domain(local.) type(_kelmora._tcp.) name() - "))
        << logString().toStdString();
    auto s = connectStation(server, "127.0.0.2");
    ASSERT_TRUE(s);

    ASSERT_TRUE(avahi.startDaemon(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return published == 1; }, 60s)) << logString().toStdString();
    EXPECT_EQ(avahi.browse("_kelmora._tcp").size(), 1);

    const int failedBefore = failed;
    avahi.stopDaemon();
    ASSERT_TRUE(waitUntil([&] { return failed > failedBefore; }));
    EXPECT_FALSE(server.isPublished());
    ASSERT_TRUE(avahi.startDaemon(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return published == 2; }, 60s)) << logString().toStdString();
    EXPECT_EQ(avahi.browse("_kelmora._tcp").size(), 1);
    EXPECT_TRUE(s->isConnected());
}

// The one test on the real port: the server the console uses, with no bus to publish on.
TEST(ClientLinkPort, ListensOnTheClientLinkPortAndLogsWhyItIsNotPublished) {
    // The real port in a network of this test's own: no other console on the machine holds it.
    const QString network = kelmora::test::enterPrivateNetwork();
    ASSERT_TRUE(network.isEmpty()) << network.toStdString();
    withoutAnyBus();
    UserSettingsManager::sharedInstance().setActAsClient(false);
    ClientManager& server = ClientManager::sharedInstance();
    RecordingDelegate delegate;
    server.setDelegate(&delegate);
    ASSERT_TRUE(server.startListening()) << logString().toStdString();
    EXPECT_EQ(server.listeningPort(), ClientManager::kPort);
    EXPECT_EQ(server.localDescription(), "port 57576");
    ASSERT_TRUE(waitUntil([] { return logString().contains("Failed to Publish Service"); }));
    EXPECT_TRUE(logString().contains("Failed to Publish Service: domain(local.) type(_kelmora._tcp.) name() - "))
        << logString().toStdString();
    EXPECT_FALSE(server.isPublished());

    FakeClientStation station;
    ASSERT_TRUE(station.connectToConsole(QHostAddress::LocalHost, 57576, QHostAddress("127.0.0.2")));
    ASSERT_TRUE(station.waitForCommand("ClientNames"));
    ASSERT_TRUE(station.send(command("iOSClientVersion", "3.1")));
    ASSERT_TRUE(waitUntil([&] { return delegate.received.size() == 1; }));
    EXPECT_EQ(delegate.received.first().fromAddress, "127.0.0.2");
    server.setDelegate(nullptr);
}
