#pragma once

#include "audio/HistoryColumn.h"

#include <QList>

#include <cstdint>
#include <vector>

// One 128-row history of bytes, `bufferLen` columns long: row r is the history of the strip at
// position r of the strip list. Each produced column moves the head (`bufferStart`, the index of
// the newest column) one on, wrapping at `bufferLen`; the first column lands at index 1 and
// index 0 is first written after `bufferLen` columns. The byte k columns older than the newest
// is at (bufferStart - k) mod bufferLen; bytes never written read 0.
//
// Thread contract: main thread only (the level-history tick writes, the history views read).
class CharRingBuffer {
public:
    // `channels` rows (at most 128) of `bufferLen` zero bytes (at least 1), head 0.
    CharRingBuffer(int channels, int bufferLen);

    int channels() const { return channels_; }
    int bufferLen() const { return bufferLen_; }
    int bufferStart() const { return bufferStart_; }
    // Row r (0 <= r < channels), bufferLen bytes.
    const std::uint8_t* row(int r) const { return data_.data() + std::size_t(r) * std::size_t(bufferLen_); }
    // The column produced last.
    const HistoryColumn& latestUpdate() const { return latestUpdate_; }

    // Stores the first n bytes of the column (n clamped to 0..128) as the newest column; rows
    // beyond n take the bytes the previous column left in latestUpdate.
    void produceOne(const std::uint8_t* column, int n);

    // Moves rows with the strips when the strip list is reordered: `oldOrder` and `newOrder` are
    // the strips' csIDs before and after. For each position k of oldOrder whose csID sits at
    // another position j of newOrder (both below `channels`), row j takes a copy of row k as it
    // was before the call. Rows no moved strip lands on keep their bytes; a csID missing from
    // newOrder leaves its row where it was.
    void rearrangeLevels(const QList<qint64>& oldOrder, const QList<qint64>& newOrder);

    // Zeroes every row and puts the head back to 0.
    void reset();
    // The newest byte of row r; 0 for a row out of range.
    std::uint8_t getLatestSample(int r) const;
    // Copies the `wanted` newest bytes of row r into dst, newest first, stepping back from the
    // head with wrap-around; at most bufferLen bytes. Returns the count copied (0 for a row out
    // of range).
    int getChannelData(std::uint8_t* dst, int wanted, int r) const;

private:
    int channels_;
    int bufferLen_;
    int bufferStart_ = 0;
    std::vector<std::uint8_t> data_;
    HistoryColumn latestUpdate_{};
};
