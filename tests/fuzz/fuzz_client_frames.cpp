// Feeds a byte stream to the client link's frame reader, cut into pieces whose sizes come from the
// input itself, and checks what a well-behaved reader must guarantee.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "remote/ClientMessageFrame.h"

namespace {
// Small enough that the fuzzer reaches complete and oversized frames alike.
constexpr qint32 kMaxBody = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: the piece size pattern; the rest: the stream.
    const unsigned pattern = data[0];
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = static_cast<qsizetype>(size - 1);

    ClientMessageFrameReader whole(kMaxBody);
    whole.append(stream, length);

    ClientMessageFrameReader pieces(kMaxBody);
    qsizetype offset = 0;
    unsigned step = 0;
    while (offset < length) {
        const qsizetype piece =
            std::min<qsizetype>(length - offset, 1 + ((pattern >> (step % 8)) & 0x7) * (1 + step % 5));
        pieces.append(stream + offset, piece);
        offset += piece;
        ++step;
    }

    // However the stream is cut, the same frames and the same outcome.
    if (whole.state() != pieces.state() || whole.error() != pieces.error()) abort();
    if (whole.hasPartialFrame() != pieces.hasPartialFrame()) abort();
    qsizetype consumed = 0;
    while (auto a = whole.takeFrame()) {
        auto b = pieces.takeFrame();
        if (!b || a->bodyTag != b->bodyTag || a->body != b->body) abort();
        if (a->body.isEmpty() || a->body.size() > kMaxBody) abort();
        // The frame is exactly the bytes at its place in the stream.
        if (ClientMessageFrame::encode(a->body, a->bodyTag) != QByteArray(stream + consumed, 8 + a->body.size()))
            abort();
        consumed += 8 + a->body.size();
    }
    if (pieces.takeFrame()) abort();
    if (consumed > length) abort();
    return 0;
}
