// Framing of receiver byte streams: frames survive any split, bad bytes cost one frame, and the
// buffer never grows beyond its cap.
#include "receivers/PeerFrameBuffer.h"

#include <gtest/gtest.h>

#include <QList>

namespace {

// Pushes the chunks in order into one buffer, so a partial frame carries over from chunk to chunk,
// and returns every frame completed, in order.
QList<QByteArray> feed(PeerFrameBuffer& buffer, const QList<QByteArray>& chunks) {
    QList<QByteArray> frames;
    for (const QByteArray& chunk : chunks)
        buffer.append(chunk, [&](QByteArrayView frame) { frames.append(frame.toByteArray()); });
    return frames;
}

// One scenario: a label, the reads in order, and the frames expected from them.
struct Case {
    const char* what;
    QList<QByteArray> chunks;
    QList<QByteArray> frames;
};

}  // namespace

TEST(PeerFrameBuffer, DelimitedFramesWhateverTheSplit) {
    const QList<Case> cases = {
        {"two frames in one read", {"< A 1 >< B 2 >"}, {"< A 1 >", "< B 2 >"}},
        {"one frame over three reads", {"< RE", "P 1 CH", "AN >"}, {"< REP 1 CHAN >"}},
        {"bytes between frames dropped", {"junk< A >\r\n  < B >x"}, {"< A >", "< B >"}},
        {"a start byte restarts the frame", {"< torn < A >"}, {"< A >"}},
        {"an end byte outside a frame is noise", {"> >< A >"}, {"< A >"}},
        {"a UTF-8 character split across reads", {"< N {Vo\xc3", "\xa9} >"}, {"< N {Vo\xc3\xa9} >"}},
        {"a frame still open is held", {"< A 1"}, {}},
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, framed by '<' and '>' with a 64-byte cap, so no partial
        // frame leaks into the next case.
        auto buffer = PeerFrameBuffer::delimited('<', '>', 64);
        EXPECT_EQ(feed(buffer, c.chunks), c.frames) << c.what;
    }
}

// Line mode: the line feed ends a frame and is not part of it.
TEST(PeerFrameBuffer, LinesWhateverTheSplit) {
    const QList<Case> cases = {
        {"coalesced lines", {"OK&a=1\nOK&b=2\n"}, {"OK&a=1", "OK&b=2"}},
        {"split line", {"OK&st", "atus=1,2", "\n"}, {"OK&status=1,2"}},
        {"empty line", {"\n"}, {""}},
        {"line without end is held", {"OK&a"}, {}},
    };
    for (const Case& c : cases) {
        // A new 64-byte line buffer for each case.
        auto buffer = PeerFrameBuffer::lines('\n', 64);
        EXPECT_EQ(feed(buffer, c.chunks), c.frames) << c.what;
    }
}

TEST(PeerFrameBuffer, OverlongFramesAreDroppedAndTheStreamResynchronises) {
    // A 16-byte cap, so the 1000-byte flood is over it from the first chunk.
    auto shure = PeerFrameBuffer::delimited('<', '>', 16);
    const QByteArray flood(1000, 'x');
    // The whole flood frame is dropped up to its '>', and the frame after it is read as usual.
    EXPECT_EQ(feed(shure, {"< " + flood, flood, " >< OK >"}), QList<QByteArray>{"< OK >"});
    // The dropped frame is counted once, however many chunks it spanned.
    EXPECT_EQ(shure.overlongFrames(), 1);
    EXPECT_LE(shure.bufferedBytes(), 16);
    // A flood that never ends keeps the buffer at its cap.
    for (int i = 0; i < 100; ++i) feed(shure, {"<" + flood});
    EXPECT_LE(shure.bufferedBytes(), 16);

    auto lines = PeerFrameBuffer::lines('\n', 16);
    // In line mode the overlong line ends at the first line feed, so "tail" goes with it; nothing
    // stays buffered after the final "OK".
    EXPECT_EQ(feed(lines, {flood, flood, "tail\nOK\n"}), QList<QByteArray>{"OK"});
    EXPECT_EQ(lines.bufferedBytes(), 0);
    // A line of 17 bytes is one over the cap, so it is the second overlong frame; the line after
    // it is read.
    EXPECT_EQ(feed(lines, {QByteArray(17, 'y') + "\nOK2\n"}), QList<QByteArray>{"OK2"});
    EXPECT_EQ(lines.overlongFrames(), 2);
}
