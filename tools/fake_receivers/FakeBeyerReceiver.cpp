/*
 * Scripted Beyer receiver on a newline-delimited TCP peer. It builds info and status lines from
 * per-channel values and picks the reply by exact request text.
 */
#include "FakeBeyerReceiver.h"

#include <QStringList>

FakeBeyerReceiver::FakeBeyerReceiver(const QHostAddress& address, QObject* parent)
    : ScriptedTcpPeer(address, kPort, '\n', parent) {}

QByteArray FakeBeyerReceiver::infoLine(int channel) const {
    // A missing channel reads as default values.
    const Channel c = channels_.value(channel);
    QStringList fields;
    // 18 placeholder fields "x0".."x17"; 0, 3 and 14 are overwritten, e.g. a default channel gives
    // "OK&info=,x1,x2,606.125,...,26,...".
    for (int i = 0; i < 18; ++i) fields.append(QStringLiteral("x%1").arg(i));
    fields[0] = c.name;
    fields[3] = c.frequency;
    fields[14] = QString::number(c.battery);
    return "OK&info=" + fields.join(QLatin1Char(',')).toUtf8() + "\n";
}

QByteArray FakeBeyerReceiver::statusLine() const {
    const Channel a = channels_.value(0);
    const Channel b = channels_.value(1);
    // With both channels at defaults this gives "OK&status=0,0,-70,-75,0,0,0,-70,-75,0,0\n".
    const QList<int> fields = {0, a.clip, a.rssiA, a.rssiB, a.antenna, 0, b.clip, b.rssiA, b.rssiB, b.antenna, 0};
    QStringList texts;
    for (int f : fields) texts.append(QString::number(f));
    return "OK&status=" + texts.join(QLatin1Char(',')).toLatin1() + "\n";
}

QList<QByteArray> FakeBeyerReceiver::answer(const QByteArray& request) {
    if (request == "?status") return {statusLine()};
    // Info for a channel that was never set falls through to "ERR".
    if (request == "channel=0?info" && channels_.contains(0)) return {infoLine(0)};
    if (request == "channel=1?info" && channels_.contains(1)) return {infoLine(1)};
    return {"ERR\n"};
}
