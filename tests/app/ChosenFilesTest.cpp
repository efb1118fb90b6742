// Every file the operator picks or drops (cast, picture, preferences, show, receiver list and its
// CSV import) goes through the one bounded reader: a pipe, /dev/zero, /dev/urandom and a link to
// /dev/zero are refused with a reason, and the console is never held in open() or in an endless
// read. The cast and the picture well are driven through their windows.

#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/preferences/PreferencesFile.h"
#include "app/shell/ShowFile.h"
#include "app/player/ui/DragDropImageView.h"
#include "app/player/ui/PlayerListWindow.h"
#include "receivers/IPListFile.h"
#include "scenes/PlayerManager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace shelltest;

namespace {

// Lets a reader stuck in open() on a pipe go after a generous wait, so that a regression fails
// the test instead of hanging it.
class PipeWatchdog {
public:
    explicit PipeWatchdog(QString path) : path_(std::move(path)) {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (done_.wait_for(lock, std::chrono::seconds(60), [this] { return finished_; })) return;
            stuck_ = true;
            const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        });
    }
    // True when the watched call came back by itself.
    bool finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
        return !stuck_;
    }

private:
    QString path_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool stuck_ = false;
};

QString hostileFolder() {
    const QString f = kelmora::test::testHome() + QStringLiteral("/hostile");
    QDir().mkpath(f);
    return f;
}

// The hostile files, with the extension each reader asks for.
struct Hostile {
    const char* what;
    std::function<QString(const QString& extension)> make;
    const char* reason;
};

std::vector<Hostile> hostileFiles() {
    return {
        {"a pipe",
         [](const QString& ext) {
             const QString p = hostileFolder() + QStringLiteral("/pipe.") + ext;
             if (!QFileInfo::exists(p)) ::mkfifo(QFile::encodeName(p).constData(), 0600);
             return p;
         },
         "a pipe"},
        {"/dev/zero", [](const QString&) { return QStringLiteral("/dev/zero"); }, "a device"},
        {"/dev/urandom", [](const QString&) { return QStringLiteral("/dev/urandom"); }, "a device"},
        {"a link to /dev/zero",
         [](const QString& ext) {
             const QString p = hostileFolder() + QStringLiteral("/zero.") + ext;
             if (!QFileInfo(p).isSymLink()) QFile::link(QStringLiteral("/dev/zero"), p);
             return p;
         },
         "a device"},
    };
}

struct Reader {
    const char* what;
    QString extension;
    // Reads the file as the console does; the reason it was refused, empty when it was taken.
    std::function<QString(const QString& path)> refusal;
};

}  // namespace

TEST(ChosenFiles, PipesAndDevicesAreRefusedByEveryReaderWithAReason) {
    // The cast window and the picture well, as the operator uses them.
    PlayerManager players;
    auto kept = std::make_shared<Player>();
    kept->setName(QStringLiteral("Anna"));
    players.players() = {kept};
    Log log;
    ScriptedAlerts alerts(log);
    ScriptedFiles files;
    PlayerListViewController::Collaborators c;
    c.alerts = &alerts;
    c.files = &files;
    c.store = [] { return QString(); };
    PlayerListViewController list(players, std::move(c));
    DragDropImageView well;
    QSignalSpy refusedPictures(&well, &DragDropImageView::fileRefused);

    const std::vector<Reader> readers{
        {"cast", QStringLiteral("pla"),
         [&](const QString& path) {
             files.openPath = path;
             alerts.answers = {0};  // "Yes, delete": the earlier cast must still stay
             alerts.messages.clear();
             list.loadClicked();
             EXPECT_EQ(players.players().size(), 1u);
             EXPECT_EQ(players.players()[0], kept);
             return alerts.messages.size() == 2 ? alerts.messages[1] : QString();
         }},
        {"picture", QStringLiteral("jpg"),
         [&](const QString& path) {
             const int before = int(refusedPictures.size());
             EXPECT_FALSE(well.setWithURL(path));
             EXPECT_EQ(refusedPictures.size(), before + 1);
             return well.lastError();
         }},
        {"preferences", QStringLiteral("kpf"),
         [](const QString& path) {
             QString error;
             EXPECT_FALSE(UserPreferencesFile::read(path, &error).ok());
             return error;
         }},
        {"show", QStringLiteral("klf2"),
         [](const QString& path) {
             QString error;
             EXPECT_FALSE(ShowFile::read(path, &error));
             return error;
         }},
        {"first-version show", QStringLiteral("klf"),
         [](const QString& path) {
             QString error;
             EXPECT_FALSE(ShowFile::readFirstVersion(path, &error));
             return error;
         }},
        {"receiver list", QStringLiteral("klp"),
         [](const QString& path) {
             QString error;
             EXPECT_FALSE(IPListFile::read(path, &error));
             return error;
         }},
        {"receiver CSV", QStringLiteral("csv"), [](const QString& path) { return IPListFile::importCsv(path).error; }},
    };
    for (const Reader& reader : readers) {
        for (const Hostile& hostile : hostileFiles()) {
            SCOPED_TRACE(std::string(reader.what) + " from " + hostile.what);
            const QString path = hostile.make(reader.extension);
            PipeWatchdog watchdog(path);
            const QString why = reader.refusal(path);
            EXPECT_TRUE(watchdog.finish()) << "the reader was held until the pipe got a writer";
            EXPECT_TRUE(why.contains(QLatin1String(hostile.reason))) << why.toStdString();
            EXPECT_TRUE(why.contains(path)) << why.toStdString();
        }
    }
}
