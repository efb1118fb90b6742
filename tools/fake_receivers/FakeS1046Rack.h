#pragma once

#include "FakeReplyShaper.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <map>
#include <utility>

// An EM 1046 rack system on one address at port 9001: streams one frame every interval to the
// connected console (the newest connection), each frame carrying every configured rack with its
// eight receiver slots, and the slots' side channel (frequency, battery, 8-character name) two
// bytes a frame, one 36-byte record every 18 frames. The stream starts with a terminator, so the
// first frame is whole. Frames go through the shaper (split, merged, late, garbage, silence).
//
// Byte 10 of every slot of a rack block is the same in a frame: the slots carry the side-channel
// bytes at even record positions of slot 1 of their rack, and their own at odd positions.
class FakeS1046Rack : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 9001;

    struct Slot {
        int rfA = 100, rfB = 50;  // raw 0..255
        int afA = 50, afB = 50;  // raw audio bytes
        int status = 0;  // 0: not present; bit 0 audio valid; bit 1 antenna A
        QByteArray name = "        ";  // 8 characters
        int freq = 606100;  // kHz
        int batt = 104;  // raw battery byte
    };

    explicit FakeS1046Rack(const QHostAddress& address, QObject* parent = nullptr);

    bool listen();
    QString errorString() const { return server_.errorString(); }

    void setSlot(int rack, int index, const Slot& slot) { slots_[{rack, index}] = slot; }
    Slot& slot(int rack, int index) { return slots_[{rack, index}]; }
    void setIntervalMs(int ms) { timer_.setInterval(ms); }
    // Off: no frames are sent (the connection stays open).
    void setStreaming(bool on) { streaming_ = on; }
    FakeReplyShaper& shaper() { return shaper_; }

    // The bytes of the next frame: its content and its 00 00 C2 terminator.
    QByteArray nextFrame();
    // The 36-byte side-channel record of a slot (ending in D6 D7 D8).
    static QByteArray sideChannelRecord(const Slot& slot);
    static QByteArray terminator() { return QByteArray("\x00\x00\xC2", 3); }

    int connections() const { return connections_; }
    bool hasClient() const { return client_ && client_->state() == QAbstractSocket::ConnectedState; }
    int framesSent() const { return framesSent_; }
    // Closes the console's connection.
    void dropClient();

private:
    void accept();
    void tick();

    QHostAddress address_;
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    QTimer timer_;
    FakeReplyShaper shaper_;
    std::map<std::pair<int, int>, Slot> slots_;
    int frame_ = 0;
    int framesSent_ = 0;
    int connections_ = 0;
    bool streaming_ = true;
};
