/*
 * Answers carriage-return-ended text requests for a fake Lectrosonics receiver, one answer line
 * per request. The ScriptedTcpPeer base is given the port and the '\r' delimiter, and it hands
 * each request to answer(). answer() parses "!command(which)?", picks a branch by family and
 * command, and builds the reply from a channel map. The constructor fills that map with keys
 * 1..channelCount(), and list() builds the all-channel answers.
 */
#include "FakeLectroReceiver.h"

#include <QRegularExpression>

FakeLectroReceiver::FakeLectroReceiver(Family family, const QHostAddress& address, QObject* parent)
    : ScriptedTcpPeer(address, kPort, '\r', parent), family_(family) {
    // Prefilling keys 1..channelCount() makes channels_.contains() in answer() the test for a
    // valid channel number.
    for (int n = 1; n <= channelCount(); ++n) channels_[n] = Channel{};
}

// Builds "{v1,v2,...}" from one field of every channel in channel order. For example, rfLevel over
// six default Venue 2 channels gives "{30,30,30,30,30,30}".
QByteArray FakeLectroReceiver::list(const std::function<int(const Channel&)>& field) const {
    QStringList values;
    for (int n = 1; n <= channelCount(); ++n) values.append(QString::number(field(channels_[n])));
    return "{" + values.join(u',').toLatin1() + "}";
}

QList<QByteArray> FakeLectroReceiver::answer(const QByteArray& request) {
    // The argument is either "*" or a single digit, so "!rxname(12)?" does not match and gets ERR.
    static const QRegularExpression pattern(QStringLiteral(R"(^!(\w+)\((\*|\d)\)\?$)"));
    const auto match = pattern.match(QString::fromLatin1(request));
    if (!match.hasMatch()) return {"ERR\n"};
    const QString command = match.captured(1);
    const QString which = match.captured(2);
    // "*" maps to 0, which is never a channel key, so "*" is accepted only by the Venue 2 list
    // commands further down.
    const int n = which == QLatin1String("*") ? 0 : which.toInt();
    const QByteArray head = "OK " + command.toLatin1() + "(" + which.toLatin1() + ")=";
    const bool known = channels_.contains(n);
    if (command == QLatin1String("rxname") && known) return {head + "\"" + channels_[n].name.toUtf8() + "\"\n"};
    if (family_ == Family::D2) {
        if (command != QLatin1String("chstat") || !known) return {"ERR\n"};
        const Channel& c = channels_[n];
        // The D2 status is 16 comma-separated fields, all "0" except the four set from the
        // channel.
        QStringList f(16, QStringLiteral("0"));
        f[2] = QString::number(c.active);
        f[4] = QString::number(c.rfLevel);
        f[6] = QString::number(c.antenna);
        f[15] = QString::number(c.battery);
        return {head + "{" + f.join(u',').toLatin1() + "}\n"};
    }
    if (command == QLatin1String("rxstat") && known) {
        const Channel& c = channels_[n];
        QStringList f(9, QStringLiteral("0"));
        f[2] = QString::number(c.active);
        f[4] = QString::number(c.rfLevel);
        f[6] = QString::number(c.antenna);
        return {head + "{" + f.join(u',').toLatin1() + "}\n"};
    }
    // From here on only the Venue 2 list commands remain, and they accept only "*".
    if (n != 0) return {"ERR\n"};
    if (command == QLatin1String("rxrmeter")) return {head + list([](const Channel& c) { return c.rfLevel; }) + "\n"};
    if (command == QLatin1String("txbatt")) return {head + list([](const Channel& c) { return c.batteryCode; }) + "\n"};
    if (command == QLatin1String("rxfreq")) return {head + list([](const Channel& c) { return c.freq; }) + "\n"};
    if (command == QLatin1String("txblevel"))
        return {head + list([](const Channel& c) { return c.batteryLevel; }) + "\n"};
    return {"ERR\n"};
}
