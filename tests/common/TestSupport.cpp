#include "TestSupport.h"

#include "platform/LimitedLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

namespace kelmora::test {

namespace {
std::unique_ptr<QTemporaryDir>& homeDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// Every test starts with the shared log limiter empty: a line one test wrote is never held back
// in the next when several run in one process.
class ResetSharedLimitedLog : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { SharedLimitedLog::sharedInstance().setClock({}); }
};
}  // namespace

bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout.count());
    while (!pred()) {
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void spin(std::chrono::milliseconds duration) {
    QDeadlineTimer deadline(duration.count());
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString enterPrivateNetwork(const QStringList& silentAddresses, const QStringList& unreachableAddresses) {
    if (::unshare(CLONE_NEWNET) != 0)
        return QStringLiteral("a network namespace needs CAP_SYS_ADMIN: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    const auto ip = [](const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("ip"), arguments) == 0
                   ? QString()
                   : QStringLiteral("ip %1 failed").arg(arguments.join(QLatin1Char(' ')));
    };
    if (QString error = ip({"link", "set", "lo", "up"}); !error.isEmpty()) return error;
    // In the local table, more specific than its "local 127.0.0.0/8" route.
    for (const QString& address : silentAddresses)
        if (QString error = ip({"route", "add", address + "/32", "dev", "lo", "table", "local"}); !error.isEmpty())
            return error;
    for (const QString& address : unreachableAddresses)
        if (QString error = ip({"route", "add", "unreachable", address + "/32", "table", "local"}); !error.isEmpty())
            return error;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    if (!range.open(QIODevice::WriteOnly) || range.write("0 2147483647\n") <= 0)
        return QStringLiteral("ping_group_range is not writable: %1").arg(range.errorString());
    return {};
}

QString& givenHome() {
    static QString home;
    return home;
}

QString testHome() {
    if (!givenHome().isEmpty()) return givenHome();
    return homeDir() ? homeDir()->path() : QDir::homePath();
}

QString fixturePath(const QString& relative) {
    return QStringLiteral(KELMORA_FIXTURES_DIR) + QLatin1Char('/') + relative;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

namespace {
// JACK keeps its servers' registry, sockets and metadata database in /dev/shm, shared by every
// process of the machine. A server that ends removes the metadata database, and when clients of
// two other tests then start at once, both create it and one of them crashes inside JACK's
// library. So every test process gets a /dev/shm of its own where it may (a private mount
// namespace with a tmpfs on /dev/shm; root, as CI runs): its servers and clients, and the child
// processes it starts, meet only each other. Done first in main, while the process has one thread.
// A test process started by another test (a second console on the same home) stays in its
// parent's, to meet the parent's server.
constexpr char kPrivateSharedMemoryVariable[] = "KELMORA_TEST_PRIVATE_SHM";
void usePrivateSharedMemory() {
    if (getenv(kPrivateSharedMemoryVariable)) return;
    if (::unshare(CLONE_NEWNS) != 0) return;
    // Without private propagation the tmpfs would show in the machine's own /dev/shm.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    if (::mount("kelmora-test-shm", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0)
        setenv(kPrivateSharedMemoryVariable, "1", 1);
}
}  // namespace

void prepareTestEnvironment() {
    usePrivateSharedMemory();
    // Every test process gets its own home so that the defaults store, the log file and the
    // installation key of one test never leak into another (or into the developer's own).
    // A test that starts the console a second time in a child process hands the child its own
    // home (the second start finds what the first left); the parent owns and removes it.
    givenHome() = qEnvironmentVariable(kGivenHomeVariable);
    if (givenHome().isEmpty())
        homeDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kelmora-test-XXXXXX"));
    const QByteArray home = testHome().toLocal8Bit();
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetSharedLimitedLog);
}

}  // namespace kelmora::test
