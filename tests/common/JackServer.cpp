#include "JackServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <jack/jack.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace kelmora::test {

namespace {
bool serverAnswers(const QByteArray& name) {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("kelmora_probe", jack_options_t(JackNoStartServer | JackServerName),
                                            &status, name.constData());
    if (!probe) return false;
    jack_client_close(probe);
    return true;
}

void silentJackErrors(const char*) {}

const QString kUsualCauses = QStringLiteral(
    "The usual causes: JACK's table of servers is full (\"Too many servers already active\" in the log above; it "
    "holds 8): servers left running by other programs or tests (pgrep -a jackd); another JACK server of the same "
    "name; no permission to create files in /dev/shm.");
}  // namespace

JackServer::JackServer() = default;

JackServer::~JackServer() { stop(); }

bool JackServer::claimName(int timeoutMs) {
    // JACK keeps every server in a registry of eight entries, and frees the entry of a server
    // that died only when a server of the same name starts again. So the test servers take
    // their names from a small pool, each name held through a lock file for as long as its
    // server runs (the kernel drops the lock when the holder dies, however it dies).
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (int i = 0; i < kNamePool; ++i) {
            const int k = (firstName_ + i) % kNamePool;
            const QByteArray path = QDir::temp().filePath(QStringLiteral("kelmora-jack-%1.lock").arg(k)).toLocal8Bit();
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0) continue;
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                lockFd_ = fd;
                name_ = QStringLiteral("kelmora-test-%1").arg(k);
                nameIndex_ = k;
                return true;
            }
            ::close(fd);
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
}

void JackServer::releaseName() {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

QString JackServer::logPath() const { return QDir::temp().filePath(name_ + QStringLiteral(".log")); }

QString JackServer::logTail() const {
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = log.readAll();
    return QString::fromLocal8Bit(text.right(2000)).trimmed();
}

bool JackServer::start(const Options& o, int timeoutMs) {
    // A server that exits while starting (a name still held in JACK's registry by a server that
    // died, a clash with a server of another user) is started again, under the next free name
    // where there is one; every attempt's reason ends up in errorString().
    QStringList reasons;
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        if (startOnce(o, timeoutMs)) return true;
        reasons << QStringLiteral("attempt %1: %2").arg(attempt).arg(error_);
        if (!exitedEarly_) break;  // a server that is merely slow gets no second one
        firstName_ = (nameIndex_ + 1) % kNamePool;
    }
    error_ = QStringLiteral("the private JACK server did not start\n%1\n%2")
                 .arg(reasons.join(QLatin1Char('\n')), kUsualCauses);
    return false;
}

bool JackServer::startOnce(const Options& o, int timeoutMs) {
    stop();
    exitedEarly_ = false;
    error_.clear();
    if (!claimName(120000)) {
        error_ = QStringLiteral("every test server name is in use");
        return false;
    }
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(QDir::temp().filePath(name_ + QStringLiteral(".log")));
    QStringList args;
    if (o.realtime) {
        args << QStringLiteral("-R") << QStringLiteral("-P") << QString::number(o.realtimePriority);
    } else {
        args << QStringLiteral("--no-realtime");
    }
    if (o.inStep) args << QStringLiteral("-S") << QStringLiteral("-t") << QString::number(kClientTimeoutMs);
    args << QStringList{QStringLiteral("-n"), name_,
                        QStringLiteral("-d"), QStringLiteral("dummy"),
                        QStringLiteral("-r"), QString::number(o.sampleRate),
                        QStringLiteral("-p"), QString::number(o.period),
                        QStringLiteral("-C"), QString::number(o.captureChannels),
                        QStringLiteral("-P"), QString::number(o.playbackChannels)};
    // The server ends with this process, however it ends: a server left running, or killed
    // outright, keeps its slot in JACK's fixed-size server registry, and a few of those make
    // every later server refuse to start.
    process_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_->start(QStringLiteral("jackd"), args);
    if (!process_->waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("jackd did not start: %1").arg(process_->errorString());
        process_.reset();
        releaseName();
        return false;
    }
    const QByteArray name = name_.toUtf8();
    setenv("JACK_DEFAULT_SERVER", name.constData(), 1);
    // Failed connection attempts while the server comes up are expected.
    jack_set_error_function(silentJackErrors);
    QDeadlineTimer deadline(timeoutMs);
    while (!serverAnswers(name)) {
        if (process_->state() != QProcess::Running) {
            exitedEarly_ = true;
            process_->waitForFinished(timeoutMs);
            error_ = QStringLiteral("jackd -n %1 exited while starting (exit code %2):\n%3")
                         .arg(name_)
                         .arg(process_->exitCode())
                         .arg(logTail());
            break;
        }
        if (deadline.hasExpired()) {
            error_ =
                QStringLiteral("jackd -n %1 did not answer within %2 ms:\n%3").arg(name_).arg(timeoutMs).arg(logTail());
            break;
        }
        // Also notices a server that has exited (QProcess learns of it only while waiting).
        process_->waitForFinished(20);
    }
    jack_set_error_function(nullptr);
    if (!error_.isEmpty()) {
        stop();
        return false;
    }
    return true;
}

void JackServer::stop() {
    if (process_) {
        if (process_->state() != QProcess::NotRunning) {
            process_->terminate();
            if (!process_->waitForFinished(kStopMs)) {
                process_->kill();
                process_->waitForFinished(kStopMs);
            }
        }
        process_.reset();
    }
    releaseName();
}

void JackServer::terminate() {
    if (!process_) return;
    process_->terminate();
    process_->waitForFinished(kStopMs);
}

bool JackServer::isRunning() const { return process_ && process_->state() == QProcess::Running; }

}  // namespace kelmora::test
