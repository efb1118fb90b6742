// The wire checked against a second reading of the format: a station written in Python on
// plistlib (tools/plist_station), with an unarchiver of its own, takes a slot on the running
// console and reads the whole initial data. What it decodes must equal the messages the console
// composed, compared as JSON, never through the console's own codec.

#include "ClientCommandsTestSupport.h"
#include "PlistStationSupport.h"
#include "scenes/Player.h"

#include <gtest/gtest.h>

using namespace commandstest;

TEST(PlistStationTest, SecondReadingOfTheInitialDataEqualsWhatTheConsoleComposed) {
    // A console with something of every kind: group colours, a snapshot with memberships (ordered
    // sets), players with pictures (data), chat lines (objects with dates), receivers (integer
    // keys), mic checks and hard mutes.
    LinkConsole c;
    QVariantList colours;
    for (int i = 0; i < 9; ++i) colours << QVariantMap{{"red", 0.125 * i}, {"green", 0.5}, {"blue", 1.0}};
    c.defaults->setValue("groupColors", colours);
    auto snapshot = c.scenes.addSnapshot(0);
    snapshot->setTitle("Act one");
    snapshot->setGroupName(2, "Choir");
    c.scenes.setCurrentSnapshot(snapshot);
    for (int i = 0; i < 6; ++i) c.s.strips()[size_t(i)]->state().setAssignedGroups({2, qint64(i % 3 + 1)});
    auto player = std::make_shared<Player>();
    player->setName("Anna");
    player->setRoleName("Queen");
    player->setImage(QByteArray::fromHex("ffd8ffe0") + QByteArray(" picture bytes"));
    c.players.players().push_back(player);
    c.s.strips()[0]->model().setPlayerName("Anna as Queen");
    for (int i = 0; i < 6; ++i) c.s.strips()[size_t(i)]->model().setWirelessName(QStringLiteral("RX %1").arg(i + 1));
    c.s.environment->receiverFrequency = [](const QString& name) -> std::optional<qint64> {
        if (name == "RX 2") return 606125;
        if (name == "RX 6") return -1;
        return std::nullopt;
    };
    ChannelStripList reversed(c.s.strips().rbegin(), c.s.strips().rend());
    c.s.slot(1).updateWithControllers(reversed);
    c.s.strips()[3]->state().setHardMuted(true);
    c.chat->addMessage("Doors open", "Stage", "All", 0);
    c.chat->addMessage("Über-long \u266b line", "FOH", "Stage", 5);

    QString error;
    const auto result = pliststation::run(c.server.listeningPort(), "127.0.0.5", 1, &error);
    ASSERT_TRUE(result) << error.toStdString();
    const QJsonArray want = pliststation::expectedJson(c.dispatcher->burst().messages(1, "127.0.0.5"));
    const QJsonArray decoded = result->value("messages").toArray();
    ASSERT_EQ(decoded.size(), want.size()) << QJsonDocument(decoded).toJson().left(2000).toStdString();
    for (int i = 0; i < want.size(); ++i) {
        EXPECT_EQ(decoded[i], want[i]) << "message " << i << "\nstation: "
                                       << QJsonDocument(decoded[i].toObject()).toJson().left(3000).toStdString()
                                       << "\nconsole: "
                                       << QJsonDocument(want[i].toObject()).toJson().left(3000).toStdString();
    }
    // The kinds the check is about are really in the burst.
    const QString text = QString::fromUtf8(QJsonDocument(decoded).toJson());
    for (const char* kind : {"$numberKeys", "$orderedSet", "$data", "$date_ms", "ChatMessage", "NewPlayer", "Snapshot"})
        EXPECT_TRUE(text.contains(QLatin1String(kind))) << kind;
    EXPECT_EQ(result->value("greeting").toArray(), (QJsonArray{"Client 1", "Client 2", "Client 3", "Client 4"}));
    // The console passed the station's own "ClientID" on byte for byte (plistlib writes other
    // bytes than the console's archiver would).
    EXPECT_TRUE(result->value("echo_identical").toBool());
}
