#pragma once

#include <QProcess>
#include <QString>

namespace kelmora::test {

// A pair of connected pseudo-terminals made by socat (`socat pty,raw,echo=0,link=A
// pty,raw,echo=0,link=B`): a serial cable between the console (end A) and a fake receiver (end B).
// unplug() kills socat, which closes both ends like a pulled USB adapter.
class SocatPair {
public:
    // The links are made in the test's private home folder under the given name.
    explicit SocatPair(const QString& name);
    ~SocatPair();
    SocatPair(const SocatPair&) = delete;
    SocatPair& operator=(const SocatPair&) = delete;

    // Starts socat and waits until both ends exist; false (with the reason) when it did not.
    bool start();
    void unplug();
    bool isRunning() const { return process_.state() != QProcess::NotRunning; }
    const QString& name() const { return name_; }
    QString consoleEnd() const { return consoleEnd_; }
    QString receiverEnd() const { return receiverEnd_; }
    QString errorString() const { return error_; }

private:
    QString name_;
    QString consoleEnd_;
    QString receiverEnd_;
    QString error_;
    QProcess process_;
};

}  // namespace kelmora::test
