/*
 * Frames the client link's messages and reads them back out of a byte stream. header and encode
 * put an 8-byte little-endian header (tag, then body length) in front of a body. The reader's
 * append runs a three-state machine (header, body, failed) over bytes in pieces of any size and
 * queues each finished frame for takeFrame. Between calls it keeps a partly filled header, a
 * partly read body and the queue of finished frames. Once it has failed, no later bytes are
 * consumed.
 */
#include "ClientMessageFrame.h"

#include <QtEndian>
#include <algorithm>

QByteArray ClientMessageFrame::header(qsizetype bodyLength, qint32 bodyTag) {
    QByteArray out(kHeaderLength, Qt::Uninitialized);
    qToLittleEndian<qint32>(bodyTag, out.data());
    // The length field holds the low 32 bits of the body's length.
    qToLittleEndian<qint32>(static_cast<qint32>(static_cast<quint32>(bodyLength)), out.data() + 4);
    return out;
}

QByteArray ClientMessageFrame::encode(const QByteArray& body, qint32 bodyTag) {
    QByteArray out = header(body.size(), bodyTag);
    out.append(body);
    return out;
}

// A maximum below 1 is raised to 1, so the accepted body lengths 1..maxBodyLength_ are never an
// empty range.
ClientMessageFrameReader::ClientMessageFrameReader(qint32 maxBodyLength) : maxBodyLength_(std::max(1, maxBodyLength)) {}

bool ClientMessageFrameReader::append(const char* data, qsizetype size) {
    while (size > 0) {
        if (state_ == State::Failed) return false;
        if (state_ == State::ReadingHeader) {
            // Takes only what completes the header. For example, with 5 header bytes held and 10
            // arriving, it takes 3, and the other 7 go on to the body in the same call.
            const qsizetype take = std::min(size, ClientMessageFrame::kHeaderLength - headerFill_);
            std::copy_n(data, take, header_ + headerFill_);
            headerFill_ += take;
            data += take;
            size -= take;
            // The input is used up; the partial header stays in header_ for the next call.
            if (headerFill_ < ClientMessageFrame::kHeaderLength) break;
            headerFill_ = 0;
            bodyTag_ = qFromLittleEndian<qint32>(header_);
            const qint32 length = qFromLittleEndian<qint32>(header_ + 4);
            // The length is checked before any body byte is buffered. Failed is sticky: the loop's
            // first check and the final return keep reporting it.
            if (length <= 0 || length > maxBodyLength_) {
                state_ = State::Failed;
                error_ = length <= 0 ? Error::NonPositiveBodyLength : Error::BodyTooLong;
                offendingLength_ = length;
                return false;
            }
            bodyLength_ = length;
            body_.clear();
            state_ = State::ReadingBody;
            // Any bytes left in this piece go straight to the body. With none left, the reader
            // waits in ReadingBody.
            continue;
        }
        // ReadingBody: grow only by what has arrived.
        const qsizetype take = std::min<qsizetype>(size, bodyLength_ - body_.size());
        body_.append(data, take);
        data += take;
        size -= take;
        if (body_.size() == bodyLength_) {
            frames_.append(ClientMessageFrame{bodyTag_, std::move(body_)});
            // Reassigning gives the next body a defined empty buffer after the move.
            body_ = QByteArray();
            state_ = State::ReadingHeader;
        }
    }
    return state_ != State::Failed;
}

std::optional<ClientMessageFrame> ClientMessageFrameReader::takeFrame() {
    if (frames_.isEmpty()) return std::nullopt;
    return frames_.takeFirst();
}

bool ClientMessageFrameReader::hasPartialFrame() const {
    return (state_ == State::ReadingHeader && headerFill_ > 0) || state_ == State::ReadingBody;
}

QString ClientMessageFrameReader::errorString() const {
    switch (error_) {
        case Error::None: return {};
        case Error::NonPositiveBodyLength: return QStringLiteral("frame announces %1 body bytes").arg(offendingLength_);
        case Error::BodyTooLong:
            return QStringLiteral("frame announces %1 body bytes, more than the maximum of %2")
                .arg(offendingLength_)
                .arg(maxBodyLength_);
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}
