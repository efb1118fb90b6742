/*
 * Emulates a Shure receiver as a scripted TCP peer with '>' as the request delimiter. answer()
 * splits each request "< VERB channel PARAM [value] >" into words and answers from a map of
 * channels, each holding a name, parameter values and a sample string set by tests. A METER_RATE
 * SET adds the channel to the metered list and starts a 200 ms timer. On each tick, sendSamples()
 * pushes every metered channel's sample to all clients.
 */
#include "FakeShureReceiver.h"

#include <QStringList>

FakeShureReceiver::FakeShureReceiver(const QHostAddress& address, QObject* parent)
    : ScriptedTcpPeer(address, kPort, '>', parent) {
    sampleTimer_.setInterval(200);
    connect(&sampleTimer_, &QTimer::timeout, this, &FakeShureReceiver::sendSamples);
}

// operator[] creates the channel if needed, so each of these setters adds a channel that GET and
// SET will then accept.
void FakeShureReceiver::setChannel(int channel, const QString& name) { channels_[channel].name = name; }

void FakeShureReceiver::setValue(int channel, const QString& parameter, const QString& value) {
    channels_[channel].values[parameter] = value;
}

void FakeShureReceiver::setSample(int channel, const QString& fields) { channels_[channel].sample = fields; }

void FakeShureReceiver::sendSamples() {
    for (int channel : std::as_const(metered_)) {
        const QString& fields = channels_.value(channel).sample;
        if (!fields.isEmpty()) sendToAll(QStringLiteral("< SAMPLE %1 ALL %2 >").arg(channel).arg(fields).toUtf8());
    }
}

QList<QByteArray> FakeShureReceiver::answer(const QByteArray& request) {
    // simplified() collapses whitespace, but "<GET" written without a space stays one word and
    // gets ERR.
    const QStringList words = QString::fromUtf8(request).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "<", verb, channel, parameter [, value]
    if (words.size() < 4 || words[0] != QLatin1String("<")) return {"< REP ERR >"};
    const QString& verb = words[1];
    const int asked = words[2].toInt();
    const QString& parameter = words[3];
    QList<QByteArray> replies;
    if (verb == QLatin1String("SET") && parameter == QLatin1String("METER_RATE") && words.size() >= 5) {
        if (!channels_.contains(asked)) return {"< REP ERR >"};
        // A channel is metered at most once. The rate value is echoed but does not change the 200
        // ms interval.
        if (!metered_.contains(asked)) metered_.append(asked);
        if (!sampleTimer_.isActive()) sampleTimer_.start();
        return {QStringLiteral("< REP %1 METER_RATE %2 >").arg(asked).arg(words[4]).toUtf8()};
    }
    if (verb != QLatin1String("GET")) return {"< REP ERR >"};
    for (auto it = channels_.cbegin(); it != channels_.cend(); ++it) {
        // Channel 0 means every channel, in ascending order. A channel lacking the parameter is
        // skipped rather than answered with an error.
        if (asked != 0 && asked != it.key()) continue;
        if (parameter == QLatin1String("CHAN_NAME")) {
            replies.append(QStringLiteral("< REP %1 CHAN_NAME {%2} >").arg(it.key()).arg(it->name).toUtf8());
        } else if (it->values.contains(parameter)) {
            replies.append(
                QStringLiteral("< REP %1 %2 %3 >").arg(it.key()).arg(parameter, it->values.value(parameter)).toUtf8());
        }
    }
    // ERR comes only when no channel produced a line, e.g. a GET of an unset parameter or of an
    // unknown channel.
    if (replies.isEmpty()) replies.append("< REP ERR >");
    return replies;
}
