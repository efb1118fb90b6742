/*
 * Scripted G3 receiver over UDP: the exact name probe gets the channel name, and any "Push "
 * request gets a text level report built from the stored values.
 */
#include "FakeG3Receiver.h"

FakeG3Receiver::FakeG3Receiver(const QHostAddress& address, const QString& name, QObject* parent)
    : ScriptedUdpPeer(address, kPort, parent), name_(name) {}

void FakeG3Receiver::setLevels(int rf, int antenna, int rfA, int rfB, const QString& battery) {
    rf_ = rf;
    antenna_ = antenna;
    rfA_ = rfA;
    rfB_ = rfB;
    battery_ = battery;
}

QByteArray FakeG3Receiver::levelReport() const {
    // Each arg() fills the lowest remaining marker; defaults give "RF1 1 80 0\rRF2 2 60 0\rRF 80 1
    // 0\rBat 3\r".
    return QStringLiteral("RF1 1 %1 0\rRF2 2 %2 0\rRF %3 %4 0\rBat %5\r")
        .arg(rfA_)
        .arg(rfB_)
        .arg(rf_)
        .arg(antenna_)
        .arg(battery_)
        .toUtf8();
}

QList<QByteArray> FakeG3Receiver::answer(const QByteArray& datagram) {
    // Only the exact probe matches; "Push " needs just the prefix.
    if (datagram == "Name\r") return {QStringLiteral("Name %1\r").arg(name_).toUtf8()};
    if (datagram.startsWith("Push ")) return {levelReport()};
    return {};
}
