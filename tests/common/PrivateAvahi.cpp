/*
 * Runs a private dbus-daemon and an avahi-daemon as child processes and reads services back
 * through avahi-browse. `startBus` writes a bus config into a temporary folder, starts the bus and
 * exports its address. `startDaemon` must come after it, because the daemon, started later,
 * inherits that address from this process's environment. `browse` runs avahi-browse repeatedly and
 * parses its parsable output into `Resolved` records. Every helper is made to die with this
 * process, and `stop` ends daemon and bus in that order.
 */
#include "PrivateAvahi.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace kelmora::test {

namespace {

// How long a helper process (the bus, the daemon, a browser) may take to start or to say where it
// listens: far beyond a loaded machine's worst, so it only matters when the process cannot start.
constexpr int kStartMs = 30000;

const QStringList kSbinPaths = {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                                QStringLiteral("/bin")};

// Daemons such as avahi-daemon may sit in sbin folders that are not on PATH, so these folders are
// tried when PATH finds nothing.
QString findTool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) path = QStandardPaths::findExecutable(name, kSbinPaths);
    return path;
}

// True only when the whole text was written; an existing file is truncated first.
bool writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Runs the event loop while waiting, so Qt-side clients in this process (the server under test)
// keep talking to the bus meanwhile.
bool waitWithEvents(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        // Checks once more at the deadline, so a condition met during the last sleep still counts
        // as success.
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// A daemon started by a test ends with the test process, even when that is killed.
std::unique_ptr<QProcess> makeDaemonProcess() {
    auto process = std::make_unique<QProcess>();
    // The modifier runs in the child before exec, so the death signal applies to the helper
    // program itself.
    process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    return process;
}

// SIGTERM with 5 s to end, then SIGKILL with 2 s more; the pointer is reset either way, so a later
// call is a no-op.
void stopProcess(std::unique_ptr<QProcess>& process) {
    if (!process) return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    process.reset();
}

}  // namespace

// The XXXXXX part is replaced by a unique name, and the folder with both config files goes away
// with this object.
PrivateAvahi::PrivateAvahi() : dir_(QDir::tempPath() + QStringLiteral("/kelmora-avahi-XXXXXX")) {}

PrivateAvahi::~PrivateAvahi() { stop(); }

QString PrivateAvahi::missingTools() {
    QStringList missing;
    for (const QString& tool : {QStringLiteral("dbus-daemon"), QStringLiteral("avahi-daemon"),
                                QStringLiteral("avahi-browse"), QStringLiteral("unshare"), QStringLiteral("ip")}) {
        if (findTool(tool).isEmpty()) missing.append(tool);
    }
    return missing.join(QStringLiteral(", "));
}

bool PrivateAvahi::startBus(QString* error) {
    const QString socketPath = dir_.filePath(QStringLiteral("bus.sock"));
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    // A system bus that lets anyone own any name (the daemon claims org.freedesktop.Avahi).
    const QByteArray text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                            "<busconfig>\n"
                            "  <type>system</type>\n"
                            "  <listen>unix:path=" +
                            socketPath.toUtf8() +
                            "</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow user=\"*\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "    <allow send_type=\"method_call\"/>\n"
                            "    <allow send_destination=\"*\"/>\n"
                            "    <allow receive_sender=\"*\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n";
    if (!writeText(config, text)) {
        if (error) *error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // `--print-address=1` makes the bus write its address to file descriptor 1; stdout and stderr
    // are kept apart so that line is not mixed with error text.
    bus_ = makeDaemonProcess();
    bus_->setProcessChannelMode(QProcess::SeparateChannels);
    bus_->start(
        findTool(QStringLiteral("dbus-daemon")),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus_->waitForStarted(kStartMs)) {
        if (error) *error = QStringLiteral("dbus-daemon does not start: %1").arg(bus_->errorString());
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(kStartMs);
    // Reads until a full line has arrived, the deadline passes, or the bus exits; a bus that exits
    // early ends the wait at once.
    while (!out.contains('\n') && !deadline.hasExpired() && bus_->state() == QProcess::Running) {
        bus_->waitForReadyRead(200);
        out += bus_->readAllStandardOutput();
    }
    if (!out.contains('\n')) {
        if (error)
            *error =
                QStringLiteral("dbus-daemon gave no address: %1").arg(QString::fromUtf8(bus_->readAllStandardError()));
        return false;
    }
    // Only the first line is taken, with its line break trimmed.
    busAddress_ = QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
    // Set in this process's environment, so Qt clients here and every process started afterwards,
    // the daemon and the browsers included, use this bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress_.toUtf8());
    return true;
}

bool PrivateAvahi::startDaemon(QString* error, std::chrono::milliseconds timeout) {
    const QString config = dir_.filePath(QStringLiteral("avahi-daemon.conf"));
    // Only IPv4 on lo, with the rate limit raised to 1000 packets per second so bursts of test
    // announcements are not dropped.
    const QByteArray text = "[server]\n"
                            "use-ipv4=yes\n"
                            "use-ipv6=no\n"
                            "allow-interfaces=lo\n"
                            "enable-dbus=yes\n"
                            "ratelimit-interval-usec=1000000\n"
                            "ratelimit-burst=1000\n"
                            "[wide-area]\n"
                            "enable-wide-area=no\n"
                            "[publish]\n"
                            "publish-hinfo=no\n"
                            "publish-workstation=no\n"
                            "[reflector]\n"
                            "[rlimits]\n";
    if (!writeText(config, text)) {
        if (error) *error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // Inside the new namespaces: a private /run, and the namespace's own lo with MULTICAST set.
    const QString script = QStringLiteral("mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && "
                                          "ip link set lo multicast on && ip link set lo up && "
                                          "exec '%1' -f '%2' --no-drop-root --no-chroot --no-rlimits")
                               .arg(findTool(QStringLiteral("avahi-daemon")), config);
    QStringList args;
    // `unshare -r` maps the current user to root in a new user namespace, which is what allows the
    // mount and network namespaces (`-m -n`) and the `ip` and `mount` calls in the script.
    if (geteuid() != 0) args << QStringLiteral("-r");  // a user namespace gives the rights needed
    args << QStringLiteral("-m") << QStringLiteral("-n") << QStringLiteral("sh") << QStringLiteral("-c") << script;

    daemonOutput_.clear();
    daemon_ = makeDaemonProcess();
    daemon_->setProcessChannelMode(QProcess::MergedChannels);
    // The script ends in `exec`, so the daemon replaces the shell and is the process QProcess
    // tracks, reads and sends SIGTERM to.
    daemon_->start(findTool(QStringLiteral("unshare")), args);
    if (!daemon_->waitForStarted(kStartMs)) {
        if (error) *error = QStringLiteral("unshare does not start: %1").arg(daemon_->errorString());
        return false;
    }
    // Captures the host name without its ".local." suffix, e.g. "Host name is box.local." gives
    // "box".
    static const QRegularExpression hostLine(QStringLiteral("Host name is ([^ ]+)\\.local\\."));
    const bool ready = waitWithEvents(
        [this] {
            daemonOutput_ += daemon_->readAll();
            // The wait also ends when the daemon exits, so success is judged by the startup
            // message again below.
            return daemonOutput_.contains("Server startup complete") || daemon_->state() == QProcess::NotRunning;
        },
        timeout);
    if (!ready || !daemonOutput_.contains("Server startup complete")) {
        if (error) *error = QStringLiteral("avahi-daemon did not start up:\n%1").arg(QString::fromUtf8(daemonOutput_));
        return false;
    }
    const QRegularExpressionMatch match = hostLine.match(QString::fromUtf8(daemonOutput_));
    // Left empty when the daemon printed no host name line.
    hostName_ = match.hasMatch() ? match.captured(1) : QString();
    return true;
}

void PrivateAvahi::stopDaemon() {
    // Output still buffered by the process is read first, so `daemonOutput()` shows it after the
    // daemon is gone.
    if (daemon_) daemonOutput_ += daemon_->readAll();
    stopProcess(daemon_);
}

void PrivateAvahi::stop() {
    // The daemon goes first, while the bus it is connected to still runs.
    stopProcess(daemon_);
    stopProcess(bus_);
}

QString PrivateAvahi::daemonOutput() const {
    // Appends into the mutable buffer, so this const call also collects output that arrived since
    // the last read.
    if (daemon_) daemonOutput_ += daemon_->readAll();
    return QString::fromUtf8(daemonOutput_);
}

QList<PrivateAvahi::Resolved> PrivateAvahi::browse(const QString& type, std::chrono::milliseconds timeout) const {
    QList<Resolved> found;
    QDeadlineTimer deadline(timeout);
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    // Each round runs one avahi-browse that exits on its own (`--terminate`); rounds repeat until
    // something is resolved or the overall deadline passes.
    while (found.isEmpty() && !deadline.hasExpired()) {
        QProcess browser;
        browser.start(findTool(QStringLiteral("avahi-browse")),
                      {QStringLiteral("--resolve"), QStringLiteral("--terminate"), QStringLiteral("--parsable"),
                       QStringLiteral("--no-db-lookup"), type});
        // A browser that cannot start ends the search with whatever was found, which is nothing.
        if (!browser.waitForStarted(kStartMs)) break;
        // Each run gets up to 30 s of its own regardless of `timeout`, and is killed if it is
        // still running after that.
        waitWithEvents([&] { return browser.state() == QProcess::NotRunning; }, std::chrono::seconds(30));
        if (browser.state() != QProcess::NotRunning) {
            browser.kill();
            browser.waitForFinished(2000);
        }
        // "=;lo;IPv4;name;_type._tcp;local;host.local;127.0.0.1;port;"k=v" "k=v""
        for (const QByteArray& raw : browser.readAllStandardOutput().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            // Only lines starting with '=' are taken; every other line is skipped.
            if (!line.startsWith(QLatin1Char('='))) continue;
            const QStringList parts = line.split(QLatin1Char(';'));
            if (parts.size() < 10) continue;
            // Fields 1 to 8 map in order; a port that is not a number gives 0.
            Resolved r{parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7], parts[8].toInt(), {}};
            // The TXT items are rejoined with ';' because the split above also cut inside them:
            // `"k=a;b"` became `"k=a` and `b"`, and rejoining restores it, so the quoted match
            // yields `k=a;b`.
            auto it = quoted.globalMatch(parts.mid(9).join(QLatin1Char(';')));
            while (it.hasNext()) r.txt.append(it.next().captured(1));
            found.append(r);
        }
        // A short pause, with events still processed, before the next run.
        if (found.isEmpty()) waitWithEvents([] { return false; }, std::chrono::milliseconds(200));
    }
    return found;
}

}  // namespace kelmora::test
