/*
 * Serves one TCP console at a time. On every timer tick while a client is connected and streaming
 * is on, it builds a frame with nextFrame() and passes it to the shaper, whose sink writes to the
 * current client. accept() replaces any older client, writes a terminator first and starts the
 * timer. nextFrame() walks the racks found in the slot map and spreads each slot's 36-byte
 * side-channel record over frames, two bytes per frame.
 */
#include "FakeS1046Rack.h"

#include <set>

FakeS1046Rack::FakeS1046Rack(const QHostAddress& address, QObject* parent)
    : QObject(parent), address_(address), shaper_([this](const QByteArray& bytes) {
          if (client_) client_->write(bytes);
      }) {
    connect(&server_, &QTcpServer::newConnection, this, &FakeS1046Rack::accept);
    connect(&timer_, &QTimer::timeout, this, &FakeS1046Rack::tick);
    timer_.setInterval(10);
}

bool FakeS1046Rack::listen() { return server_.listen(address_, kPort); }

void FakeS1046Rack::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // A newer connection aborts the previous one, so only the newest client receives frames.
        if (client_) client_->abort();
        client_ = socket;
        ++connections_;
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(terminator());
        timer_.start();
    }
}

void FakeS1046Rack::dropClient() {
    if (client_) client_->abort();
}

void FakeS1046Rack::tick() {
    // With no client or streaming off, the tick does nothing and frame_ does not advance.
    if (!hasClient() || !streaming_) return;
    ++framesSent_;
    shaper_.send(nextFrame());
}

QByteArray FakeS1046Rack::sideChannelRecord(const Slot& slot) {
    // Bytes not set below stay 0x01.
    QByteArray r(36, '\x01');
    r[0] = char((slot.freq >> 16) & 0xff);
    r[1] = char((slot.freq >> 8) & 0xff);
    r[2] = char(slot.freq & 0xff);
    r[7] = char(slot.batt);
    for (int k = 0; k < 8; ++k) r[20 + k] = k < slot.name.size() ? slot.name[k] : ' ';
    r[33] = char(0xD6);
    r[34] = char(0xD7);
    r[35] = char(0xD8);
    return r;
}

QByteArray FakeS1046Rack::nextFrame() {
    std::set<int> racks;
    for (const auto& [key, slot] : slots_) racks.insert(key.first);
    // pair cycles through 0..17, so bytes 2*pair and 2*pair+1 cover all 36 record bytes in 18
    // frames. For example, when frame_ is 19, the frame carries record bytes 2 and 3.
    const int pair = frame_ % 18;
    ++frame_;
    QByteArray bytes;
    bool first = true;
    for (const int rack : racks) {
        if (!first) bytes.append('\x01');  // the byte between two rack blocks
        first = false;
        bytes.append(char(rack));
        bytes.append("\x01\x01\x01", 3);
        const auto leader = slots_.find({rack, 0});
        // Every slot of the rack carries the same even byte, taken from slot index 0's record, or
        // from a default Slot when index 0 is unset.
        const QByteArray shared = sideChannelRecord(leader == slots_.end() ? Slot{} : leader->second);
        for (int j = 0; j < 8; ++j) {
            const auto it = slots_.find({rack, j});
            const Slot s = it == slots_.end() ? Slot{} : it->second;
            const QByteArray own = sideChannelRecord(s);
            const char record[12] = {char(s.rfA),    char(s.rfB), char(s.afA),      char(s.afB),
                                     char(s.status), '\x01',      '\x01',           '\x01',
                                     '\x01',         '\x01',      shared[2 * pair], own[2 * pair + 1]};
            bytes.append(record, 12);
        }
    }
    bytes.append(terminator());
    return bytes;
}
