// The whole console on a private dummy JACK server: the start-up dialog lists the JACK devices
// with their identifiers, confirming starts the engine, a strip appears, a click on it solos it
// and the tone at its input is heard on the monitor pair; a station on the client link port gets
// the slot names; the demo receiver's values reach the strip's history and its tile. Saves a screenshot of
// the main window under the build folder.

#include "FakeClientStation.h"
#include "PlistStationSupport.h"
#include "app/stations/ClientCommandsWiring.h"
#include "remote/RemoteClientManager.h"
#include "JackServer.h"
#include "JackTestDevice.h"
#include "RunningConsoleSupport.h"
#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ViewController.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "app/player/ui/PlayerWindowView.h"
#include "app/strips/ui/StripListEditorWiring.h"
#include "app/strips/ui/StripListWindow.h"
#include "audio/LongBufferManager.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "receivers/WirelessManager.h"
#include "remote/ClientManager.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/StripPages.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoreApplication>
#include <QHostAddress>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

using kelmora::test::AnsweringAlerts;
using kelmora::test::clickCentre;
using kelmora::test::indexOfUID;
using kelmora::test::MicsOnJack;
using kelmora::test::RunningConsole;
using kelmora::test::startOnMics;
using kelmora::test::StartWith;
using kelmora::test::waitUntil;

namespace {

// Answers the next modal text question (the strip list editor's) with `text` once it shows.
void answerNextTextQuestion(const QString& text) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, text] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("promptField")) : nullptr;
        if (!field) return;
        field->setText(text);
        dialog->accept();
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

struct StripLine {
    QString name;
    int input;
    bool operator==(const StripLine&) const = default;
};

std::vector<StripLine> stripLines(Console& console) {
    std::vector<StripLine> lines;
    for (const auto& strip : console.strips().list().channelStripControllers())
        lines.push_back({strip->model().name(), strip->model().audioInput()});
    return lines;
}

}  // namespace

TEST(ConsoleEndToEnd, StartsOnJackSolosAStripAndServesStations) {
    RunningConsole running;
    ASSERT_TRUE(running.show());
    KelmoraApplication& app = *running.app;
    JackTestDevice& mics = *running.jack.mics;

    // The dialog lists the JACK devices; each item keeps the device's identifier.
    DeviceDialog* dialog = app.deviceDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_GE(indexOfUID(dialog->inputDevices(), "mics"), 0);
    ASSERT_GE(indexOfUID(dialog->inputDevices(), "system"), 0);
    ASSERT_GE(indexOfUID(dialog->outputDevices(), "mics"), 0);

    // Confirming starts the engine on those devices, with the first strip.
    ASSERT_TRUE(startOnMics(app, running.alerts.messages));
    Console& console = app.console();
    EXPECT_EQ(app.viewController().channels(), 2);
    ChannelStripManager& strips = console.strips();
    ASSERT_EQ(strips.list().channelStripControllers().size(), 1u);
    const auto strip = strips.list().channelStripControllers().front();
    EXPECT_EQ(strip->model().audioInput(), 0);

    // A click on the strip solos it, and the tone at its input is heard on the monitor pair.
    mics.setSine(0, 1000.0, 0.5f);
    auto* tile = dynamic_cast<ChannelStrip*>(strip->view());
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->isVisible());
    EXPECT_EQ(tile->title(), strip->model().name());
    clickCentre(*tile);
    EXPECT_EQ(strip->state().channelState(), 1u);
    EXPECT_TRUE(waitUntil([&] { return mics.peak(0) > 0.05f && mics.peak(1) > 0.05f; }))
        << "peaks " << mics.peak(0) << " " << mics.peak(1);

    // A station on the client link port is greeted with the slot names.
    FakeClientStation station;
    ASSERT_TRUE(station.connectToConsole(QHostAddress::LocalHost, ClientManager::kPort));
    const auto names = station.waitForCommand(QStringLiteral("ClientNames"));
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->value("Value").toList().size(), 4);
    // A station written apart (Python on plistlib) takes the console's own slot and reads the
    // whole initial data; it equals what the console composes for that slot.
    QString stationError;
    const auto plist = pliststation::run(ClientManager::kPort, QStringLiteral("127.0.0.9"), 4, &stationError);
    ASSERT_TRUE(plist) << stationError.toStdString();
    EXPECT_EQ(plist->value("messages").toArray(),
              pliststation::expectedJson(app.clientCommands().dispatcher().burst().messages(4, "127.0.0.9")));
    // Its closed connection left the slot.
    EXPECT_TRUE(waitUntil([&] { return console.clientSlots().client(ClientSlots::kMasterSlot).isFree(); }));

    // The demo receiver's values reach the strip's history.
    strip->model().setWirelessName(WirelessManager::kDemoName);
    EXPECT_TRUE(waitUntil([&] { return console.history().currentColumn(LevelHistoryKindRf)[0] > 0; }));
    // The warnings pass shows its battery on the tile.
    EXPECT_TRUE(waitUntil([&] { return tile->batVal() != -2; }));

    // With the player tool a click opens the player window on the strip; the warnings pass writes
    // the receiver's line into it.
    console.settings().setSelectedTool(1);
    clickCentre(*tile);
    console.settings().setSelectedTool(0);
    ASSERT_NE(app.playerWindow(), nullptr);
    EXPECT_EQ(app.playerWindow()->windowTitle(), "Ch 1 - Input 1");
    EXPECT_TRUE(waitUntil([&] {
        return app.playerWindow()->battery()->text().startsWith("Receiver " + WirelessManager::kDemoName + " BAT: ");
    })) << app.playerWindow()->battery()->text().toStdString();
    EXPECT_EQ(strip->state().channelState(), 1u);  // the player tool does not solo
    app.playerWindow()->close();

    // The group buttons are made (each shown once its group has members).
    EXPECT_EQ(app.window().stripPages().groupButtons().size(), 8);

    app.window().resize(1000, 600);
    app.window().screenResize();
    kelmora::test::spin(std::chrono::milliseconds(200));
    const QString shot = QStringLiteral(KELMORA_BINARY_DIR "/kelmora-main-window.png");
    EXPECT_TRUE(app.window().grab().save(shot));
    station.disconnectFromConsole();
}

// A crew builds a 40-strip show in the strip list editor of the running console (its menu entry,
// Add Many, names typed into the table, Close), saves it, and finds the same 40 strips when the
// console starts again with the previous show file.
TEST(ConsoleEndToEnd, BuildsAFortyStripShowWithTheEditorAndFindsItAfterARestart) {
    MicsOnJack jack;
    ASSERT_TRUE(jack.start(40, 2));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    AnsweringAlerts alerts;
    shelltest::ScriptedFiles files;
    files.savePath = dir.filePath("forty.klf2");
    KelmoraApplication::Options options;
    options.alerts = &alerts;
    options.files = &files;
    std::vector<StripLine> built;
    {
        KelmoraApplication app(options);
        app.show();
        ASSERT_TRUE(startOnMics(app, alerts.messages));
        Console& console = app.console();
        ASSERT_EQ(console.strips().list().channelStripControllers().size(), 1u);

        auto* open = app.window().findChild<QAction*>(QStringLiteral("openChannelStrips"));
        ASSERT_NE(open, nullptr);
        open->trigger();
        ChannelStripViewController* editor = app.stripEditor().editor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->isVisible());
        answerNextTextQuestion(QStringLiteral("39"));
        editor->addManyButton()->click();
        ASSERT_TRUE(waitUntil([&] { return console.strips().list().channelStripControllers().size() == 40u; }));
        EXPECT_TRUE(waitUntil([&] { return console.engine().isListening(); }));
        StripListModel& model = editor->model();
        ASSERT_EQ(model.rowCount(), 40);
        for (int row = 0; row < 40; ++row)
            ASSERT_TRUE(
                model.setData(model.index(row, StripListModel::kName), QStringLiteral("Actor %1").arg(row + 1)));
        editor->closeButton()->click();
        ASSERT_TRUE(waitUntil([&] { return app.stripEditor().editor() == nullptr; }));
        EXPECT_TRUE(console.engine().isListening());
        // The strip area shows every strip.
        EXPECT_EQ(app.viewController().channels(), 40);
        built = stripLines(console);
        EXPECT_EQ(built.front(), (StripLine{"Actor 1", 0}));
        EXPECT_EQ(built.back(), (StripLine{"Actor 40", 39}));

        app.viewController().saveAs();
        ASSERT_TRUE(QFile::exists(files.savePath)) << alerts.messages.join("\n").toStdString();
    }

    KelmoraApplication again(options);
    again.show();
    ASSERT_TRUE(startOnMics(again, alerts.messages, StartWith::PreviousShow));
    EXPECT_TRUE(stripLines(again.console()) == built);
}
