// The serial scan sheet on the offscreen platform: both scans at once on their own ports, the
// lines, the progress bar and the close 3 s after completion.
#include "../ReceiverTestSupport.h"
#include "../SerialTestSupport.h"
#include "FakeSerialReceivers.h"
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
    return env;
}

}  // namespace

TEST(ScanSheet, RunsBothScansShowsTheirLinesAndClosesItself) {
    TestRegistry r;
    TestPorts s3532Ports;
    TestPorts a10Ports;
    Fake3532Line line;
    line.setReceiver(2, {540250, 200, 100, 50, 50, 16});
    FakeA10 a10;
    auto& linePair = s3532Ports.add("usbserial-3532");
    auto& a10Pair = a10Ports.add("usbserial-a10");
    ASSERT_TRUE(linePair.start() && a10Pair.start());
    ASSERT_TRUE(line.open(linePair.receiverEnd()) && a10.open(a10Pair.receiverEnd()));
    a10Ports.phantoms = {{QStringLiteral("usbserial-none"), kelmora::test::testHome() + "/none"}};

    S3532Manager s3532(*r.registry, environmentFor(s3532Ports, 1));
    SoundDevicesManager soundDevices(*r.registry, environmentFor(a10Ports, 1));
    QPointer<S3532ViewController> sheet =
        new S3532ViewController(&s3532, &soundDevices, {[] { return true; }, [] { return 1; }});
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    ASSERT_TRUE(waitUntil([&] { return sheet && sheet->isClosing(); }));
    const QString firstCompletion = sheet->textView()->toPlainText();
    // The A10 scan (two ports) ends first; the sheet keeps listing the 3532 probe.
    EXPECT_TRUE(firstCompletion.contains("Found serial port usbserial-a10\n"));
    EXPECT_TRUE(firstCompletion.contains("Found serial port usbserial-none\n"));
    EXPECT_TRUE(firstCompletion.contains("Receiver found in usbserial-a10\n"));
    EXPECT_TRUE(firstCompletion.contains("Can't open port usbserial-none\n"));
    EXPECT_TRUE(firstCompletion.contains("Closing in 3 seconds\n"));
    EXPECT_EQ(soundDevices.portCount(), 2);
    EXPECT_EQ(soundDevices.portsCompleted(), 2);

    // The 3532 probe's progress shows on the bar while the sheet is up.
    ASSERT_TRUE(waitUntil([&] { return !sheet || sheet->progressIndicator()->value() > 0; }));
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); })) << "closed 3 s after the first completion";
    EXPECT_TRUE(r->deviceNamed("518.125 MHz (1)"));
    // Closing the sheet stops nothing: the 3532 probe goes on and finds its receiver.
    ASSERT_TRUE(waitUntil([&] { return s3532.portsCompleted() == 1; }));
    EXPECT_TRUE(r->deviceNamed("002 (540.250 MHz) @ usbserial-3532"));
}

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
