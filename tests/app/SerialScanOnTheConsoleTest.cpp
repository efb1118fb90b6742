// The serial receiver scans of the running console, on a private dummy JACK server, with fake
// receivers behind socat pseudo-terminals: for each launch setting, the scan sheet opens when
// operation starts (or not), the receivers on the ports are found and a station attached to a
// slot receives their values as the records hold them; the menu entry shows while a scan is set
// and runs the scans again on the same ports. A 3532 line and the family's receiver share one
// port list, as the system gives it to both scans.

#include "FakeClientStation.h"
#include "FakeSerialReceivers.h"
#include "JackServer.h"
#include "JackTestDevice.h"
#include "LogCapture.h"
#include "RunningConsoleSupport.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "receivers/SerialScanManager.h"
#include "receivers/SerialTestSupport.h"
#include "receivers/WirelessManager.h"
#include "receivers/ui/S3532ViewController.h"
#include "remote/ClientLinkTestSupport.h"
#include "remote/ClientManager.h"
#include "remote/RemoteClientManager.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using kelmora::test::AnsweringAlerts;
using kelmora::test::waitUntil;

namespace {

struct LaunchCase {
    const char* name;
    bool s3532;
    int family;  // 0 none, 1 A10, 2 Lectrosonics, 3 Wisycom
    const char* familyFound;  // the family's line for its port
    const char* familyRecord;  // the record its first receiver channel makes
    int familyBattery;  // that record's battery as a station receives it
    int familyRf = -1, familyRfA = -1;  // that record's RF and RF A as a station receives them
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

SerialEnvironment environmentOn(receivers_test::TestPorts& ports) {
    SerialEnvironment env;
    env.ports = ports.lister();
    env.notify = [](const QString&, const QString&) {};
    env.scanDelayMs = 10;
    env.portPollIntervalMs = 200;
    env.s3532TickMs = 100;  // the fake answers on this thread: room for a loaded machine
    env.soundDevicesLaunch = [settings = ReceiverSettings::standard()] { return settings.soundDevicesLaunch(); };
    // The family's fake answers every request: its port's time-outs wait for the driven clock,
    // which never moves. On the 3532 line's port nothing answers the family's requests, so their
    // time-outs end that port's family scan whenever they come.
    env.requestClock =
        receivers_test::drivenOn(std::make_shared<ManualTimerClock>(), {QStringLiteral("usbserial-family")});
    return env;
}

QMenu* receiversMenu(MainWindow& window) {
    for (QAction* top : window.menuBar()->actions())
        if (top->text() == QStringLiteral("&Receivers")) return top->menu();
    return nullptr;
}

// Follows the sheet until it closes itself; its text as last seen.
QString linesUntilClosed(const QPointer<S3532ViewController>& sheet) {
    QString text;
    const bool closed = waitUntil(
        [&] {
            if (sheet) text = sheet->textView()->toPlainText();
            return sheet.isNull();
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(closed) << text.toStdString();
    return text;
}

// The first byte (the first strip's) of every message of the command.
QList<int> firstBytes(const FakeClientStation& station, const char* command) {
    QList<int> bytes;
    for (const QVariantMap& m : station.messagesWithCommand(QString::fromLatin1(command))) {
        const QByteArray value = m.value("Value").toByteArray();
        if (!value.isEmpty()) bytes << int(quint8(value[0]));
    }
    return bytes;
}

bool batteryReceived(const FakeClientStation& station, int battery) {
    for (const QVariantMap& m : station.messagesWithCommand(QStringLiteral("BatteryData"))) {
        const QVariantList values = m.value("Value").toList();
        if (values.size() >= 2 && values[1].toInt() == battery) return true;
    }
    return false;
}

class SerialScanOnTheConsole : public ::testing::TestWithParam<LaunchCase> {};

}  // namespace

TEST_P(SerialScanOnTheConsole, ScansAtStartAndFromTheMenuAndStationsGetTheValues) {
    const LaunchCase c = GetParam();
    kelmora::test::MicsOnJack jack;
    ASSERT_TRUE(jack.start());
    kelmora::test::LogCapture log("kelmora.receivers");

    // A 3532 receiver at address 2 whose antennas read 114 % and -5 % raw and whose battery step
    // 0 reads 400 %; the family's receiver on a second port.
    receivers_test::TestPorts ports;
    Fake3532Line line;
    line.setReceiver(2, {540250, 255, 0, 100, 100, 0});
    FakeSerialFamilies families;
    // Levels above the top of their scale: the A10's RSSIS 0 255 is 102 %, the Lectrosonics RF
    // value 13 is 108 %, both kept as computed.
    families.a10.rssiFirst[0] = 0;
    families.a10.rssiSecond[0] = 255;
    families.lectro.rf = QStringLiteral("13,0");
    FakeSerialLine* family = &families.of(c.family);  // the A10 where no family scan is set
    auto& linePair = ports.add(QStringLiteral("usbserial-3532"));
    auto& familyPair = ports.add(QStringLiteral("usbserial-family"));
    ASSERT_TRUE(linePair.start() && familyPair.start());
    ASSERT_TRUE(line.open(linePair.receiverEnd()) && family->open(familyPair.receiverEnd()));
    // The 3532 line's probe and polling move one tick at a time, each once the line has answered.
    receivers_test::Driven3532 driven({&line}, {QStringLiteral("usbserial-3532")});
    SerialEnvironment env3532 = environmentOn(ports);
    env3532.s3532Clock = driven.clock;
    S3532Manager s3532(WirelessManager::sharedInstance(), env3532);
    // Waits for `done`, moving the 3532 line's polling on meanwhile.
    auto pollUntil = [&](const std::function<bool()>& done) {
        bool lineAnswered = true;
        const bool ended = waitUntil(
            [&] {
                if (done()) return true;
                if (c.s3532) lineAnswered = driven.tick();
                return !lineAnswered;
            },
            std::chrono::seconds(60));
        return ended && lineAnswered;
    };
    SoundDevicesManager soundDevices(WirelessManager::sharedInstance(), environmentOn(ports));

    AnsweringAlerts alerts;
    KelmoraApplication::Options options;
    options.alerts = &alerts;
    options.serial3532 = &s3532;
    options.soundDevices = &soundDevices;
    KelmoraApplication app(options);
    Console& console = app.console();
    console.settings().setS3532Launch(c.s3532);
    console.settings().setSoundDevicesLaunch(c.family);
    app.show();
    ASSERT_TRUE(kelmora::test::startOnMics(app, alerts.messages));

    QMenu* menu = receiversMenu(app.window());
    ASSERT_NE(menu, nullptr);
    QAction* scan = app.window().findChild<QAction*>(QStringLiteral("scan3532"));
    QAction* addresses = app.window().findChild<QAction*>(QStringLiteral("show3532"));
    ASSERT_TRUE(scan && addresses);
    emit menu->aboutToShow();
    EXPECT_EQ(addresses->isVisible(), c.s3532);
    const bool scanning = c.s3532 || c.family > 0;
    EXPECT_EQ(scan->isVisible(), scanning);
    if (!scanning) {
        EXPECT_EQ(app.serialScanSheet(), nullptr) << "no scan is set: no sheet";
        return;
    }

    // The sheet opened as operation started; it runs the scans and closes itself.
    QPointer<S3532ViewController> sheet = app.serialScanSheet();
    ASSERT_FALSE(sheet.isNull()) << "the scan sheet opens at the start of operation";
    if (c.s3532) {
        ASSERT_TRUE(driven.takeDevices(s3532, 2));
        for (int address = 1; address <= 64; ++address) ASSERT_TRUE(driven.tick());
        ASSERT_TRUE(waitUntil([&] { return sheet && sheet->progressIndicator()->value() >= 50; }));
        QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
        EXPECT_TRUE(sheet->window()->grab().save(
            QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/serial-scan-sheet-%1.png").arg(c.name)));
        for (int address = 65; address <= S3532Device::kMaxAddress; ++address) ASSERT_TRUE(driven.tick());
        ASSERT_TRUE(driven.tick(0));
    }
    const QString atStart = linesUntilClosed(sheet);
    EXPECT_TRUE(atStart.endsWith("Closing in 3 seconds\n")) << atStart.toStdString();
    if (c.s3532) {
        EXPECT_TRUE(
            atStart.contains("Found a receiver with frequency 540250 kHz in serial port usbserial-3532 (ID 2)"));
        EXPECT_FALSE(line.received().isEmpty());
    }
    if (c.family > 0) {
        EXPECT_TRUE(atStart.contains(QString::fromLatin1(c.familyFound))) << atStart.toStdString();
        EXPECT_FALSE(family->received().isEmpty());
    }
    EXPECT_FALSE(log.contains(QStringLiteral("Permission error"))) << log.lines().join('\n').toStdString();

    // A station attached to the first slot receives the values of the receiver the strip reads.
    const QString receiver =
        c.s3532 ? QStringLiteral("002 (540.250 MHz) @ usbserial-3532") : QString::fromLatin1(c.familyRecord);
    ASSERT_TRUE(waitUntil([&] { return console.registry().deviceNamed(receiver) != nullptr; }));
    const auto strip = console.strips().list().channelStripControllers().front();
    strip->model().setWirelessName(receiver);
    auto station = connectStation(console.link(), "127.0.0.2");
    ASSERT_TRUE(station);
    ASSERT_TRUE(console.clientSlots().addClient(station->localAddress(), 0));
    const int battery = c.s3532 ? 400 : c.familyBattery;
    EXPECT_TRUE(pollUntil([&] { return batteryReceived(*station, battery); }))
        << station->commands().join(',').toStdString();
    if (c.s3532) {
        // Raw 255 and 0 are 114 % and -5 %: the station gets 100 and 0, never 114 or 251.
        EXPECT_TRUE(pollUntil([&] {
            return firstBytes(*station, "RfLevelData").contains(100) &&
                   firstBytes(*station, "RfLevelDataA").contains(100) &&
                   firstBytes(*station, "RfLevelDataB").contains(0);
        }));
        for (const char* command : {"RfLevelData", "RfLevelDataA", "RfLevelDataB"}) {
            const QList<int> bytes = firstBytes(*station, command);
            EXPECT_FALSE(bytes.contains(114) || bytes.contains(251)) << command;
        }
    } else if (c.familyRf >= 0) {
        // The family's RF as its driver computes it, beyond 100 where the receiver reports so.
        EXPECT_TRUE(waitUntil([&] {
            return firstBytes(*station, "RfLevelData").contains(c.familyRf) &&
                   firstBytes(*station, "RfLevelDataA").contains(c.familyRfA);
        })) << ::testing::PrintToString(firstBytes(*station, "RfLevelData"))
            << " " << ::testing::PrintToString(firstBytes(*station, "RfLevelDataA"));
        EXPECT_EQ(console.registry().deviceNamed(receiver)->rf(), c.familyRf);
        EXPECT_EQ(console.registry().deviceNamed(receiver)->rfA(), c.familyRfA);
    }

    // The menu entry runs the scans again on the same ports, the receivers found again.
    const qsizetype heard3532 = line.received().size();
    const qsizetype heardFamily = family->received().size();
    scan->trigger();
    sheet = app.serialScanSheet();
    ASSERT_FALSE(sheet.isNull()) << "the menu entry opens the scan sheet";
    if (c.s3532) {
        ASSERT_TRUE(driven.takeDevices(s3532, 2));
        ASSERT_TRUE(driven.probe());
    }
    const QString fromMenu = linesUntilClosed(sheet);
    EXPECT_TRUE(fromMenu.endsWith("Closing in 3 seconds\n")) << fromMenu.toStdString();
    if (c.s3532) {
        EXPECT_TRUE(
            fromMenu.contains("Found a receiver with frequency 540250 kHz in serial port usbserial-3532 (ID 2)"));
        EXPECT_GT(line.received().size(), heard3532);
    }
    if (c.family > 0) {
        EXPECT_TRUE(fromMenu.contains(QString::fromLatin1(c.familyFound))) << fromMenu.toStdString();
        EXPECT_GT(family->received().size(), heardFamily);
    }
    EXPECT_FALSE(fromMenu.contains("Can't open port")) << fromMenu.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Permission error"))) << log.lines().join('\n').toStdString();
    station->disconnectFromConsole();
}

INSTANTIATE_TEST_SUITE_P(
    LaunchSettings, SerialScanOnTheConsole,
    ::testing::Values(
        LaunchCase{"NoScan", false, 0, "", "", 0},
        LaunchCase{"S3532AndA10", true, 1, "Receiver found in usbserial-family", "518.125 MHz (1)", 80},
        LaunchCase{"A10", false, 1, "Receiver found in usbserial-family", "518.125 MHz (1)", 80, 102, 102},
        LaunchCase{"Lectrosonics", false, 2, "Receivers found in usbserial-family", "518.250 MHz (1)", 50, 108, 108},
        // The Wisycom serial RSSI stays within 0..100: RSSI A 25 and B 60 are 50 % and 100 %.
        LaunchCase{"Wisycom", false, 3, "Receivers found in usbserial-family", "526.010 MHz (1)", 100, 100, 50}),
    [](const auto& info) { return std::string(info.param.name); });
