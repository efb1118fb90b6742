#include "core/LongAudioRingBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

inline float loadSample(const float& sample) {
    return std::atomic_ref<float>(const_cast<float&>(sample)).load(std::memory_order_relaxed);
}

inline void storeSample(float& sample, float value) {
    std::atomic_ref<float>(sample).store(value, std::memory_order_relaxed);
}

// The registry of every audio-side access to any recording. Each counter holds the readers in
// its low half and the writers in its high half; new registrations go to the counter of the
// current epoch.
constexpr std::uint64_t kReader = 1;
constexpr std::uint64_t kWriter = std::uint64_t(1) << 32;
constexpr std::uint64_t kReaderMask = kWriter - 1;

struct Registry {
    std::atomic<unsigned> epoch{0};
    alignas(64) std::atomic<std::uint64_t> counts[2] = {0, 0};
    std::mutex flipping;  // main threads only: one epoch flip sequence at a time
};
constinit Registry registry;

// Registers `weight` in the current counter; returns the slot and what both counters held
// besides this registration.
unsigned enroll(std::uint64_t weight, std::uint64_t* others) {
    const unsigned slot = registry.epoch.load(std::memory_order_seq_cst) & 1u;
    const std::uint64_t mine = registry.counts[slot].fetch_add(weight, std::memory_order_seq_cst);
    *others = mine + registry.counts[slot ^ 1u].load(std::memory_order_seq_cst);
    return slot;
}

// One contiguous run of a block. The scaled copy is written in explicit vectors of eight samples,
// so that it is vector code whatever the optimisation level (the compiler's own vectoriser leaves
// a loop of unknown length scalar below -O3): two SSE registers on the baseline processor, one
// 256-bit register where the processor has AVX2 (the same products, fewer stores into lines that
// miss). Each sample is the same product as one at a time.
typedef float Samples __attribute__((vector_size(32)));
constexpr qint64 kSamplesPerVector = qint64(sizeof(Samples) / sizeof(float));

#if defined(__x86_64__) && !defined(KELMORA_SANITIZED)
[[gnu::target_clones("avx2", "default")]]
#endif
void writePlain(float* __restrict to, const float* __restrict from, qint64 count, bool scale, float gain) {
    if (!scale) {
        if (count > 0) std::memcpy(to, from, std::size_t(count) * sizeof(float));
        return;
    }
    qint64 i = 0;
    for (; i + kSamplesPerVector <= count; i += kSamplesPerVector) {
        Samples v;
        std::memcpy(&v, from + i, sizeof v);
        v *= gain;
        std::memcpy(to + i, &v, sizeof v);
    }
    for (; i < count; ++i) to[i] = from[i] * gain;
}

// The same as relaxed atomics, for a registration that began while a reader was registered.
void writeAtomic(float* to, const float* from, qint64 count, bool scale, float gain) {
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

LongAudioRingBuffer::Recording::Recording() {
    std::uint64_t others = 0;
    slot_ = enroll(kWriter, &others);
    plain_ = (others & kReaderMask) == 0;
}

LongAudioRingBuffer::Recording::~Recording() { registry.counts[slot_].fetch_sub(kWriter, std::memory_order_release); }

LongAudioRingBuffer::Access::Access(const LongAudioRingBuffer& buffer) {
    std::uint64_t others = 0;
    slot_ = enroll(kReader, &others);
    storage_ = buffer.storage_.load(std::memory_order_seq_cst);
    writerFrom_ = -1;
    if (others >= kWriter && storage_) {
        const qint64 start = buffer.start_.load(std::memory_order_acquire);
        writerFrom_ = (start < 0 || start >= storage_->length) ? 0 : start;
    }
}

LongAudioRingBuffer::Access::~Access() { registry.counts[slot_].fetch_sub(kReader, std::memory_order_release); }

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

void LongAudioRingBuffer::waitForReaders() {
    // Two flips: registrations made under either epoch before the storage was switched off are
    // waited for; registrations made later go to the new epoch's counter and can only see the new
    // storage.
    std::lock_guard<std::mutex> lock(registry.flipping);
    for (int phase = 0; phase < 2; ++phase) {
        const unsigned old = registry.epoch.fetch_add(1, std::memory_order_seq_cst) & 1u;
        while (registry.counts[old].load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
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
    const Recording recording;
    return produce(recording, samples, n, gain);
}

bool LongAudioRingBuffer::produce(const Recording& recording, const float* samples, qint32 n, float gain) {
    const Storage* s = storage_.load(std::memory_order_seq_cst);
    if (!s || n < 1 || n > s->length) return false;
    const bool scale = gain < 0.99f || gain > 1.01f;
    const qint64 seen = start_.load(std::memory_order_relaxed);  // this thread's own
    const qint64 from = (seen < 0 || seen >= s->length) ? 0 : seen;
    // At most two runs: up to the end of the storage, then on from its start.
    const qint64 first = std::min<qint64>(n, s->length - from);
    if (recording.plainStores() && n <= kWriterReach) {
        writePlain(s->samples + from, samples, first, scale, gain);
        writePlain(s->samples, samples + first, n - first, scale, gain);
    } else {
        writeAtomic(s->samples + from, samples, first, scale, gain);
        writeAtomic(s->samples, samples + first, n - first, scale, gain);
    }
    qint64 next = from + n;
    if (next >= s->length) next -= s->length;
    written_.store(written_.load(std::memory_order_relaxed) + n, std::memory_order_release);  // this thread's own
    start_.store(next, std::memory_order_release);
    // Each strip's write head moves on by one block per period through storage far larger than
    // any cache, so a block's stores would miss. Asking for the next block's first lines now lets
    // them arrive in the background until the next period.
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

void LongAudioRingBuffer::copyOut(const Access& access, qint64 index, float* dst, qint64 n) {
    const Storage& s = *access.storage();
    const qint64 guard = access.writerFrom();
    if (guard < 0) {
        const qint64 first = std::min<qint64>(n, s.length - index);
        for (qint64 i = 0; i < first; ++i) dst[i] = loadSample(s.samples[index + i]);
        for (qint64 i = first; i < n; ++i) dst[i] = loadSample(s.samples[i - first]);
        return;
    }
    // A writer was registered: the samples it may be storing read as 0.
    const qint64 reach = std::min(kWriterReach, s.length);
    qint64 q = index;
    for (qint64 i = 0; i < n; ++i) {
        qint64 ahead = q - guard;
        if (ahead < 0) ahead += s.length;
        dst[i] = ahead < reach ? 0.0f : loadSample(s.samples[q]);
        if (++q == s.length) q = 0;
    }
}

bool LongAudioRingBuffer::readAdvancingFrom(const Access& access, std::atomic<qint64>& position, float* dst, qint32 n) {
    const Storage& s = *access.storage();
    if (n < 1 || n > s.length) return false;
    qint64 seen = position.load(std::memory_order_relaxed);
    qint64 from = 0;
    qint64 next = 0;
    do {
        from = (seen < 0 || seen >= s.length) ? 0 : seen;
        next = from + n;
        if (next >= s.length) next -= s.length;
    } while (!position.compare_exchange_weak(seen, next, std::memory_order_relaxed));
    copyOut(access, from, dst, n);
    return true;
}

bool LongAudioRingBuffer::getSamples(float* dst, qint32 n) {
    Access access(*this);
    if (!access.storage() || !readAdvancingFrom(access, playbackPointer_, dst, n)) return false;
    counter_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool LongAudioRingBuffer::readAdvancing(std::atomic<qint64>& position, float* dst, qint32 n) const {
    Access access(*this);
    return access.storage() && readAdvancingFrom(access, position, dst, n);
}

bool LongAudioRingBuffer::readSamples(qint64 index, float* dst, qint32 n) const {
    Access access(*this);
    const Storage* s = access.storage();
    if (!s || n < 1 || n > s->length) return false;
    copyOut(access, (index < 0 || index >= s->length) ? 0 : index, dst, n);
    return true;
}

std::vector<float> LongAudioRingBuffer::copyAllSamples() const {
    Access access(*this);
    const Storage* s = access.storage();
    if (!s) return {};
    std::vector<float> all(static_cast<size_t>(s->length));
    qint64 oldest = start();
    if (oldest < 0 || oldest >= s->length) oldest = 0;
    copyOut(access, oldest, all.data(), s->length);
    return all;
}
