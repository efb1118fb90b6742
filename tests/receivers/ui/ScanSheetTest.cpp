// The serial scan sheet on the offscreen platform: both scans one after the other on the same
// ports, the lines, the progress bar and the close 3 s after the last completion.
#include "../ReceiverTestSupport.h"
#include "../SerialTestSupport.h"
#include "FakeSerialReceivers.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "receivers/ui/S3532ViewController.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

using namespace receivers_test;
using kelmora::test::waitUntil;

namespace {

SerialEnvironment environmentFor(TestPorts& ports, int family) {
    SerialEnvironment env;
    env.ports = ports.lister();
    env.notify = [](const QString&, const QString&) {};
    env.soundDevicesLaunch = [family] { return family; };
    env.scanDelayMs = 10;
    env.portPollIntervalMs = 200;
    env.s3532TickMs = 100;  // the fake answers on this thread: room for a loaded machine
    // The family's fake answers every request: its port's time-outs wait for the driven clock,
    // which never moves.
    env.requestClock = drivenOn(std::make_shared<ManualTimerClock>(), {QStringLiteral("usbserial-family")});
    return env;
}

}  // namespace

// The 3532 scan and the family scan of one presentation on the same ports: the 3532 probe goes
// first over every port and closes those without 3532 receivers; the family scan then opens them
// (no locking error) and finds its receiver, leaving out the port the 3532 receivers hold. The
// sheet closes 3 s after the second scan, not after the first.
struct SharedPortCase {
    int family;
    const char* foundLine;  // the family's line for its port
    const char* record;  // a record the family makes
};

void PrintTo(const SharedPortCase& c, std::ostream* os) { *os << "family " << c.family; }

class ScanSheetSharedPorts : public ::testing::TestWithParam<SharedPortCase> {};

TEST_P(ScanSheetSharedPorts, ScansOneAfterTheOtherOnTheSamePorts) {
    const SharedPortCase c = GetParam();
    kelmora::test::LogCapture log("kelmora.receivers");
    TestRegistry r;
    TestPorts ports;  // one port list, as the system gives both scans
    Fake3532Line line;
    line.setReceiver(2, {540250, 200, 100, 50, 50, 16});
    FakeSerialFamilies families;
    FakeSerialLine* family = &families.of(c.family);
    auto& linePair = ports.add("usbserial-3532");
    auto& familyPair = ports.add("usbserial-family");
    ASSERT_TRUE(linePair.start() && familyPair.start());
    ASSERT_TRUE(line.open(linePair.receiverEnd()) && family->open(familyPair.receiverEnd()));

    // The 3532 probe moves one tick at a time, each once the line has answered.
    Driven3532 driven({&line}, {"usbserial-3532"});
    SerialEnvironment env = environmentFor(ports, c.family);
    env.s3532Clock = driven.clock;
    S3532Manager s3532(*r.registry, env);
    SoundDevicesManager soundDevices(*r.registry, environmentFor(ports, c.family));
    QPointer<S3532ViewController> sheet =
        new S3532ViewController(&s3532, &soundDevices, {[] { return true; }, [c] { return c.family; }});
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    ASSERT_TRUE(driven.takeDevices(s3532, 2));
    ASSERT_EQ(driven.devices.size(), 1);
    ASSERT_TRUE(driven.probe());
    ASSERT_TRUE(waitUntil([&] { return sheet && sheet->isClosing(); }, std::chrono::seconds(60)))
        << (sheet ? sheet->textView()->toPlainText().toStdString() : std::string("the sheet is gone"));
    const QStringList lines = sheet->textView()->toPlainText().split('\n', Qt::SkipEmptyParts);
    const qsizetype closed = lines.indexOf("Closing unneeded port usbserial-family");
    const qsizetype familyScan = lines.lastIndexOf("Found serial port usbserial-family");
    ASSERT_GE(closed, 0) << lines.join('\n').toStdString();
    EXPECT_GT(familyScan, closed) << "the family scan opens the port after the 3532 probe closed it";
    EXPECT_TRUE(lines.contains("Found a receiver with frequency 540250 kHz in serial port usbserial-3532 (ID 2)"));
    EXPECT_TRUE(lines.contains(QString::fromLatin1(c.foundLine))) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.indexOf("Found serial port usbserial-3532", familyScan), -1)
        << "the port the 3532 receivers hold is left out";
    EXPECT_EQ(lines.count("Closing in 3 seconds"), 1);
    EXPECT_EQ(lines.back(), "Closing in 3 seconds");
    EXPECT_FALSE(log.contains("Permission error")) << log.lines().join('\n').toStdString();
    EXPECT_EQ(soundDevices.portCount(), 1);
    EXPECT_EQ(soundDevices.portsCompleted(), 1);
    EXPECT_EQ(sheet->progressIndicator()->value(), 100);
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); })) << "closed 3 s after the last completion";
    EXPECT_TRUE(waitUntil([&] { return r->deviceNamed(QString::fromLatin1(c.record)) != nullptr; }));
    EXPECT_TRUE(r->deviceNamed("002 (540.250 MHz) @ usbserial-3532"));
}

INSTANTIATE_TEST_SUITE_P(Families, ScanSheetSharedPorts,
                         ::testing::Values(SharedPortCase{1, "Receiver found in usbserial-family", "518.125 MHz (1)"},
                                           SharedPortCase{2, "Receivers found in usbserial-family", "518.250 MHz (1)"},
                                           SharedPortCase{3, "Receivers found in usbserial-family", "526.010 MHz (1)"}),
                         [](const auto& info) {
                             return std::string(info.param.family == 1   ? "A10"
                                                : info.param.family == 2 ? "Lectro"
                                                                         : "Wisycom");
                         });

TEST(ScanSheet, NewLinesFollowOnlyWhenScrolledToTheEnd) {
    TestRegistry r;
    TestPorts none;
    S3532Manager s3532(*r.registry, environmentFor(none, 0));
    SoundDevicesManager soundDevices(*r.registry, environmentFor(none, 0));
    S3532ViewController sheet(&s3532, &soundDevices, {[] { return false; }, [] { return 0; }});
    sheet.resize(480, 260);
    sheet.show();
    for (int i = 0; i < 60; ++i) sheet.appendMessage(QStringLiteral("line %1").arg(i));
    QScrollBar* bar = sheet.textView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(3);
    sheet.appendMessage(QStringLiteral("more"));
    EXPECT_EQ(bar->value(), 3) << "the user's place is kept";
    bar->setValue(bar->maximum());
    sheet.appendMessage(QStringLiteral("last"));
    EXPECT_EQ(bar->value(), bar->maximum());
    sheet.progress(0.5);
    EXPECT_EQ(sheet.progressIndicator()->value(), 50);
    sheet.progress(7.0);
    EXPECT_EQ(sheet.progressIndicator()->value(), 100);
    QPointer<QPushButton> close = sheet.closeButton();
    close->click();
    EXPECT_FALSE(sheet.isVisible());
    const QImage shot = sheet.grab().toImage();
    EXPECT_FALSE(shot.isNull());
}
