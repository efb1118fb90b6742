#pragma once

#include "ScriptedPeer.h"

#include <QMap>
#include <QTimer>

// A Shure UHF-R receiver on UDP port 2202 with channels 1 and 2. Answers "* GET n CHAN_NAME *"
// with "* REPORT n CHAN_NAME <name padded to 12> *"; after "* METER n ALL 005 *" sends the
// channel's sample "* SAMPLE n ALL <fields> *" every 100 ms to the asking address, until
// "* METER n ALL STOP *".
class FakeUHFRReceiver : public ScriptedUdpPeer {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 2202;

    explicit FakeUHFRReceiver(const QHostAddress& address, QObject* parent = nullptr);

    void setChannel(int channel, const QString& name) { names_[channel] = name; }
    // The sample's fields after "ALL": antenna state, level A, level B, battery bars, more ("AB 070 080 3 ...").
    void setSample(int channel, const QString& fields) { samples_[channel] = fields; }
    QList<int> meteredChannels() const { return metered_.keys(); }

protected:
    QList<QByteArray> answer(const QByteArray& datagram) override;

private:
    void sendSamples();

    struct Listener {
        QHostAddress address;
        quint16 port = 0;
    };
    QMap<int, QString> names_;
    QMap<int, QString> samples_;
    QMap<int, Listener> metered_;
    QTimer sampleTimer_;
};
