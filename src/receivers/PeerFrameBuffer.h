#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

// Cuts the byte stream of one receiver connection into frames. Every connection has its own
// buffer, so bytes of two receivers never mix. Framing works on bytes: a frame is decoded as text
// only once it is complete, so a UTF-8 character split across two reads, or one bad byte, costs at
// most the frame it is in.
//
// Two kinds of frame:
// - delimited by a start and an end byte ("< ... >"): the start byte begins a new frame (a partial
//   one is dropped), the end byte completes it; bytes outside a frame are dropped;
// - terminated lines (no start byte): every byte up to the end byte is one frame.
//
// A frame longer than `maxFrameBytes` is dropped and the buffer resynchronises: with a start byte
// at the next start byte, for lines after the next end byte. The buffer never holds more than
// `maxFrameBytes` bytes.
//
// Thread contract: none (one owner).
class PeerFrameBuffer {
public:
    struct Options {
        int startByte = -1;  // -1: lines, no start byte
        char endByte = '\n';
        qsizetype maxFrameBytes = 4096;
        bool keepDelimiters = false;  // hand frames over with their start and end bytes
    };

    explicit PeerFrameBuffer(Options options) : options_(options) {}
    static PeerFrameBuffer lines(char end = '\n', qsizetype maxFrameBytes = 4096) {
        return PeerFrameBuffer({-1, end, maxFrameBytes, false});
    }
    static PeerFrameBuffer delimited(char start, char end, qsizetype maxFrameBytes = 4096) {
        return PeerFrameBuffer({static_cast<unsigned char>(start), end, maxFrameBytes, true});
    }

    // Adds received bytes; calls onFrame for every frame they complete, in order. onFrame may not
    // feed this buffer again.
    void append(QByteArrayView bytes, const std::function<void(QByteArrayView frame)>& onFrame);
    // Drops a partial frame (for a new connection).
    void clear();

    qsizetype bufferedBytes() const { return buffer_.size(); }
    // Frames dropped for being too long, since the buffer was made.
    int overlongFrames() const { return overlongFrames_; }

private:
    Options options_;
    QByteArray buffer_;
    bool inFrame_ = false;  // delimited frames: a start byte has been seen
    bool skipping_ = false;  // an overlong frame is being skipped
    int overlongFrames_ = 0;
};
