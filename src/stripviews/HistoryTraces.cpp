/*
 * Maps history ring bytes to normalised trace coordinates, and a click position to a replay delay;
 * the functions keep no state, and the single-strip view calls them for each point it draws.
 */
#include "stripviews/HistoryTraces.h"

#include "audio/CharRingBuffer.h"

#include <algorithm>
#include <cmath>

namespace HistoryTraces {

int columnOf(int i, int start, int len) {
    if (len <= 0) return 0;
    // Example: start 9, len 10, i 0 gives column 0, the one after the newest; the next line moves
    // a negative remainder, from a negative start, back into 0..len-1.
    const int c = (start + 1 + i) % len;
    return c < 0 ? c + len : c;
}

float pointX(int i, int n) { return n <= 0 ? -1.0f : float(i) / (float(n) * 0.5f) - 1.0f; }

float audioY(std::uint8_t level) {
    // The byte is read as signed, so 128..255 count as negative, clamp to 0 and draw at -0.9.
    const int signedLevel = std::int8_t(level);
    const float l = float(std::clamp(signedLevel, 0, 100));
    return (l / 100.0f * 2.0f - 1.0f) * 0.9f;
}

float qualityY(std::uint8_t quality) { return (float(std::int8_t(quality)) * 0.4f - 1.0f) * 0.91f; }

float rfY(std::uint8_t rf) {
    // A negative byte has no value; above 100 % (a receiver may report 102 %) draws as 100.
    const float y = (float(std::min<int>(std::int8_t(rf), 100)) / 100.0f * 2.0f - 1.0f) * 0.9f;
    // Byte 255 reads as -1 and gives (-0.01 * 2 - 1) * 0.9 = -0.918, below -0.91, so kMissing;
    // byte 0 gives -0.9 and is kept.
    return y < -0.91f ? kMissing : y;
}

qint32 replayDelay(float cursor, int ringLen, float sampleRate) {
    const float span = float(ringLen) * sampleRate / 10.0f;
    const auto t = qint64((1.0f - cursor) * span);
    // Example: ringLen 3000 at 48000 gives a span of 14,400,000; cursor 0.5 gives 7,200,000,
    // rounded down to 7,196,672, plus 8192 is 7,204,864.
    qint64 d = t / 4096 * 4096 + 8192;
    if (float(d) > span) d = qint64(span - 4096.0f);
    return qint32(std::max<qint64>(d, 0));
}

AlertLine alertLineAt(const CharRingBuffer& ring, int row, int i) {
    const int len = ring.bufferLen();
    if (row < 0 || row >= ring.channels() || i < 0 || i >= len) return AlertLineNone;
    const std::uint8_t* bytes = ring.row(row);
    const std::uint8_t m = bytes[columnOf(i, ring.bufferStart(), len)];
    const std::uint8_t p = i == 0 ? 0 : bytes[columnOf(i - 1, ring.bufferStart(), len)];
    if (p == 0 && m == 1) return AlertLineAlert;
    if (m == 2) return AlertLineMarker;
    return AlertLineNone;
}

}  // namespace HistoryTraces
