#include "core/LongAudioRingBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

inline float loadSample(const float& sample) {
    return std::atomic_ref<float>(const_cast<float&>(sample)).load(std::memory_order_relaxed);
}

inline void storeSample(float& sample, float value) {
    std::atomic_ref<float>(sample).store(value, std::memory_order_relaxed);
}

// One contiguous run of a block. The stores stay relaxed atomics (a replay may read the same
// samples on another thread), which the compiler does not turn into vector stores.
void writeRun(float* to, const float* from, qint64 count, bool scale, float gain) {
    if (scale) {
        for (qint64 i = 0; i < count; ++i) storeSample(to[i], from[i] * gain);
    } else {
        for (qint64 i = 0; i < count; ++i) storeSample(to[i], from[i]);
    }
}

// Samples of the next block whose cache lines produce() asks for in advance: a whole block of up
// to 128 frames; longer blocks are sequential enough for the processor's own prefetching once
// their first lines are on the way.
constexpr qint64 kPrefetchSamples = 128;
constexpr qint64 kSamplesPerCacheLine = 64 / static_cast<qint64>(sizeof(float));

void prefetchRun(const float* from, qint64 count) {
    for (qint64 i = 0; i < count; i += kSamplesPerCacheLine) __builtin_prefetch(from + i, 1, 3);
}

}  // namespace

LongAudioRingBuffer::Access::Access(const LongAudioRingBuffer& buffer) : buffer_(buffer) {
    slot_ = buffer_.epoch_.load(std::memory_order_seq_cst) & 1u;
    buffer_.readers_[slot_].fetch_add(1, std::memory_order_seq_cst);
    storage_ = buffer_.storage_.load(std::memory_order_seq_cst);
}

LongAudioRingBuffer::Access::~Access() { buffer_.readers_[slot_].fetch_sub(1, std::memory_order_release); }

LongAudioRingBuffer::LongAudioRingBuffer() = default;

LongAudioRingBuffer::~LongAudioRingBuffer() { releaseAudioBuffer(); }

qint64 LongAudioRingBuffer::findLength(qint32 seconds, qint32 sampleRate) {
    if (seconds <= 0 || sampleRate <= 0) return 0;
    const qint64 product = static_cast<qint64>(seconds) * sampleRate;
    return static_cast<qint64>(std::trunc(static_cast<double>(product) / 4096.0)) * 4096 + 4096;
}

LongAudioRingBuffer::Storage* LongAudioRingBuffer::makeStorage(qint64 length) {
    const size_t bytes = static_cast<size_t>(length) * sizeof(float);
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Anonymous memory reads as zero. Writing one sample per page makes sure every page is a
    // private, resident page now, so the audio thread's first write never faults.
    auto* samples = static_cast<float*>(memory);
    const long page = sysconf(_SC_PAGESIZE);
    const qint64 step = std::max<qint64>(1, (page > 0 ? page : 4096) / static_cast<qint64>(sizeof(float)));
    for (qint64 i = 0; i < length; i += step) storeSample(samples[i], 0.0f);
    return new Storage{samples, length};
}

void LongAudioRingBuffer::freeStorage(Storage* storage) {
    munmap(storage->samples, static_cast<size_t>(storage->length) * sizeof(float));
    delete storage;
}

void LongAudioRingBuffer::waitForReaders() const {
    // Two flips: accesses that registered under either epoch before the storage was switched
    // off are waited for; accesses that start later register under the new epoch and can only
    // see the new storage.
    for (int phase = 0; phase < 2; ++phase) {
        const unsigned old = epoch_.fetch_add(1, std::memory_order_seq_cst) & 1u;
        while (readers_[old].load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
}

void LongAudioRingBuffer::retire(Storage* old) {
    waitForReaders();
    freeStorage(old);
}

bool LongAudioRingBuffer::allocateAudioBuffer(qint32 seconds, qint32 sampleRate) {
    const qint64 length = findLength(seconds, sampleRate);
    if (length <= 0) return false;
    Storage* fresh = makeStorage(length);
    if (!fresh) return false;
    Storage* old = storage_.exchange(fresh, std::memory_order_seq_cst);
    if (old) retire(old);
    return true;
}

void LongAudioRingBuffer::releaseAudioBuffer() {
    Storage* old = storage_.exchange(nullptr, std::memory_order_seq_cst);
    if (old) retire(old);
}

bool LongAudioRingBuffer::isAllocated() const { return storage_.load(std::memory_order_relaxed) != nullptr; }

qint64 LongAudioRingBuffer::length() const {
    Access access(*this);
    return access.storage() ? access.storage()->length : 0;
}

const float* LongAudioRingBuffer::storageForTesting() const {
    Access access(*this);
    return access.storage() ? access.storage()->samples : nullptr;
}

bool LongAudioRingBuffer::produce(const float* samples, qint32 n, float gain) {
    Access access(*this);
    const Storage* s = access.storage();
    if (!s || n < 1 || n > s->length) return false;
    const bool scale = gain < 0.99f || gain > 1.01f;
    qint64 seen = start_.load(std::memory_order_relaxed);
    const qint64 from = (seen < 0 || seen >= s->length) ? 0 : seen;
    // At most two runs: up to the end of the storage, then on from its start.
    const qint64 first = std::min<qint64>(n, s->length - from);
    writeRun(s->samples + from, samples, first, scale, gain);
    writeRun(s->samples, samples + first, n - first, scale, gain);
    qint64 next = from + n;
    if (next >= s->length) next -= s->length;
    // A position set by the main thread meanwhile wins.
    start_.compare_exchange_strong(seen, next, std::memory_order_relaxed);
    // Each strip's write head moves on by one block per period through storage far larger than
    // any cache, so a block's stores would miss, and the locked operations after them (the
    // position above, the reader registration) wait until those stores are done. Asking for the
    // next block's first lines now lets them arrive in the background until the next period.
    const qint64 ahead = std::min<qint64>(n, kPrefetchSamples);
    const qint64 beforeEnd = std::min<qint64>(ahead, s->length - next);
    prefetchRun(s->samples + next, beforeEnd);
    prefetchRun(s->samples, ahead - beforeEnd);
    return true;
}

void LongAudioRingBuffer::startPlayback(qint64 delay) {
    const Storage* s = storage_.load(std::memory_order_acquire);  // main thread: storage is stable
    const qint64 length = s ? s->length : 0;
    qint64 write = start();
    if (write < 0 || write >= length) write = 0;
    if (delay < 0) delay = 0;
    qint64 p = 0;  // further back than the buffer reaches: its start
    if (delay <= write + length) {
        p = write - delay;
        if (p < 0) p += length;
    }
    setPlaybackPointer(p);
}

void LongAudioRingBuffer::copyOut(const Storage& s, qint64 index, float* dst, qint32 n) {
    const qint64 first = std::min<qint64>(n, s.length - index);
    for (qint64 i = 0; i < first; ++i) dst[i] = loadSample(s.samples[index + i]);
    for (qint64 i = first; i < n; ++i) dst[i] = loadSample(s.samples[i - first]);
}

bool LongAudioRingBuffer::readAdvancingFrom(const Storage& s, std::atomic<qint64>& position, float* dst, qint32 n) {
    if (n < 1 || n > s.length) return false;
    qint64 seen = position.load(std::memory_order_relaxed);
    qint64 from = 0;
    qint64 next = 0;
    do {
        from = (seen < 0 || seen >= s.length) ? 0 : seen;
        next = from + n;
        if (next >= s.length) next -= s.length;
    } while (!position.compare_exchange_weak(seen, next, std::memory_order_relaxed));
    copyOut(s, from, dst, n);
    return true;
}

bool LongAudioRingBuffer::getSamples(float* dst, qint32 n) {
    Access access(*this);
    if (!access.storage() || !readAdvancingFrom(*access.storage(), playbackPointer_, dst, n)) return false;
    counter_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool LongAudioRingBuffer::readAdvancing(std::atomic<qint64>& position, float* dst, qint32 n) const {
    Access access(*this);
    return access.storage() && readAdvancingFrom(*access.storage(), position, dst, n);
}

bool LongAudioRingBuffer::readSamples(qint64 index, float* dst, qint32 n) const {
    Access access(*this);
    const Storage* s = access.storage();
    if (!s || n < 1 || n > s->length) return false;
    copyOut(*s, (index < 0 || index >= s->length) ? 0 : index, dst, n);
    return true;
}

std::vector<float> LongAudioRingBuffer::copyAllSamples() const {
    Access access(*this);
    const Storage* s = access.storage();
    if (!s) return {};
    std::vector<float> all(static_cast<size_t>(s->length));
    qint64 oldest = start();
    if (oldest < 0 || oldest >= s->length) oldest = 0;
    const qint64 tail = s->length - oldest;
    for (qint64 i = 0; i < tail; ++i) all[static_cast<size_t>(i)] = loadSample(s->samples[oldest + i]);
    for (qint64 i = 0; i < oldest; ++i) all[static_cast<size_t>(tail + i)] = loadSample(s->samples[i]);
    return all;
}
