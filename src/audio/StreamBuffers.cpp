/*
 * Provides four ring buffers that share index helpers: start is the read position, end the write
 * position, and the available count is (end - start) mod length. One slot always stays empty, so a
 * ring holds at most length - 1 samples. RingBuffer guards its state with a mutex, and its
 * consume() blocks until produce() signals. StreamRingBuffer and MonoRingBuffer have no lock.
 * BlockRingBuffer holds whole stereo blocks. Writing past capacity overwrites the oldest data; the
 * stream and block buffers also hold back output while in a filling state.
 */
#include "audio/StreamBuffers.h"

#include "audio/AudioLog.h"

#include <algorithm>
#include <cstring>

namespace {

// In C++ the remainder keeps the dividend's sign, so -3 % 10 = -3, which is corrected to 7; length
// must be positive.
int wrap(int position, int length) {
    const int r = position % length;
    return r < 0 ? r + length : r;
}

// Example: start 8, end 2, length 10 gives wrap(-6) = 4. Equal positions mean empty, and a zero
// length yields 0 instead of dividing by zero.
int availableOf(int start, int end, int length) { return length > 0 ? wrap(end - start, length) : 0; }

// Writes the newest samples of n (at most length - 1) at `end`, wrapping; returns how many.
int writeWrapped(std::vector<float>& ring, int end, const float* src, int n) {
    const int length = int(ring.size());
    // Example: length 10 and n 25 give kept 9, with src moved on by 16, so only the newest samples
    // survive.
    const int kept = std::min(n, length - 1);
    src += n - kept;
    // Splits at the array end; with end 7, kept 5 and length 10, three samples go to 7..9 and two
    // to 0..1.
    const int first = std::min(kept, length - end);
    std::memcpy(ring.data() + end, src, std::size_t(first) * sizeof(float));
    std::memcpy(ring.data(), src + first, std::size_t(kept - first) * sizeof(float));
    return kept;
}

// Moves the write position on by `written`, pushing the read position on where they meet.
void advanceWrite(int& start, int& end, int length, int written) {
    // Example: length 10, start 2, end 8 (6 available), written 5 gives available min(11, 9) = 9,
    // end 3 and start wrap(3 - 9) = 4, so the oldest 2 samples are lost.
    const int available = std::min(availableOf(start, end, length) + written, length - 1);
    end = wrap(end + written, length);
    start = wrap(end - available, length);
}

// Copies m samples from `start`, wrapping.
void readWrapped(const std::vector<float>& ring, int start, float* out, int m) {
    const int length = int(ring.size());
    // The caller keeps m within the available count, so the second copy never runs past the data.
    const int first = std::min(m, length - start);
    std::memcpy(out, ring.data() + start, std::size_t(first) * sizeof(float));
    std::memcpy(out + first, ring.data(), std::size_t(m - first) * sizeof(float));
}

// Hands out up to n samples in place: count, read position and length; the read position moves on.
void handOut(int& start, int end, int length, int n, int* gotLen, int* outStart, int* bufSize) {
    const int available = availableOf(start, end, length);
    // A negative n ends up as 0 through the clamp.
    const int m = std::clamp(std::min(n, available), 0, available);
    if (m < n) qCInfo(lcAudio, "Not enough data in buffer, got only %d", available);
    if (gotLen) *gotLen = m;
    if (outStart) *outStart = start;
    if (bufSize) *bufSize = length;
    // The caller reads the data in place from outStart and must wrap at bufSize itself; the read
    // position has already moved past those samples.
    start = wrap(start + m, length);
}

}  // namespace

// --- RingBuffer ------------------------------------------------------------------------------

RingBuffer::RingBuffer(int channels, int bufferLen)
    : data_(std::size_t(std::clamp(channels, 1, kMaxChannels)),
            std::vector<float>(std::size_t(std::max(bufferLen, 2)))),
      bufferLen_(std::max(bufferLen, 2)), channels_(std::clamp(channels, 1, kMaxChannels)) {}

// Filling and the wake-up condition are left as they are; only the positions are emptied.
void RingBuffer::reset() {
    std::lock_guard guard(lock_);
    bufferStart_ = bufferEnd_ = 0;
}

// Callers must already hold lock_.
int RingBuffer::availableLocked() const { return availableOf(bufferStart_, bufferEnd_, bufferLen_); }

int RingBuffer::dataInBuffer() const {
    std::lock_guard guard(lock_);
    return availableLocked();
}

QString RingBuffer::name() const {
    std::lock_guard guard(lock_);
    return name_;
}

void RingBuffer::setName(const QString& name) {
    std::lock_guard guard(lock_);
    name_ = name;
}

bool RingBuffer::isFilling() const {
    std::lock_guard guard(lock_);
    return filling_;
}

void RingBuffer::setFilling(bool on) {
    std::lock_guard guard(lock_);
    filling_ = on;
}

std::int64_t RingBuffer::counter() const {
    std::lock_guard guard(lock_);
    return counter_;
}

void RingBuffer::produce(const float* const* data, int n, int channelsUsed) {
    {
        std::lock_guard guard(lock_);
        const int available = availableLocked();
        // Example: length 1000 with 950 available moves start on by 600, leaving 350 before the
        // new data is written.
        if (available > 0.9 * bufferLen_) {
            bufferStart_ = wrap(bufferStart_ + int(0.6 * bufferLen_), bufferLen_);
            if (name_ != QLatin1String("Visual")) {
                qCInfo(lcAudio, "Too full, reject some data %d - %d %s", available, bufferLen_, qPrintable(name_));
            }
        }
        if (n > 0) {
            const int used = std::clamp(channelsUsed, 0, channels_);
            int written = 0;
            // All channels write at the same end and keep the same count, since kept depends only
            // on n and the length.
            for (int c = 0; c < used; ++c) written = writeWrapped(data_[std::size_t(c)], bufferEnd_, data[c], n);
            // With no channels, the positions still advance as if n samples were written.
            if (used == 0) written = std::min(n, bufferLen_ - 1);
            advanceWrite(bufferStart_, bufferEnd_, bufferLen_, written);
        }
        // Filling ends once more than half the ring is full.
        if (filling_ && availableLocked() > 0.5 * bufferLen_) {
            qCInfo(lcAudio, "Buffer in midway, turn off filling, %s", qPrintable(name_));
            filling_ = false;
        }
        // Set even when n <= 0, so any produce() wakes a waiting consumer.
        condition_ = true;
    }
    // Notified after the lock is released, so the woken consumer does not immediately block on the
    // mutex.
    produced_.notify_all();
}

void RingBuffer::consume(float* const* out, int n, int* gotLen, int channels) {
    std::unique_lock guard(lock_);
    // Blocks until a produce() has run since the condition last went false.
    produced_.wait(guard, [this] { return condition_; });
    if (gotLen) *gotLen = 0;
    // While filling, nothing is read and the condition stays true, so the next call returns at
    // once.
    if (filling_) {
        qCInfo(lcAudio, "Buffer filling...");
        return;
    }
    ++counter_;
    const int available = availableLocked();
    const int m = std::clamp(std::min(n, available), 0, available);
    if (m < n) qCInfo(lcAudio, "RING: Not enough data in buffer, got only %d %d chans - FILLING", available, channels_);
    if (gotLen) *gotLen = m;
    const int used = std::clamp(channels, 0, channels_);
    for (int c = 0; c < used; ++c) readWrapped(data_[std::size_t(c)], bufferStart_, out[c], m);
    bufferStart_ = wrap(bufferStart_ + m, bufferLen_);
    // Once the ring is drained, the next consume() waits for fresh data.
    condition_ = availableLocked() > 0;
}

// Unlike consume(), this neither waits nor checks the filling state.
const std::vector<std::vector<float>>& RingBuffer::consume2(int n, int* gotLen, int* start, int* bufSize) {
    std::lock_guard guard(lock_);
    handOut(bufferStart_, bufferEnd_, bufferLen_, n, gotLen, start, bufSize);
    return data_;
}

// --- StreamRingBuffer ------------------------------------------------------------------------

StreamRingBuffer::StreamRingBuffer(int channels, int bufferLen)
    : data_(std::size_t(std::clamp(channels, 1, 2)), std::vector<float>(std::size_t(std::max(bufferLen, 2)))),
      bufferLen_(std::max(bufferLen, 2)), channels_(std::clamp(channels, 1, 2)) {}

// Unlike RingBuffer::reset(), this also re-enters the filling state.
void StreamRingBuffer::reset() {
    bufferStart_ = bufferEnd_ = 0;
    filling_ = true;
}

int StreamRingBuffer::dataInBuffer() const { return availableOf(bufferStart_, bufferEnd_, bufferLen_); }

// Example: 0.05 s at 48000 Hz gives a target of 2400 samples.
int StreamRingBuffer::targetFill() const { return int(bufferDur_ * sampleRate_); }

void StreamRingBuffer::produce(const float* const* data, int n, int channelsUsed) {
    if (n <= 0) return;
    const int used = std::clamp(channelsUsed, 0, channels_);
    // This default advances the positions even when no channel is written.
    int written = std::min(n, bufferLen_ - 1);
    for (int c = 0; c < used; ++c) written = writeWrapped(data_[std::size_t(c)], bufferEnd_, data[c], n);
    advanceWrite(bufferStart_, bufferEnd_, bufferLen_, written);
    const int target = targetFill();
    // Example: with a target of 2400, more than 4800 samples discards everything and starts
    // filling again.
    if (dataInBuffer() > 2 * target) {
        qCInfo(lcAudio, "Buffer is too full...reset");
        reset();
    }
    if (dataInBuffer() > target && filling_) filling_ = false;
}

void StreamRingBuffer::consume(float* const* out, int n, int* gotLen, int channels) {
    if (gotLen) *gotLen = 0;
    const int available = dataInBuffer();
    // Output resumes only after produce() pushes the fill above the target.
    if (available == 0 || filling_) {
        qCInfo(lcAudio, "Stream buffer empty, start filling!");
        filling_ = true;
        return;
    }
    const int m = std::clamp(std::min(n, available), 0, available);
    if (m < n) qCInfo(lcAudio, "Not enough data in buffer, got only %d %d chans", available, channels_);
    if (gotLen) *gotLen = m;
    const int used = std::clamp(channels, 0, channels_);
    for (int c = 0; c < used; ++c) readWrapped(data_[std::size_t(c)], bufferStart_, out[c], m);
    bufferStart_ = wrap(bufferStart_ + m, bufferLen_);
}

const std::vector<std::vector<float>>& StreamRingBuffer::consume2(int n, int* gotLen, int* start, int* bufSize) {
    handOut(bufferStart_, bufferEnd_, bufferLen_, n, gotLen, start, bufSize);
    return data_;
}

// --- MonoRingBuffer --------------------------------------------------------------------------

MonoRingBuffer::MonoRingBuffer(int bufferLen)
    : data_(std::size_t(std::max(bufferLen, 2))), bufferLen_(std::max(bufferLen, 2)) {}

void MonoRingBuffer::reset() { bufferStart_ = bufferEnd_ = 0; }

int MonoRingBuffer::dataInBuffer() const { return availableOf(bufferStart_, bufferEnd_, bufferLen_); }

void MonoRingBuffer::produce(const float* data, int n) {
    if (n <= 0) return;
    advanceWrite(bufferStart_, bufferEnd_, bufferLen_, writeWrapped(data_, bufferEnd_, data, n));
}

void MonoRingBuffer::consume(float* out, int n, int* gotLen) {
    if (gotLen) *gotLen = 0;
    const int available = dataInBuffer();
    // A non-positive request returns 0 samples without logging.
    if (n <= 0) return;
    // All or nothing: a short ring returns 0 samples instead of a partial read.
    if (available < n) {
        qCInfo(lcAudio, "Not enough data in buffer, got only %d %d chans", available, channels_);
        return;
    }
    readWrapped(data_, bufferStart_, out, n);
    if (gotLen) *gotLen = n;
    bufferStart_ = wrap(bufferStart_ + n, bufferLen_);
}

// --- BlockRingBuffer -------------------------------------------------------------------------

BlockRingBuffer::BlockRingBuffer(int blockLen, int numBlocks)
    : blockLen_(std::max(blockLen, 0)), numBlocks_(std::clamp(numBlocks, 0, kMaxBlocks)) {
    // A zero block count makes produce() a no-op and consume() return false.
    buffersL_.assign(std::size_t(numBlocks_), std::vector<float>(std::size_t(blockLen_)));
    buffersR_.assign(std::size_t(numBlocks_), std::vector<float>(std::size_t(blockLen_)));
}

int BlockRingBuffer::sizeNow() const { return availableOf(bufferStart_, bufferEnd_, numBlocks_); }

void BlockRingBuffer::produce(const float* left, const float* right, int n) {
    if (numBlocks_ == 0) return;
    const int index = wrap(bufferEnd_, numBlocks_);
    // A block shorter than blockLen_ leaves that slot's tail from its previous use.
    const std::size_t count = std::size_t(std::clamp(n, 0, blockLen_));
    std::memcpy(buffersL_[std::size_t(index)].data(), left, count * sizeof(float));
    std::memcpy(buffersR_[std::size_t(index)].data(), right, count * sizeof(float));
    lastAddedIndex_ = index;
    // Keeps one slot empty, so at most numBlocks - 1 blocks are held.
    bufferEnd_ = (index + 1) % numBlocks_;
    if (bufferEnd_ == bufferStart_) {
        qCInfo(lcAudio, "Buffer full");
        bufferEnd_ = 0;
        bufferStart_ = 1 % numBlocks_;
        filling_ = true;
    }
    // Example: with 8 blocks, output resumes once 4 are held.
    if (sizeNow() >= numBlocks_ / 2 && filling_) {
        qCInfo(lcAudio, "Buffer has now %d blocks, continue", sizeNow());
        filling_ = false;
    }
}

// The returned pointers point into the ring's own storage; a later produce() into that slot
// rewrites what they point at.
bool BlockRingBuffer::consume(const float** left, const float** right) {
    if (sizeNow() == 0 || filling_) {
        qCInfo(lcAudio, "Buffer empty, start filling!");
        filling_ = true;
        return false;
    }
    if (left) *left = buffersL_[std::size_t(bufferStart_)].data();
    if (right) *right = buffersR_[std::size_t(bufferStart_)].data();
    bufferStart_ = (bufferStart_ + 1) % numBlocks_;
    return true;
}
