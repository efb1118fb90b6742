/*
 * Emulates the UHF-R text protocol over UDP. answer() splits each datagram on spaces and replies
 * at once to channel-name queries. It turns METER requests into subscriptions in metered_, keyed
 * by channel and holding the asker's address and port. A 100 ms timer then calls sendSamples(),
 * which pushes each subscribed channel's stored sample to its listener. The first subscription
 * starts the timer and nothing here stops it, so it keeps firing with nothing to send once all
 * channels are stopped.
 */
#include "FakeUHFRReceiver.h"

#include <QStringList>

FakeUHFRReceiver::FakeUHFRReceiver(const QHostAddress& address, QObject* parent)
    : ScriptedUdpPeer(address, kPort, parent) {
    sampleTimer_.setInterval(100);
    connect(&sampleTimer_, &QTimer::timeout, this, &FakeUHFRReceiver::sendSamples);
}

QList<QByteArray> FakeUHFRReceiver::answer(const QByteArray& datagram) {
    const QStringList words = QString::fromUtf8(datagram).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // At least five words led by "*" are needed; "* GET 1 CHAN_NAME *" splits into exactly five.
    if (words.size() < 5 || words[0] != QLatin1String("*")) return {};
    const int channel = words[2].toInt();
    if (words[1] == QLatin1String("GET") && words[3] == QLatin1String("CHAN_NAME") && names_.contains(channel)) {
        // Names are cut or space-padded to exactly 12 characters, so "UHF-R 1" gains five spaces.
        const QString padded = names_.value(channel).leftJustified(12, QLatin1Char(' '), true);
        return {QStringLiteral("* REPORT %1 CHAN_NAME %2 *").arg(channel).arg(padded).toUtf8()};
    }
    // METER never gets a reply. "STOP" ends a subscription, and any other fifth word (such as
    // "005") subscribes a known channel, replacing an earlier listener.
    if (words[1] == QLatin1String("METER") && words.size() >= 6) {
        if (words[4] == QLatin1String("STOP")) {
            metered_.remove(channel);
        } else if (names_.contains(channel)) {
            metered_[channel] = {lastSender(), lastSenderPort()};
            if (!sampleTimer_.isActive()) sampleTimer_.start();
        }
    }
    return {};
}

void FakeUHFRReceiver::sendSamples() {
    for (auto it = metered_.cbegin(); it != metered_.cend(); ++it) {
        const QString fields = samples_.value(it.key());
        // Channels metered without a sample set stay silent.
        if (fields.isEmpty()) continue;
        sendTo(QStringLiteral("* SAMPLE %1 ALL %2 *").arg(it.key()).arg(fields).toUtf8(), it->address, it->port);
    }
}
