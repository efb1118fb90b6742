/*
 * Keeps per-strip byte histories in one flat block, with row r at offset r × bufferLen. produceOne
 * advances the head and writes one column across every row, rearrangeLevels copies rows from a
 * snapshot, and the readers walk back from the head.
 */
#include "audio/CharRingBuffer.h"

#include <algorithm>
#include <cstring>

// A length of at least 1 keeps the modulo in produceOne from dividing by zero.
CharRingBuffer::CharRingBuffer(int channels, int bufferLen)
    : channels_(std::clamp(channels, 0, kHistoryColumnBytes)), bufferLen_(std::max(bufferLen, 1)),
      data_(std::size_t(channels_) * std::size_t(bufferLen_), 0) {}

void CharRingBuffer::produceOne(const std::uint8_t* column, int n) {
    n = std::clamp(n, 0, kHistoryColumnBytes);
    if (n > 0) std::memcpy(latestUpdate_.data(), column, std::size_t(n));
    bufferStart_ = (bufferStart_ + 1) % bufferLen_;
    for (int r = 0; r < channels_; ++r)
        data_[std::size_t(r) * std::size_t(bufferLen_) + std::size_t(bufferStart_)] = latestUpdate_[r];
}

// Copies come from the snapshot, so swapping the strips at positions 0 and 1 still moves each
// row's old bytes rather than an already overwritten row.
void CharRingBuffer::rearrangeLevels(const QList<qint64>& oldOrder, const QList<qint64>& newOrder) {
    const std::vector<std::uint8_t> before = data_;
    const std::size_t len = std::size_t(bufferLen_);
    for (qsizetype k = 0; k < oldOrder.size() && k < channels_; ++k) {
        const qsizetype j = newOrder.indexOf(oldOrder[k]);
        if (j < 0 || j >= channels_ || j == k) continue;
        std::memcpy(data_.data() + std::size_t(j) * len, before.data() + std::size_t(k) * len, len);
    }
}

void CharRingBuffer::reset() {
    std::fill(data_.begin(), data_.end(), 0);
    bufferStart_ = 0;
}

std::uint8_t CharRingBuffer::getLatestSample(int r) const {
    if (r < 0 || r >= channels_) return 0;
    return row(r)[bufferStart_];
}

// Reads the head first and then wraps from index 0 to bufferLen - 1: with length 4, head 1 and
// wanted 3, it reads indexes 1, 0 and 3.
int CharRingBuffer::getChannelData(std::uint8_t* dst, int wanted, int r) const {
    if (r < 0 || r >= channels_ || wanted <= 0) return 0;
    const int n = std::min(wanted, bufferLen_);
    const std::uint8_t* src = row(r);
    int idx = bufferStart_;
    for (int i = 0; i < n; ++i) {
        dst[i] = src[idx];
        idx = idx == 0 ? bufferLen_ - 1 : idx - 1;
    }
    return n;
}
