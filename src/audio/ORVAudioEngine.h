#pragma once

#include "audio/AudioDevice.h"
#include "audio/CallbackEpoch.h"
#include "audio/SignalConditionAnalysis.h"
#include "audio/SnapshotCell.h"
#include "audio/VXMicrophone.h"
#include "audio/VXOutput.h"
#include "core/ChannelStripController.h"
#include "core/ClientAudioPort.h"
#include "core/EngineClientSlots.h"
#include "core/SpscRing.h"
#include "platform/MainThread.h"
#include "platform/ThreadAnnotations.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ChannelStripManager;
class JackConsoleClient;
class PerformanceManager;
class PlaybackManager;
class QTimer;
class UserSettingsManager;

// The console's audio engine: devices, channel maps, the rings between the audio callback and
// the main thread, start and stop, and the per-block work of the one audio callback.
//
// Every period the sound server's callback runs the capture unit, which hands the block to the
// input processing (processInput: analysis rings, master and client monitor mixes, client
// streams, strip recordings, metering, 0.1 s level columns), then the playback unit, which asks
// the output processing (processOutput: master pair or history replay, client pairs) for the
// output stream. Both can also be called directly on synthetic blocks.
//
// Real-time rules of both processing functions: no allocation, no lock, no log, no Qt call, no
// blocking system call. Flags shared with the main thread are atomics. Audio leaves through SPSC
// rings; a stereo pair is written whole or not at all. What the callback walks (the console's
// strips, the slots with their strip copies and output pairs) is an immutable snapshot, rebuilt
// on the main thread (start, re-map, refreshLists) and freed there once the callback has moved on.
// Dropped and late blocks are counted and reported from the main thread once a second.
//
// Thread contract: processInput/processOutput (and the unit callbacks) on the audio thread;
// everything else on the main thread. The sound server's notifications reach the main thread
// before the engine acts on them (device loss stops the engine there, never on a JACK thread).
class ORVAudioEngine final : public ClientSlotsEngine, public VXMicrophoneDelegate, public VXOutputDataSource {
    Q_OBJECT
public:
    static constexpr int kMaxStrips = 128;
    static constexpr int kAnalysisRings = SignalConditionAnalysis::kMaxChannels;
    static constexpr int kScratchFrames = 1025;
    static constexpr int kScratchBuffers = 4;
    static constexpr int kMaxSlots = 16;
    static constexpr int kLevelColumnBytes = 128;
    static constexpr float kHistoryColumnSeconds = 0.1f;
    // Qt timers count whole milliseconds: the stream pass runs a little more often than the
    // audio it sends arrives (2 ms < 128/48000 s), never less often, so it cannot fall behind.
    static constexpr int kStreamTimerMs = 2;

    static inline const QString kStartListeningLog = QStringLiteral("Start listening");
    static inline const QString kStopListeningLog = QStringLiteral("Stop listening");
    static inline const QString kDeviceLostLog = QStringLiteral("Audio device lost");
    static inline const QString kRestartMessage = QStringLiteral("Audio device lost. Please restart Kelmora");
    static inline const QString kNoInputDeviceMessage = QStringLiteral(
        "Audio input device not found! Please connect either an external soundcard or a virtual soundcard and try "
        "again.");
    static inline const QString kInputDeviceUIDKey = QStringLiteral("inputDeviceUID");
    static inline const QString kOutputDeviceUIDKey = QStringLiteral("outputDeviceUID");

    // How the engine talks to the operator (no widgets here): a message with one default
    // button, and the warning whose only button quits the program.
    struct Alerts {
        std::function<void(const QString&)> showMessage;
        std::function<void(const QString&)> showQuitAlert;
    };

    struct Collaborators {
        // The sound-server client and the capture unit; without them the engine only processes
        // blocks handed to it (tests, benchmarks).
        JackConsoleClient* client = nullptr;
        VXMicrophone* microphone = nullptr;
        AudioDeviceList* devices = nullptr;
        // The console's strip list.
        ChannelStripManager* strips = nullptr;
        // The client slots; the engine's own (all free) when null.
        EngineClientSlots* clientSlots = nullptr;
        PlaybackManager* playback = nullptr;  // the shared one when null
        PerformanceManager* performance = nullptr;  // the engine's own when null
        // gainMode (read by the audio callback) and bufferLength; 0 and 128 when null. The
        // analysis reads its settings here too (when null: gain mode 0, warnings on, no low test).
        UserSettingsManager* settings = nullptr;
        // Takes each 0.1 s column of LevelCodes (audio thread; must not block).
        std::function<void(const std::uint8_t* column, int length)> produceLevelColumn;
        Alerts alerts;
        // Sample rates the engine runs at.
        std::vector<double> acceptedSampleRates = {48000.0, 96000.0};
        // The processor time the calling thread has used, in seconds; a block's load and lateness
        // are measured with it. When null: on a real-time server the monotonic clock (the
        // server's real-time threads are not pre-empted by the rest of the machine, so wall time
        // is processor time, and reading it is no system call), otherwise the thread's own
        // processor-time clock. Tests drive their own. Called on the audio thread: must not block
        // or allocate.
        double (*processorSeconds)() = nullptr;
    };

    // Counts of what went wrong on the audio thread since creation.
    struct Counters {
        std::uint64_t analysisDrops = 0;  // blocks an analysis ring had no room for
        std::uint64_t masterDrops = 0;  // master pair blocks dropped (ring full)
        std::uint64_t mixDrops = 0;  // client mix pair blocks dropped
        std::uint64_t streamDrops = 0;  // client stream blocks dropped
        std::uint64_t masterUnderruns = 0;
        std::uint64_t mixUnderruns = 0;
        // The thread's processor time for a block's processing exceeded the block's duration
        // (time the thread was pre-empted does not count).
        std::uint64_t lateBlocks = 0;
        std::uint64_t refusedBlocks = 0;  // blocks longer than the scratch buffers
        // Frames of the blocks mixed: every streaming slot's stream ring got them, less the
        // dropped blocks (streamDrops) and the blocks a replay fed instead.
        std::uint64_t mixedFrames = 0;
    };

    explicit ORVAudioEngine(Collaborators collaborators, QObject* parent = nullptr);
    ~ORVAudioEngine() override;
    ORVAudioEngine(const ORVAudioEngine&) = delete;
    ORVAudioEngine& operator=(const ORVAudioEngine&) = delete;

    // The engine the application built and joined to the strips, settings and level history
    // (setSharedInstance); without one, a plain engine on the console's client and units.
    static ORVAudioEngine& sharedInstance();
    static void setSharedInstance(ORVAudioEngine* engine);

    // Makes the strip list ask this engine for the input channel count and re-maps, and sizes
    // strip recordings at this engine's rate.
    void attachStripManager();
    void setClientSlots(EngineClientSlots* clientSlots) override;
    EngineClientSlots* clientSlots() const override { return slots_; }
    void setLevelColumnSink(std::function<void(const std::uint8_t*, int)> sink);
    // The stream pass, run every kStreamTimerMs from the first start on (a stop leaves it
    // running, so the clients get what is left in their stream rings).
    void setStreamPass(std::function<void()> pass) { streamPass_ = std::move(pass); }
    // Runs on the audio thread at the end of each block's measured processing (tests pause or
    // keep the thread busy there to check what the late-block count and the load figure see).
    // Set before the engine runs.
    void setProcessingProbe(std::function<void()> probe) { processingProbe_ = std::move(probe); }
    // The signal-condition analysis: fed by the input processing, its pass runs while the
    // engine listens.
    SignalConditionAnalysis& analysis() { return *analysis_; }
    Alerts& alerts() { return alerts_; }

    // --- devices ---
    QString currentInputDeviceUID() const {
        KELMORA_ASSERT_MAIN_THREAD();
        return inputUID_;
    }
    void setCurrentInputDeviceUID(const QString& uid) {
        KELMORA_ASSERT_MAIN_THREAD();
        inputUID_ = uid;
    }
    QString currentOutputDeviceUID() const {
        KELMORA_ASSERT_MAIN_THREAD();
        return outputUID_;
    }
    void setCurrentOutputDeviceUID(const QString& uid) {
        KELMORA_ASSERT_MAIN_THREAD();
        outputUID_ = uid;
    }
    std::optional<AudioDevice> currentInputDevice();
    std::optional<AudioDevice> currentOutputDevice();
    // Opens the devices of the stored identifiers (the system's current ones when unset) and
    // returns the input channel count. A server rate other than the accepted ones is refused:
    // 0, nothing opened, and lastError() tells why.
    int initializeEngineWithCurrentDevices();
    bool isInitialized() const {
        KELMORA_ASSERT_MAIN_THREAD();
        return initialized_;
    }
    QString lastError() const {
        KELMORA_ASSERT_MAIN_THREAD();
        return lastError_;
    }
    // Sets the engine up for blocks handed to it directly, without devices.
    void prepareForProcessing(float sampleRate, int availableChannels, int outputChannels);
    bool areDevicesAvailable(const QVariantMap& dictionary);

    // --- routing ---
    // Captures the input of every strip whose input lies within the device, in list order, and
    // renumbers the strips' stream channels; restarts a running engine.
    void mapChannels();
    // Routes the output stream's channels to the listed device channels; restarts a running
    // engine.
    void mapOutputChannels(const QList<int>& map);
    void setOutputChannel(int channel);
    int outputChannel() const override { return outputChannel_; }
    // Rebuilds the lists the callback walks (strips, slots, their copies and output pairs).
    void refreshLists() override;

    // --- running ---
    void startListening();
    void stopListening();
    // "Audio device lost" into the in-memory log, then the restart alert on the main thread.
    void showRestartMessage();

    bool isListening() const { return isListening_.load(std::memory_order_seq_cst); }
    bool mute() const { return mute_.load(std::memory_order_relaxed); }
    void setMute(bool v) { mute_.store(v, std::memory_order_relaxed); }
    bool inAudioLoop() const { return inAudioLoop_.load(std::memory_order_seq_cst); }
    bool audioInputsEnabled() const { return audioInputsEnabled_.load(std::memory_order_relaxed); }
    int availableChannels() const override { return availableChannels_.load(std::memory_order_relaxed); }
    float sampleRate() const { return sampleRate_.load(std::memory_order_relaxed); }
    int outputChannels() const override { return outputChannels_; }
    int bufferLen() const override { return bufferLen_; }
    double elapsedAudioTime() const { return elapsedAudioTime_.load(std::memory_order_relaxed); }
    VXOutput* stereoOut() const { return stereoOut_.get(); }

    // Analysis ring j: stream channel j of every processed block (consumer: the analysis pass).
    SpscRing& analysisRing(int j) { return analysis_->inputRing(j); }
    // Master monitor bus: 0 left, 1 right.
    SpscRing& mainBuffer(int side) { return *mainBuffers_[side & 1]; }

    Counters counters() const;

    // --- processing (audio thread) ---
    // One captured block: `channels` arrays of `frames` samples, array j being stream channel j.
    void processInput(const float* const* input, std::uint32_t frames, std::uint32_t channels);
    // Fills `bufferCount` output stream channels of `frames` samples; returns 0.
    int processOutput(float* const* output, std::uint32_t bufferCount, std::uint32_t frames);
    // Both, in the order the callback runs them.
    void processBlock(const float* const* input, std::uint32_t inputChannels, float* const* output,
                      std::uint32_t outputChannels, std::uint32_t frames);

    void microphoneChangedPlayingState(VXMicrophone&, bool state) override;
    void microphoneHasAudioReceived(VXMicrophone&, const float* const* buffers, std::uint32_t frames,
                                    std::uint32_t channels) override;
    int outputShouldFillAudioBufferList(VXOutput&, float* const* buffers, std::uint32_t bufferCount,
                                        std::uint32_t frames) override;

    // Test seams.
    void setBlockCounterForTesting(std::uint32_t v) { counter_ = v; }
    std::uint32_t blockCounterForTesting() const { return counter_; }
    const CallbackEpoch& epoch() const { return epoch_; }

private:
    static inline ORVAudioEngine* installed_ = nullptr;
    struct StripRef {
        ChannelStripController* controller;
        LongAudioRingBuffer* recording;
    };
    struct SlotRef {
        ClientAudioPort* port;
        std::vector<StripRef> strips;
        int outputChannel;  // first output stream channel of the slot's pair, -1 for none
        bool hasOutputEntry;  // the slot has an entry in clientOutputsInStream
    };

    // The flat form of what the input processing reads of the strips, so a block does no pointer
    // chasing, no conversion and no division: built on the main thread with the lists, and
    // brought up to date by the input processing itself (without allocating: every array has
    // its full size from the start) when MixRevision or the stream channel count has moved.
    struct MixEntry {
        std::uint32_t input;  // stream channel
        float left;  // gain x pan factor of each side
        float right;
    };
    struct RecordEntry {
        LongAudioRingBuffer* recording;
        std::uint32_t input;
        float gain;  // linear
    };
    struct MeterEntry {
        std::int32_t input;  // stream channel, -1: the column position reads 0
        std::int32_t gainDb;
    };
    struct MixRange {
        std::uint32_t begin = 0;  // entries [begin, end) of the table
        std::uint32_t end = 0;
        bool sameAsConsole = false;  // the same entries as the console's mix: its buffers are reused
    };
    struct MixTable {
        std::uint64_t revision = 0;  // 0: never built
        std::uint32_t channels = 0;
        std::vector<MixEntry> entries;  // the console's mix, then each slot's
        std::vector<MixRange> mixes;  // [0] the console, [1 + e] slot e
        std::vector<RecordEntry> records;
        std::size_t recordCount = 0;
        std::vector<MeterEntry> meters;  // one per console strip (up to kLevelColumnBytes)
    };

    struct Lists {
        std::vector<StripRef> console;
        std::vector<SlotRef> clientSlots;
        std::vector<std::shared_ptr<ChannelStripController>> ownedStrips;
        std::vector<std::shared_ptr<LongAudioRingBuffer>> ownedRecordings;
        std::vector<std::shared_ptr<ClientAudioPort>> ownedPorts;
        // Written by the main thread before the lists are published, then only by the input
        // processing.
        mutable MixTable table;
    };

    void allocateBuffers();
    std::vector<StripRef> stripRefs(const ChannelStripList& list, Lists& owner) const;
    static void sizeMixTable(Lists& lists);
    static void mixInto(const MixEntry* first, const MixEntry* last, const float* const* input, std::uint32_t frames,
                        float* __restrict left, float* __restrict right);
    static void buildMixTable(const Lists& lists, std::uint32_t channels, std::uint64_t revision);
    void record(const MixTable& table, const float* const* input, std::uint32_t frames);
    void meter(const MixTable& table, const float* const* input, std::uint32_t frames);
    void historyClock(float seconds);
    void updateLevelBuffers();
    void onServerShutdown();
    void onGraphChanged();
    void deviceLost();
    void reportCounters();
    void startTimers();
    int gainMode() const;

    Collaborators c_;
    JackConsoleClient* client_;
    VXMicrophone* microphone_;
    AudioDeviceList* devices_;
    ChannelStripManager* strips_;
    EngineClientSlots* slots_;
    std::unique_ptr<StandaloneClientSlots> ownSlots_;
    PlaybackManager* playback_;
    PerformanceManager* performance_;
    std::unique_ptr<PerformanceManager> ownPerformance_;  // when none was passed
    UserSettingsManager* settings_;
    std::function<void(const std::uint8_t*, int)> produceLevelColumn_;
    std::function<void()> streamPass_;
    std::function<void()> processingProbe_;
    std::atomic<double (*)()> processorSeconds_{nullptr};
    Alerts alerts_;
    std::unique_ptr<VXOutput> stereoOut_;

    // The control side: devices, start and stop, the counter report. The main thread's alone.
    QString inputUID_ GUARDED_BY(kelmora::mainThread);
    QString outputUID_ GUARDED_BY(kelmora::mainThread);
    QString lastError_ GUARDED_BY(kelmora::mainThread);
    bool initialized_ GUARDED_BY(kelmora::mainThread) = false;
    bool listenersInstalled_ GUARDED_BY(kelmora::mainThread) = false;
    int bufferLen_ = 128;
    int outputChannels_ = 0;
    int outputChannel_ = 0;
    int inputDeviceChannelsAtInit_ GUARDED_BY(kelmora::mainThread) = 0;
    int outputDeviceChannelsAtInit_ GUARDED_BY(kelmora::mainThread) = 0;

    std::unique_ptr<QTimer> streamTimer_;
    std::unique_ptr<QTimer> reportTimer_;

    std::atomic<bool> isListening_{false};
    std::atomic<bool> mute_{false};
    std::atomic<bool> inAudioLoop_{false};
    std::atomic<bool> audioInputsEnabled_{false};
    std::atomic<int> availableChannels_{0};
    std::atomic<float> sampleRate_{0.0f};
    std::atomic<double> elapsedAudioTime_{0.0};

    std::unique_ptr<SignalConditionAnalysis> analysis_;
    std::unique_ptr<SpscRing> mainBuffers_[2];

    CallbackEpoch epoch_;
    SnapshotCell<Lists> lists_;

    // Audio thread only.
    std::vector<float> scratch_;  // kScratchBuffers x 2 x kScratchFrames
    std::vector<float> slotScratch_;  // 2 x kScratchFrames: a slot's own mix
    std::vector<float> replayScratch_;
    std::array<std::uint8_t, kLevelColumnBytes> levels_{};
    float timeSinceLastUpdate_ = 0.0f;
    // Selects the scratch buffer of each block; unsigned, so it wraps to 0 after 2^32 blocks
    // (2^32 is a multiple of kScratchBuffers) instead of turning negative.
    std::uint32_t counter_ = 1;
    // Whether each slot replays history, as decided by this block's input processing, so the
    // block's output processing feeds the slot's stream from the same source decision.
    std::array<bool, kMaxSlots> slotReplaying_{};
    bool replayDecided_ = false;

    struct AtomicCounters {
        std::atomic<std::uint64_t> analysisDrops{0}, masterDrops{0}, mixDrops{0}, streamDrops{0};
        std::atomic<std::uint64_t> masterUnderruns{0}, mixUnderruns{0}, lateBlocks{0}, refusedBlocks{0};
        std::atomic<std::uint64_t> mixedFrames{0};  // one writer (the audio thread): no locked add
        std::atomic<double> lastTook{0.0}, lastMax{0.0};
    } counters_;
    Counters reported_ GUARDED_BY(kelmora::mainThread);
};
