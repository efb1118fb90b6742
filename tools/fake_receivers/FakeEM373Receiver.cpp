/*
 * Scripted EM373 receiver over UDP. It recognises requests by exact size and marker bytes and
 * answers with fixed-size name and level datagrams built from the stored channel values.
 */
#include "FakeEM373Receiver.h"

FakeEM373Receiver::FakeEM373Receiver(const QHostAddress& address, QObject* parent)
    : ScriptedUdpPeer(address, kPort, parent) {}

QByteArray FakeEM373Receiver::nameReply(int channel, const QByteArray& name) {
    QByteArray reply(334, '\0');
    reply[0] = char(channel == 1 ? 0x02 : 0x07);
    reply[1] = 0x06;
    // Replacing as many bytes as are inserted keeps the length at 334; name "ABC" fills 328..330
    // and the rest stays zero.
    reply.replace(328, std::min<qsizetype>(name.size(), 6), name.left(6));
    return reply.left(334);
}

QByteArray FakeEM373Receiver::levelReply(int channel, int batteryStep, int levelA, int levelB) {
    QByteArray reply(60, '\0');
    reply[0] = char(channel == 1 ? 0x05 : 0x10);
    reply[1] = 0x06;
    reply[55] = char(batteryStep);
    // Low byte first: levelA 300 (0x012C) puts 0x2C at 56 and 0x01 at 57.
    reply[56] = char(levelA & 0xff);
    reply[57] = char((levelA >> 8) & 0xff);
    reply[58] = char(levelB & 0xff);
    reply[59] = char((levelB >> 8) & 0xff);
    return reply;
}

QList<QByteArray> FakeEM373Receiver::answer(const QByteArray& datagram) {
    // Guards the reads of the first three bytes; short datagrams get no reply.
    if (datagram.size() < 4) return {};
    const quint8 b0 = quint8(datagram[0]);
    const quint8 b1 = quint8(datagram[1]);
    const quint8 b2 = quint8(datagram[2]);
    const bool nameRequest = datagram.size() == 364 && b1 == 0x06 && b2 == 0x12;
    const bool levelRequest = datagram.size() == 44;
    int channel = 0;
    // Name requests take the channel from byte 0, level requests from byte 1; any other value
    // leaves 0 and gets no reply.
    if (nameRequest) channel = b0 == 0x06 ? 1 : (b0 == 0x01 ? 2 : 0);
    if (levelRequest) channel = b1 == 0x07 ? 1 : (b1 == 0x10 ? 2 : 0);
    if (channel == 0 || !channels_.contains(channel)) return {};
    // contains() was checked, so operator[] adds no entry.
    const Channel& c = channels_[channel];
    if (nameRequest) return {nameReply(channel, c.name)};
    return {levelReply(channel, c.batteryStep, c.levelA, c.levelB)};
}
