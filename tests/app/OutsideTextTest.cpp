// Text from outside the console (player names and roles, strip and group names, chat lines and
// senders, file names in alerts) is shown as it stands: markup in it is never interpreted, so a
// name such as <img src="..."> shows those characters and makes the console read no file.

#include "TestSupport.h"
#include "PlayerWindowSupport.h"
#include "app/chat/ui/ChatNotifier.h"
#include "platform/NotificationCenter.h"
#include "app/shell/ui/CrashReportDialog.h"
#include "app/shell/ui/MainWindow.h"
#include "app/player/ui/PlayerWindowView.h"
#include "core/ChannelStripManager.h"
#include "core/ColorHelper.h"
#include "platform/UserDefaults.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"
#include "stripviews/GroupButton.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A file that counts how often it is opened (by anyone), through inotify.
class CountedFile {
public:
    explicit CountedFile(const QString& path) : path_(path) {
        kelmora::test::writeFile(path, "not a picture");
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~CountedFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    CountedFile(const CountedFile&) = delete;
    CountedFile& operator=(const CountedFile&) = delete;
    bool watching() const { return fd_ >= 0; }
    int opens() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++opens_;
        return opens_;
    }
    const QString& path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
    int opens_ = 0;
};

// Every label under `root` that shows one of the hostile texts shows it as plain text; returns
// the texts of those labels.
QStringList hostileLabels(const QWidget& root, const QStringList& hostile) {
    QStringList shown;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        for (const QString& h : hostile) {
            if (!label->text().contains(h)) continue;
            EXPECT_EQ(label->textFormat(), Qt::PlainText)
                << "label " << label->objectName().toStdString() << " shows " << label->text().toStdString();
            shown << label->text();
            break;
        }
    }
    return shown;
}

struct Name {
    const char* what;
    QString text;
};

// The names each window is tried with: a picture reference, a tag and an entity.
std::vector<Name> hostileNames(const QString& countedPath) {
    return {{"picture", QStringLiteral("<img src=\"%1\">").arg(countedPath)},
            {"tag", QStringLiteral("<b>x</b>")},
            {"entity", QStringLiteral("&amp;")}};
}

void saveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(KELMORA_BINARY_DIR "/artifacts/app");
    EXPECT_TRUE(widget.grab().save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name)));
}

QString folder() {
    const QString dir = kelmora::test::testHome() + "/outside-text";
    QDir().mkpath(dir);
    return dir;
}

}  // namespace

// The player window: the player's name and role and the strip's name as they stand, and no file
// named in them is read however the window is drawn.
TEST(OutsideText, PlayerWindowShowsNamesLiterallyAndReadsNoFile) {
    CountedFile counted(folder() + "/counted.png");
    ASSERT_TRUE(counted.watching());
    auto env = ChannelStripEnvironment::standalone();
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, env);
    PlayerManager& players = PlayerManager::sharedInstance();
    for (const Name& n : hostileNames(counted.path())) {
        SCOPED_TRACE(n.what);
        auto strip = ChannelStripController::init(env, [] { return quint32(4200); });
        strip->model().setName(n.text);
        strips.list().setChannelStripControllers({strip});
        auto player = std::make_shared<Player>();
        player->setName(n.text);
        player->setRoleName(n.text + "!");
        players.players().push_back(player);
        {
            PlayerWindowView window(strips, players, processPlayerLive());
            window.updatePlayer(int(players.players().size()) - 1, 0);
            window.show();
            EXPECT_EQ(window.playerName()->text(), n.text);
            EXPECT_EQ(window.roleName()->text(), n.text + "!");
            EXPECT_EQ(hostileLabels(window, {n.text}).size(), 2);
            EXPECT_TRUE(window.windowTitle().startsWith(n.text));
            if (n.text == "<b>x</b>") saveShot(window, "player-window-markup-name");
            (void)window.grab();  // laid out and painted
            QApplication::processEvents();
        }
        players.players().pop_back();
        EXPECT_EQ(counted.opens(), 0);
    }
    strips.list().setChannelStripControllers({});
}

// The paging notifier and a group button: chat line, sender and group name as they stand.
TEST(OutsideText, NotifierAndGroupButtonShowTextLiterally) {
    CountedFile counted(folder() + "/counted-chat.png");
    ASSERT_TRUE(counted.watching());
    UserDefaults defaults(kelmora::test::testHome() + "/outside-text.plist");
    ColorHelper colors(defaults);
    for (const Name& n : hostileNames(counted.path())) {
        SCOPED_TRACE(n.what);
        ChatNotifierViewController::Environment e;
        e.colors = &colors;
        ChatNotifierViewController notifier(e);
        notifier.showPage(n.text, n.text);
        EXPECT_EQ(notifier.textLabel()->text(), n.text);
        EXPECT_EQ(notifier.senderField()->text(), "From: " + n.text);
        EXPECT_EQ(hostileLabels(notifier, {n.text}).size(), 2);
        if (n.text == "<b>x</b>") saveShot(notifier, "chat-notifier-markup");
        (void)notifier.grab();

        KLButton group(NotificationCenter::defaultCenter());
        group.setTitle(n.text.toUpper());
        EXPECT_EQ(hostileLabels(group, {n.text.toUpper()}).size(), 1);
        (void)group.grab();
        notifier.closeMe();
        EXPECT_EQ(counted.opens(), 0);
    }
}

// The console's alerts: a message and a question whose texts carry outside text show it as it
// stands, in every label of the box.
TEST(OutsideText, AlertsShowTheirTextLiterally) {
    const QString name = QStringLiteral("<img src=\"%1/none.png\"> & <b>x</b>").arg(folder());
    QWidget parent;
    MessageBoxAlerts alerts(&parent);
    QStringList seen;
    const auto inspectAndClose = [&] {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen << hostileLabels(*box, {name});
            box->done(0);
        });
    };
    inspectAndClose();
    alerts.message("Cannot open " + name);
    EXPECT_EQ(seen, QStringList{"Cannot open " + name});
    seen.clear();
    inspectAndClose();
    alerts.ask("Open " + name + "?", "Imported from " + name, {"OK", "Cancel"});
    EXPECT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen.contains("Imported from " + name)) << seen.join('|').toStdString();
}

// The main window's header labels (station names, stream addresses, file names) and the crash
// report's message show what they are given as it stands.
TEST(OutsideText, HeaderLabelsAndCrashReportShowTextLiterally) {
    CountedFile counted(folder() + "/counted-header.png");
    ASSERT_TRUE(counted.watching());
    auto env = ChannelStripEnvironment::standalone();
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, env);
    for (const Name& n : hostileNames(counted.path())) {
        SCOPED_TRACE(n.what);
        MainWindow window(strips, nullptr, DisplaySettings::standard(), ReceiverSettings::standard(), {});
        MainWindowView& view = window;
        view.setLeftLabel("Connected to: " + n.text);
        view.setMiddleLabel("Streaming to: " + n.text);
        view.setRightLabel("Show: " + n.text, false);
        view.setLoadLabel("Load " + n.text, true);
        view.setModeLabel("Mode " + n.text);
        window.show();
        EXPECT_EQ(hostileLabels(window, {n.text}),
                  (QStringList{"Connected to: " + n.text, "Streaming to: " + n.text, "Show: " + n.text,
                               "Load " + n.text, "Mode " + n.text}));
        if (n.what == std::string("picture")) saveShot(window, "main-window-markup-header");
        (void)window.grab();

        CrashReportDialog report;
        report.prepare("The console stopped while showing " + n.text);
        EXPECT_EQ(report.message()->text(), "The console stopped while showing " + n.text);
        EXPECT_EQ(hostileLabels(report, {n.text}).size(), 1);
        (void)report.grab();
        EXPECT_EQ(counted.opens(), 0);
    }
}
