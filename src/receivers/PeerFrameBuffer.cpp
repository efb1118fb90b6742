/*
 * Splits one connection's byte stream into frames, either between a start and an end byte or as
 * lines ended by the end byte. append() walks each incoming chunk once and copies frame bytes into
 * buffer_, while inFrame_ (delimited mode) or skipping_ (line mode) carries a partial frame or an
 * ongoing skip over to the next call. clear() resets the buffer and both flags.
 */
#include "PeerFrameBuffer.h"

void PeerFrameBuffer::clear() {
    buffer_.clear();
    inFrame_ = false;
    skipping_ = false;
}

void PeerFrameBuffer::append(QByteArrayView bytes, const std::function<void(QByteArrayView frame)>& onFrame) {
    // A negative startByte selects line mode; delimited() passes the start byte as an unsigned
    // value, so bytes 0x80 to 0xFF stay non-negative and still select delimited mode.
    const bool delimited = options_.startByte >= 0;
    const char start = char(options_.startByte);
    const char end = options_.endByte;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        if (delimited) {
            if (!inFrame_) {
                // Outside a frame: skip to the next start byte.
                const qsizetype at = bytes.sliced(i).indexOf(start);
                if (at < 0) return;
                i += at + 1;
                buffer_.clear();
                if (options_.keepDelimiters) buffer_.append(start);
                inFrame_ = true;
                continue;
            }
            // Inside a frame: take bytes up to the next start or end byte.
            qsizetype j = i;
            while (j < n && bytes[j] != start && bytes[j] != end) ++j;
            // The size is checked before appending, so buffer_ never grows past maxFrameBytes; the
            // frame is dropped and scanning resumes at j, which is a start byte, an end byte or
            // the end of the input.
            if (buffer_.size() + (j - i) > options_.maxFrameBytes) {
                ++overlongFrames_;
                buffer_.clear();
                inFrame_ = false;
                i = j;
                continue;
            }
            buffer_.append(bytes.sliced(i, j - i));
            i = j;
            if (i >= n) return;
            // A start byte inside a frame drops the partial frame: with inFrame_ false, the next
            // pass finds this same byte and opens a new frame on it.
            if (bytes[i] == start) {
                inFrame_ = false;  // a new frame begins; the partial one is dropped
                continue;
            }
            ++i;  // the end byte
            if (options_.keepDelimiters) buffer_.append(end);
            inFrame_ = false;
            // Moving the bytes out and then clearing leaves buffer_ empty before onFrame runs.
            const QByteArray frame = std::move(buffer_);
            buffer_.clear();
            onFrame(frame);
            continue;
        }
        const qsizetype at = bytes.sliced(i).indexOf(end);
        const qsizetype take = at < 0 ? n - i : at;
        if (skipping_) {
            if (at >= 0) skipping_ = false;
            i += take + (at >= 0 ? 1 : 0);
            continue;
        }
        // Example with maxFrameBytes 4096: 3000 buffered bytes plus a 2000-byte run with no end
        // byte drop the frame and set skipping_, so every byte up to and including the next end
        // byte is discarded; if the end byte was in this chunk, reading resumes right after it.
        if (buffer_.size() + take > options_.maxFrameBytes) {
            ++overlongFrames_;
            buffer_.clear();
            skipping_ = at < 0;
            i += take + (at >= 0 ? 1 : 0);
            continue;
        }
        buffer_.append(bytes.sliced(i, take));
        i += take;
        // Without an end byte the partial line stays buffered: with "ab\ncd", "ab" is delivered
        // and 2 bytes remain.
        if (at < 0) return;
        ++i;
        if (options_.keepDelimiters) buffer_.append(end);
        const QByteArray frame = std::move(buffer_);
        buffer_.clear();
        onFrame(frame);
    }
}
