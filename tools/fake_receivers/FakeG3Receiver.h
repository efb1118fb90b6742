#pragma once

#include "ScriptedPeer.h"

#include <QString>

// A Sennheiser G3 receiver on one address: answers the name probe "Name\r" with its channel name
// and every "Push ..." request with one level report, sent back to the asking address and port.
// The write script delays or silences the answers.
class FakeG3Receiver : public ScriptedUdpPeer {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 53212;

    FakeG3Receiver(const QHostAddress& address, const QString& name, QObject* parent = nullptr);

    // The values of the next level reports.
    void setLevels(int rf, int antenna, int rfA, int rfB, const QString& battery);
    void setName(const QString& name) { name_ = name; }
    // Off: requests are recorded but not answered.
    void setAnswering(bool on) { setScript({0, 0, 1, 0, !on}); }

    // The level report as sent: "RF1 ...\rRF2 ...\rRF ...\rBat ...\r".
    QByteArray levelReport() const;

protected:
    QList<QByteArray> answer(const QByteArray& datagram) override;

private:
    QString name_;
    int rf_ = 80;
    int antenna_ = 1;
    int rfA_ = 80;
    int rfB_ = 60;
    QString battery_ = QStringLiteral("3");
};
