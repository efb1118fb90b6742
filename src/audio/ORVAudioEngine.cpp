/*
 * Mixes the input channels of the console's strips into a stereo master bus and one stereo bus per
 * client slot, records and meters them, and plays the master bus or a strip's recording to the
 * output unit. The main thread builds a Lists object (strip and slot references plus a
 * preallocated mix table) in refreshLists and publishes it through lists_. The audio callbacks
 * load that object under a CallbackGuard on epoch_. processInput writes each block into
 * single-producer rings (master, per-slot mix and stream rings), and processOutput copies the same
 * block out of them into the output buffers. Device units and sinks are replaced only between
 * stopListening, which waits for inAudioLoop to clear, and startListening. The callbacks count
 * drops, underruns and late blocks in atomics, and reportCounters logs them on the main thread
 * once a second.
 */
#include "audio/ORVAudioEngine.h"

#include "audio/AudioMath.h"
#include "audio/JackConsoleClient.h"
#include "audio/PlaybackManager.h"
#include "audio/AudioLog.h"
#include "audio/CallbackGuard.h"
#include "audio/VXAudioUtilities.h"
#include "core/ChannelStripManager.h"
#include "core/FileLogger.h"
#include "core/MixRevision.h"
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include <time.h>

// The analysis rings are sized for the longest block the console client passes on.
static_assert(JackConsoleClient::kMaxFrames <= std::uint32_t(SignalConditionAnalysis::kMaxBlockFrames));

namespace {

// The processor time the calling thread has used. A block's processing is measured with it, not
// with the wall clock: the console's own sound server runs without real-time scheduling, and on a
// busy machine the callback thread is pre-empted inside a block now and then; the wall clock counts
// that wait as processing and reported blocks as late that used a tenth of their time.
//
// Reading it is a system call that takes the lock of the processor's run queue (the kernel brings
// the running thread's time up to date under it): on a loaded machine that lock is busy with the
// other threads' wake-ups and migrations, and the callback waited on it twice a block. So a
// thread the server runs in real time uses monotonicSeconds() instead (see Collaborators).
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Joins seconds and nanoseconds into one double; for example tv_sec 2 and tv_nsec 500000000
    // give 2.5.
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Read in user space (vDSO): no system call, no lock.
double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Fallback for both alert hooks when the collaborators leave them empty: the text goes to the
// audio log as a warning, without quotes.
void defaultMessage(const QString& text) { qCWarning(lcAudio).noquote() << text; }

}  // namespace

// Each missing collaborator gets a fallback: devices_ uses the client, playback_ the shared
// PlaybackManager, and processorSeconds_ the thread's processor clock. lists_ is bound to epoch_,
// the same epoch the callbacks enter through CallbackGuard.
ORVAudioEngine::ORVAudioEngine(Collaborators collaborators, QObject* parent)
    : ClientSlotsEngine(parent), c_(std::move(collaborators)), client_(c_.client), microphone_(c_.microphone),
      devices_(c_.devices ? c_.devices : c_.client), strips_(c_.strips), slots_(c_.clientSlots),
      playback_(c_.playback ? c_.playback : &PlaybackManager::sharedInstance()), performance_(c_.performance),
      settings_(c_.settings), produceLevelColumn_(c_.produceLevelColumn),
      processorSeconds_(c_.processorSeconds ? c_.processorSeconds : &threadCpuSeconds), alerts_(c_.alerts),
      lists_(epoch_) {
    // Calling an empty std::function throws, so both hooks are filled here and every later call
    // can go through them unchecked.
    if (!alerts_.showMessage) alerts_.showMessage = defaultMessage;
    if (!alerts_.showQuitAlert) alerts_.showQuitAlert = defaultMessage;
    // processInput calls performance_ without a null check, so the engine owns a manager when none
    // is given.
    if (!performance_) {
        ownPerformance_ = std::make_unique<PerformanceManager>();
        performance_ = ownPerformance_.get();
    }
    // Creation: the buffer length comes from the settings; everything the callback touches
    // exists before capture can start.
    bufferLen_ = settings_ ? settings_->bufferLength() : 128;
    // A length of zero or less from the settings falls back to 128 frames, the same value used
    // without settings.
    if (bufferLen_ <= 0) bufferLen_ = 128;
    // refreshLists reads slots_, so a standalone set sized to the buffer length must exist before
    // the first publication.
    if (!slots_) {
        ownSlots_ = std::make_unique<StandaloneClientSlots>(bufferLen_);
        slots_ = ownSlots_.get();
    }
    // Buffers, the analysis and the first lists are all built here, before any unit gets this
    // engine as its delegate, so the first callback finds them in place.
    allocateBuffers();
    refreshLists();

    if (devices_) {
        if (auto in = devices_->currentInputDevice()) {
            inputUID_ = in->uid;
        } else {
            // inputUID_ stays empty in this case, and initializeEngineWithCurrentDevices asks the
            // devices again.
            alerts_.showQuitAlert(kNoInputDeviceMessage);
        }
        if (auto out = devices_->currentOutputDevice()) outputUID_ = out->uid;
    }

    // The handler may be called on any thread, so the work is queued onto the engine's thread.
    // isListening is tested again there because the engine may have stopped since the failure was
    // reported.
    VXAudioUtilities::setFailureHandler([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isListening()) deviceLost();
            },
            Qt::QueuedConnection);
    });
}

ORVAudioEngine::~ORVAudioEngine() {
    // Cleared first so that no further failure can queue a call to an engine being destroyed.
    VXAudioUtilities::setFailureHandler({});
    stopListening();
    // The delegate is detached only if it still points here, so a microphone handed to another
    // engine keeps its delegate.
    if (microphone_ && microphone_->delegate() == this) microphone_->setDelegate(nullptr);
    stereoOut_.reset();
    // Nothing calls into the engine any more once the epoch has moved on.
    const std::uint64_t mark = epoch_.mark();
    // Waits at most 4000 × 500 µs = 2 s for every callback that began before the mark to leave.
    for (int i = 0; i < 4000 && !epoch_.hasMovedOnSince(mark); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

ORVAudioEngine& ORVAudioEngine::sharedInstance() {
    // An installed engine takes precedence; installing null makes this return the fallback engine
    // again.
    if (installed_) return *installed_;
    // Without the application's engine: one on the console's client and units, joined to nothing.
    static ORVAudioEngine* plain = [] {
        Collaborators c;
        c.client = &JackConsoleClient::sharedInstance();
        c.microphone = &VXMicrophone::sharedMicrophone();
        return new ORVAudioEngine(std::move(c));
    }();
    return *plain;
}

// Ownership stays with the caller; the engine must outlive every sharedInstance() call that
// returns it.
void ORVAudioEngine::setSharedInstance(ORVAudioEngine* engine) { installed_ = engine; }

void ORVAudioEngine::attachStripManager() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!strips_) return;
    strips_->hooks().availableChannels = [this] { return availableChannels(); };
    strips_->hooks().mapChannels = [this] { mapChannels(); };
    // The strips are told 48000 Hz while the rate is still unknown (0 before initialisation).
    strips_->list().environment()->sampleRate = [this] {
        const int rate = int(sampleRate());
        return rate > 0 ? rate : 48000;
    };
}

void ORVAudioEngine::setClientSlots(EngineClientSlots* clientSlots) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Null switches back to the engine's own slots. They are created here the first time they are
    // needed.
    slots_ = clientSlots ? clientSlots : ownSlots_.get();
    if (!slots_) {
        ownSlots_ = std::make_unique<StandaloneClientSlots>(bufferLen_);
        slots_ = ownSlots_.get();
    }
    // Republished so the callback sees the new slots on its next load.
    refreshLists();
}

void ORVAudioEngine::setLevelColumnSink(std::function<void(const std::uint8_t*, int)> sink) {
    // Swapped only while the callback is not processing.
    const bool was = isListening();
    stopListening();
    // The sink is called from the audio thread through updateLevelBuffers, which is why the
    // callback must be out of processing while it changes.
    produceLevelColumn_ = std::move(sink);
    if (was) startListening();
}

void ORVAudioEngine::allocateBuffers() {
    SignalConditionAnalysis::Collaborators a;
    if (strips_) {
        // The analysis reads the strip list through this callback every time, so it follows
        // changes to the list without being rebuilt.
        a.strips = [this]() -> const ChannelStripList& { return strips_->list().channelStripControllers(); };
    }
    a.availableChannels = [this] { return availableChannels(); };
    a.settings = settings_;
    a.performance = performance_;
    analysis_ = std::make_unique<SignalConditionAnalysis>(std::move(a));
    // Four blocks of the requested length; the page rounding always leaves room for at least one
    // block of the longest period accepted.
    const std::size_t mainBytes = std::size_t(bufferLen_) * 16;
    mainBuffers_[0] = std::make_unique<SpscRing>(mainBytes);
    mainBuffers_[1] = std::make_unique<SpscRing>(mainBytes);
    // Restarts the rotation of the scratch pairs that processInput uses.
    counter_ = 1;
    // Holds kScratchBuffers stereo pairs. Pair k starts at k × 2 × kScratchFrames, and its right
    // half begins kScratchFrames later, as processInput expects.
    scratch_.assign(std::size_t(kScratchBuffers) * 2 * kScratchFrames, 0.0f);
    // One pair shared by all slots whose mix differs from the console's, plus one mono buffer for
    // replayed samples.
    slotScratch_.assign(std::size_t(2) * kScratchFrames, 0.0f);
    replayScratch_.assign(kScratchFrames, 0.0f);
}

// --- devices ---

std::optional<AudioDevice> ORVAudioEngine::currentInputDevice() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!devices_) return std::nullopt;
    // Looks up the remembered UID in the device list as it is now. The result is a copy of the
    // list's entry.
    for (const AudioDevice& d : devices_->inputDevices()) {
        if (d.uid == inputUID_) return d;
    }
    qCInfo(lcAudio, "In device not found!");
    // When the UID is missing, including when it is empty, the client's current device is used
    // instead; inputUID_ is left unchanged.
    return devices_->currentInputDevice();
}

std::optional<AudioDevice> ORVAudioEngine::currentOutputDevice() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!devices_) return std::nullopt;
    for (const AudioDevice& d : devices_->outputDevices()) {
        // Same lookup as for the input. The name is logged only when the remembered device is
        // found.
        if (d.uid == outputUID_) {
            qCInfo(lcAudio, "Current output device id %s", qPrintable(d.name));
            return d;
        }
    }
    qCInfo(lcAudio, "Out device not found!");
    return devices_->currentOutputDevice();
}

// Returns the number of available input channels on success, and 0 on failure with lastError_ set.
// Playback is stopped around the unit changes and resumed only if it was running.
int ORVAudioEngine::initializeEngineWithCurrentDevices() {
    KELMORA_ASSERT_MAIN_THREAD();
    lastError_.clear();
    if (!devices_ || !client_ || !microphone_) {
        lastError_ = QStringLiteral("No sound server connection");
        return 0;
    }
    // UIDs left empty, for example when the constructor found no device, are filled from the
    // devices current now.
    if (inputUID_.isEmpty()) {
        if (auto d = devices_->currentInputDevice()) inputUID_ = d->uid;
    }
    if (outputUID_.isEmpty()) {
        if (auto d = devices_->currentOutputDevice()) outputUID_ = d->uid;
    }
    const std::optional<AudioDevice> input = currentInputDevice();
    const std::optional<AudioDevice> output = currentOutputDevice();
    if (!input || !output) {
        lastError_ = QStringLiteral("No audio device");
        return 0;
    }
    const double rate = client_->sampleRate();
    // The rate must equal one of the accepted rates exactly. For example, 44100 against a list of
    // 48000 and 96000 fails, and the message shows "44100" because the precision is 0 in fixed
    // format.
    if (std::find(c_.acceptedSampleRates.begin(), c_.acceptedSampleRates.end(), rate) == c_.acceptedSampleRates.end()) {
        lastError_ =
            QStringLiteral("The sound server runs at %1 Hz; 48000 Hz or 96000 Hz are supported.").arg(rate, 0, 'f', 0);
        qCWarning(lcAudio).noquote() << lastError_;
        return 0;
    }

    // Units are replaced only while nothing plays through them.
    const bool was = isListening();
    stopListening();

    microphone_->setDevice(*input);
    // Only channel 0 is mapped at first; mapChannels later maps the inputs the strips use.
    microphone_->mapChannels({0});
    availableChannels_.store(microphone_->numberOfChannels(), std::memory_order_relaxed);
    qCInfo(lcAudio, "Got %d channels from VX", availableChannels());
    // From here the microphone delivers its blocks to microphoneHasAudioReceived.
    microphone_->setDelegate(this);
    qCInfo(lcAudio, "Using %s as input device", qPrintable(input->name));
    // The working rate is the one the microphone's stream reports, and the analysis is configured
    // for it.
    sampleRate_.store(float(microphone_->audioStreamBasicDescription().sampleRate), std::memory_order_relaxed);
    analysis_->configure(sampleRate());
    // Set while nothing processes (the units are stopped above).
    if (!c_.processorSeconds) {
        // Chosen only when no clock was injected: the monotonic clock on a real-time server
        // thread, the thread's processor time otherwise. It is atomic because every callback loads
        // it.
        processorSeconds_.store(client_->isRealtime() ? &monotonicSeconds : &threadCpuSeconds,
                                std::memory_order_relaxed);
    }

    // Replaces any previous output unit, which is destroyed here while nothing plays.
    stereoOut_ = std::make_unique<VXOutput>(*client_, this, sampleRate());
    stereoOut_->setDevice(*output);
    qCInfo(lcAudio, "Using %s as output device", qPrintable(output->name));
    outputChannels_ = output->outputChannels;
    // Kept so that onGraphChanged can notice a device that now has fewer channels than it had
    // here.
    inputDeviceChannelsAtInit_ = input->inputChannels;
    outputDeviceChannelsAtInit_ = output->outputChannels;

    // The signals are connected only once, so initialising again does not run each handler twice
    // per signal.
    if (!listenersInstalled_) {
        listenersInstalled_ = true;
        connect(client_, &JackConsoleClient::shutdown, this, &ORVAudioEngine::onServerShutdown);
        connect(client_, &JackConsoleClient::graphChanged, this, &ORVAudioEngine::onGraphChanged);
    }
    initialized_ = true;
    refreshLists();
    if (was) startListening();
    return availableChannels();
}

// Sets the rate and the channel counts and configures the analysis without opening any unit. The
// republished lists rebuild the mix table for the new channel count.
void ORVAudioEngine::prepareForProcessing(float sampleRate, int availableChannels, int outputChannels) {
    sampleRate_.store(sampleRate, std::memory_order_relaxed);
    analysis_->configure(sampleRate);
    availableChannels_.store(availableChannels, std::memory_order_relaxed);
    outputChannels_ = outputChannels;
    refreshLists();
}

bool ORVAudioEngine::areDevicesAvailable(const QVariantMap& dictionary) {
    if (!devices_) return false;
    // A missing key gives an empty string. Both devices must be in the current lists for the
    // result to be true.
    const QString in = dictionary.value(kInputDeviceUIDKey).toString();
    const QString out = dictionary.value(kOutputDeviceUIDKey).toString();
    const QList<AudioDevice> inputs = devices_->inputDevices();
    const QList<AudioDevice> outputs = devices_->outputDevices();
    const bool inFound = std::any_of(inputs.begin(), inputs.end(), [&](const AudioDevice& d) { return d.uid == in; });
    const bool outFound =
        std::any_of(outputs.begin(), outputs.end(), [&](const AudioDevice& d) { return d.uid == out; });
    return inFound && outFound;
}

// --- routing ---

void ORVAudioEngine::mapChannels() {
    KELMORA_ASSERT_MAIN_THREAD();
    QList<int> list;
    const int available = availableChannels();
    if (strips_) {
        for (const auto& c : strips_->list().channelStripControllers()) {
            const int input = c->model().audioInput();
            if (input >= 0 && input < available) list << input;
        }
        strips_->list().updateInputStreamPositions();
    }
    const bool was = isListening();
    stopListening();
    // With no usable input the inputs are disabled. processInput then only advances the history
    // clock and reports a mix value of 0.
    if (!list.isEmpty()) {
        audioInputsEnabled_.store(true, std::memory_order_relaxed);
        if (microphone_) microphone_->mapChannels(list);
    } else {
        audioInputsEnabled_.store(false, std::memory_order_relaxed);
    }
    refreshLists();
    if (was) startListening();
}

// Like mapChannels, the output unit is remapped only while the callback is stopped.
void ORVAudioEngine::mapOutputChannels(const QList<int>& map) {
    KELMORA_ASSERT_MAIN_THREAD();
    const bool was = isListening();
    stopListening();
    if (stereoOut_) stereoOut_->mapChannels(map);
    refreshLists();
    if (was) startListening();
}

void ORVAudioEngine::setOutputChannel(int channel) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Applied without stopping. The channel is remembered even when there is no output unit yet.
    if (stereoOut_) stereoOut_->setOutputChannel(channel);
    outputChannel_ = channel;
}

// Null controllers are skipped. The shared pointers go into the owner so that every controller and
// recording a StripRef points to lives as long as that Lists object.
std::vector<ORVAudioEngine::StripRef> ORVAudioEngine::stripRefs(const ChannelStripList& list, Lists& owner) const {
    std::vector<StripRef> refs;
    refs.reserve(list.size());
    for (const auto& c : list) {
        if (!c) continue;
        owner.ownedStrips.push_back(c);
        if (c->longBuffer()) owner.ownedRecordings.push_back(c->longBuffer());
        refs.push_back({c.get(), c->longBuffer().get()});
    }
    return refs;
}

// Builds a fresh Lists object and publishes it whole. The callback keeps reading the old one until
// its next load, and the old one is collected in reportCounters.
void ORVAudioEngine::refreshLists() {
    KELMORA_ASSERT_MAIN_THREAD();
    auto lists = std::make_unique<Lists>();
    if (strips_) {
        lists->console = stripRefs(strips_->list().channelStripControllers(), *lists);
        // The owner still holds references to strips cut off here; only the first kMaxStrips are
        // mixed.
        if (lists->console.size() > std::size_t(kMaxStrips)) lists->console.resize(kMaxStrips);
    }
    if (slots_) {
        const QList<int> outputs = slots_->clientOutputsInStream();
        const int count = std::min(slots_->slotCount(), kMaxSlots);
        for (int e = 0; e < count; ++e) {
            std::shared_ptr<ClientAudioPort> port = slots_->audioPort(e);
            // A slot without a port is skipped, so an index into clientSlots can differ from the
            // slot index. outputs[] is read by slot index.
            if (!port) continue;
            SlotRef slot{port.get(), stripRefs(slots_->channelStripControllers(e), *lists),
                         e < outputs.size() ? outputs[e] : -1, e < outputs.size()};
            lists->ownedPorts.push_back(std::move(port));
            lists->clientSlots.push_back(std::move(slot));
        }
    }
    sizeMixTable(*lists);
    // The table is built here so the first block after publication does not have to build it on
    // the audio thread.
    buildMixTable(*lists, std::uint32_t(std::max(availableChannels(), 0)), MixRevision::current());
    lists_.publish(std::move(lists));
}

// Sizes every vector for the most entries possible: one per strip. buildMixTable then writes
// within these sizes, so a rebuild on the audio thread never allocates. For example, 3 console
// strips and two slots of 3 strips each give 9 entries and 3 mixes.
void ORVAudioEngine::sizeMixTable(Lists& lists) {
    MixTable& t = lists.table;
    std::size_t entries = lists.console.size();
    const std::size_t slotCount = std::min<std::size_t>(lists.clientSlots.size(), kMaxSlots);
    for (std::size_t e = 0; e < slotCount; ++e) entries += lists.clientSlots[e].strips.size();
    t.entries.resize(entries);
    t.mixes.resize(1 + slotCount);
    t.records.resize(lists.console.size());
    t.meters.resize(std::min<std::size_t>(lists.console.size(), kLevelColumnBytes));
}

namespace {

// A strip's stream channel when its audio reaches this block, -1 otherwise.
int streamChannel(const ChannelStripModel& model, std::uint32_t channels) {
    const int idx = model.indexInInputStream();
    // For example, a strip at stream index 5 in a block of 4 channels gives -1, so it is neither
    // mixed, recorded nor metered.
    if (model.audioInput() < 0 || idx < 0 || std::uint32_t(idx) >= channels) return -1;
    return idx;
}

}  // namespace

// Reads every strip's values once; runs on the main thread before a publication and on the audio
// thread after a change. Writes only within the sizes sizeMixTable gave.
void ORVAudioEngine::buildMixTable(const Lists& lists, std::uint32_t channels, std::uint64_t revision) {
    // Entries of all mixes lie one after another; each MixRange marks its own [begin, end).
    MixTable& t = lists.table;
    std::uint32_t n = 0;
    const auto addMix = [&](const std::vector<StripRef>& strips) {
        MixRange range;
        range.begin = n;
        for (const StripRef& s : strips) {
            const int idx = streamChannel(s.controller->model(), channels);
            if (idx < 0) continue;
            const ChannelStripState& state = s.controller->state();
            // A strip whose channel state is 0 or that is hard-muted gets no entry, so an empty
            // mix has begin equal to end.
            if (state.channelState() == 0 || state.hardMuted()) continue;
            const float g = AudioMath::linearGain(s.controller->model().gain());
            const AudioMath::PanFactors pan = AudioMath::panFactors(s.controller->model().pan());
            // The linear gain is folded into both pan factors, so mixing is one multiply-add per
            // side and frame.
            t.entries[n++] = {std::uint32_t(idx), g * pan.left, g * pan.right};
        }
        range.end = n;
        return range;
    };
    t.mixes[0] = addMix(lists.console);
    const MixRange& console = t.mixes[0];
    for (std::size_t e = 1; e < t.mixes.size(); ++e) {
        MixRange range = addMix(lists.clientSlots[e - 1].strips);
        // A slot mix equal entry for entry, in the same order, is marked so processInput reuses
        // the console bus instead of mixing again. Two empty ranges count as equal. Exact float
        // comparison works because both sides come from the same computation.
        range.sameAsConsole = range.end - range.begin == console.end - console.begin;
        for (std::uint32_t i = 0; range.sameAsConsole && i < range.end - range.begin; ++i) {
            const MixEntry& a = t.entries[console.begin + i];
            const MixEntry& b = t.entries[range.begin + i];
            range.sameAsConsole = a.input == b.input && a.left == b.left && a.right == b.right;
        }
        t.mixes[e] = range;
    }

    // Console strips record whatever their channel state; client copies never record.
    t.recordCount = 0;
    for (const StripRef& s : lists.console) {
        const int idx = streamChannel(s.controller->model(), channels);
        // A recording also needs storage and audioAvailable(); its gain is linear, without pan.
        if (idx < 0 || !s.recording || !s.controller->audioAvailable()) continue;
        t.records[t.recordCount++] = {s.recording, std::uint32_t(idx),
                                      AudioMath::linearGain(s.controller->model().gain())};
    }
    // Meter p belongs to console strip p and to byte p of the level column. A strip outside the
    // stream gets -1, and meter() writes 0 for it.
    for (std::size_t p = 0; p < t.meters.size(); ++p) {
        const ChannelStripModel& model = lists.console[p].controller->model();
        const int idx = model.indexInInputStream();
        t.meters[p] = {idx >= 0 && std::uint32_t(idx) < channels ? idx : -1, model.gain()};
    }
    // Stored last. processInput rebuilds the table whenever either value no longer matches the
    // block.
    t.channels = channels;
    t.revision = revision;
}

// --- running ---

void ORVAudioEngine::startTimers() {
    analysis_->start();
    // A stream timer exists only with a stream pass; each start creates a new one, replacing the
    // previous one.
    if (streamPass_) {
        streamTimer_ = std::make_unique<QTimer>();
        streamTimer_->setTimerType(Qt::PreciseTimer);
        connect(streamTimer_.get(), &QTimer::timeout, this, [this] {
            if (streamPass_) streamPass_();
        });
        streamTimer_->start(kStreamTimerMs);
    }
    // The report timer is created once and restarted at every start, firing every 1000 ms.
    if (!reportTimer_) {
        reportTimer_ = std::make_unique<QTimer>();
        connect(reportTimer_.get(), &QTimer::timeout, this, &ORVAudioEngine::reportCounters);
    }
    reportTimer_->start(1000);
}

void ORVAudioEngine::startListening() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (isListening()) return;
    // Devices must be open; a server that went away stays gone for this run.
    if (client_ && (!initialized_ || client_->serverLost())) return;
    // The lists are refreshed before the flag is set, so the first block after the start reads
    // current lists.
    refreshLists();
    // Set before the units start, so their first callbacks already process.
    isListening_.store(true, std::memory_order_seq_cst);
    FileLogger::writeToLogString(kStartListeningLog);
    if (microphone_ && initialized_) microphone_->startFetchingAudioWithBufferLen(std::uint32_t(bufferLen_));
    startTimers();
    if (stereoOut_) stereoOut_->startPlaybackWithBufferLen(std::uint32_t(bufferLen_));
    qCInfo(lcAudio, "Started listening");
}

// The units are stopped before the flag is cleared. The wait lasts at most 20000 × 100 µs = 2 s,
// and a final report follows.
void ORVAudioEngine::stopListening() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!isListening()) return;
    FileLogger::writeToLogString(kStopListeningLog);
    analysis_->stop();
    if (stereoOut_) stereoOut_->stopPlayback();
    if (microphone_ && initialized_) microphone_->stopFetchingAudio();
    isListening_.store(false, std::memory_order_seq_cst);
    // The callback sets inAudioLoop before it tests isListening again, so once it is clear no
    // block is being processed. Bounded: a callback never takes long, and a dead audio thread
    // must not hang the program.
    bool told = false;
    for (int i = 0; i < 20000 && inAudioLoop(); ++i) {
        if (!told) {
            qCInfo(lcAudio, "Waiting to get out");
            told = true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    reportCounters();
    if (reportTimer_) reportTimer_->stop();
    qCInfo(lcAudio, "Stopped");
}

void ORVAudioEngine::showRestartMessage() {
    KELMORA_ASSERT_MAIN_THREAD();
    FileLogger::writeToLogString(kDeviceLostLog);
    // Queued so the message box opens from the event loop, after the stop has finished.
    QMetaObject::invokeMethod(
        this, [this] { alerts_.showMessage(kRestartMessage); }, Qt::QueuedConnection);
}

void ORVAudioEngine::deviceLost() {
    KELMORA_ASSERT_MAIN_THREAD();
    stopListening();
    showRestartMessage();
}

void ORVAudioEngine::onServerShutdown() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Acts only while listening. serverLost() then makes startListening refuse for the rest of the
    // run.
    if (isListening()) deviceLost();
}

void ORVAudioEngine::onGraphChanged() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!isListening() || !devices_) return;
    // Only the loss of the devices in use counts; other programs come and go.
    const auto in = devices_->deviceWithUID(inputUID_);
    const auto out = devices_->deviceWithUID(outputUID_);
    // A device counts as gone when it is missing or has fewer channels than at initialisation. For
    // example, an input opened with 8 channels that now shows 2 is lost; a device with more
    // channels is not.
    const bool inputGone = !in || in->inputChannels < inputDeviceChannelsAtInit_;
    const bool outputGone = !out || out->outputChannels < outputDeviceChannelsAtInit_;
    if (inputGone || outputGone) deviceLost();
}

ORVAudioEngine::Counters ORVAudioEngine::counters() const {
    // Each counter is read on its own with relaxed order, so the copy is not one instant; every
    // field only grows.
    Counters c;
    c.analysisDrops = counters_.analysisDrops.load(std::memory_order_relaxed);
    c.masterDrops = counters_.masterDrops.load(std::memory_order_relaxed);
    c.mixDrops = counters_.mixDrops.load(std::memory_order_relaxed);
    c.streamDrops = counters_.streamDrops.load(std::memory_order_relaxed);
    c.masterUnderruns = counters_.masterUnderruns.load(std::memory_order_relaxed);
    c.mixUnderruns = counters_.mixUnderruns.load(std::memory_order_relaxed);
    c.lateBlocks = counters_.lateBlocks.load(std::memory_order_relaxed);
    c.refusedBlocks = counters_.refusedBlocks.load(std::memory_order_relaxed);
    c.mixedFrames = counters_.mixedFrames.load(std::memory_order_relaxed);
    return c;
}

void ORVAudioEngine::reportCounters() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Collecting runs here on the main thread, once a second and at every stop.
    lists_.collect();
    const Counters now = counters();
    // Only the last late block's times are kept. For example, going from 10 to 13 late blocks logs
    // that block's times, plus a line for the 3 blocks.
    if (now.lateBlocks != reported_.lateBlocks) {
        qCWarning(lcAudio, "WARNING: PROCESSING TOOK TOO LONG: Took %f, max was %f",
                  counters_.lastTook.load(std::memory_order_relaxed),
                  counters_.lastMax.load(std::memory_order_relaxed));
        if (now.lateBlocks - reported_.lateBlocks > 1) {
            qCWarning(lcAudio, "(%llu blocks took too long since the last report)",
                      static_cast<unsigned long long>(now.lateBlocks - reported_.lateBlocks));
        }
    }
    // A line appears only when a count changed, and it gives the difference. The underrun counts
    // and mixedFrames are copied into reported_ but get no line.
    const auto line = [](const char* what, std::uint64_t a, std::uint64_t b) {
        if (a != b) qCWarning(lcAudio, "Audio: %llu %s", static_cast<unsigned long long>(a - b), what);
    };
    line("analysis blocks dropped", now.analysisDrops, reported_.analysisDrops);
    line("master blocks dropped", now.masterDrops, reported_.masterDrops);
    line("client mix blocks dropped", now.mixDrops, reported_.mixDrops);
    line("client stream blocks dropped", now.streamDrops, reported_.streamDrops);
    line("blocks longer than 1024 frames refused", now.refusedBlocks, reported_.refusedBlocks);
    reported_ = now;
}

// Without settings the mode is 0, so meter() ignores the strip gain.
int ORVAudioEngine::gainMode() const { return settings_ ? settings_->gainMode() : 0; }

// --- processing (audio thread) ---

void ORVAudioEngine::microphoneChangedPlayingState(VXMicrophone&, bool state) {
    qCInfo(lcAudio, "Changed to %d", state ? 1 : 0);
}

void ORVAudioEngine::microphoneHasAudioReceived(VXMicrophone&, const float* const* buffers, std::uint32_t frames,
                                                std::uint32_t channels) {
    // The microphone's path into the mix; the output unit's path is below.
    processInput(buffers, frames, channels);
}

int ORVAudioEngine::outputShouldFillAudioBufferList(VXOutput&, float* const* buffers, std::uint32_t bufferCount,
                                                    std::uint32_t frames) {
    // Always returns 0, as processOutput does.
    return processOutput(buffers, bufferCount, frames);
}

void ORVAudioEngine::processBlock(const float* const* input, std::uint32_t inputChannels, float* const* output,
                                  std::uint32_t outputChannels, std::uint32_t frames) {
    // Input before output in one call, so the output plays the block just mixed and uses the
    // replay decisions processInput made for it.
    processInput(input, frames, inputChannels);
    processOutput(output, outputChannels, frames);
}

void ORVAudioEngine::historyClock(float seconds) {
    timeSinceLastUpdate_ += seconds;
    // The remainder is kept, so columns come out on average once per column period. For example,
    // 128-frame blocks at 48000 Hz add 0.00267 s each; a block longer than the period still
    // produces only one column.
    if (timeSinceLastUpdate_ > kHistoryColumnSeconds) {
        updateLevelBuffers();
        timeSinceLastUpdate_ -= kHistoryColumnSeconds;
    }
}

void ORVAudioEngine::updateLevelBuffers() {
    // The sink gets the whole column. Zeroing afterwards lets meter() keep each byte as the
    // maximum over the blocks of the next column.
    if (produceLevelColumn_) produceLevelColumn_(levels_.data(), kLevelColumnBytes);
    levels_.fill(0);
}

namespace {

// The mix's loops are written in explicit vectors of eight frames, so that they are vector code
// whatever the optimisation level the console is built with (the compiler's own vectoriser leaves
// loops of unknown length scalar below -O3). Eight floats are two SSE registers on the baseline
// processor and one in the AVX2 build, which runs where the processor has it. Each frame gets the
// same operations in the same order as one frame at a time, so the sums are the same bit for bit.
// (Vectors only ever held in locals, never passed.)
typedef float Frames __attribute__((vector_size(32)));
// 32 bytes of 4-byte floats give 8 frames per vector.
constexpr std::uint32_t kFramesPerVector = sizeof(Frames) / sizeof(float);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The AVX2 variant is built only for x86-64 with GCC or Clang, the compilers that know the target
// attribute and __builtin_cpu_supports.
#define ENGINE_MIX_AVX2 1
#endif

// Four strips at a time, each frame summed in table order, which loads and stores the bus a
// quarter as often; the buses never alias the input. (Entry: the engine's mix table entry.)
template <class Entry>
[[gnu::always_inline]] inline void mixFour(const Entry* e, const float* const* input, std::uint32_t frames,
                                           float* __restrict left, float* __restrict right) {
    // The entries hold stream channels already checked against the block's channel count by
    // streamChannel, so every index is valid.
    const float* __restrict x0 = input[e[0].input];
    const float* __restrict x1 = input[e[1].input];
    const float* __restrict x2 = input[e[2].input];
    const float* __restrict x3 = input[e[3].input];
    const float l0 = e[0].left, l1 = e[1].left, l2 = e[2].left, l3 = e[3].left;
    const float r0 = e[0].right, r1 = e[1].right, r2 = e[2].right, r3 = e[3].right;
    std::uint32_t i = 0;
    // Runs while whole vectors remain. For example, 100 frames give 12 vectors (96 frames), and
    // the scalar loop takes the last 4. memcpy does the loads and stores, so no alignment is
    // required.
    for (; i + kFramesPerVector <= frames; i += kFramesPerVector) {
        Frames l, r, a, b, c, d;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        std::memcpy(&a, x0 + i, sizeof a);
        std::memcpy(&b, x1 + i, sizeof b);
        std::memcpy(&c, x2 + i, sizeof c);
        std::memcpy(&d, x3 + i, sizeof d);
        l += a * l0;
        r += a * r0;
        l += b * l1;
        r += b * r1;
        l += c * l2;
        r += c * r2;
        l += d * l3;
        r += d * r3;
        std::memcpy(left + i, &l, sizeof l);
        std::memcpy(right + i, &r, sizeof r);
    }
    for (; i < frames; ++i) {
        float l = left[i], r = right[i];
        l += x0[i] * l0;
        r += x0[i] * r0;
        l += x1[i] * l1;
        r += x1[i] * r1;
        l += x2[i] * l2;
        r += x2[i] * r2;
        l += x3[i] * l3;
        r += x3[i] * r3;
        left[i] = l;
        right[i] = r;
    }
}

template <class Entry>
[[gnu::always_inline]] inline void mixOne(const Entry& e, const float* const* input, std::uint32_t frames,
                                          float* __restrict left, float* __restrict right) {
    // The same operation for a single strip, used for the at most three entries mixFour leaves
    // over.
    const float* __restrict x = input[e.input];
    const float gl = e.left, gr = e.right;
    std::uint32_t i = 0;
    for (; i + kFramesPerVector <= frames; i += kFramesPerVector) {
        Frames l, r, a;
        std::memcpy(&l, left + i, sizeof l);
        std::memcpy(&r, right + i, sizeof r);
        std::memcpy(&a, x + i, sizeof a);
        l += a * gl;
        r += a * gr;
        std::memcpy(left + i, &l, sizeof l);
        std::memcpy(right + i, &r, sizeof r);
    }
    for (; i < frames; ++i) {
        left[i] += x[i] * gl;
        right[i] += x[i] * gr;
    }
}

template <class Entry>
[[gnu::always_inline]] inline void mixRange(const Entry* first, const Entry* last, const float* const* input,
                                            std::uint32_t frames, float* __restrict left, float* __restrict right) {
    // For example, 10 entries give two passes of four and then two single entries; each frame is
    // still summed in table order.
    for (; last - first >= 4; first += 4) mixFour(first, input, frames, left, right);
    for (; first != last; ++first) mixOne(*first, input, frames, left, right);
}

template <class Entry>
void mixRangeBaseline(const Entry* first, const Entry* last, const float* const* input, std::uint32_t frames,
                      float* left, float* right) {
    // The inlined mixRange is compiled once for the default target here and once with AVX2 below,
    // so each copy gets its own instruction set.
    mixRange(first, last, input, frames, left, right);
}

#if defined(ENGINE_MIX_AVX2)
template <class Entry>
[[gnu::target("avx2")]] void mixRangeAvx2(const Entry* first, const Entry* last, const float* const* input,
                                          std::uint32_t frames, float* left, float* right) {
    mixRange(first, last, input, frames, left, right);
}
// Asked once, before main: the callback only reads it.
const bool kMixAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

// Adds entries [first, last) of a mix table into left and right (see mixFour()).
void ORVAudioEngine::mixInto(const MixEntry* first, const MixEntry* last, const float* const* input,
                             std::uint32_t frames, float* __restrict left, float* __restrict right) {
#if defined(ENGINE_MIX_AVX2)
    // Decided by a flag read before main, so the callback makes no CPUID query.
    if (kMixAvx2) {
        mixRangeAvx2(first, last, input, frames, left, right);
        return;
    }
#endif
    mixRangeBaseline(first, last, input, frames, left, right);
}

void ORVAudioEngine::record(const MixTable& table, const float* const* input, std::uint32_t frames) {
    // A console without recording strips costs nothing here.
    if (table.recordCount == 0) return;
    // One registration for every recording of the block.
    const LongAudioRingBuffer::Recording recording;
    for (std::size_t k = 0; k < table.recordCount; ++k) {
        const RecordEntry& r = table.records[k];
        // Every recording strip receives its raw input channel and its linear gain, and the same
        // registration for the whole block.
        r.recording->produce(recording, input[r.input], qint32(frames), r.gain);
    }
}

void ORVAudioEngine::meter(const MixTable& table, const float* const* input, std::uint32_t frames) {
    // In gain mode 1 the meter shows the level after the strip's gain, added in dB.
    const bool withGain = gainMode() == 1;
    for (std::size_t p = 0; p < table.meters.size(); ++p) {
        const MeterEntry& m = table.meters[p];
        if (m.input < 0) {
            // A strip outside the stream shows 0 for this block.
            levels_[p] = 0;
            continue;
        }
        const double ms = AudioMath::meanSquare(input[m.input], frames);
        const int gain = withGain ? m.gainDb : 0;
        // The threshold table holds the codes of the block's own level; a strip gain added in dB
        // takes the formula.
        const int code = gain == 0 ? AudioMath::levelCodeOfMeanSquare(ms)
                                   : AudioMath::levelCode(AudioMath::decibels(std::sqrt(ms)) + gain);
        // The byte keeps the highest code seen since updateLevelBuffers last cleared the column.
        if (code > levels_[p]) levels_[p] = std::uint8_t(code);
    }
}

void ORVAudioEngine::processInput(const float* const* input, std::uint32_t frames, std::uint32_t channels) {
    // The guard registers the callback with the epoch for the whole block, which is what the
    // destructor waits on.
    CallbackGuard guard(epoch_);
    double (*const processorSeconds)() = processorSeconds_.load(std::memory_order_relaxed);
    // Read before any early return; only blocks that reach the end are measured.
    const double t0 = processorSeconds();
    const float rate = sampleRate();
    // An empty block or an unknown rate returns without counting anything.
    if (frames == 0 || rate <= 0.0f) { return; }
    // A block of kScratchFrames or more frames would overrun the scratch pairs, so it is refused
    // and counted.
    if (frames >= std::uint32_t(kScratchFrames)) {
        counters_.refusedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The block's length in seconds; for example, 128 frames at 48000 Hz give 0.00267 s.
    const float T = float(frames) / rate;
    if (!audioInputsEnabled()) {
        performance_->setMixValue(0.0f);
        // The history clock still runs, so the level columns keep coming out while the inputs are
        // disabled.
        historyClock(T);
        return;
    }
    // While stopped or muted the history clock stops as well.
    if (!isListening() || mute()) {
        performance_->setMixValue(0.0f);
        return;
    }
    // Load and store rather than an atomic add: only this thread writes the value.
    elapsedAudioTime_.store(elapsedAudioTime() + T, std::memory_order_relaxed);
    // Set before isListening is tested again below. So either stopListening sees the flag and
    // waits, or this block sees the stop and leaves.
    inAudioLoop_.store(true, std::memory_order_seq_cst);

    // Only the first kAnalysisRings channels are analysed. A channel whose ring refuses the block
    // counts one analysis drop.
    const std::uint32_t streams = std::min<std::uint32_t>(channels, kAnalysisRings);
    const std::size_t bytes = std::size_t(frames) * sizeof(float);
    for (std::uint32_t j = 0; j < streams; ++j) {
        if (!analysis_->writeInput(int(j), input[j], frames)) {
            counters_.analysisDrops.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Loaded once; the whole block uses this one Lists object.
    const Lists* lists = lists_.load();
    if (!isListening() || !lists) {
        performance_->setMix(0.0f);
        inAudioLoop_.store(false, std::memory_order_seq_cst);
        return;
    }

    const MixTable& table = lists->table;
    const std::uint64_t revision = MixRevision::current();
    // Rebuilt on the audio thread after a strip change or a change in the channel count, within
    // the sizes sizeMixTable gave.
    if (table.revision != revision || table.channels != channels) buildMixTable(*lists, channels, revision);

    record(table, input, frames);

    // Pair (counter_ + 2) mod kScratchBuffers, advancing by one each block, so consecutive blocks
    // mix into different pairs.
    float* scratch = scratch_.data() + std::size_t((counter_ + 2u) % kScratchBuffers) * 2 * kScratchFrames;
    ++counter_;
    // Load and store with no atomic add, because this thread is the only writer.
    counters_.mixedFrames.store(counters_.mixedFrames.load(std::memory_order_relaxed) + frames,
                                std::memory_order_relaxed);
    float* L = scratch;
    float* R = scratch + kScratchFrames;
    // Only the block's frames are cleared, since only those are mixed and written.
    std::memset(L, 0, bytes);
    std::memset(R, 0, bytes);
    const MixEntry* entries = table.entries.data();
    mixInto(entries + table.mixes[0].begin, entries + table.mixes[0].end, input, frames, L, R);
    // Both channels go in as one pair. A refused pair is a master drop, and that block never
    // reaches the output.
    if (!writeStereoPair(*mainBuffers_[0], *mainBuffers_[1], L, R, frames)) {
        counters_.masterDrops.fetch_add(1, std::memory_order_relaxed);
    }

    // One mix per slot after the console's, matching lists->clientSlots, since sizeMixTable sized
    // both from it.
    const std::size_t slotCount = table.mixes.size() - 1;
    for (std::size_t e = 0; e < slotCount; ++e) {
        const SlotRef& slot = lists->clientSlots[e];
        ClientAudioPort& port = *slot.port;
        // One decision per block: the stream gets either the live mix (here) or the replay (in
        // this block's output processing), from this one thread.
        slotReplaying_[e] = port.isReplaying();
        if (port.isFree()) continue;
        const MixRange& range = table.mixes[1 + e];
        float* slotL = L;
        float* slotR = R;
        // An equal mix reuses the console bus. The shared slot pair is safe to reuse because each
        // slot's mix is written out before the next slot's starts.
        if (!range.sameAsConsole) {
            slotL = slotScratch_.data();
            slotR = slotL + kScratchFrames;
            std::memset(slotL, 0, bytes);
            std::memset(slotR, 0, bytes);
            mixInto(entries + range.begin, entries + range.end, input, frames, slotL, slotR);
        }
        // The slot's mix rings are filled even under replay, because processOutput drains them
        // every block.
        if (!writeStereoPair(port.mixBuffers[0], port.mixBuffers[1], slotL, slotR, frames)) {
            counters_.mixDrops.fetch_add(1, std::memory_order_relaxed);
        }
        // The stream gets the live mix only when the slot is not replaying; processOutput sends
        // the replay instead. With other than two streaming channels only the left side is
        // written.
        if (port.hasStreamTargets() && !slotReplaying_[e]) {
            const bool ok = port.streamingChannels() == 2
                                ? writeStereoPair(port.streamBuffers[0], port.streamBuffers[1], slotL, slotR, frames)
                                : port.streamBuffers[0].write(slotL, bytes);
            if (ok) {
                port.addStreamedFrames(frames);
            } else {
                counters_.streamDrops.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    // Tells the next processOutput to use the decisions made here rather than asking each port
    // again.
    replayDecided_ = true;

    // The probe runs before t1, so its time counts as processing. Metering and the history clock
    // run after t1 and are not measured.
    if (processingProbe_) processingProbe_();
    const double t1 = processorSeconds();
    meter(table, input, frames);
    // The share of the block's time used; for example, 0.5 ms of a 2.67 ms block gives 0.19.
    performance_->setMixValue(float((t1 - t0) / T));
    // Only the latest late block's times are kept for the report.
    if (t1 - t0 > T) {
        counters_.lastTook.store(t1 - t0, std::memory_order_relaxed);
        counters_.lastMax.store(T, std::memory_order_relaxed);
        counters_.lateBlocks.fetch_add(1, std::memory_order_relaxed);
    }
    historyClock(T);
    // Cleared only after the last use of the lists and rings, which is what stopListening waits
    // for.
    inAudioLoop_.store(false, std::memory_order_seq_cst);
}

int ORVAudioEngine::processOutput(float* const* output, std::uint32_t bufferCount, std::uint32_t frames) {
    // The same guard as in processInput keeps the destructor waiting until this block is done as
    // well.
    CallbackGuard guard(epoch_);
    const std::size_t bytes = std::size_t(frames) * sizeof(float);
    // Zeroed first, so any early return or skipped slot leaves silence in its buffers.
    for (std::uint32_t b = 0; b < bufferCount; ++b) std::memset(output[b], 0, bytes);
    const bool decided = replayDecided_;
    // Taken and reset every call, so an output that follows no input block asks the ports
    // directly.
    replayDecided_ = false;
    const Lists* lists = lists_.load();
    // The same limits as processInput. With nothing to play the buffers stay silent; the function
    // returns 0 on every path.
    if (mute() || !lists || frames == 0 || frames >= std::uint32_t(kScratchFrames)) { return 0; }

    // Master pair: the live bus, or one strip's recording under replay (consumed in step with
    // the live bus, which is then discarded).
    const float* replay = nullptr;
    // Looks for the console strip with the played ID. A replayed strip is mono, so its samples go
    // to both master channels.
    if (playback_->isReplaying()) {
        const qint64 id = playback_->playedCSID();
        for (const StripRef& s : lists->console) {
            if (s.controller->model().csID() != id) continue;
            // A strip without recording storage gives nothing; the live bus plays instead.
            if (s.recording && s.recording->getSamples(replayScratch_.data(), qint32(frames))) {
                replay = replayScratch_.data();
            }
            break;
        }
    }
    SpscRing& mainL = *mainBuffers_[0];
    SpscRing& mainR = *mainBuffers_[1];
    // With fewer queued frames than the block in either ring, nothing is consumed and the master
    // stays silent. The performance value is set to 1 only while inputs are enabled.
    if (stereoPairFillFrames(mainL, mainR) < frames) {
        counters_.masterUnderruns.fetch_add(1, std::memory_order_relaxed);
        if (audioInputsEnabled()) performance_->setMix(1.0f);
    } else {
        std::size_t avail = 0;
        // The rings' tails give the oldest queued block. The live pair is consumed even during a
        // replay, so the master rings stay in step with the input.
        const auto* liveL = static_cast<const float*>(mainL.tail(&avail));
        const auto* liveR = static_cast<const float*>(mainR.tail(&avail));
        if (bufferCount > 0) std::memcpy(output[0], replay ? replay : liveL, bytes);
        if (bufferCount > 1) std::memcpy(output[1], replay ? replay : liveR, bytes);
        mainL.consume(bytes);
        mainR.consume(bytes);
    }

    const std::size_t slotCount = std::min<std::size_t>(lists->clientSlots.size(), kMaxSlots);
    // replayScratch_ can be reused here because the master replay was already copied into the
    // output above.
    float* slotReplay = replayScratch_.data();
    for (std::size_t e = 0; e < slotCount; ++e) {
        const SlotRef& slot = lists->clientSlots[e];
        ClientAudioPort& port = *slot.port;
        // Free slots and slots without an output entry are skipped entirely.
        if (port.isFree() || !slot.hasOutputEntry) continue;
        const int o = slot.outputChannel;
        const bool replaying = decided ? slotReplaying_[e] : port.isReplaying();
        const float* source = nullptr;  // nullptr: the live mix
        bool silent = false;
        if (replaying) {
            const qint64 id = port.playedCSID();
            ChannelStripController* copy = nullptr;
            // The played ID is looked up among the slot's own strip copies; when no copy matches,
            // the live mix plays.
            for (const StripRef& s : slot.strips) {
                if (s.controller->model().csID() == id) {
                    copy = s.controller;
                    break;
                }
            }
            if (copy) {
                if (copy->getPlaybackSamples(slotReplay, qint32(frames))) {
                    source = slotReplay;
                    // During a replay the stream gets the replayed samples; processInput left the
                    // stream alone for this slot.
                    if (port.hasStreamTargets()) {
                        const bool ok = port.streamingChannels() == 2
                                            ? writeStereoPair(port.streamBuffers[0], port.streamBuffers[1], slotReplay,
                                                              slotReplay, frames)
                                            : port.streamBuffers[0].write(slotReplay, bytes);
                        if (ok) {
                            port.addStreamedFrames(frames);
                        } else {
                            counters_.streamDrops.fetch_add(1, std::memory_order_relaxed);
                        }
                    }
                } else {
                    // A copy without samples silences the slot's pair for this block.
                    silent = true;
                }
            }
        }
        SpscRing& mixL = port.mixBuffers[0];
        SpscRing& mixR = port.mixBuffers[1];
        // With fewer queued frames than the block in either ring, nothing is consumed and the
        // slot's pair stays silent.
        if (stereoPairFillFrames(mixL, mixR) < frames) {
            counters_.mixUnderruns.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        std::size_t avail = 0;
        const auto* liveL = static_cast<const float*>(mixL.tail(&avail));
        const auto* liveR = static_cast<const float*>(mixR.tail(&avail));
        // The pair needs both channels o and o + 1 in range. For example, with 4 buffers, o = 2 is
        // played and o = 3 is skipped.
        if (!silent && o >= 0 && std::uint32_t(o) + 1 < bufferCount) {
            std::memcpy(output[o], source ? source : liveL, bytes);
            std::memcpy(output[o + 1], source ? source : liveR, bytes);
        }
        // Drained every block, also for a slot without a pair or a replay without samples, so
        // the mix never lags behind the input.
        mixL.consume(bytes);
        mixR.consume(bytes);
    }
    return 0;
}
