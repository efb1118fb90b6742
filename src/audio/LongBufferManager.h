#pragma once

#include "audio/CharRingBuffer.h"
#include "audio/HistoryColumn.h"
#include "core/ChannelStripController.h"
#include "core/LevelHistoryClients.h"
#include "core/SpscRing.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

// The live values of a receiver as the history samples them (WirelessDevice's rf, rfA, rfB,
// diversity and quality).
struct ReceiverReading {
    int rf = 0;
    int rfA = 0;
    int rfB = 0;
    int diversity = 0;
    int quality = 0;
};

// The console's scrolling level history: for every strip position, ten times a second, one byte
// of audio level and six bytes of receiver and alert state, kept for the last `longRingBufLen`
// columns in seven CharRingBuffers (one per LevelHistoryKind).
//
// Push side (audio thread): the engine's input processing calls produceOne() once per 0.1 s of
// audio time with its 128-byte column of LevelCodes. That queues the seven current columns (the
// audio column delivered at the previous call, with receiver levels patched in, and the six
// receiver and alert columns of the latest tick) into seven SPSC queues, then takes the new audio
// column as the current one. So the audio history runs one column behind the audio input.
//
// Pull side (main thread): the 0.1 s tick, update(), samples receivers and alert flags into the
// current columns, drains every queued column into its ring (sending each to the client slots),
// and hands the current audio column to the level display. The history views read the rings
// (levelRingBuffer() ...) by position; the strip reordering code calls rearrangeStripRows().
//
// Marks in the alert history: addMarker() makes the next tick write AlertMarkOperator for every
// strip; a strip whose state has warningAck gets AlertMarkSignalCondition and warningAddedToBuffer.
// A mark stays in the current alert column until a column queued after it was written has
// completed; the next tick then clears the marker request or the strip's warningAck and
// warningAddedToBuffer. While nothing is produced (capture stopped) the marks wait, and the first
// column after the restart carries them.
//
// Thread contract:
// - produceOne(): the audio thread (one producer). It allocates nothing, locks nothing, and
//   touches only this object's current columns, counters and queues (never the strip list).
// - Everything else: main thread.
// Memory order: the current columns are arrays of relaxed atomic bytes (a column may mix bytes
// of two ticks, never a torn byte). Whether a queued column carries a mark is decided with
// generations: a tick that writes new marks then stores a new `markGeneration` (release);
// produceOne() loads it (acquire) before it reads the columns, so it sees every mark of that
// generation, and stores it as `copiedGeneration` (release) once the columns are queued. The
// tick settles a mark first written in generation g once `copiedGeneration` >= g.
class LongBufferManager {
public:
    static constexpr int kChannels = kHistoryColumnBytes;
    // Requested queue size; the ring rounds it to a 4096-byte page, 32 columns.
    static constexpr std::size_t kQueueBytes = 1280;
    static constexpr int kTickMilliseconds = 100;
    static constexpr int kDefaultRingLength = 3000;

    struct Collaborators {
        // The console's strip list; list position = column byte. Empty when unset.
        std::function<const ChannelStripList&()> strips;
        // The registry's live values for a receiver name; nothing when no receiver has it.
        std::function<std::optional<ReceiverReading>(const QString& receiverName)> receiver;
        // Level display feed: overwrites the bytes of receiver-level strips in the audio column
        // before it is queued; then receives the audio column at the end of every tick.
        std::function<void(std::uint8_t* column, const ChannelStripList& strips)> replaceLevelsWithReceiverLevels;
        std::function<void(const std::uint8_t* column)> updateLevels;
        // Columns per history ring (values below 1 count as 1).
        int longRingBufLen = kDefaultRingLength;
        // Starts the repeating 0.1 s tick on the current thread's event loop. Tests drive update()
        // by hand instead.
        bool runTimer = true;
    };

    explicit LongBufferManager(Collaborators collaborators);
    ~LongBufferManager();
    LongBufferManager(const LongBufferManager&) = delete;
    LongBufferManager& operator=(const LongBufferManager&) = delete;

    // The store the application built over the strip list and the receiver registry
    // (setSharedInstance); without one, a plain store with the settings' longRingBufLen and the
    // 0.1 s timer, created on first use (on the main thread).
    static LongBufferManager& sharedInstance();
    static void setSharedInstance(LongBufferManager* store);

    // --- push side: audio thread ---
    // Queues the current columns (a kind whose queue is full drops its column), then copies the
    // first `len` bytes (clamped to 0..128) of `column` into the current audio column.
    void produceOne(const std::uint8_t* column, int len);

    // --- main thread ---
    // The client slots that receive the columns; null sends nothing. Not owned.
    void setClients(LevelHistoryClients* clients) { clients_ = clients; }
    LevelHistoryClients* clients() const { return clients_; }
    Collaborators& collaborators() { return collaborators_; }

    // The 0.1 s tick: updateLevelArrays(), drain every queue into its ring in kind order
    // (sending the columns), then hand the current audio column to updateLevels.
    void update();
    // Sampling: settles hand-shakes whose marked column has been queued, then writes the alert
    // byte of every strip and the five receiver bytes of every strip with a receiver name, and
    // lets the display feed patch receiver levels into the audio column.
    void updateLevelArrays();
    // Moves every whole queued column of the kind into its ring, oldest first, sending each one
    // to every occupied client slot (kinds with a Command). Returns the number of columns moved.
    int updateBuffer(LevelHistoryKind kind);

    // Marks the columns of the next tick with the operator marker for every strip.
    void addMarker();
    bool markerRequested() const { return markerRequested_; }
    bool markerAddedToBuffer() const { return markerAddedToBuffer_; }
    // Records whether no strip of the list has an audio input.
    void checkInputChannels();
    bool noInputs() const { return noInputs_; }

    // The history rings.
    CharRingBuffer& ring(LevelHistoryKind kind) { return *rings_[kind]; }
    const CharRingBuffer& ring(LevelHistoryKind kind) const { return *rings_[kind]; }
    CharRingBuffer& levelRingBuffer() { return ring(LevelHistoryKindLevel); }
    CharRingBuffer& rfLevelRingBuffer() { return ring(LevelHistoryKindRf); }
    CharRingBuffer& rfALevelRingBuffer() { return ring(LevelHistoryKindRfA); }
    CharRingBuffer& rfBLevelRingBuffer() { return ring(LevelHistoryKindRfB); }
    CharRingBuffer& rfDivLevelRingBuffer() { return ring(LevelHistoryKindRfDiv); }
    CharRingBuffer& alertRingBuffer() { return ring(LevelHistoryKindAlert); }
    CharRingBuffer& qlRingBuffer() { return ring(LevelHistoryKindQl); }
    // After a drag reorder of the strip list (csIDs before and after): moves the rows of the
    // five histories that follow the strips (level, rf, rfA, rfB, rfDiv); alert and quality
    // keep their rows.
    void rearrangeStripRows(const QList<qint64>& oldOrder, const QList<qint64>& newOrder);

    // A snapshot of a current column (what the next produceOne() would queue for that kind,
    // except that the audio column may still be replaced by the engine).
    HistoryColumn currentColumn(LevelHistoryKind kind) const;
    // Columns waiting in a kind's queue.
    int queuedColumns(LevelHistoryKind kind) const;

private:
    static inline LongBufferManager* installed_ = nullptr;
    using AtomicColumn = std::array<std::atomic<std::uint8_t>, kChannels>;

    const ChannelStripList& stripList() const;
    void storeColumn(LevelHistoryKind kind, int position, std::uint8_t value) {
        current_[kind][std::size_t(position)].store(value, std::memory_order_relaxed);
    }
    void settleHandShakes();
    void patchReceiverLevels();
    void sendColumn(const QString& command, const std::uint8_t* column);

    Collaborators collaborators_;
    LevelHistoryClients* clients_ = nullptr;
    std::array<AtomicColumn, kLevelHistoryKinds> current_{};
    std::array<std::unique_ptr<SpscRing>, kLevelHistoryKinds> queues_;
    std::array<std::unique_ptr<CharRingBuffer>, kLevelHistoryKinds> rings_;
    std::unique_ptr<QTimer> updateTimer_;

    // Hand-shake state, main thread.
    bool markerRequested_ = false;
    bool markerAddedToBuffer_ = false;
    bool noInputs_ = false;
    // Generation in which the pending mark was first written (0: none), per position and for the
    // operator marker.
    std::array<std::uint64_t, kChannels> markedSince_{};
    std::uint64_t markerSince_ = 0;
    std::uint64_t generation_ = 0;  // the last one published

    alignas(64) std::atomic<std::uint64_t> markGeneration_{0};
    alignas(64) std::atomic<std::uint64_t> copiedGeneration_{0};
};
