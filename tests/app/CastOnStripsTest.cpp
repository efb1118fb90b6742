// The cast on the strips of the running console, as the window shows them: a player made in the
// cast list and given to a strip in the strip list editor shows its picture on the strip's tile
// once the editor closes; the title shows the role or the player name as the display settings
// say; a changed cast shows at once; and the same strips come back when the console starts again
// with the saved show and the stored cast.

#include "JackServer.h"
#include "JackTestDevice.h"
#include "RunningConsoleSupport.h"
#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ViewController.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/player/ui/DragDropImageView.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "app/player/ui/PlayerEditorView.h"
#include "app/player/ui/PlayerListWindow.h"
#include "app/player/ui/PlayerWindowsWiring.h"
#include "app/preferences/ui/PreferencesWindow.h"
#include "app/preferences/ui/PreferencesWiring.h"
#include "app/strips/ui/StripListEditorWiring.h"
#include "app/strips/ui/StripListModel.h"
#include "app/strips/ui/StripListWindow.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"
#include "scenes/PlayerManager.h"
#include "stripviews/ChannelStrip.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kelmora::test::AnsweringAlerts;
using kelmora::test::MicsOnJack;
using kelmora::test::startOnMics;
using kelmora::test::StartWith;
using kelmora::test::waitUntil;

namespace {

const QRgb kPictureColour = qRgb(230, 30, 210);

QString artifact(const QString& name) {
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    return QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name);
}

ChannelStrip* firstTile(KelmoraApplication& app) {
    const auto& list = app.console().strips().list().channelStripControllers();
    return list.empty() ? nullptr : dynamic_cast<ChannelStrip*>(list.front()->view());
}

// The first strip's tile as the whole window shows it (saved under `name`).
QImage tileOnWindow(KelmoraApplication& app, const QString& name) {
    kelmora::test::spin(std::chrono::milliseconds(100));
    MainWindow& window = app.window();
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(artifact(name));
    ChannelStrip* tile = firstTile(app);
    if (!tile) return {};
    const qreal dpr = shot.devicePixelRatio();
    const QRect r(tile->mapTo(&window, QPoint(0, 0)) * dpr, tile->size() * dpr);
    return shot.copy(r);
}

// Pixels of the tile that carry the picture's colour (at full or warning opacity).
int picturePixels(const QImage& tile) {
    int count = 0;
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x) {
            const QRgb p = tile.pixel(x, y);
            count += qRed(p) > qGreen(p) + 40 && qBlue(p) > qGreen(p) + 40;
        }
    return count;
}

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// Makes a player in the cast list window's editor (Strips > Players..., Add).
void addPlayer(KelmoraApplication& app, const QString& name, const QString& role, const QString& picture) {
    auto* open = app.window().findChild<QAction*>(QStringLiteral("playerList"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    PlayerListViewController* list = app.playerWindows().playerList();
    ASSERT_NE(list, nullptr);
    list->addClicked();
    auto* editor = list->findChild<PlayerEditorView*>(QStringLiteral("playerEditor"));
    ASSERT_NE(editor, nullptr);
    editor->nameField()->setText(name);
    editor->roleField()->setText(role);
    ASSERT_TRUE(editor->imageView()->setWithURL(picture));
    ASSERT_TRUE(editor->okClicked());
    list->close();  // stores the cast
}

}  // namespace

TEST(CastOnStrips, PictureAndTitlesShowOnTheWindowAndAfterARestart) {
    MicsOnJack jack;
    ASSERT_TRUE(jack.start());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = dir.filePath("juliet.png");
    QImage solid(320, 320, QImage::Format_RGB32);
    solid.fill(kPictureColour);
    ASSERT_TRUE(solid.save(picture));

    AnsweringAlerts alerts;
    shelltest::ScriptedFiles files;
    files.savePath = dir.filePath("cast.klf2");
    KelmoraApplication::Options options;
    options.alerts = &alerts;
    options.files = &files;
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    settings.setShowImages(100);
    settings.setTitleShows(StripTitleChannelName);
    {
        KelmoraApplication app(options);
        app.show();
        ASSERT_TRUE(startOnMics(app, alerts.messages));
        Console& console = app.console();
        app.window().resize(900, 600);
        app.window().screenResize();
        ChannelStrip* tile = firstTile(app);
        ASSERT_NE(tile, nullptr);
        const QString stripName = console.strips().list().channelStripControllers().front()->model().name();
        const QImage empty = tileOnWindow(app, "cast-0-no-player");
        EXPECT_EQ(picturePixels(empty), 0);

        addPlayer(app, "Ann Lee", "Juliet", picture);
        ASSERT_EQ(console.players().players().size(), 1u);
        // The strip list editor gives the player to the strip; Close refreshes the strips.
        app.window().findChild<QAction*>(QStringLiteral("openChannelStrips"))->trigger();
        ChannelStripViewController* editor = app.stripEditor().editor();
        ASSERT_NE(editor, nullptr);
        StripListModel& model = editor->model();
        const auto items = model.menuItems(StripListModel::kPlayer);
        ASSERT_EQ(items.size(), 2);
        ASSERT_TRUE(
            model.setData(model.index(0, StripListModel::kPlayer), items[1].identity, StripListModel::kChoiceRole));
        editor->closeButton()->click();
        ASSERT_TRUE(waitUntil([&] { return app.stripEditor().editor() == nullptr; }));
        tile = firstTile(app);
        ASSERT_NE(tile, nullptr);

        // The picture covers most of the tile; each title choice shows its own text.
        struct Title {
            int source;
            QString text;
            const char* shot;
        };
        const Title titles[] = {
            {StripTitleChannelName, stripName, "cast-1-channel-name"},
            {StripTitleRoleName, "Juliet", "cast-2-role-name"},
            {StripTitlePlayerName, "Ann Lee", "cast-3-player-name"},
        };
        QImage previous = empty;
        // The title source is chosen in the preferences window's display tab ("Title shows:").
        app.window().findChild<QAction*>(QStringLiteral("preferences"))->trigger();
        SettingsTabViewController* preferences = app.preferences().window();
        ASSERT_NE(preferences, nullptr);
        for (const Title& t : titles) {
            preferences->tabs()->setCurrentIndex(1);
            preferences->display()->titleShow->setCurrentIndex(t.source);
            preferences->tabs()->setCurrentIndex(0);  // leaving the display tab stores it
            EXPECT_EQ(settings.titleShows(), t.source) << t.shot;
            EXPECT_EQ(tile->title(), t.text) << t.shot;
            const QImage shown = tileOnWindow(app, t.shot);
            EXPECT_GT(picturePixels(shown), shown.width() * shown.height() / 3) << t.shot;
            EXPECT_GT(differingPixels(shown, previous), 0) << t.shot;
            previous = shown;
        }

        preferences->close();

        // A cast change shows at once: the player's picture taken away in the player editor
        // leaves the tile, and given again comes back.
        app.playerWindows().openPlayerList();
        for (const bool withPicture : {false, true}) {
            app.playerWindows().showPlayer(0);
            auto* edit = app.playerWindows().playerList()->findChild<PlayerEditorView*>(QStringLiteral("playerEditor"));
            ASSERT_NE(edit, nullptr);
            if (withPicture)
                ASSERT_TRUE(edit->imageView()->setWithURL(picture));
            else
                edit->imageView()->setImageData(QByteArray());
            ASSERT_TRUE(edit->okClicked());
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const int pixels =
                picturePixels(tileOnWindow(app, withPicture ? "cast-5-picture-back" : "cast-4-no-picture"));
            if (withPicture)
                EXPECT_GT(pixels, 0);
            else
                EXPECT_EQ(pixels, 0);
        }
        app.playerWindows().playerList()->close();

        app.viewController().saveAs();
        ASSERT_TRUE(QFile::exists(files.savePath)) << alerts.messages.join("\n").toStdString();
        QFile saved(files.savePath);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(saved.readAll().contains("playerName"));
    }

    // The next start reads the cast from the stored defaults and opens the saved show; the
    // titles show the role names.
    settings.setTitleShows(StripTitleRoleName);
    UserDefaults onDisk(UserDefaults::standardPath());
    const QVariant stored = onDisk.value(QStringLiteral("players"));
    PlayerManager& cast = PlayerManager::sharedInstance();
    cast.players().clear();
    ASSERT_EQ(cast.updateFromArray(stored), 1);
    KelmoraApplication again(options);
    again.show();
    ASSERT_TRUE(startOnMics(again, alerts.messages, StartWith::PreviousShow));
    again.window().resize(900, 600);
    again.window().screenResize();
    ChannelStrip* tile = firstTile(again);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->title(), "Juliet");
    const QImage shown = tileOnWindow(again, "cast-6-after-restart");
    EXPECT_GT(picturePixels(shown), shown.width() * shown.height() / 3);
}
