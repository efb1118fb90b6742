/*
 * Tests a length-prefixed frame format in which encode puts an 8-byte little-endian header before
 * the body: the body tag (123 unless given) and then the body length. The reader takes bytes in
 * pieces of any size and keeps the frames it completes until takeFrame hands them out. It reports
 * whether it is in the header, in the body or failed. A body length below one or above the
 * reader's maximum stops it for good.
 */
#include <gtest/gtest.h>

#include <QtEndian>
#include <limits>

#include "remote/ClientMessageFrame.h"

namespace {

// Builds a header by hand, so a test can announce lengths encode never writes, such as zero,
// negative or past the maximum.
QByteArray rawHeader(qint32 tag, qint32 length) {
    QByteArray out(8, Qt::Uninitialized);
    qToLittleEndian<qint32>(tag, out.data());
    qToLittleEndian<qint32>(length, out.data() + 4);
    return out;
}

// Collects frames in order until takeFrame returns an empty value.
QList<ClientMessageFrame> drain(ClientMessageFrameReader& reader) {
    QList<ClientMessageFrame> out;
    while (auto f = reader.takeFrame()) out.append(*f);
    return out;
}

}  // namespace

TEST(ClientMessageFrame, HeaderIsTag123AndBodyLengthLittleEndian) {
    const QByteArray frame = ClientMessageFrame::encode(QByteArray(300, 'x'));
    // 8 header bytes plus 300 body bytes give 308.
    ASSERT_EQ(frame.size(), 308);
    // 123 is 0x7b and 300 is 0x012c, so little-endian they read 7b000000 and 2c010000.
    EXPECT_EQ(frame.left(8), QByteArray::fromHex("7b0000002c010000"));
    EXPECT_EQ(frame.mid(8), QByteArray(300, 'x'));
}

// Two frames (the second with a tag other than 123, which is not compared) cut into two pieces at
// every byte boundary, fed byte by byte, and fed in one piece: always the same two frames.
TEST(ClientMessageFrameReader, DeliversWholeFramesWhereverTheStreamIsCut) {
    const QByteArray first("first body");
    const QByteArray second("the second, longer body");
    const QByteArray stream = ClientMessageFrame::encode(first) + ClientMessageFrame::encode(second, -7);

    auto check = [&](const QList<QByteArray>& pieces, const std::string& what) {
        ClientMessageFrameReader reader;
        for (const QByteArray& piece : pieces) ASSERT_TRUE(reader.append(piece)) << what;
        const QList<ClientMessageFrame> frames = drain(reader);
        ASSERT_EQ(frames.size(), 2) << what;
        EXPECT_EQ(frames[0].bodyTag, 123) << what;
        EXPECT_EQ(frames[0].body, first) << what;
        EXPECT_EQ(frames[1].bodyTag, -7) << what;
        EXPECT_EQ(frames[1].body, second) << what;
        EXPECT_FALSE(reader.hasPartialFrame()) << what;
    };

    check({stream}, "one piece");
    QList<QByteArray> bytes;
    for (char c : stream) bytes.append(QByteArray(1, c));
    check(bytes, "byte by byte");
    // Cuts run from 1 to size minus 1, so neither piece is empty.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        check({stream.left(cut), stream.mid(cut)}, "cut at " + std::to_string(cut));
    }
}

TEST(ClientMessageFrameReader, KnowsWhenAFrameIsStarted) {
    const QByteArray frame = ClientMessageFrame::encode("abc");
    ClientMessageFrameReader reader;
    EXPECT_FALSE(reader.hasPartialFrame());
    reader.append(frame.left(3));
    EXPECT_TRUE(reader.hasPartialFrame());
    EXPECT_EQ(reader.state(), ClientMessageFrameReader::State::ReadingHeader);
    // Three plus six bytes end the 8-byte header and take one body byte, so the reader is now
    // inside the body.
    reader.append(frame.mid(3, 6));
    EXPECT_EQ(reader.state(), ClientMessageFrameReader::State::ReadingBody);
    reader.append(frame.mid(9));
    EXPECT_FALSE(reader.hasPartialFrame());
    EXPECT_EQ(reader.pendingFrameCount(), 1);
}

// A bad length fails at once (the reader never waits for the announced bytes), frames before it are
// kept, and nothing after it is read.
TEST(ClientMessageFrameReader, RejectsLengthsOutsideOneToTheMaximum) {
    constexpr qint32 kMax = 1000;
    struct Case {
        qint32 length;
        ClientMessageFrameReader::Error error;
    };
    const Case cases[] = {
        {0, ClientMessageFrameReader::Error::NonPositiveBodyLength},
        {-1, ClientMessageFrameReader::Error::NonPositiveBodyLength},
        {std::numeric_limits<qint32>::min(), ClientMessageFrameReader::Error::NonPositiveBodyLength},
        {kMax + 1, ClientMessageFrameReader::Error::BodyTooLong},
        {std::numeric_limits<qint32>::max(), ClientMessageFrameReader::Error::BodyTooLong},
    };
    for (const Case& c : cases) {
        // The constructor argument caps the body length.
        ClientMessageFrameReader reader(kMax);
        const QByteArray stream =
            ClientMessageFrame::encode("good") + rawHeader(123, c.length) + ClientMessageFrame::encode("after");
        // The whole stream is one append, so the bad header inside it makes that call return
        // false.
        EXPECT_FALSE(reader.append(stream)) << c.length;
        EXPECT_EQ(reader.state(), ClientMessageFrameReader::State::Failed) << c.length;
        EXPECT_EQ(reader.error(), c.error) << c.length;
        EXPECT_EQ(reader.offendingBodyLength(), c.length);
        EXPECT_FALSE(reader.errorString().isEmpty());
        const QList<ClientMessageFrame> frames = drain(reader);
        ASSERT_EQ(frames.size(), 1) << c.length;
        EXPECT_EQ(frames[0].body, "good");
        // A failed reader keeps refusing input and queues nothing more.
        EXPECT_FALSE(reader.append(ClientMessageFrame::encode("later")));
        EXPECT_EQ(reader.pendingFrameCount(), 0);
    }

    // A body of exactly kMax bytes is accepted, so the upper bound is inclusive.
    ClientMessageFrameReader atMax(kMax);
    EXPECT_TRUE(atMax.append(ClientMessageFrame::encode(QByteArray(kMax, 'm'))));
    EXPECT_EQ(drain(atMax).size(), 1);
}
