// The whole console started with a 20,000-row receiver list in its defaults, on a private dummy
// JACK server, in a network of its own (tests/privatenet): the list is capped, its receivers are
// tried meanwhile (every address refuses), and still a station on the client link is served
// soon after the link is up, while the engine processes the sound at its inputs.

#include "FakeClientStation.h"
#include "JackServer.h"
#include "JackTestDevice.h"
#include "RunningConsoleSupport.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ShellInterfaces.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "audio/AudioMath.h"
#include "audio/LongBufferManager.h"
#include "audio/ORVAudioEngine.h"
#include "core/StoredKeys.h"
#include "platform/UserDefaults.h"
#include "receivers/DeviceIPEntry.h"
#include "receivers/WirelessManager.h"
#include "remote/ClientManager.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPushButton>

#include <gtest/gtest.h>

using kelmora::test::AnsweringAlerts;
using kelmora::test::indexOfUID;
using kelmora::test::waitUntil;

namespace {
// A receiver list that opened every connection at once held the console's main loop for 16 to 49
// seconds (or for good) before a station was served. The bound is well below that lockout and
// far above what a loaded machine under the sanitizers takes (about 1.4 s at the slowest seen),
// so it tells the lockout, not the machine's speed.
constexpr qint64 kLockoutBoundMs = 8000;
}  // namespace

TEST(LongReceiverListConsole, AStationIsServedWhileTheReceiversAreTriedAndTheEngineRuns) {
    kelmora::test::JackServer server;
    ASSERT_TRUE(server.start({48000, 128, 2, 2})) << server.errorString().toStdString();
    JackTestDevice mics("mics", 2, 2);
    ASSERT_TRUE(mics.isOpen());
    mics.setSine(0, 1000.0, 0.5f);

    // 20,000 receivers on loopback addresses of every family that connects over TCP.
    QVariantList rows;
    const int types[] = {1, 7, 11};  // ULX-D/Axient, Venue 2, Beyerdynamic
    for (int i = 0; i < 20000; ++i)
        rows << QVariant(QVariantList{QStringLiteral("127.1.%1.%2").arg(i / 250).arg(i % 250 + 1), types[i % 3]});
    UserDefaults::standard().setValue(DefaultsKey::userIPs, rows);
    UserDefaults::standard().synchronize();

    AnsweringAlerts alerts;
    KelmoraApplication::Options options;
    options.alerts = &alerts;
    KelmoraApplication app(options);
    app.show();
    Console& console = app.console();
    EXPECT_EQ(console.registry().deviceIPs().size(), DeviceIPEntry::kMaxRows);

    DeviceDialog* dialog = app.deviceDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_GE(indexOfUID(dialog->inputDevices(), "mics"), 0);
    kelmora::test::chooseMics(*dialog);
    dialog->confirmButton()->click();

    // From the moment the link listens, a station is attached and has its initial data well before
    // the lockout would have ended.
    ASSERT_TRUE(waitUntil([&] { return console.link().isListening(); })) << alerts.messages.join("\n").toStdString();
    QElapsedTimer sinceLinkUp;
    sinceLinkUp.start();
    FakeClientStation station;
    ASSERT_TRUE(station.connectToConsole(QHostAddress::LocalHost, ClientManager::kPort, QHostAddress("127.0.0.2")));
    ASSERT_TRUE(station.sendCommand(QStringLiteral("ClientID"), 0));
    ASSERT_TRUE(station.waitForCommand(QStringLiteral("InitialDataReady")));
    EXPECT_LT(sinceLinkUp.elapsed(), kLockoutBoundMs);

    // The engine runs: the tone at input 1 reaches the first strip's level history.
    ASSERT_TRUE(waitUntil([&] { return console.engine().isListening(); })) << alerts.messages.join("\n").toStdString();
    EXPECT_TRUE(waitUntil([&] {
        const int code = console.history().currentColumn(LevelHistoryKindLevel)[0];
        return code >= 60 && code <= AudioMath::kMaxLevelCode;
    })) << int(console.history().currentColumn(LevelHistoryKindLevel)[0]);
    station.disconnectFromConsole();
}
