#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// One message on the client link, the same in both directions:
//
//   offset 0  int32 little-endian  bodyTag     always 123 when written; not compared on reading
//   offset 4  int32 little-endian  bodyLength  number of body bytes that follow (> 0)
//   offset 8  bodyLength bytes     body        a keyed archive of one command dictionary
//
// Frames follow each other directly on the stream, with no other delimiter.
struct ClientMessageFrame {
    static constexpr qint32 kBodyTag = 123;
    static constexpr qsizetype kHeaderLength = 8;

    qint32 bodyTag = kBodyTag;
    QByteArray body;

    // The 8-byte header for a body of the given length, with the tag 123.
    static QByteArray header(qsizetype bodyLength, qint32 bodyTag = kBodyTag);
    // Header and body in one buffer.
    static QByteArray encode(const QByteArray& body, qint32 bodyTag = kBodyTag);
};

// Incremental reader of a byte stream of ClientMessageFrames. Bytes are handed in as they arrive,
// in pieces of any size; every whole frame becomes available in arrival order.
//
// Every byte is outside input: the announced body length is checked against a maximum before the
// reader waits for it, and the body buffer only ever grows by the bytes actually received, so an
// announced length costs no memory. After a framing error the reader takes no more bytes.
//
// No sockets and no Qt event loop: usable from a fuzz target.
class ClientMessageFrameReader {
public:
    // Large enough for the largest message either side sends (a player with its picture, a chat
    // history of 200 lines, an audio stream packet of at most 98304 bytes), with a wide margin.
    static constexpr qint32 kDefaultMaxBodyLength = 8 * 1024 * 1024;

    enum class State { ReadingHeader, ReadingBody, Failed };
    enum class Error { None, NonPositiveBodyLength, BodyTooLong };

    explicit ClientMessageFrameReader(qint32 maxBodyLength = kDefaultMaxBodyLength);

    // Consumes the bytes; complete frames are queued for takeFrame(). Returns false once a framing
    // error has been met (the bytes after the bad header are ignored, as is every later call).
    bool append(const char* data, qsizetype size);
    bool append(const QByteArray& bytes) { return append(bytes.constData(), bytes.size()); }

    // The oldest complete frame not taken yet.
    std::optional<ClientMessageFrame> takeFrame();
    qsizetype pendingFrameCount() const { return frames_.size(); }

    State state() const { return state_; }
    Error error() const { return error_; }
    QString errorString() const;
    // The bodyLength of the header that caused the error (for the log).
    qint64 offendingBodyLength() const { return offendingLength_; }

    // True while some bytes of a frame have arrived but not the whole frame.
    bool hasPartialFrame() const;
    qint32 maxBodyLength() const { return maxBodyLength_; }

private:
    qint32 maxBodyLength_;
    State state_ = State::ReadingHeader;
    Error error_ = Error::None;
    qint64 offendingLength_ = 0;
    char header_[ClientMessageFrame::kHeaderLength] = {};
    qsizetype headerFill_ = 0;
    qint32 bodyTag_ = 0;
    qint32 bodyLength_ = 0;
    QByteArray body_;
    QList<ClientMessageFrame> frames_;
};
