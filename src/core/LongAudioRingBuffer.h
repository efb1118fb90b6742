#pragma once

#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <vector>

// The recent audio of one strip: a circular array of float samples (about 300 s), written by the
// audio input processing after the strip gain, read back for the history replay (the buffer's
// own replay position for the console's monitor pair, a strip controller's position for a client
// slot) and, oldest sample first, for the WAV export.
//
// Thread contract:
// - allocateAudioBuffer, releaseAudioBuffer, startPlayback, setStart, setPlaybackPointer,
//   copyAllSamples: main thread; setStart only while nothing records into the buffer.
// - produce: one audio thread at a time (the input processing), the only writer of the samples
//   and of the write position. getSamples, readSamples, readAdvancing: audio threads (any number).
//   None of these allocate, lock or log.
// - Every audio-side access registers in one registry shared by all recordings (two counters
//   chosen by an epoch, each counting readers and writers apart). The input processing registers
//   once per callback for all the recordings it writes (Recording). Sample storage is allocated
//   and pre-faulted on the main thread and published with one atomic store; switching it off
//   (release, or a new allocation) unpublishes it and frees it only after every registration that
//   could still see it has gone: the main thread flips the epoch twice and waits for each counter
//   to drain, so a steady stream of new accesses never holds it up.
// - Samples: a writer that registers while no reader is registered stores its blocks with plain
//   (vector) stores and publishes each with a release store of the write position; readers load
//   samples as relaxed atomics. Registration is sequentially consistent and each side reads the
//   other's count after its own, so a reader and a writer that overlap always see each other
//   (Dekker): either the writer saw the reader and stores relaxed atomics for its whole
//   registration, or the reader saw the writer and leaves out the samples that writer may be
//   storing (kWriterReach samples from the write position it loaded), which read as 0. A reader
//   that finished before a writer registered happens-before that writer's stores (its release
//   unregistration is read by the writer's acquire load of the counter), and the other way round.
//   So a replay that meets the block being recorded at that very moment gets silence there, never
//   a torn value; without a concurrent writer every sample reads as stored.
// - Positions are atomics. A replay position is set by the main thread (store) and advanced by
//   the audio side with compare-and-swap, so neither update is lost.
class LongAudioRingBuffer {
public:
    LongAudioRingBuffer();
    ~LongAudioRingBuffer();
    LongAudioRingBuffer(const LongAudioRingBuffer&) = delete;
    LongAudioRingBuffer& operator=(const LongAudioRingBuffer&) = delete;

    // Sample count for `seconds` at `sampleRate`: trunc(seconds x rate / 4096) x 4096 + 4096
    // (always a whole number of 4096-sample pages); 0 when either value is 0 or less.
    static qint64 findLength(qint32 seconds, qint32 sampleRate);

    // Allocates zero-filled, pre-faulted storage of findLength samples and publishes it; storage
    // that existed before is switched off and freed safely. False (nothing changed) when the
    // arguments are not positive or the memory cannot be had.
    bool allocateAudioBuffer(qint32 seconds, qint32 sampleRate);
    // Switches the storage off and frees it once no audio-side access can touch it; length
    // becomes 0. Positions are kept. Nothing happens when there is no storage.
    void releaseAudioBuffer();
    bool isAllocated() const;

    // Writes n samples at the write position (scaled by gain unless the gain lies within
    // 0.99..1.01, in which case they are stored bit for bit), in at most two runs (up to the end
    // of the buffer, then on from its start), and moves the write position on; then has the
    // cache fetch the first samples of the next block. False when there is no storage or n is
    // not within 1..length.
    bool produce(const float* samples, qint32 n, float gain);

    // One registration of the input processing for every recording it writes in one callback.
    // Each recording is written at most once under one registration; blocks of up to
    // kWriterReach samples are stored with plain stores when no reader was registered.
    class Recording {
    public:
        Recording();
        ~Recording();
        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;
        // Whether no reader was registered when this registration began.
        bool plainStores() const { return plain_; }

    private:
        unsigned slot_;
        bool plain_;
    };
    // produce() under an existing registration.
    bool produce(const Recording& recording, const float* samples, qint32 n, float gain);

    // Samples from the write position on that a reader meeting a registered writer leaves out.
    static constexpr qint64 kWriterReach = 2048;

    // Starts the buffer's own replay `delay` samples behind the write position (wrapping below 0);
    // a delay below 0 counts as 0 and a start still below 0 becomes 0.
    void startPlayback(qint64 delay);
    // Copies the next n samples at the buffer's own replay position into dst and moves the
    // position on, reading a block that passes the end in two pieces. False (dst untouched) when
    // there is no storage or n is not within 1..length.
    bool getSamples(float* dst, qint32 n);

    // Copies n samples from index on (wrapping at the end) into dst without moving any position.
    // An index outside the buffer counts as 0.
    bool readSamples(qint64 index, float* dst, qint32 n) const;
    // Copies n samples at `position` into dst and advances `position` (compare-and-swap, so a
    // store by the main thread in between is not lost). A position outside the buffer counts as
    // 0. Used by strip controllers that keep their own replay position.
    bool readAdvancing(std::atomic<qint64>& position, float* dst, qint32 n) const;

    // All samples, oldest first (index start, start + 1, ... modulo length). Empty when there is
    // no storage. Main thread.
    std::vector<float> copyAllSamples() const;

    // Samples in the storage; 0 when there is none.
    qint64 length() const;
    // Write position: index of the next sample to be written, and once the buffer has been filled
    // the oldest sample.
    qint64 start() const { return start_.load(std::memory_order_relaxed); }
    qint64 startPointer() const { return start(); }
    void setStart(qint64 v) { start_.store(v, std::memory_order_relaxed); }
    qint64 playbackPointer() const { return playbackPointer_.load(std::memory_order_relaxed); }
    void setPlaybackPointer(qint64 v) { playbackPointer_.store(v, std::memory_order_relaxed); }
    // Samples produced since the buffer was made, never wrapping: how far the write position has
    // moved on between two looks even when it went round the whole buffer meanwhile. Published
    // with the write position.
    qint64 written() const { return written_.load(std::memory_order_acquire); }
    // Blocks handed out by getSamples.
    qint64 counter() const { return counter_.load(std::memory_order_relaxed); }

    // Start of the storage (for tests that check the memory is resident); nullptr when none.
    const float* storageForTesting() const;

private:
    struct Storage {
        float* samples;
        qint64 length;
    };

    // One audio-side read: registers as a reader, then loads the storage (and, when a writer is
    // registered, the write position the writer may be storing from); unregisters when it goes.
    class Access {
    public:
        explicit Access(const LongAudioRingBuffer& buffer);
        ~Access();
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        const Storage* storage() const { return storage_; }
        // Start of the samples a concurrent writer may be storing; -1 when no writer was seen.
        qint64 writerFrom() const { return writerFrom_; }

    private:
        unsigned slot_;
        const Storage* storage_;
        qint64 writerFrom_;
    };

    std::atomic<Storage*> storage_{nullptr};
    alignas(64) std::atomic<qint64> start_{0};
    std::atomic<qint64> written_{0};
    std::atomic<qint64> playbackPointer_{0};
    std::atomic<qint64> counter_{0};

    static Storage* makeStorage(qint64 length);
    static void freeStorage(Storage* storage);
    // Waits until no audio-side registration that began before the call is left.
    static void waitForReaders();
    static void retire(Storage* old);
    static bool readAdvancingFrom(const Access& access, std::atomic<qint64>& position, float* dst, qint32 n);
    static void copyOut(const Access& access, qint64 index, float* dst, qint64 n);
};
