// Serial receiver scans across several ports (socat pairs and ports without a device behind
// them), and the notices when ports are plugged in or out.
#include "FakeSerialReceivers.h"
#include "ReceiverTestSupport.h"
#include "SerialTestSupport.h"
#include "TestSupport.h"
#include "receivers/SerialScanManager.h"

#include <gtest/gtest.h>

#include <QPointer>

using namespace receivers_test;
using kelmora::test::SocatPair;
using kelmora::test::waitUntil;

namespace {

// Scans run at manager level over TestPorts: ports lists the socat pairs and phantoms the managers
// see, sheet takes the scan reports, and notices gathers the plug messages.
struct ScanFixture : ::testing::Test {
    // Builds the environment each manager gets. family is what soundDevicesLaunch returns, and it
    // picks what SoundDevicesManager scans for: 2 is the Lectrosonics family the tests below find.
    SerialEnvironment environment(int family = 2) {
        SerialEnvironment env;
        env.ports = ports.lister();
        // Each notice is kept as "title | text", the form the unplug test matches.
        env.notify = [this](const QString& title, const QString& text) { notices.append(title + " | " + text); };
        env.soundDevicesLaunch = [family] { return family; };
        // Short waits keep each test quick; the unplug test relies on the port poll to see its
        // pair go and come back.
        env.scanDelayMs = 10;
        env.portPollIntervalMs = 100;
        env.s3532TickMs = 100;  // the fakes answer on this thread: room for a loaded machine
        // The Lectrosonics fake answers every request; the other ports' time-outs may come whenever.
        env.requestClock = drivenOn(requests, {QStringLiteral("usbserial-L")});
        return env;
    }
    void plug(SocatPair& pair, FakeSerialLine& fake) {
        ASSERT_TRUE(pair.start()) << pair.errorString().toStdString();
        ASSERT_TRUE(fake.open(pair.receiverEnd())) << fake.errorString().toStdString();
    }
    // A port description whose path does not exist: it is listed, and if a scan takes it, it
    // cannot be opened.
    SerialPortDescription phantom(const QString& name) {
        return {name, kelmora::test::testHome() + QStringLiteral("/no-device/") + name};
    }

    std::shared_ptr<ManualTimerClock> requests = std::make_shared<ManualTimerClock>();
    TestRegistry r;
    TestPorts ports;
    ScanRecorder sheet;
    QStringList notices;
};

}  // namespace

TEST_F(ScanFixture, S3532ScanOverSeveralPortsCountsEveryPort) {
    Fake3532Line withReceivers;
    Fake3532Line empty;
    withReceivers.setReceiver(3, {540250, 200, 100, 50, 50, 16});
    withReceivers.setReceiver(64, {610000, 100, 200, 50, 50, 16});
    plug(ports.add("usbserial-A"), withReceivers);
    plug(ports.add("usbserial-B"), empty);
    // This port is listed, but no scan counts it: portCount is 2 and no line names it.
    ports.phantoms = {phantom("Bluetooth-Incoming-Port")};

    Driven3532 line({&withReceivers, &empty});
    SerialEnvironment env = environment();
    // The 3532 probes run on the driven line's clock instead of real time.
    env.s3532Clock = line.clock;
    S3532Manager manager(*r.registry, env);
    manager.setDelegate(&sheet);
    manager.startDiscovery();
    // The driven line takes both of the manager's device objects, one per port, before probing
    // them together.
    ASSERT_TRUE(line.takeDevices(manager, 2));
    ASSERT_TRUE(line.probe());
    ASSERT_TRUE(waitUntil([&] { return sheet.completions > 0; }));
    EXPECT_EQ(sheet.completions, 1);
    // Both ports are probed at every address, 127 each, whether or not they have receivers.
    EXPECT_EQ(withReceivers.queries(0x21), 127);
    EXPECT_EQ(empty.queries(0x21), 127);
    EXPECT_EQ(manager.portCount(), 2);
    EXPECT_EQ(manager.portsCompleted(), 2);
    EXPECT_EQ(manager.serialDevices().size(), 1) << "the port without receivers is dropped";
    // Each port is announced as found before any result, in the order they are listed.
    EXPECT_EQ(sheet.lines.mid(0, 2), (QStringList{"Found serial port usbserial-A", "Found serial port usbserial-B"}));
    EXPECT_TRUE(sheet.lines.contains("Found a receiver with frequency 540250 kHz in serial port usbserial-A (ID 3)"));
    EXPECT_TRUE(sheet.lines.contains("Found a receiver with frequency 610000 kHz in serial port usbserial-A (ID 64)"));
    EXPECT_TRUE(sheet.lines.contains("Closing unneeded port usbserial-B"));
    EXPECT_FALSE(sheet.lines.join('\n').contains("Bluetooth"));
    EXPECT_DOUBLE_EQ(sheet.lastProgress, 1.0);
    ASSERT_TRUE(r->deviceNamed("003 (540.250 MHz) @ usbserial-A"));
    ASSERT_TRUE(r->deviceNamed("064 (610.000 MHz) @ usbserial-A"));

    // Shown addresses go to the receivers found, hidden ones to every address byte.
    manager.showAddresses();
    // Two frames go out, one for each receiver found.
    EXPECT_TRUE(waitUntil([&] { return withReceivers.showFrames() == 2; }));
}

TEST_F(ScanFixture, SoundDevicesScanOfThreePortsWithOneReceiver) {
    FakeLectroSerial lectro;
    FakeLectroSerial silent;
    // The silent fake never answers, so its port can end only on time-outs.
    silent.setAnswering(false);
    plug(ports.add("usbserial-L"), lectro);
    plug(ports.add("usbserial-S"), silent);
    // Of these phantoms only usbserial-X is scanned, and it fails to open.
    ports.phantoms = {phantom("usbserial-X"), phantom("Bose QC35"), phantom("Jabra Link")};

    SoundDevicesManager manager(*r.registry, environment(2));
    manager.setDelegate(&sheet);
    manager.startDiscovery();
    ASSERT_TRUE(waitUntil([&] { return sheet.completions > 0; }));
    EXPECT_EQ(manager.portCount(), 3);
    EXPECT_EQ(manager.portsCompleted(), 3);
    EXPECT_EQ(manager.serialDevices().size(), 1);
    EXPECT_EQ(sheet.lines.mid(0, 3), (QStringList{"Found serial port usbserial-L", "Found serial port usbserial-S",
                                                  "Found serial port usbserial-X"}));
    EXPECT_TRUE(sheet.lines.contains("Receivers found in usbserial-L"));
    EXPECT_TRUE(sheet.lines.contains("No receiver found in usbserial-S"));
    EXPECT_TRUE(sheet.lines.contains("Can't open port usbserial-X"));
    // Three "Found serial port" lines and one result per port, and nothing else.
    EXPECT_EQ(sheet.lines.size(), 6);
    EXPECT_TRUE(r->deviceNamed("518.250 MHz (1)"));
}

// A new presentation's scans first free the ports that earlier scans' receivers hold, so the 3532
// probe can open them; each scan runs after the one before, and the sequence carries on when its
// follower (the sheet) is gone.
TEST_F(ScanFixture, SequenceFreesHeldPortsAndGoesOnWithoutItsFollower) {
    FakeLectroSerial lectro;
    plug(ports.add("usbserial-L"), lectro);
    // The 3532 manager is given no driven clock here and runs only inside the sequence below.
    S3532Manager s3532(*r.registry, environment(2));
    SoundDevicesManager lectroScan(*r.registry, environment(2));
    lectroScan.setDelegate(&sheet);
    lectroScan.startDiscovery();
    ASSERT_TRUE(waitUntil([&] { return sheet.completions == 1; }));
    // After its scan, the Lectrosonics receivers keep usbserial-L open.
    ASSERT_EQ(lectroScan.heldPorts(), QStringList{"usbserial-L"});

    // Captures the receiver log for the lines checked after the sequence.
    LogCapture log(kReceiverLog);
    ScanRecorder gone;
    auto* sheetObject = new QObject;
    // The managers run in this order, with gone as the recorder and sheetObject an object the test
    // deletes while the sequence runs.
    QPointer<SerialScanSequence> sequence = new SerialScanSequence({&s3532, &lectroScan}, &gone, sheetObject);
    sequence->start();
    // This is checked right after start(): the held port is released at once, not when the 3532
    // scan opens it.
    EXPECT_TRUE(lectroScan.heldPorts().isEmpty()) << "the earlier receivers' port is closed first";
    // Deleting this object does not end the sequence.
    delete sheetObject;
    // The sequence deletes itself after its last scan, which the QPointer shows as null; a minute
    // is allowed because this 3532 probe is not driven by a test clock.
    ASSERT_TRUE(waitUntil([&] { return sequence.isNull(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(log.contains("Devices polled!"));
    // No permission error means the 3532 probe could open the port that the earlier receivers had
    // released.
    EXPECT_FALSE(log.contains("Permission error")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(s3532.portCount(), 1) << "the 3532 probe had the port";
    EXPECT_TRUE(s3532.serialDevices().isEmpty());
    EXPECT_EQ(lectroScan.portsCompleted(), 1) << "then the Lectrosonics scan";
    // The new Lectrosonics scan holds the port again.
    EXPECT_EQ(lectroScan.heldPorts(), QStringList{"usbserial-L"});
    EXPECT_TRUE(gone.lines.isEmpty());
    EXPECT_EQ(gone.completions, 0);
    EXPECT_EQ(sheet.completions, 1) << "the earlier follower hears nothing of the new scans";
}

TEST_F(ScanFixture, ScansThatFindNoPortOrNoFamilyComplete) {
    // The only port is a Bluetooth one, which is not scanned, so no port is found.
    ports.phantoms = {phantom("Bluetooth-Modem")};
    S3532Manager s3532(*r.registry, environment());
    s3532.setDelegate(&sheet);
    s3532.startDiscovery();
    ASSERT_TRUE(waitUntil([&] { return sheet.completions == 1; }));
    EXPECT_EQ(sheet.lines, QStringList{"NO serial port found"});

    // A family number the console does not know (only a hand-edited settings file holds one):
    // the ports are listed, no device object is made and the scan ends at once, so the sheet
    // closes rather than waiting for a report that never comes.
    ports.phantoms = {phantom("usbserial-Q")};
    for (const int family : {-1, 4, 7}) {
        SCOPED_TRACE(family);
        ScanRecorder other;
        SoundDevicesManager unknown(*r.registry, environment(family));
        unknown.setDelegate(&other);
        unknown.startDiscovery();
        ASSERT_TRUE(waitUntil([&] { return other.completions == 1; }));
        // The port is still announced before the scan ends.
        EXPECT_EQ(other.lines, QStringList{"Found serial port usbserial-Q"});
        EXPECT_TRUE(unknown.serialDevices().isEmpty());
        EXPECT_EQ(unknown.portCount(), 0);
    }
}

TEST_F(ScanFixture, UnplugStopsTheReceiversAndBothEventsAreNoticed) {
    FakeLectroSerial lectro;
    SocatPair& pair = ports.add("usbserial-L");
    plug(pair, lectro);
    SoundDevicesManager manager(*r.registry, environment(2));
    manager.setDelegate(&sheet);
    manager.startDiscovery();
    ASSERT_TRUE(waitUntil([&] { return sheet.completions > 0; }));
    ASSERT_EQ(manager.serialDevices().size(), 1);
    const auto one = r->deviceNamed("518.250 MHz (1)");
    ASSERT_TRUE(one);
    // Waiting for several rpixel polls makes sure polling is running before the unplug.
    ASSERT_TRUE(waitUntil([&] { return lectro.count("rpixel(*)?") > 2; }));

    LogCapture log(kReceiverLog);
    // After the unplug, the port poll sends one notice and stops the receivers on that port.
    pair.unplug();
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices,
              QStringList{"Serial Port Disconnected | Serial Port usbserial-L was disconnected from your Mac."});
    EXPECT_TRUE(manager.serialDevices().isEmpty());
    EXPECT_TRUE(log.contains("Ports were disconnected: usbserial-L"));
    EXPECT_EQ(r->deviceNamed("518.250 MHz (1)"), one) << "records stay until the registry's sweep";

    // Plugged back: a notice, no new scan.
    lectro.close();
    FakeLectroSerial again;
    // plug starts the same pair again before the new fake opens it.
    plug(pair, again);
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices[1], "Serial Port Connected | Serial Port usbserial-L was connected to your Mac.");
    EXPECT_TRUE(log.contains("Ports were connected: usbserial-L"));
    EXPECT_TRUE(manager.serialDevices().isEmpty());
    // Plugging back in starts no new scan: no device object and no further completion.
    EXPECT_EQ(sheet.completions, 1);
}

TEST_F(ScanFixture, SecondScanStopsTheFirstOne) {
    Fake3532Line fake;
    fake.setReceiver(2, {540250, 200, 100, 50, 50, 16});
    plug(ports.add("usbserial-A"), fake);
    Driven3532 line({&fake});
    SerialEnvironment env = environment();
    env.s3532Clock = line.clock;
    S3532Manager manager(*r.registry, env);
    manager.setDelegate(&sheet);
    manager.startDiscovery();
    ASSERT_TRUE(line.takeDevices(manager, 1));
    // Six ticks into the first scan, before it reports a completion.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(line.tick());
    // A QPointer lets the test see this object deleted.
    QPointer<SerialDeviceBase> first = manager.serialDevices().value(0);
    // A second startDiscovery while the first scan is still running.
    manager.startDiscovery();
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); })) << "the first scan's object is stopped and dropped";
    // The second scan makes a new device object for the same port, and the line takes it over.
    ASSERT_TRUE(line.takeDevices(manager, 1));
    ASSERT_TRUE(line.probe());
    ASSERT_TRUE(waitUntil([&] { return sheet.completions > 0; }));
    // Only the second scan completes; the stopped first one sends no completion of its own.
    EXPECT_EQ(sheet.completions, 1);
    EXPECT_EQ(manager.portsCompleted(), 1);
    EXPECT_EQ(manager.serialDevices().size(), 1);
}
