#pragma once

#include <QByteArray>
#include <QObject>

#include <QTimer>

#include <deque>
#include <functional>

// How a fake receiver delivers its replies, so tests can play the ways real links misbehave:
// late replies, replies cut into pieces that arrive apart, several replies in one piece, no
// replies at all, and bytes that are no reply.
struct ReplyShape {
    int delayMs = 0;  // wait this long before the reply leaves
    int splitParts = 1;  // cut each reply into this many pieces, sent 20 ms apart
    bool merge = false;  // hold replies back and send them together with the next unmerged one
    bool silent = false;  // drop every reply
    QByteArray garbageBefore;  // sent in front of every reply, as part of it

    static ReplyShape delayed(int ms) {
        ReplyShape s;
        s.delayMs = ms;
        return s;
    }
    static ReplyShape split(int parts) {
        ReplyShape s;
        s.splitParts = parts;
        return s;
    }
    static ReplyShape merged() {
        ReplyShape s;
        s.merge = true;
        return s;
    }
    static ReplyShape silence() {
        ReplyShape s;
        s.silent = true;
        return s;
    }
    static ReplyShape garbage(const QByteArray& bytes) {
        ReplyShape s;
        s.garbageBefore = bytes;
        return s;
    }
};

// Delivers replies through a sink (a socket write or a datagram) shaped as set.
class FakeReplyShaper : public QObject {
    Q_OBJECT
public:
    static constexpr int kPieceGapMs = 20;

    explicit FakeReplyShaper(std::function<void(const QByteArray&)> sink, QObject* parent = nullptr);

    void setShape(const ReplyShape& shape) { shape_ = shape; }
    const ReplyShape& shape() const { return shape_; }

    void send(const QByteArray& reply);
    // Sends what merging holds back, now.
    void flush();
    // Replies sent so far (pieces counted once per reply).
    int sentCount() const { return sent_; }

private:
    void deliver(const QByteArray& bytes);
    void sendNextPiece();

    std::function<void(const QByteArray&)> sink_;
    ReplyShape shape_;
    QByteArray held_;
    std::deque<QByteArray> pieces_;  // pieces waiting for their gap, in order
    QTimer pieceTimer_;
    int sent_ = 0;
};
