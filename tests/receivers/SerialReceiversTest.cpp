// Serial receiver families end to end: each device object on the console end of a socat
// pseudo-terminal pair, a fake receiver on the other end.
#include "FakeSerialReceivers.h"
#include "ReceiverTestSupport.h"
#include "SerialTestSupport.h"
#include "TestSupport.h"
#include "receivers/LectroSerialDevice.h"
#include "receivers/S3532Device.h"
#include "receivers/SerialPort.h"
#include "receivers/SoundDevicesDevice.h"
#include "receivers/WisycomSerialDevice.h"

#include <gtest/gtest.h>

#include <QSerialPort>

using namespace receivers_test;
using kelmora::test::SocatPair;
using kelmora::test::waitUntil;

namespace {

// Shared state for the end-to-end tests: the TestRegistry that device objects record receivers in,
// the ScanRecorder their reports go to, and requests, a ManualTimerClock that no test here
// advances, so a request timed on it never times out.
struct SerialFixture : ::testing::Test {
    // socat must have made the pair before the fake can open its receiver end; either error string
    // goes into the failure message.
    void plug(SocatPair& pair, FakeSerialLine& fake) {
        ASSERT_TRUE(pair.start()) << pair.errorString().toStdString();
        ASSERT_TRUE(fake.open(pair.receiverEnd())) << fake.errorString().toStdString();
    }
    // Returns null when no receiver of that name has been recorded, which is why the tests check
    // the result before they use it.
    std::shared_ptr<WirelessDevice> record(const QString& name) { return r->deviceNamed(name); }
    // Scans the port with the device, reported to the recorder, until the scan has ended. The
    // request time-outs run on `driven`'s clock when given, else on one that never moves (the fake
    // answers every request).
    void scanUntilEnded(SerialDeviceBase& device, const SerialPortDescription& port, DrivenRequests* driven = nullptr) {
        // The clock and then the delegate are set before discovery starts, so the first request
        // already runs on the chosen clock and the first report reaches the recorder.
        device.setRequestClock(driven ? driven->clock : requests);
        device.setDelegate(&recorder);
        device.startDiscoveryFromPort(port);
        // The scan has ended once the recorder holds any count, including 0 for nothing found, so
        // this helper needs a recorder that holds no counts yet.
        const auto ended = [&] { return !recorder.counts.isEmpty(); };
        // Ports whose receivers stay silent end their scan only through time-outs, so the wait
        // goes through the DrivenRequests object whose clock holds them. A failed assertion
        // returns only from this helper, which is why the tests wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(driven ? driven->waitUntil(ended) : waitUntil(ended));
    }
    // Starts a 3532 probe of the port on the driven line's clock.
    void startDriven(S3532Device& device, Driven3532& line, const SerialPortDescription& port) {
        // The line counts time in seconds and the device in milliseconds, and both must agree on
        // one tick: 0.1 s becomes 100 ms.
        device.setTickMs(int(line.tickSeconds * 1000));
        device.setClock(line.clock);
        // The driven line ticks only the device objects listed here.
        line.devices = {&device};
        device.setDelegate(&recorder);
        device.startDiscoveryFromPort(port);
        // Waiting for isProbing() means the caller's line.probe() has a probe to drive.
        ASSERT_TRUE(waitUntil([&] { return device.isProbing(); }));
    }

    TestRegistry r;
    ScanRecorder recorder;
    std::shared_ptr<ManualTimerClock> requests = std::make_shared<ManualTimerClock>();
};

}  // namespace

// One request is on the wire at a time, a waiting duplicate is refused, a reply is matched on the
// tail of what has come in, a time-out is reported by its tag, the queue has a bound and closing
// empties it.
TEST_F(SerialFixture, RequestLayerOrdersTimesOutAndStaysBounded) {
    SocatPair pair(QStringLiteral("layer"));
    ASSERT_TRUE(pair.start()) << pair.errorString().toStdString();
    // A plain QSerialPort plays the receiver and gathers every byte the request port sends into
    // heard.
    QSerialPort far;
    far.setPortName(pair.receiverEnd());
    ASSERT_TRUE(far.open(QIODevice::ReadWrite));
    QByteArray heard;
    QObject::connect(&far, &QSerialPort::readyRead, [&] { heard += far.readAll(); });

    SerialRequestPort port(TestPorts::describe(pair));
    auto clock = std::make_shared<ManualTimerClock>();
    // With a manual clock, the 300 ms time-out below is reached only through advance(), never by
    // real time passing.
    port.setClock(clock);
    bool opened = false;
    QList<QPair<int, QByteArray>> replies;
    QList<int> timeouts;
    QObject::connect(&port, &SerialRequestPort::opened, [&] { opened = true; });
    QObject::connect(&port, &SerialRequestPort::responseReceived,
                     [&](const QByteArray& reply, int tag, const QByteArray&) {
                         replies.append({tag, reply});
                     });
    QObject::connect(&port, &SerialRequestPort::requestTimedOut,
                     [&](int tag, const QByteArray&) { timeouts.append(tag); });
    port.open({58800, QSerialPort::EvenParity, QSerialPort::OneStop});
    ASSERT_TRUE(waitUntil([&] { return opened; }));

    // A candidate reply counts as complete when it starts with "ok" and ends with '>'.
    auto endsWithGt = [](QByteArrayView c) { return c.startsWith("ok") && c.endsWith('>'); };
    // Arguments: the bytes to send, a tag, a time-out in ms, the most reply bytes kept and the
    // completeness test; the clock steps below reach request two's 300 ms.
    ASSERT_TRUE(port.request("one\r", 1, 5000, 8, endsWithGt));
    ASSERT_TRUE(port.request("two\r", 2, 300, 8, endsWithGt));
    // This has the same bytes and tag as request two while that request still waits, so it is
    // refused.
    EXPECT_FALSE(port.request("two\r", 2, 300, 8, endsWithGt)) << "the same request waits only once";
    // Request two stays queued until request one is answered.
    ASSERT_TRUE(waitUntil([&] { return heard == "one\r"; })) << "one request at a time";
    // Noise before the reply and a reply longer than the maximum length: the last 8 bytes count.
    far.write("xxxxxxxxxxxxok 1>");
    // The last 8 bytes written are "xxxok 1>", and the tail the test accepts, "ok 1>", is the
    // reply handed out with tag 1.
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies[0], qMakePair(1, QByteArray("ok 1>")));
    // The answer to request one is what sends request two.
    ASSERT_TRUE(waitUntil([&] { return heard == "one\rtwo\r"; }));
    // 0.299 s is 1 ms short of request two's 300 ms time-out; the next 0.001 s reaches it and
    // fires it once, with tag 2.
    clock->advance(0.299);
    EXPECT_TRUE(timeouts.isEmpty());
    clock->advance(0.001);
    EXPECT_EQ(timeouts, QList<int>{2});
    EXPECT_TRUE(replies.size() == 1) << "a time-out is no reply";

    // A silent receiver: the queue does not grow without bound.
    int accepted = 0;
    // Every request carries different bytes, so none is a duplicate of another; the 60 s time-out
    // is never reached because the clock no longer moves.
    for (int i = 0; i < 100; ++i) accepted += port.request(QByteArray::number(i), 9, 60000, 8, endsWithGt) ? 1 : 0;
    // With the queue capped at kMaxQueuedRequests, the first request goes out, that many more
    // queue, and every request after them is refused.
    EXPECT_EQ(accepted, SerialRequestPort::kMaxQueuedRequests + 1) << "one goes out, the rest wait";
    EXPECT_LE(port.queuedRequestCount(), SerialRequestPort::kMaxQueuedRequests + 1);
    // Closing drops both the request in flight and the queue, and any later request is refused.
    port.close();
    EXPECT_EQ(port.queuedRequestCount(), 0);
    EXPECT_FALSE(port.request("late", 3, 100, 8, endsWithGt)) << "nothing queues on a closed port";
}

// Static conversions of the 3532 wire format, checked at the ends of their ranges and past them.
TEST(S3532Wire, AddressesRepliesAndValues) {
    // Address to address byte, pinned at the first and last addresses and a few between;
    // nameFromFreq below takes these same bytes.
    for (const auto& [address, byte] : {std::pair{1, 0x02}, {2, 0x04}, {3, 0x07}, {5, 0x0B}, {64, 0x80}, {127, 0xFE}})
        EXPECT_EQ(S3532Device::addressByte(address), byte) << address;
    // The fifth byte of a reply is dropped. A 0x80 there turns the first byte from 0x08 into 0x09,
    // zero leaves it as it is, and an empty reply decodes to empty.
    EXPECT_EQ(S3532Device::decodeReply(QByteArray("\x08\x0A\x0C\x00\x80", 5)), QByteArray("\x09\x0A\x0C\x00", 4));
    EXPECT_EQ(S3532Device::decodeReply(QByteArray("\x08\x0A\x0C\x00\x00", 5)), QByteArray("\x08\x0A\x0C\x00", 4));
    EXPECT_TRUE(S3532Device::decodeReply(QByteArray()).isEmpty());
    // Raw 12 and 224 are the 0 % and 100 % ends. Values outside them read past the scale, 114 and
    // -5, with no clamping at this level.
    for (const auto& [raw, percent] : {std::pair{12, 0}, {224, 100}, {255, 114}, {0, -5}})
        EXPECT_EQ(S3532Device::rfPercent(raw), percent) << raw;
    // Raw 0 has no level and reads kSilenceDb; from 1 upward the reading rises, from -84 at 1 to 9
    // at 255.
    for (const auto& [raw, db] : {std::pair{1, -84}, {10, -45}, {100, -6}, {255, 9}, {0, S3532Device::kSilenceDb}})
        EXPECT_EQ(S3532Device::audioDb(raw), db) << raw;
    // Steps from 20 down to 0 read 20 % more each: 20 is 0, 15 is 100, 14 is 120 and 0 is 400; a
    // step above 20 reads -1.
    for (const auto& [step, percent] : {std::pair{20, 0}, {15, 100}, {14, 120}, {0, 400}, {21, -1}, {255, -1}})
        EXPECT_EQ(S3532Device::batteryPercent(step), percent) << step;
    // The name is built from the address byte, yet it prints the address in three digits, the
    // frequency in MHz with three decimals and the port name: 518000 kHz at address 5 on P gives
    // "005 (518.000 MHz) @ P".
    EXPECT_EQ(S3532Device::nameFromFreq(518000, S3532Device::addressByte(5), "P"), "005 (518.000 MHz) @ P");
    EXPECT_EQ(S3532Device::nameFromFreq(566125, S3532Device::addressByte(7), "usbserial-A1"),
              "007 (566.125 MHz) @ usbserial-A1");
    EXPECT_EQ(S3532Device::nameFromFreq(520075, S3532Device::addressByte(42), "P"), "042 (520.075 MHz) @ P");
    EXPECT_EQ(S3532Device::nameFromFreq(520005, S3532Device::addressByte(127), "P"), "127 (520.005 MHz) @ P");
}

TEST_F(SerialFixture, S3532LineFindsEveryAddressAndPolls) {
    SocatPair pair(QStringLiteral("usbserial-3532"));
    // Each receiver's six values are the frequency in kHz, raw RF for antennas A and B, raw audio
    // for A and B, and the battery step, as the readings checked below show.
    Fake3532Line fake;
    // RF raw 255 and 0 read 114 % and -5 %: the record holds them at 100 and 0.
    fake.setReceiver(5, {518000, 255, 0, 100, 0, 15});
    // Alone at the last address, and at the edge of the frequency range.
    fake.setReceiver(127, {300001, 12, 224, 1, 255, 0});
    fake.setReceiver(9, {300000, 0, 0, 0, 0, 0});  // not a receiver frequency
    plug(pair, fake);

    // The line drives the fake and the device on one clock, tick by tick.
    Driven3532 line({&fake});
    S3532Device device(*r.registry);
    ASSERT_NO_FATAL_FAILURE(startDriven(device, line, TestPorts::describe(pair)));
    ASSERT_TRUE(line.probe());
    // Only two receivers are counted, the ones at addresses 5 and 127; the entry at 300000 kHz is
    // not.
    EXPECT_EQ(recorder.counts, QList<int>{2});
    EXPECT_DOUBLE_EQ(recorder.lastProgress, 1.0);
    // Every address from 1 to 127 is asked its frequency once.
    EXPECT_EQ(fake.queries(S3532Device::Frequency), 127);
    EXPECT_TRUE(
        recorder.lines.contains("Found a receiver with frequency 518000 kHz in serial port usbserial-3532 (ID 5)"));
    EXPECT_TRUE(
        recorder.lines.contains("Found a receiver with frequency 300001 kHz in serial port usbserial-3532 (ID 127)"));

    const auto five = record("005 (518.000 MHz) @ usbserial-3532");
    const auto last = record("127 (300.001 MHz) @ usbserial-3532");
    ASSERT_TRUE(five && last);
    EXPECT_EQ(five->deviceType(), quint64(WirelessDeviceTypeSerial3532));
    // A 3532 record's channel is its own name, and its ip is the port's name.
    EXPECT_EQ(five->channel(), five->name());
    EXPECT_EQ(five->ip(), "usbserial-3532");

    // Battery first (one query per receiver), then RF round the receivers: the fifth tick takes in
    // the second RF reply.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(line.tick());
    // Tick 1 asks address 5's battery; tick 2 takes that reply and asks 127's; tick 3 takes it and
    // asks 5's levels; tick 4 asks 127's; tick 5 takes those and asks 5's again. That gives 2
    // battery queries and 3 level queries.
    EXPECT_EQ(fake.queries(S3532Device::Battery), 2);
    EXPECT_EQ(fake.queries(S3532Device::Levels), 3);
    // Raw 255 reads 114 %, but the record holds 100; raw 0 reads -5 % and is held at 0. rf() takes
    // the stronger antenna, and here A is both the stronger and the active one.
    EXPECT_EQ(five->battery(), 100);
    EXPECT_EQ(five->rfA(), 100);
    EXPECT_EQ(last->afB(), 9);
    EXPECT_EQ(five->rfB(), 0);
    EXPECT_EQ(five->rf(), 100);
    EXPECT_TRUE(five->isA_active());
    EXPECT_EQ(five->afA(), -6);
    EXPECT_EQ(five->afB(), S3532Device::kSilenceDb);
    // For address 127, antenna B (raw 224) is the stronger, and B is the active one.
    EXPECT_EQ(last->rf(), 100);
    EXPECT_TRUE(last->isB_active());
    EXPECT_EQ(last->afA(), -84);
    EXPECT_EQ(last->battery(), 400) << "step 0 reads 400 %, kept as it is";

    // Showing goes to the two receivers found; hiding goes to every one of the 256 address byte
    // values.
    device.showAddresses();
    device.hideAddresses();
    EXPECT_TRUE(waitUntil([&] { return fake.showFrames() == 2 && fake.hideFrames() == 256; }));
    // Stopping ends polling and leaves no tick pending on the line's clock.
    device.stop();
    EXPECT_FALSE(device.isPolling());
    EXPECT_EQ(line.clock->pendingCount(), 0) << "no tick is left on the clock";
}

// A line whose only receiver sits at the last address is a receiver line: its frequency reply is
// taken in before the probe decides, so the port stays open and the receiver is polled.
TEST_F(SerialFixture, S3532ReceiverAloneAtTheLastAddressIsFoundAndPolled) {
    SocatPair pair(QStringLiteral("usbserial-last"));
    Fake3532Line fake;
    // Raw RF is 0 on A and 255 on B, audio is 10 on both, and the battery step is 14.
    fake.setReceiver(127, {610125, 0, 255, 10, 10, 14});
    plug(pair, fake);
    Driven3532 line({&fake});
    S3532Device device(*r.registry);
    ASSERT_NO_FATAL_FAILURE(startDriven(device, line, TestPorts::describe(pair)));
    ASSERT_TRUE(line.probe());
    // One receiver is counted, and the port is kept rather than closed as unneeded.
    EXPECT_EQ(recorder.counts, QList<int>{1});
    EXPECT_FALSE(recorder.lines.contains("Closing unneeded port usbserial-last"));
    EXPECT_TRUE(device.isPolling());
    const auto last = record("127 (610.125 MHz) @ usbserial-last");
    ASSERT_TRUE(last);
    // Antenna B's raw 255 (114 %) is the stronger one; A's raw 0 (-5 %) reads 0.
    // Battery, then RF, each reply taken in at the next tick.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(line.tick());
    // Step 14 reads 120 %, which stays above 100, as the grammar test above shows.
    EXPECT_EQ(last->battery(), 120);
    EXPECT_EQ(last->rf(), 100);
    EXPECT_EQ(last->rfA(), 0);
    EXPECT_EQ(last->rfB(), 100);
    EXPECT_TRUE(last->isB_active());
    device.stop();
}

TEST(LectroSerialGrammar, RepliesAndValues) {
    // A general reply is "OK", one space and a braced list, ended by CR LF; a missing space or an
    // ERR fails.
    EXPECT_TRUE(LectroSerialDevice::generalResponse("OK {518.250,520.125}\r\n"));
    EXPECT_FALSE(LectroSerialDevice::generalResponse("OK\r\n"));
    EXPECT_FALSE(LectroSerialDevice::generalResponse("OK{1,2}\r\n"));
    EXPECT_FALSE(LectroSerialDevice::generalResponse("ERR {1,2}\r\n"));
    // Exactly two values must sit between braces, in order; they come back as the unconverted
    // text.
    const auto values = LectroSerialDevice::parseDoubleParameter("OK {518.250,520.125}\r\n");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->first, "518.250");
    EXPECT_EQ(values->second, "520.125");
    EXPECT_FALSE(LectroSerialDevice::parseDoubleParameter("OK }1,2{\r\n"));
    EXPECT_FALSE(LectroSerialDevice::parseDoubleParameter("OK {1,2,3}\r\n"));
    EXPECT_FALSE(LectroSerialDevice::parseDoubleParameter("OK {12}\r\n"));
    // MHz text becomes kHz. Values too large, inf included, saturate at the int maximum, and nan
    // gives 0.
    EXPECT_EQ(LectroSerialDevice::frequencyKHz("518.275"), 518275);
    EXPECT_EQ(LectroSerialDevice::frequencyKHz("1e30"), 2147483647);
    EXPECT_EQ(LectroSerialDevice::frequencyKHz("inf"), 2147483647);
    EXPECT_EQ(LectroSerialDevice::frequencyKHz("nan"), 0);
    // Truncated, not limited to 0..100 (only to the int range).
    for (const auto& [value, percent] :
         {std::pair<qint64, int>{12, 100}, {6, 50}, {13, 108}, {-4, -33}, {1LL << 40, 2147483647}})
        EXPECT_EQ(LectroSerialDevice::rfPercent(value), percent) << value;
    // One row per case of battVoltageToPercentage: the volts value, the battery type and the
    // percent expected.
    struct Battery {
        qint64 volts;
        int type;
        int percent;
    };
    // Unlike rfPercent, the battery reading is held to 0..100. For type 0, 84 and 200 both read
    // 100 and 10 reads 0; huge values of either sign land on 100 and 0, and type 8 reads -1.
    for (const Battery& b : {Battery{68, 0, 50},
                             {136, 4, 50},
                             {342, 6, 50},
                             {100, 8, -1},
                             {84, 0, 100},
                             {200, 0, 100},
                             {10, 0, 0},
                             {qint64(1) << 40, 1, 100},
                             {-(qint64(1) << 40), 1, 0}})
        EXPECT_EQ(LectroSerialDevice::battVoltageToPercentage(b.volts, b.type), b.percent) << b.volts << " " << b.type;
}

TEST_F(SerialFixture, LectroReceiverIsFoundPolledAndPolledAgainWhenFoundAgain) {
    SocatPair pair(QStringLiteral("usbserial-lectro"));
    FakeLectroSerial fake;
    plug(pair, fake);
    // The description is kept so that the second scan uses the same port.
    const SerialPortDescription port = TestPorts::describe(pair);

    auto device = std::make_unique<LectroSerialDevice>(*r.registry);
    // The fake answers every request, so the scan ends on the fixture's clock, which never moves.
    ASSERT_NO_FATAL_FAILURE(scanUntilEnded(*device, port));
    EXPECT_EQ(recorder.counts, QList<int>{1});
    EXPECT_EQ(recorder.lines, QStringList{"Receivers found in usbserial-lectro"});
    // Lectrosonics records are named by frequency in MHz and channel, and channel() holds the
    // channel number alone.
    const auto one = record("518.250 MHz (1)");
    const auto two = record("520.125 MHz (2)");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->freq(), 518250);
    EXPECT_EQ(two->freq(), 520125);
    EXPECT_EQ(one->channel(), "1");
    EXPECT_EQ(one->deviceType(), quint64(WirelessDeviceTypeLectroSerial));
    // Polling fills in the levels and battery types after the scan has ended, so the test waits
    // for them instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return one->rf() == 100 && one->batteryType() == 0 && two->batteryType() == 4; }));
    EXPECT_EQ(one->batteryMaxVoltage(), 90);
    EXPECT_EQ(two->batteryMaxVoltage(), 15);
    EXPECT_TRUE(one->isA_active() && one->isB_active());
    EXPECT_EQ(two->rfA(), -1);
    EXPECT_FALSE(two->isA_active());
    ASSERT_TRUE(waitUntil([&] { return one->battery() == 50 && two->battery() == 50; }));

    // Unplugged and scanned again within 15 s: the records are still there, and the new device
    // object polls them all the same.
    device.reset();
    // New RF values for the two channels make the new polling visible: 6 reads 50 % and 13 reads
    // 108 %, as in the grammar test.
    fake.rf = QStringLiteral("6,13");
    ScanRecorder again;
    device = std::make_unique<LectroSerialDevice>(*r.registry);
    // These are set by hand rather than through scanUntilEnded: the fixture's recorder already
    // holds a count, so its end test would pass at once. A fresh recorder takes this scan's
    // report.
    device->setRequestClock(requests);
    device->setDelegate(&again);
    device->startDiscoveryFromPort(port);
    ASSERT_TRUE(waitUntil([&] { return again.counts == QList<int>{1}; }));
    // The record is the same object, not a new one.
    EXPECT_EQ(record("518.250 MHz (1)"), one);
    EXPECT_TRUE(device->timersRunning());
    ASSERT_TRUE(waitUntil([&] { return one->rf() == 50 && two->rf() == 108; }));
    EXPECT_EQ(two->rfA(), 108);
}

TEST_F(SerialFixture, LectroPortWhoseFrequenciesClashStillEndsItsScan) {
    // Both fakes are built the same way, so the second port offers receivers whose names the first
    // port's records already hold.
    SocatPair first(QStringLiteral("usbserial-l1"));
    SocatPair second(QStringLiteral("usbserial-l2"));
    FakeLectroSerial a;
    FakeLectroSerial b;
    plug(first, a);
    plug(second, b);
    LectroSerialDevice one(*r.registry);
    one.setRequestClock(requests);
    one.setDelegate(&recorder);
    one.startDiscoveryFromPort(TestPorts::describe(first));
    ASSERT_TRUE(waitUntil([&] { return recorder.counts == QList<int>{1}; }));
    ScanRecorder clash;
    LectroSerialDevice other(*r.registry);
    other.setRequestClock(requests);
    other.setDelegate(&clash);
    other.startDiscoveryFromPort(TestPorts::describe(second));
    ASSERT_TRUE(waitUntil([&] { return !clash.counts.isEmpty(); }));
    // The clashing port reports 0 found but still ends its scan, and the existing record stays
    // with the first port.
    EXPECT_EQ(clash.counts, QList<int>{0});
    EXPECT_EQ(clash.lines, QStringList{"No receiver found in usbserial-l2"});
    EXPECT_EQ(r->deviceNamed("518.250 MHz (1)")->ip(), "usbserial-l1");
}

TEST(SoundDevicesGrammar, Replies) {
    // The slot digit comes back with or without OK, but a space must come before it and a '>' must
    // end the reply.
    EXPECT_EQ(SoundDevicesDevice::superslotResponse("superslot OK 1>"), '1');
    EXPECT_EQ(SoundDevicesDevice::superslotResponse("superslot 2>"), '2');
    EXPECT_FALSE(SoundDevicesDevice::superslotResponse("superslot1>"));
    EXPECT_FALSE(SoundDevicesDevice::superslotResponse("superslot OK 1"));
    // The parameter name is matched without regard to case, and "NO TX" comes back as one value
    // with its space kept.
    const auto words = SoundDevicesDevice::parameterReply("status OK 2 NO TX>", "STATUS");
    ASSERT_TRUE(words);
    EXPECT_EQ(SoundDevicesDevice::singleValue(*words), "NO TX");
    // An ERR reply, another parameter's reply and a bare '>' are all refused.
    EXPECT_FALSE(SoundDevicesDevice::parameterReply("status ERR 2 NOTX>", "STATUS"));
    EXPECT_FALSE(SoundDevicesDevice::parameterReply("gfreq OK 1 5>", "STATUS"));
    EXPECT_FALSE(SoundDevicesDevice::parameterReply(">", "STATUS"));
    // A reply that carries no value is still accepted, but singleValue finds nothing in it.
    const auto shortReply = SoundDevicesDevice::parameterReply("gfreq OK 1>", "GFREQ");
    ASSERT_TRUE(shortReply) << "accepted, carries nothing";
    EXPECT_FALSE(SoundDevicesDevice::singleValue(*shortReply));
    EXPECT_EQ(SoundDevicesDevice::nameForChannel(518125, 1), "518.125 MHz (1)");
}

TEST_F(SerialFixture, SoundDevicesA10ChannelsArePolled) {
    SocatPair pair(QStringLiteral("usbserial-a10"));
    FakeA10 fake;
    // rssiSecond's 255 is what rfA reads as 102, and rssiFirst's 0 is what rfB reads as 0.
    fake.rssiFirst[0] = 0;
    fake.rssiSecond[0] = 255;  // above the top of the scale: 102 %, kept as computed
    plug(pair, fake);
    SoundDevicesDevice device(*r.registry);
    ASSERT_NO_FATAL_FAILURE(scanUntilEnded(device, TestPorts::describe(pair)));
    EXPECT_EQ(recorder.counts, QList<int>{1});
    EXPECT_EQ(recorder.lines, QStringList{"Receiver found in usbserial-a10"});
    // The scan's first two commands are an empty one and a request for slot 1.
    EXPECT_EQ(fake.commands().mid(0, 2), (QStringList{"", "SUPERSLOT 1"}));

    ASSERT_TRUE(waitUntil([&] { return record("518.125 MHz (1)") && record("520.500 MHz (2)"); }));
    const auto one = record("518.125 MHz (1)");
    const auto two = record("520.500 MHz (2)");
    EXPECT_EQ(one->freq(), 518125);
    EXPECT_EQ(one->channel(), "1");
    EXPECT_EQ(one->deviceType(), quint64(WirelessDeviceTypeSoundDevicesA10));
    // These values arrive through polling after the scan has ended; rf() follows the 102 on
    // antenna A.
    ASSERT_TRUE(waitUntil([&] { return one->quality() == 5 && one->battery() == 80 && one->rf() == 102; }));
    EXPECT_EQ(one->rfA(), 102);
    EXPECT_EQ(one->rfB(), 0);
    EXPECT_TRUE(one->isA_active());
    EXPECT_FALSE(one->isB_active());
    ASSERT_TRUE(waitUntil([&] { return two->rf() == 60 && two->isB_active(); }));
    EXPECT_EQ(two->rfA(), 60);
    EXPECT_EQ(two->quality(), 0);
    // Channel 2 reports no transmitter: STATUS makes its battery unknown, TXBATT then sets it again.
    EXPECT_TRUE(waitUntil([&] { return two->battery() == -1; }));
    EXPECT_TRUE(waitUntil([&] { return two->battery() == 40; }));
}

TEST_F(SerialFixture, SoundDevicesOtherSlotEndsTheScanWithNothing) {
    SocatPair pair(QStringLiteral("usbserial-slot2"));
    FakeA10 fake;
    // With the fake in a slot other than the slot 1 the scan asks for, no receiver is found.
    fake.slot = 2;
    plug(pair, fake);
    SoundDevicesDevice device(*r.registry);
    ASSERT_NO_FATAL_FAILURE(scanUntilEnded(device, TestPorts::describe(pair)));
    EXPECT_EQ(recorder.counts, QList<int>{0});
    EXPECT_EQ(recorder.lines, QStringList{"No receiver found in usbserial-slot2"});
    EXPECT_FALSE(device.isPolling());
}

// RSSI -10 and 60 are the 0 % and 100 % ends and hold there outside; 25, halfway, reads 50.
TEST(WisycomSerialValues, RssiAndBattery) {
    for (const auto& [rssi, percent] :
         {std::pair{-10, 0}, {25, 50}, {59, 98}, {60, 100}, {127, 100}, {-11, 0}, {-128, 0}})
        EXPECT_EQ(WisycomSerialDevice::rssiPercent(rssi), percent) << rssi;
    // Battery step 7 reads 100 % and 0 reads 12 %; 8 lies past the scale and reads -1.
    EXPECT_EQ(WisycomSerialDevice::batteryPercent(7), 100);
    EXPECT_EQ(WisycomSerialDevice::batteryPercent(0), 12);
    EXPECT_EQ(WisycomSerialDevice::batteryPercent(8), -1);
    EXPECT_EQ(WisycomSerialDevice::nameForChannel(526010, 1), "526.010 MHz (1)");
}

TEST_F(SerialFixture, WisycomSerialTriesBothAddresses) {
    SocatPair pair(QStringLiteral("usbserial-wisy"));
    FakeWisycomSerial fake;
    fake.setReceiver(1, {});  // address 0 stays silent: its OPEN times out first
    plug(pair, fake);
    // The driven clock is given the device's time-out in seconds, kTimeoutMs / 1000.0, so the
    // silent address's request can time out while the test waits.
    DrivenRequests driven({&fake}, WisycomSerialDevice::kTimeoutMs / 1000.0);
    WisycomSerialDevice device(*r.registry);
    ASSERT_NO_FATAL_FAILURE(scanUntilEnded(device, TestPorts::describe(pair), &driven));
    EXPECT_EQ(recorder.counts, QList<int>{1});
    EXPECT_EQ(recorder.lines, QStringList{"Receivers found in usbserial-wisy"});
    // After address 0 stays silent, the scan goes on to address 1 and ends in ReceiversFound.
    EXPECT_EQ(device.connState(), WisycomSerialDevice::ReceiversFound);

    ASSERT_TRUE(driven.waitUntil([&] { return record("526.010 MHz (2)") != nullptr; }));
    const auto rx = record("526.010 MHz (2)");
    EXPECT_EQ(rx->channel(), "1");
    EXPECT_EQ(rx->freq(), 526010);
    EXPECT_EQ(rx->deviceType(), quint64(WirelessDeviceTypeWisycomSerial));
    // rf() takes the stronger antenna, B at 100 over A at 50, and B is the active one.
    ASSERT_TRUE(driven.waitUntil([&] { return rx->rf() == 100 && rx->battery() == 100; }));
    EXPECT_EQ(rx->rfA(), 50);
    EXPECT_EQ(rx->rfB(), 100);
    EXPECT_TRUE(rx->isB_active());
    EXPECT_FALSE(rx->isA_active());
    // Frames to both addresses show that both were tried.
    EXPECT_GE(fake.frames(0, 0), 1);
    EXPECT_GE(fake.frames(0, 1), 1);
}

TEST_F(SerialFixture, WisycomSerialSilentLineReportsNothingFound) {
    SocatPair pair(QStringLiteral("usbserial-quiet"));
    FakeWisycomSerial fake;
    plug(pair, fake);
    DrivenRequests driven({&fake}, WisycomSerialDevice::kTimeoutMs / 1000.0);
    WisycomSerialDevice device(*r.registry);
    ASSERT_NO_FATAL_FAILURE(scanUntilEnded(device, TestPorts::describe(pair), &driven));
    // Every address stays silent, so the scan ends only once both time-outs have come.
    EXPECT_EQ(recorder.counts, QList<int>{0});
    // Both OPENs time out, 4 s of the clock: before the 5 s connection check.
    EXPECT_EQ(recorder.lines, QStringList{"No receiver found in usbserial-quiet"});
    // Each address is asked exactly once before the scan gives up.
    EXPECT_EQ(fake.frames(0, 0), 1);
    EXPECT_EQ(fake.frames(0, 1), 1);
}

TEST_F(SerialFixture, PortThatCannotOpenReportsNothingFound) {
    // This path under the test home does not exist, so opening it fails.
    const SerialPortDescription missing{QStringLiteral("usbserial-gone"), kelmora::test::testHome() + "/no/such/tty"};
    LectroSerialDevice device(*r.registry);
    ASSERT_NO_FATAL_FAILURE(scanUntilEnded(device, missing));
    EXPECT_EQ(recorder.counts, QList<int>{0});
    // A port that cannot be opened reports 0 and this single line.
    EXPECT_EQ(recorder.lines, QStringList{"Can't open port usbserial-gone"});
}
