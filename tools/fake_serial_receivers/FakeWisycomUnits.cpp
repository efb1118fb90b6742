/*
 * Two TCP fakes of Wisycom units reuse the serial fake's framing helpers. Each accepted socket
 * gets its own pending buffer; every readyRead appends to it, and FakeWisycomSerial::takeFrames
 * cuts out the complete frames. The replies to all frames of one read are gathered and sent in a
 * single write. FakeWisycomNetwork reads destination, sequence and command at fixed offsets and
 * answers per address, while FakeWisycom980 tells requests apart by frame length alone and builds
 * its replies byte by byte.
 */
#include "FakeWisycomUnits.h"

#include "FakeSerialReceivers.h"

namespace {
// Connections end before the fake's own fields do.
void closeAll(QObject* owner, QTcpServer& server) {
    // Stops accepting first, then deletes the sockets still parented to the server, cutting their
    // links to the owner so no handler of the half-destroyed fake runs.
    server.close();
    const auto sockets = server.findChildren<QTcpSocket*>();
    for (QTcpSocket* s : sockets) {
        QObject::disconnect(s, nullptr, owner, nullptr);
        delete s;
    }
}
}  // namespace

FakeWisycomNetwork::~FakeWisycomNetwork() { closeAll(this, server_); }
FakeWisycom980::~FakeWisycom980() { closeAll(this, server_); }

FakeWisycomNetwork::FakeWisycomNetwork(const QHostAddress& address, QObject* parent)
    : QObject(parent), address_(address) {
    connect(&server_, &QTcpServer::newConnection, this, &FakeWisycomNetwork::onConnection);
}

bool FakeWisycomNetwork::listen(quint16 port) { return server_.listen(address_, port); }

void FakeWisycomNetwork::onConnection() {
    // One newConnection signal can stand for several waiting sockets, so the loop drains them all.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        sockets_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        // The deleted socket turns its QPointer in sockets_ null, which is why dropConnections and
        // sendRaw test each entry.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Drops the socket's buffer so a later socket at the same address starts empty.
        connect(socket, &QObject::destroyed, this, [this, socket] { pending_.remove(socket); });
    }
}

void FakeWisycomNetwork::dropConnections() {
    for (const auto& s : std::as_const(sockets_))
        if (s) s->abort();
    // connections_ is not reset here; it keeps counting every connection ever accepted.
    sockets_.clear();
}

void FakeWisycomNetwork::sendRaw(const QByteArray& bytes) {
    for (const auto& s : std::as_const(sockets_))
        if (s) s->write(bytes);
}

void FakeWisycomNetwork::onData(QTcpSocket* socket) {
    // operator[] creates an empty buffer on a socket's first data; leftover partial frames wait
    // here for the next read.
    QByteArray& pending = pending_[socket];
    pending.append(socket->readAll());
    QByteArray out;
    for (const QByteArray& frame : FakeWisycomSerial::takeFrames(pending)) {
        // Frames too short to hold the bytes read below are ignored and not counted.
        if (frame.size() < 9) continue;
        const quint8 destination = quint8(frame[2]);
        const quint8 command = quint8(frame[6]);
        const quint8 sequence = quint8(frame[3]);
        // Counted before the silent check, so a silent fake still records requests; for example,
        // command 13 to address 2 lands under key 3330.
        frames_[command * 256 + destination] += 1;
        if (silent) continue;
        // Address 255 is the network itself: OPEN gets one zero byte, NETBUILD a payload carrying
        // netbuildCount as its third byte, and other commands nothing.
        if (destination == 255) {
            if (command == 0) out += FakeWisycomSerial::replyFrame(255, 0, QByteArray(1, 0), sequence);
            if (command == 17) {
                QByteArray payload;
                payload.append(char(4)).append(char(0)).append(char(netbuildCount)).append(char(1));
                out += FakeWisycomSerial::replyFrame(255, 17, payload, sequence);
            }
            continue;
        }
        const auto it = receivers_.constFind(destination);
        // Addresses with no receiver set get no reply.
        if (it == receivers_.constEnd()) continue;
        const Receiver& r = it.value();
        if (command == 0) {
            out += FakeWisycomSerial::replyFrame(destination, 0, QByteArray(1, 0), sequence);
        } else if (command == 32) {
            QByteArray name = r.name.left(12);
            // Names are cut to 12 bytes and zero-padded: "Lead" becomes 4 bytes plus 8 zeros.
            name.append(QByteArray(12 - name.size(), 0));
            out += FakeWisycomSerial::replyFrame(destination, 32, name, sequence);
        } else if (command == 13) {
            QByteArray payload;
            payload.append(char(0x04)).append(char(r.rssiA)).append(char(r.rssiB)).append(char(0));
            payload.append(char(r.antennas)).append(char(r.battery));
            QByteArray reply = FakeWisycomSerial::replyFrame(destination, 13, payload, sequence);
            // Other commands to a known receiver fall through without an answer.
            if (corruptStatus) {
                // Flip the checksum (the byte before the end byte; never an escaped pair here).
                reply = FakeWisycomSerial::unescape(reply);
                // The checksum is located in the unescaped frame so the index counts raw bytes;
                // XOR with a nonzero value always changes it.
                reply[reply.size() - 2] = char(quint8(reply[reply.size() - 2]) ^ 0x5A);
                reply = FakeWisycomSerial::escape(reply);
            }
            out += reply;
        }
    }
    if (!out.isEmpty()) socket->write(out);
}

FakeWisycom980::FakeWisycom980(const QHostAddress& address, QObject* parent) : QObject(parent), address_(address) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            ++connections_;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] { pending_.remove(socket); });
        }
    });
}

bool FakeWisycom980::listen(quint16 port) { return server_.listen(address_, port); }

QByteArray FakeWisycom980::nameReply(int channel, const QByteArray& name) {
    // The 29-byte frame ends at index 28; up to 13 name bytes go at 15..27, and shorter names
    // leave zeros behind them.
    QByteArray f(29, 0);
    f[0] = char(0xC0);
    f[6] = char(0x40);
    f[7] = char(0x40);
    f[8] = char(1);
    f[9] = char(17);  // the end byte at 11 + 17
    f[11] = char(channel);
    for (int i = 0; i < 13 && i < name.size(); ++i) f[15 + i] = name[i];
    f[28] = char(0xC1);
    return FakeWisycomSerial::escape(f);
}

QByteArray FakeWisycom980::statusReply() const {
    // Two 14-byte channel blocks start at 13 and 27, so the second ends at 40, just before the end
    // byte at 41.
    QByteArray f(42, 0);
    f[0] = char(0xC0);
    f[6] = char(0x40);
    f[7] = char(0x00);
    f[8] = char(11);
    f[9] = char(30);  // the end byte at 41
    f[11] = char(0x02);  // panel locked
    for (int r = 0; r < 2; ++r) {
        const Channel& c = channel[r];
        const int b = 13 + 14 * r;
        f[b] = char(0x04);
        f[b + 2] = char(c.rssiA);
        f[b + 3] = char(c.rssiB);
        f[b + 4] = char(c.qualityA);
        f[b + 5] = char(c.qualityB);
        f[b + 6] = char(c.flags);
        f[b + 7] = char(c.batteryValid);
        f[b + 12] = char(3);
        f[b + 13] = char(c.batteryPercent);
    }
    f[41] = char(0xC1);
    return FakeWisycomSerial::escape(f);
}

void FakeWisycom980::onData(QTcpSocket* socket) {
    QByteArray& pending = pending_[socket];
    pending.append(socket->readAll());
    QByteArray out;
    for (const QByteArray& frame : FakeWisycomSerial::takeFrames(pending)) {
        // A 12-byte frame is a command with its number at byte 8; a 16-byte frame is a name
        // request; frames of any other length are dropped uncounted.
        if (frame.size() == 12) {
            const int command = quint8(frame[8]);
            if (command == 0) ++commandZero_;
            if (command == 11) {
                ++statusRequests_;
                if (!silent) out += statusReply();
            }
        } else if (frame.size() == 16) {
            ++nameRequests_;
            const int ch = quint8(frame[11]);
            // The ch < 2 test keeps the index inside channel; a channel with an empty name is
            // counted but not answered.
            if (!silent && ch < 2 && !channel[ch].name.isEmpty()) out += nameReply(ch, channel[ch].name);
        }
    }
    if (!out.isEmpty()) socket->write(out);
}
