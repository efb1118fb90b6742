/*
 * Reshapes outgoing replies before they reach a sink function. send() drops, prefixes or holds
 * them; flush() passes the held bytes to deliver() now or after delayMs. deliver() cuts them into
 * up to splitParts pieces and queues them, and sendNextPiece(), re-armed by a single-shot timer,
 * emits one piece every kPieceGapMs.
 */
#include "FakeReplyShaper.h"

#include <QPointer>

#include <algorithm>
#include <QTimer>

FakeReplyShaper::FakeReplyShaper(std::function<void(const QByteArray&)> sink, QObject* parent)
    : QObject(parent), sink_(std::move(sink)) {
    pieceTimer_.setSingleShot(true);
    connect(&pieceTimer_, &QTimer::timeout, this, &FakeReplyShaper::sendNextPiece);
}

void FakeReplyShaper::send(const QByteArray& reply) {
    if (shape_.silent) return;
    held_ += shape_.garbageBefore + reply;
    if (shape_.merge) return;
    flush();
}

void FakeReplyShaper::flush() {
    if (held_.isEmpty()) return;
    const QByteArray bytes = held_;
    held_.clear();
    if (shape_.delayMs <= 0) {
        deliver(bytes);
        return;
    }
    QPointer<FakeReplyShaper> self(this);
    // The lambda checks the QPointer, so a shaper destroyed during the delay is never used.
    QTimer::singleShot(shape_.delayMs, this, [self, bytes] {
        if (self) self->deliver(bytes);
    });
}

void FakeReplyShaper::deliver(const QByteArray& bytes) {
    ++sent_;
    // Parts are clamped to 1..size. For example, 5 bytes split 3 give piece size 2 and pieces
    // "ab", "cd", "e"; 2 bytes split 5 give two 1-byte pieces.
    const int parts = std::max(1, std::min(shape_.splitParts, int(bytes.size())));
    const qsizetype piece = (bytes.size() + parts - 1) / parts;
    // Only a queue that was empty starts sending; otherwise the running timer chain picks up the
    // new pieces.
    const bool idle = pieces_.empty();
    for (int i = 0; i < parts; ++i) {
        const QByteArray part = bytes.mid(i * piece, piece);
        if (!part.isEmpty()) pieces_.push_back(part);
    }
    // Pieces leave one at a time, a gap apart, so later replies never overtake earlier pieces.
    if (idle) sendNextPiece();
}

void FakeReplyShaper::sendNextPiece() {
    if (pieces_.empty()) return;
    const QByteArray part = pieces_.front();
    pieces_.pop_front();
    sink_(part);
    if (!pieces_.empty()) pieceTimer_.start(kPieceGapMs);
}
