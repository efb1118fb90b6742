#pragma once

#include "core/MixRevision.h"
#include "core/ChannelStripEnvironment.h"
#include "core/ChannelStripModel.h"
#include "core/ChannelStripState.h"
#include "core/ChannelStripView.h"
#include "core/LongAudioRingBuffer.h"
#include "core/StripField.h"
#include "core/StripWarnings.h"

#include <QList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class ChannelStripController;
class NotificationCenter;
class StripClients;
// An ordered list of strips: the console's strip list, or a client slot's list of copies.
using ChannelStripList = std::vector<std::shared_ptr<ChannelStripController>>;

// One channel strip: its settings, run-time state, tile and recording, and a replay position of
// its own into that recording.
//
// Two kinds:
// - a console strip (init, initFromDictionary): a tile when the environment makes one,
//   mic-check records, and a recording buffer object of its own;
// - a client slot's copy (initFromDictionaryWithoutView): no tile, no mic-check records, and no
//   buffer until the slot gives it the console strip's (setLongBuffer), so every copy reads the
//   same recording while keeping its own replay position, solo state, gain and pan.
//
// Thread contract: main thread, except
// - model and state fields documented as atomic there;
// - audioAvailable() and longBufferForAudio(): read by the audio threads;
// - getPlaybackSamples(): the audio output side, which advances the replay position.
// The audio callback reaches strips only through the engine's lists, which hold each strip and
// the buffer object it had when the lists were built (ORVAudioEngine::refreshLists) until the
// callback has moved past them. So setLongBuffer() may run while the callback runs, as long as the
// engine takes new lists before the same strip's buffer object is replaced again: an object
// replaced twice in between could be freed while the callback still reads it through
// longBufferForAudio().
class ChannelStripController {
public:
    // The recording length the console always asks for.
    static constexpr qint32 kRecordingSeconds = 300;
    // Replay starts are rounded down to whole multiples of this many samples.
    static constexpr qint64 kReplayAlignment = 128;

    // A new console strip: new settings with a new csID (drawn from idSource when given), page
    // "A"; state with mic-check records; a buffer object without storage.
    static std::shared_ptr<ChannelStripController> init(
        std::shared_ptr<ChannelStripEnvironment> environment = ChannelStripEnvironment::shared(),
        const ChannelStripModel::IdSource& idSource = {});
    // A console strip from a show file's entry (the 16 settings keys plus "micCheckStates"):
    // its 300 s recording is allocated when its audio history is on.
    static std::shared_ptr<ChannelStripController> initFromDictionary(
        const QVariantMap& dictionary,
        std::shared_ptr<ChannelStripEnvironment> environment = ChannelStripEnvironment::shared());
    // A client slot's copy of a strip from its dictionary: no tile, no mic checks, no buffer.
    static std::shared_ptr<ChannelStripController> initFromDictionaryWithoutView(
        const QVariantMap& dictionary,
        std::shared_ptr<ChannelStripEnvironment> environment = ChannelStripEnvironment::shared());

    ChannelStripController(const ChannelStripController&) = delete;
    ChannelStripController& operator=(const ChannelStripController&) = delete;
    ~ChannelStripController();

    bool isConsoleStrip() const { return consoleStrip_; }

    ChannelStripModel& model() { return *model_; }
    const ChannelStripModel& model() const { return *model_; }
    ChannelStripState& state() { return *state_; }
    const ChannelStripState& state() const { return *state_; }
    // The tile; nullptr when the strip has none.
    ChannelStripView* view() const { return view_.get(); }
    void setView(std::unique_ptr<ChannelStripView> view) { view_ = std::move(view); }

    // The recording buffer object (shared between a console strip and its copies).
    const std::shared_ptr<LongAudioRingBuffer>& longBuffer() const { return longBuffer_; }
    void setLongBuffer(std::shared_ptr<LongAudioRingBuffer> buffer);
    // The same object for the audio threads, which must not touch the shared ownership.
    LongAudioRingBuffer* longBufferForAudio() const { return longBufferRaw_.load(std::memory_order_relaxed); }

    // Allocates `seconds` of recording at the environment's sample rate; audioAvailable becomes
    // YES once the storage exists. False (and audioAvailable NO) when there is no buffer object
    // or no memory.
    bool allocateAudioBuffer(qint32 seconds);
    // Stops recording into the buffer and frees its storage once the audio side has let go.
    void freeAudioBuffer();
    // YES while storage allocated through this controller exists: the input processing records
    // the strip's audio only then.
    bool audioAvailable() const { return audioAvailable_.load(std::memory_order_relaxed); }
    void setAudioAvailable(bool v) {
        audioAvailable_.store(v, std::memory_order_relaxed);
        MixRevision::bump();
    }

    // Replay for a client slot: starts `delay` samples behind the recording's write position,
    // wrapped into the buffer and rounded down to a multiple of 128; a delay below 0 counts as 0
    // and one beyond the whole buffer starts at 0.
    void startPlayback(qint64 delay);
    // Copies the next n replay samples into dst and advances the replay position; a block that
    // passes the end of the recording is read in two pieces. False (dst untouched) when the strip
    // has no recording storage or n is not within 1..length. Audio output side; allocates
    // nothing.
    bool getPlaybackSamples(float* dst, qint32 n);
    void stopPlayback();
    qint64 playbackPointer() const { return playbackPointer_.load(std::memory_order_relaxed); }
    void setPlaybackPointer(qint64 v) { playbackPointer_.store(v, std::memory_order_relaxed); }

    // Refreshes the tile: title (the strip name, its part before "--", the receiver name or the
    // player's name or role as titleShows says), input number or the text after "--", and the
    // player's picture. An empty strip name becomes " ".
    void update();
    // Announces a change of this strip through the environment's hub (StripChanges), with the
    // sender of the action under way: the tile redraws and the other subscribers follow.
    void changed(StripFields fields);
    // Clears the strip's alert counters and flags.
    void resetWarnings() { state_->reset(); }

    // The show file's entry: the 16 settings keys plus "micCheckStates".
    QVariantMap propertyWithMicChecks() const;

    // Solo of this strip of `list` and of the strips linked to it: a click toggles the plain
    // solo, a long click the hard solo (see SoloRules); then the auto-solo rule runs on the list
    // in the form the user settings choose.
    // `hardSoloMutesAutoSolo` is the user setting of that name.
    void clickedNotification(ChannelStripList& list, bool hardSoloMutesAutoSolo);
    void longClickedNotification(ChannelStripList& list, bool hardSoloMutesAutoSolo);
    // The same with the setting read from the process's store, for callers that do not hold it.
    void clickedNotification(ChannelStripList& list);
    void longClickedNotification(ChannelStripList& list);
    // The strip follows a group it belongs to: group off -> 0, on -> 1, hard -> 3 (any other
    // value leaves the state); the change is announced in every case.
    void applyGroupState(quint64 groupState);

    // Codes of the strip's alerts that are on, in the order signal condition, RF, battery.
    QList<quint64> activeAlerts() const;
    // The code clients receive: none without alerts, else the next alert in rotation.
    quint64 warningStatus();
    // The once-a-second evaluation of the strip's alerts from its counters and its receiver
    // (nothing when there is none), and the warning display. A newly raised signal-condition
    // alert becomes a chat line (and a log-file line when the settings ask for it); every raised
    // one is sent to every client as "SCPOnChannel" (when `clients` is given). The chat line is
    // posted to `notifications`.
    void updateWarnings(const WarningSettings& settings, const std::optional<ReceiverStatus>& receiver,
                        StripClients* clients, NotificationCenter& notifications);
    // Rotation steps through the active alerts: the tile's and the clients'.
    quint64 counter() const { return counter_; }
    quint64 warningCounter() const { return warningCounter_; }

private:
    ChannelStripController(std::shared_ptr<ChannelStripEnvironment> environment, bool consoleStrip,
                           std::unique_ptr<ChannelStripModel> model, int actCount);

    std::shared_ptr<ChannelStripEnvironment> environment_;
    bool consoleStrip_;
    std::unique_ptr<ChannelStripModel> model_;
    std::unique_ptr<ChannelStripView> view_;
    std::unique_ptr<ChannelStripState> state_;
    std::shared_ptr<LongAudioRingBuffer> longBuffer_;
    std::atomic<LongAudioRingBuffer*> longBufferRaw_{nullptr};
    std::atomic<qint64> playbackPointer_{0};
    std::atomic<bool> audioAvailable_{false};
    quint64 counter_ = 0;
    quint64 warningCounter_ = 0;
};
