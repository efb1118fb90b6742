/*
 * Runs socat as a child process to join two pseudo-terminals, each reachable through a symlink in
 * the test's home. `start` waits until both links exist, and `unplug` kills socat and removes the
 * links.
 */
#include "SocatPair.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace kelmora::test {

SocatPair::SocatPair(const QString& name) : name_(name) {
    const QString dir = testHome() + QStringLiteral("/serial");
    QDir().mkpath(dir);
    // For the name "dmx" the links are `<testHome>/serial/dmx-console` and
    // `<testHome>/serial/dmx-receiver`.
    consoleEnd_ = dir + QLatin1Char('/') + name + QStringLiteral("-console");
    receiverEnd_ = dir + QLatin1Char('/') + name + QStringLiteral("-receiver");
}

SocatPair::~SocatPair() { unplug(); }

bool SocatPair::start() {
    process_.setProgram(QStringLiteral("socat"));
    process_.setArguments({QStringLiteral("pty,raw,echo=0,link=%1").arg(consoleEnd_),
                           QStringLiteral("pty,raw,echo=0,link=%1").arg(receiverEnd_)});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start();
    if (!process_.waitForStarted(30000)) {
        error_ = process_.errorString();
        return false;
    }
    // Ends when both links exist or when socat has exited.
    const bool ready = waitUntil([this] {
        return (QFileInfo::exists(consoleEnd_) && QFileInfo::exists(receiverEnd_)) ||
               process_.state() == QProcess::NotRunning;
    });
    // A wait that ended because socat exited counts as failure, even if both links happened to
    // appear.
    if (!ready || !isRunning()) {
        error_ = QStringLiteral("socat did not make %1 and %2").arg(consoleEnd_, receiverEnd_);
        return false;
    }
    return true;
}

void SocatPair::unplug() {
    // A stopped pair is left alone, so the destructor after an `unplug()` does nothing.
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(30000);
    // socat removes its links when it ends normally; after a kill they may stay behind.
    QFile::remove(consoleEnd_);
    QFile::remove(receiverEnd_);
}

}  // namespace kelmora::test
