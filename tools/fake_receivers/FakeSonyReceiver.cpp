/*
 * Emulates one Sony receiver on a UDP probe port and a TCP status port. readProbes() logs every
 * datagram and, while probes are answered, replies to a well-formed probe with a probe frame.
 * accept() keeps only the newest TCP client, and readRequests() cuts its byte stream into 10-byte
 * requests, answering command 0x10 with statusReply() through the shaper. frame() builds every
 * message as a 7-byte header, the payload and a 16-bit checksum. statusReply() fills a zeroed
 * payload at fixed per-layout offsets from the two Channel records.
 */
#include "FakeSonyReceiver.h"

#include <QNetworkDatagram>

namespace {
// Keeps only the low byte, so 300 stores 44. putWord writes the high byte first.
void put(QByteArray& bytes, int offset, int value) { bytes[offset] = char(value & 0xFF); }
void putWord(QByteArray& bytes, int offset, int value) {
    put(bytes, offset, value >> 8);
    put(bytes, offset + 1, value);
}
}  // namespace

FakeSonyReceiver::FakeSonyReceiver(const QHostAddress& address, QObject* parent)
    : QObject(parent), address_(address), shaper_([this](const QByteArray& bytes) { sendRaw(bytes); }) {
    channels_[0].name = "Lead";
    channels_[1].name = "Backing";
    connect(&udp_, &QUdpSocket::readyRead, this, &FakeSonyReceiver::readProbes);
    connect(&server_, &QTcpServer::newConnection, this, &FakeSonyReceiver::accept);
}

bool FakeSonyReceiver::listen() {
    if (!udp_.bind(address_, kProbePort)) {
        errorString_ = udp_.errorString();
        return false;
    }
    if (!server_.listen(address_, kTcpPort)) {
        errorString_ = server_.errorString();
        return false;
    }
    return true;
}

QByteArray FakeSonyReceiver::frame(uint8_t sequence, uint8_t command, const QByteArray& payload, bool probe) {
    QByteArray f;
    f.append(char(0x01));
    f.append(char(sequence));
    f.append(char(0x00));
    f.append(char(probe ? 0x01 : 0x00));
    f.append(char(command));
    f.append(char((payload.size() >> 8) & 0xFF));
    f.append(char(payload.size() & 0xFF));
    f.append(payload);
    unsigned sum = 0;
    for (const char c : f) sum += uint8_t(c);
    // This is the two's complement of the 16-bit byte sum, so the byte sum plus the checksum word
    // is 0 modulo 0x10000. For example, a byte sum of 0x0123 gives 0xFEDD.
    const unsigned check = (0x10000u - (sum & 0xFFFFu)) & 0xFFFFu;
    f.append(char(check >> 8));
    f.append(char(check & 0xFF));
    return f;
}

QByteArray FakeSonyReceiver::statusReply(uint8_t sequence) const {
    struct Layout {
        int on, name, rfA, rfB, diversity, battery, hours, minutes, valid, quality;
    };
    static constexpr Layout kA[2] = {{273, 246, 146, 147, 144, 231, 235, 236, 245, 150},
                                     {406, 379, 279, 280, 277, 364, 368, 369, 378, 283}};
    static constexpr Layout kB[2] = {{172, 145, 64, 65, 63, 130, -1, -1, -1, 66},
                                     {286, 259, 178, 179, 177, 244, -1, -1, -1, 180}};
    // total counts the whole frame: 7 header bytes, total - 9 payload bytes and 2 checksum bytes.
    const int total = layoutA_ ? 409 : 300;
    // The layout offsets index the whole frame, header included, so this first build only supplies
    // a correctly sized buffer to fill in.
    QByteArray reply = frame(sequence, 0x10, QByteArray(total - 9, '\0'));
    if (!layoutA_) reply.replace(16, 8, "Receiver");
    for (int n = 0; n < 2; ++n) {
        const Channel& c = channels_[n];
        const Layout& l = layoutA_ ? kA[n] : kB[n];
        put(reply, l.on, c.on ? 1 : 0);
        // Names are cut to 16 bytes and padded with zero bytes.
        reply.replace(l.name, 16, c.name.left(16).leftJustified(16, '\0'));
        put(reply, l.rfA, c.rfA);
        put(reply, l.rfB, c.rfB);
        put(reply, l.diversity, 7);
        put(reply, l.diversity + 1, c.diversityEqual ? 7 : 8);
        put(reply, l.battery, 0xE0 | c.batteryCode);
        // Layout B has no time fields; its -1 offsets mark them absent.
        if (l.hours >= 0) {
            put(reply, l.hours, c.hours);
            put(reply, l.minutes, c.minutes);
            put(reply, l.valid, c.timeValid ? 0x80 : 0x40);
        }
        putWord(reply, l.quality, c.qualityWord);
    }
    // The checksum over the filled-in reply.
    return frame(sequence, 0x10, reply.mid(7, total - 9));
}

void FakeSonyReceiver::readProbes() {
    while (udp_.hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_.receiveDatagram();
        if (!d.isValid()) break;
        probes_.append(d.data());
        // Every datagram is logged first. Only a 10-byte one with command 0x0B gets an answer,
        // which echoes the request's sequence byte.
        if (!answeringProbes_ || d.data().size() != 10 || uint8_t(d.data()[4]) != 0x0B) continue;
        udp_.writeDatagram(frame(uint8_t(d.data()[1]), 0x0B, QByteArray(1, '\0'), true), d.senderAddress(),
                           quint16(d.senderPort()));
    }
}

void FakeSonyReceiver::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        if (client_) client_->abort();
        client_ = socket;
        // Clearing here keeps leftover bytes of the old client out of the new client's stream.
        pending_.clear();
        ++connections_;
        connect(socket, &QTcpSocket::readyRead, this, &FakeSonyReceiver::readRequests);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeSonyReceiver::readRequests() {
    if (!client_) return;
    pending_.append(client_->readAll());
    // Requests are fixed at 10 bytes, so a partial one waits in pending_ for more data. Every
    // request is recorded, but only command 0x10 is answered.
    while (pending_.size() >= 10) {
        const QByteArray request = pending_.left(10);
        pending_.remove(0, 10);
        requests_.append(request);
        if (uint8_t(request[4]) == 0x10) shaper_.send(statusReply(uint8_t(request[1])));
    }
}

void FakeSonyReceiver::dropClient() {
    if (client_) client_->abort();
}

void FakeSonyReceiver::sendRaw(const QByteArray& bytes) {
    // Without a client the bytes are dropped.
    if (client_) client_->write(bytes);
}
