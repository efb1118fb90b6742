#pragma once

#include "ScriptedPeer.h"

#include <QMap>
#include <QTimer>

// A Shure network receiver (ULX-D, QLX-D, Axient, Axient Digital) on TCP port 2202. Answers
// "< GET 0 CHAN_NAME >" and the other GET requests for every channel with "< REP n PARAM value >",
// unknown parameters with "< REP ERR >", and after "< SET n METER_RATE r >" sends the channel's
// level sample "< SAMPLE n ALL ... >" every 200 ms. The write script shapes every reply.
class FakeShureReceiver : public ScriptedTcpPeer {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 2202;

    explicit FakeShureReceiver(const QHostAddress& address, QObject* parent = nullptr);

    // A channel with its name (sent in braces, exactly as given, padding included).
    void setChannel(int channel, const QString& name);
    // The value text a GET of this parameter gets for the channel ("004", "0578350", "NONE").
    void setValue(int channel, const QString& parameter, const QString& value);
    // The sample's fields after "ALL" ("XB 060 000", "005 031 102 102 BB 31 086 31 065").
    void setSample(int channel, const QString& fields);
    // Sends one sample of every metered channel now (the 200 ms timer does it too).
    void sendSamples();

    QList<int> meteredChannels() const { return metered_; }

protected:
    QList<QByteArray> answer(const QByteArray& request) override;

private:
    struct Channel {
        QString name;
        QMap<QString, QString> values;
        QString sample;
    };
    QMap<int, Channel> channels_;
    QList<int> metered_;
    QTimer sampleTimer_;
};
