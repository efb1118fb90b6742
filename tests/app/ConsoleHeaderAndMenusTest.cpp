// The running console's header and the entries around it: edit mode in the status label (by the
// pixels of the whole window) and the pointer over the strips, the version label, the load window
// from its menu entry and from the load figure, the start dialog's advanced sheet and its JACK
// settings button, and "Clear Preferences and Quit" leading to a first start. Pictures are kept
// under the build folder's artifacts/app.

#include "JackServer.h"
#include "JackTestDevice.h"
#include "RunningConsoleSupport.h"
#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/PreferencesViewController.h"
#include "app/shell/ShellDefaults.h"
#include "app/shell/ViewController.h"
#include "app/shell/ui/AdvancedSettingsSheet.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/SmallControls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

using kelmora::test::AnsweringAlerts;
using kelmora::test::chooseMics;
using kelmora::test::MicsOnJack;
using kelmora::test::RunningConsole;
using kelmora::test::startOnMics;
using kelmora::test::waitUntil;

namespace {

void savePicture(const QImage& image, const QString& name) {
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    EXPECT_TRUE(image.save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name)));
}

struct Inks {
    int red = 0;
    int white = 0;
};

// The red and the white text pixels of a widget's area in a picture of the whole window.
Inks inksOf(const QImage& window, const QWidget& root, const QWidget& widget) {
    const QRect area(widget.mapTo(&root, QPoint(0, 0)), widget.size());
    const qreal ratio = window.devicePixelRatio();
    Inks inks;
    for (int y = int(area.top() * ratio); y <= int(area.bottom() * ratio); ++y) {
        for (int x = int(area.left() * ratio); x <= int(area.right() * ratio); ++x) {
            const QColor c = window.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++inks.red;
            if (c.red() > 180 && c.green() > 180 && c.blue() > 180) ++inks.white;
        }
    }
    return inks;
}

// Alerts that answer questions from a script (then the first button) and keep every text.
struct ScriptedAnswers : Alerts {
    std::deque<int> answers;
    QStringList messages;
    void message(const QString& text) override { messages << text; }
    int ask(const QString& text, const QString&, const QStringList&) override {
        messages << text;
        if (answers.empty()) return 0;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A stand-in for a JACK control program: it leaves a file behind when it runs.
QString writeFakeProgram(const QString& dir, const QString& name, const QString& marker) {
    const QString path = QDir(dir).filePath(name);
    kelmora::test::writeFile(path, QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

const QString kClearQuestion = QStringLiteral(
    "Are you sure you want to clear user preferences and quit? This also clears the players and wireless IP "
    "addresses. Please make sure they are saved as a file first.");

}  // namespace

TEST(ConsoleHeader, EditModeVersionAndLoadWindowOnTheRunningConsole) {
    RunningConsole running;
    ASSERT_TRUE(running.start());
    KelmoraApplication& app = *running.app;
    Console& console = app.console();

    MainWindow& window = app.window();
    QLabel* status = window.rightLabel();
    const QString statusText = QStringLiteral("2 channels / 48000.00 Hz");
    ASSERT_EQ(status->text(), statusText);
    auto* editMode = window.findChild<QAction*>(QStringLiteral("editMode"));
    ASSERT_NE(editMode, nullptr);
    ChannelStrip* tile = window.stripArea()->findChild<ChannelStrip*>();
    ASSERT_NE(tile, nullptr);

    // The version of this build, left of nothing else, in white.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^V\\d+\\.\\d+")).match(window.versionLabel()->text()).hasMatch())
        << window.versionLabel()->text().toStdString();

    // Edit mode on: the status label reads "EDIT MODE ON" in red, the pointer over the strips is
    // the pointing hand; off: the status message is back in white, the pointer is the arrow.
    const struct Step {
        bool on;
        QString text;
        bool red;
        Qt::CursorShape pointer;
        const char* picture;
    } steps[] = {
        {false, statusText, false, Qt::ArrowCursor, "console-edit-mode-off-before"},
        {true, QStringLiteral("EDIT MODE ON"), true, Qt::PointingHandCursor, "console-edit-mode-on"},
        {false, statusText, false, Qt::ArrowCursor, "console-edit-mode-off-after"},
    };
    for (const Step& step : steps) {
        if (editMode->isChecked() != step.on) editMode->trigger();
        EXPECT_EQ(console.settings().editMode(), step.on);
        EXPECT_EQ(status->text(), step.text);
        const QImage picture = window.grab().toImage();
        savePicture(picture, step.picture);
        const Inks inks = inksOf(picture, window, *status);
        if (step.red) {
            EXPECT_GT(inks.red, 20) << step.picture;
            EXPECT_EQ(inks.white, 0) << step.picture;
        } else {
            EXPECT_EQ(inks.red, 0) << step.picture;
            EXPECT_GT(inks.white, 20) << step.picture;
        }
        EXPECT_GT(inksOf(picture, window, *window.versionLabel()).white, 5) << step.picture;
        EXPECT_EQ(tile->cursor().shape(), step.pointer) << step.picture;
    }

    // The load window: opened from its menu entry, refreshed while shown, and again from a click
    // on the load figure once it was closed.
    auto* showLoad = window.findChild<QAction*>(QStringLiteral("showLoad"));
    ASSERT_NE(showLoad, nullptr);
    EXPECT_EQ(app.loadWindow(), nullptr);
    showLoad->trigger();
    PerformanceViewController* load = app.loadWindow();
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(load->isVisible());
    EXPECT_TRUE(load->refreshing());
    PerformanceManager& meter = console.performance();
    // The warnings pass starts a new measuring second now and then: the figure is set again until
    // the bar has shown it.
    EXPECT_TRUE(waitUntil([&] {
        meter.setScpUI(0.5f);
        return load->scp()->value() == PerformanceViewController::kScale / 2;
    }));
    savePicture(load->grab().toImage(), "console-load-window");
    load->close();
    EXPECT_FALSE(load->refreshing());

    kelmora::test::clickCentre(*window.loadLabel());
    EXPECT_EQ(app.loadWindow(), load);  // the same window again
    EXPECT_TRUE(load->isVisible());
    EXPECT_TRUE(load->refreshing());

    // The Kelmora menu as the running console has it: Quit last, the entries that end the run
    // below a separator, Preferences... above it, nowhere next to Quit.
    QMenu* appMenu = nullptr;
    for (QAction* a : window.menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("&Kelmora")) appMenu = a->menu();
    ASSERT_NE(appMenu, nullptr);
    QStringList entries;
    for (QAction* a : appMenu->actions()) entries << (a->isSeparator() ? QStringLiteral("--") : a->text());
    EXPECT_EQ(entries.constLast(), QStringLiteral("Quit Kelmora")) << entries.join(", ").toStdString();
    const qsizetype preferences = entries.indexOf(QStringLiteral("Preferences..."));
    const qsizetype clear = entries.indexOf(QStringLiteral("Clear Preferences and Quit..."));
    ASSERT_GE(preferences, 0);
    EXPECT_LT(preferences, clear);
    EXPECT_EQ(entries.value(clear - 1), QStringLiteral("--")) << entries.join(", ").toStdString();
}

TEST(ConsoleStartDialog, AdvancedSheetStoresItsValuesAndTheConfirmButtonFollowsActAsClient) {
    RunningConsole running;
    ASSERT_TRUE(running.show());
    KelmoraApplication& app = *running.app;
    const AnsweringAlerts& alerts = running.alerts;
    DeviceDialog* dialog = app.deviceDialog();
    ASSERT_NE(dialog, nullptr);
    chooseMics(*dialog);
    EXPECT_EQ(dialog->confirmButton()->text(), "Confirm");
    UserSettingsManager& settings = app.console().settings();

    // The operator switches act as client and chat as client on and names the master.
    dialog->advancedButton()->click();
    AdvancedSettingsSheet* sheet = app.advancedSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->useAsClient()->isChecked());
    EXPECT_FALSE(sheet->useChatAsClient()->isChecked());
    EXPECT_EQ(sheet->masterIdentifier()->text(), "kelmora_chat");
    sheet->useAsClient()->setChecked(true);
    sheet->useChatAsClient()->setChecked(true);
    sheet->masterIdentifier()->setText(QStringLiteral("stage-master"));
    savePicture(sheet->grab().toImage(), "start-dialog-advanced-sheet");
    sheet->closeButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(settings.actAsClient());
    EXPECT_EQ(settings.chatMode(), 1);
    EXPECT_EQ(settings.chatIdentifier(), "stage-master");
    const QVariantMap stored = UserDefaults(UserDefaults::standardPath()).value("UserSettings").toMap();
    EXPECT_EQ(stored.value("chatIdentifier").toString(), "stage-master");
    EXPECT_EQ(stored.value("chatMode").toInt(), 1);

    EXPECT_EQ(dialog->confirmButton()->text(), "Start client");
    EXPECT_FALSE(dialog->inputDevices()->isEnabled());
    EXPECT_FALSE(dialog->previousButton()->isEnabled());
    savePicture(dialog->grab().toImage(), "start-dialog-start-client");
    // This console is no client station: it says so and the dialog stays for the operator.
    dialog->confirmButton()->click();
    ASSERT_EQ(alerts.messages.size(), 1);
    EXPECT_TRUE(alerts.messages[0].contains("cannot act as a client station")) << alerts.messages[0].toStdString();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(app.viewController().isOperating());

    // Act as client off again: "Confirm" starts the console.
    dialog->advancedButton()->click();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->useAsClient()->isChecked());
    EXPECT_EQ(sheet->masterIdentifier()->text(), "stage-master");
    sheet->useAsClient()->setChecked(false);
    sheet->closeButton()->click();
    EXPECT_EQ(dialog->confirmButton()->text(), "Confirm");
    EXPECT_TRUE(dialog->inputDevices()->isEnabled());
    dialog->confirmButton()->click();
    EXPECT_TRUE(waitUntil([&] { return app.console().engine().isListening(); }))
        << alerts.messages.join("\n").toStdString();

    settings.setChatMode(0);
    settings.setChatIdentifier(QStringLiteral("kelmora_chat"));
}

TEST(ConsoleStartDialog, JackSettingsButtonOnlyWhereAControlProgramIsInstalled) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath("empty");
    const QString installed = dir.filePath("installed");
    QDir().mkpath(empty);
    QDir().mkpath(installed);
    const QString marker = dir.filePath("ran");
    writeFakeProgram(installed, QStringLiteral("qjackctl"), marker);
    for (const QString& folder : {empty, installed}) {
        const QString program = ShellDefaults::audioSetupProgram({folder});
        EXPECT_EQ(program.isEmpty(), folder == empty);
        UserSettingsManager& settings = UserSettingsManager::sharedInstance();
        PreferencesViewController::Collaborators c;
        c.settings = &settings;
        c.runTimer = false;
        if (!program.isEmpty()) c.openAudioSetup = [program] { QProcess::startDetached(program, {}); };
        PreferencesViewController controller(c);
        controller.appear();
        DeviceDialog dialog(controller);
        dialog.refresh();
        dialog.show();
        EXPECT_EQ(dialog.audioSetupButton()->isVisible(), folder == installed);
        if (folder == installed) {
            dialog.audioSetupButton()->click();
            EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
        }
    }
}

// The second start of the test below, in a process of its own on the home the first start left.
TEST(ClearPreferences, DISABLED_SecondStartIsAFirstStart) {
    const QString network = kelmora::test::enterPrivateNetwork();
    ASSERT_TRUE(network.isEmpty()) << network.toStdString();
    EXPECT_TRUE(UserDefaults::standard().dictionaryRepresentation().isEmpty())
        << UserDefaults::standard().dictionaryRepresentation().keys().join(", ").toStdString();
    AnsweringAlerts alerts;
    KelmoraApplication::Options options;
    options.alerts = &alerts;
    KelmoraApplication app(options);
    EXPECT_EQ(app.console().settings().chatIdentifier(), "kelmora_chat");
    EXPECT_NE(app.console().settings().chatUsername(), "Stage Left");
    app.show();
    DeviceDialog* dialog = app.deviceDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->previousButton()->isEnabled());
    EXPECT_EQ(dialog->inputDevices()->currentIndex(), 0);
    EXPECT_TRUE(alerts.messages.isEmpty()) << alerts.messages.join("\n").toStdString();
}

TEST(ClearPreferences, AfterQuitTheNextStartIsAFirstStart) {
    MicsOnJack jack;
    ASSERT_TRUE(jack.start());
    QTemporaryDir shows;
    ASSERT_TRUE(shows.isValid());

    ScriptedAnswers alerts;
    shelltest::ScriptedFiles files;
    files.savePath = shows.filePath("show.klf2");
    KelmoraApplication::Options options;
    options.alerts = &alerts;
    options.files = &files;
    const QString defaultsFile = UserDefaults::standardPath();
    {
        KelmoraApplication app(options);
        app.show();
        ASSERT_TRUE(startOnMics(app, alerts.messages));
        // What a show leaves behind: the devices, the previous show, a changed setting.
        app.viewController().saveAs();
        UserSettingsManager& settings = app.console().settings();
        settings.setChatUsername(QStringLiteral("Stage Left"));
        settings.setChatIdentifier(QStringLiteral("stage-master"));
        ASSERT_TRUE(settings.saveSettings());
        const QVariantMap before = UserDefaults(defaultsFile).dictionaryRepresentation();
        for (const char* key : {"InputDeviceUID", "PreviousShowFile", "UserSettings"})
            ASSERT_TRUE(before.contains(key)) << key;

        auto* clear = app.window().findChild<QAction*>(QStringLiteral("clearUserDefaultsAndQuit"));
        ASSERT_NE(clear, nullptr);
        // Cancel changes nothing and the console runs on.
        alerts.answers = {1};
        clear->trigger();
        ASSERT_EQ(alerts.messages.last(), kClearQuestion);
        EXPECT_TRUE(app.window().isVisible());
        EXPECT_EQ(UserDefaults(defaultsFile).dictionaryRepresentation(), before);
        // Quit: everything goes, and nothing is stored on the way out.
        alerts.answers = {0};
        clear->trigger();
        EXPECT_FALSE(app.window().isVisible());
        EXPECT_TRUE(UserDefaults(defaultsFile).dictionaryRepresentation().isEmpty());
    }
    EXPECT_TRUE(UserDefaults(defaultsFile).dictionaryRepresentation().isEmpty())
        << UserDefaults(defaultsFile).dictionaryRepresentation().keys().join(", ").toStdString();
    EXPECT_TRUE(QFile::exists(files.savePath));  // the show file itself is the operator's

    // The next start, in a process of its own on this home: a first start.
    QProcess next;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kelmora::test::kGivenHomeVariable), kelmora::test::testHome());
    next.setProcessEnvironment(env);
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=ClearPreferences.DISABLED_SecondStartIsAFirstStart")});
    ASSERT_TRUE(next.waitForFinished(180000));
    const QString output = QString::fromLocal8Bit(next.readAll());
    EXPECT_EQ(next.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
