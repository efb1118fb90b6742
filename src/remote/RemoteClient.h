#pragma once

#include "core/ChannelStripController.h"
#include "core/ClientAudioPort.h"
#include "core/GroupStates.h"
#include "core/StripClients.h"
#include "core/StripSnapshot.h"
#include "remote/AACConverter.h"
#include "remote/ClientSlot.h"
#include "remote/KeyedArchiver.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ChannelStripManager;

Q_DECLARE_LOGGING_CATEGORY(lcClientSlots)

// What the client slots use of the rest of the console, as small functions so that slots run
// without an audio engine, a receiver registry or a client link, and a test can give its own.
// Unset functions give the value named beside them.
//
// Thread contract: set and called on the main thread.
struct RemoteClientEnvironment {
    // The console's strip list (the "Master" slot's strips, and the originals of every copy).
    // Without it the console has no strips.
    ChannelStripManager* console = nullptr;
    // The input device's channel count (the strip manager's own hook when unset, else 0).
    std::function<int()> availableChannels;
    // First device channel of the monitor pair (0), and the output device's channel count (0).
    std::function<int()> outputChannel;
    std::function<int()> outputChannels;
    // The engine's hardware buffer length in frames (128).
    std::function<int()> bufferLen;
    // The audio engine rebuilds the lists its callback walks (nothing): called after a slot's
    // strip list changed.
    std::function<void()> refreshAudioLists;
    // Sends a {"Command", "Value"} message to the client registered for the address, or to every
    // connected client (nothing).
    std::function<void(const QVariantMap& message, const QString& address)> sendDictionaryTo;
    std::function<void(const QVariantMap& message)> sendDictionaryToEveryone;
    // The carrier frequency in kHz of the receiver with that name, -1 when unknown; nothing when
    // the registry has no such receiver (no receiver is known).
    std::function<std::optional<qint64>(const QString& receiverName)> receiverFrequency;
    // The console's exclusive-solo, keep-single-solos and hard-solo-mutes-auto-solo settings (the
    // user settings); each off when unset.
    std::function<bool()> soloOn;
    std::function<bool()> persistSelectedChannels;
    std::function<bool()> hardSoloMutesAutoSolo;

    const ChannelStripList& consoleStrips() const;
    int availableChannelsOrDefault() const;
    int outputChannelOrDefault() const { return outputChannel ? outputChannel() : 0; }
    int outputChannelsOrDefault() const { return outputChannels ? outputChannels() : 0; }
    int bufferLenOrDefault() const;
    bool soloOnSetting() const;
    bool persistSelectedChannelsSetting() const;
    bool hardSoloMutesAutoSoloSetting() const;
    std::shared_ptr<ChannelStripEnvironment> stripEnvironment() const;
};

// One client slot: the client stations attached to it, its own copy of the strip list with its
// own solo and group states, its monitor mix on an output pair of its own, its audio stream and
// its own replay of a strip's recording. Slot 4 ("Master") is the console itself: its strips are
// the console's own list.
//
// Strips of slots 0..3 are copies (initFromDictionaryWithoutView) of console strips, at most one
// per console strip (matched by csID) and at most 128: every per-strip array of the client link
// has 128 places.
//
// The strip rules reach a slot as a StripClientSlot; the rules that only walk a slot's strips and
// groups (the clears, snapshot recall, the state reports) are the strip core's ClientSlotRules.
//
// What the audio callback uses lives in the slot's ClientAudioPort: the two mix rings (bufferLen
// x 16 bytes each) and two stream rings (20480 bytes each), and atomics that mirror isFree,
// hasStreamTargets, streamingChannels, playedCSID and delayInSamples. The engine holds the port
// (shared) and reads the slot's strips on the main thread when it rebuilds its lists; every change
// of the slot's list asks it to (environment().refreshAudioLists).
//
// Thread contract: main thread only; the port's rings and atomics as ClientAudioPort says.
class RemoteClient : public StripClientSlot {
public:
    static constexpr int kMaxStrips = 128;

    // A slot with its initial values: name "Client <slot + 1>" or "Master", no clients, no
    // strips, exclusive solo on, groups off, no output pair, mono PCM stream, no replay; its AAC
    // encoder and its audio port are made at once.
    RemoteClient(ClientSlot slot, std::shared_ptr<RemoteClientEnvironment> environment);
    ~RemoteClient() override;
    RemoteClient(const RemoteClient&) = delete;
    RemoteClient& operator=(const RemoteClient&) = delete;

    ClientSlot slot() const { return slot_; }
    bool isMasterClient() const override { return slot_ == ClientSlots::kMasterSlot; }

    // Display name; null when a restored slot had none.
    QString clientName() const { return clientName_; }
    void setClientName(const QString& name) { clientName_ = name; }

    // Addresses (dotted IPv4 text) of the client stations attached, in the order they came.
    QStringList ipAddresses() const override { return ipAddresses_; }
    // Attached stations that receive the slot's audio stream.
    QStringList streamTo() const { return streamTo_; }
    bool isFree() const { return ipAddresses_.isEmpty(); }

    // The slot's strips in the client's display order. The strip-list editor reorders and edits
    // them in place and then posts Notifications::kChannelStripsEdited. For "Master" this is the
    // console's own list.
    ChannelStripList& channelStripControllers() override;
    const ChannelStripList& channelStripControllers() const;
    // Replaces the strips of a remote slot by the given ones (the first 128, each csID once).
    // False for the "Master" slot, whose list is the console's.
    bool setChannelStripControllers(const ChannelStripList& strips);

    // Exclusive solo; "Master" answers the console's setting.
    bool soloOn() const override;
    void setSoloOn(bool on) { soloOn_ = on; }
    // GroupState of groups 1..8.
    GroupStates groupStates() const override { return groupStates_; }
    void setGroupStates(const GroupStates& states) override { groupStates_ = states; }

    // Second (odd, 0-based) device channel of the slot's output pair; -1 for none. The setter
    // stores; the output map only uses a pair that lies inside the output device.
    qint32 audioOutput() const { return audioOutput_; }
    void setAudioOutput(qint32 channel) { audioOutput_ = channel; }

    // 1 mono or 2 stereo; any other value is taken as 1.
    int streamingChannels() const { return audioPort_->streamingChannels(); }
    void setStreamingChannels(int channels);
    bool wantsCompressedAudio() const { return wantsCompressedAudio_; }
    void setWantsCompressedAudio(bool on) { wantsCompressedAudio_ = on; }
    AACConverter& aacConverter() { return *aacConverter_; }

    // The strip (csID, -1 none) whose recording the slot replays, and how far back it started
    // (samples, 0 none).
    qint64 playedCSID() const { return audioPort_->playedCSID(); }
    void setPlayedCSID(qint64 csID) { audioPort_->setPlayedCSID(csID); }
    qint32 delayInSamples() const { return audioPort_->delayInSamples(); }
    void setDelayInSamples(qint32 delay) { audioPort_->setDelayInSamples(delay); }
    // Both are at least 1: the slot's output and stream carry the replay instead of the live mix.
    bool isPlayingBack() const { return audioPort_->isReplaying(); }

    // The rings and the values the audio callback reads; [0] left (or mono), [1] right.
    const std::shared_ptr<ClientAudioPort>& audioPort() const { return audioPort_; }
    SpscRing& mixBuffer(int channel) { return audioPort_->mixBuffers[channel & 1]; }
    SpscRing& streamBuffer(int channel) { return audioPort_->streamBuffers[channel & 1]; }

    // The slot's strip with that csID (the first), or none.
    std::shared_ptr<ChannelStripController> controllerByID(qint64 csID) const;
    // Appends a copy of a console strip that shares its recording. Nothing when the slot already
    // holds a copy of it or 128 strips, and nothing for "Master".
    void addController(const ChannelStripController& consoleStrip);
    // Drops the copy with the console strip's csID (the last one when there are several).
    void removeController(const ChannelStripController& consoleStrip);
    // The copy with the console strip's csID (the last one) takes over its name, input, stream
    // channel and recording.
    void updateController(const ChannelStripController& consoleStrip);
    // Replaces the strips of a remote slot by fresh copies of the given strips in their order
    // (the first 128, each csID once), without recordings (see updateLongBufferReferences).
    // False for "Master".
    bool updateWithControllers(const ChannelStripList& consoleStrips);
    // Every copy takes the recording of the console strip with its csID.
    void updateLongBufferReferences();

    // Channel order: for the n-th enabled strip of the slot, the position of the console strip
    // with its csID (-1 when the console has none). Rebuilt when the strip lists change.
    void updateChannelOrder();
    const std::array<qint32, kMaxStrips>& channelOrder() const { return channelOrder_; }
    // A level column in console order (columnLength bytes) rearranged into the slot's order: one
    // byte per enabled strip, at most 128; *levelCount receives their number. The returned array
    // is the slot's own and is overwritten by the next call. Allocates nothing.
    const std::uint8_t* rearrangeLevels(const std::uint8_t* column, int* levelCount, int columnLength = kMaxStrips);
    // Every copy's stream channel from its console strip's position among the captured strips;
    // -1 when absent or not captured. "Master" strips keep the values the strip list gave them.
    void updateInputStreamPositions();

    // Single solos (state 1) and groups that are on return to off; views redrawn.
    void soloClear();
    // Every strip and every group returns to off; views redrawn.
    void soloHardClear();
    // Takes over a snapshot's group memberships, runs the auto-solo rule and, when it changed
    // something, sends "AutoSoloedChannels" to the slot's clients.
    void updateControllersFromSnapshot(const StripSnapshot& snapshot);

    // State reports: csIDs of the strips in hard solo (2, 3), single solo (1), auto-solo (4),
    // in slot order.
    QVariantList hardSoloedChannels() const;
    QVariantList activeChannels() const;
    QVariantList autoSoloedChannels() const;
    // Position in the slot's list -> {"Name", "Frequency"} for strips whose receiver is known (a
    // NumberKeyedDictionary).
    QVariant wirelessInfo() const override;
    NumberKeyedDictionary wirelessInfoDictionary() const;
    // {"csID", "hardMute"} per strip, slot order.
    QVariantList hardMuteArray() const;
    // Sends "SoloedChannels", "ActiveChannels", "GroupStates", "AutoSoloedChannels" and
    // "WirelessInfo", in this order, to every attached client.
    void sendChannelAndGroupStates();

    // Stored form: {"controllers": strip dictionaries, "audioOutput", "name" (absent when none)}.
    QVariantMap propertyArray() const;
    // Restores name, output pair and strips (see the .cpp). Clients, streams, solo and group
    // states are not stored and stay as they are.
    bool updateFromPropertyArray(const QVariantMap& dictionary);

    const std::shared_ptr<RemoteClientEnvironment>& environment() const { return environment_; }

private:
    friend class RemoteClientManager;

    // Address set changes, kept in step with the port's flags.
    void attachAddress(const QString& address);
    bool detachAddress(const QString& address, bool alsoFromStream);
    void addStreamTarget(const QString& address);
    bool removeStreamTarget(const QString& address);
    void refreshAddressFlags();
    // A port with rings for at least this buffer length, keeping the port's values.
    void ensureMixCapacity(int bufferLen);
    // The slot's list changed: the audio engine takes the new one.
    void stripsChanged();

    // Copies of the given console strips (first 128, each csID once), without recordings.
    ChannelStripList makeCopies(const QList<QVariantMap>& dictionaries) const;

    ClientSlot slot_;
    std::shared_ptr<RemoteClientEnvironment> environment_;
    // The slots and the client link as the strip rules send through them (the manager).
    StripClients* clients_ = nullptr;
    QString clientName_;
    QStringList ipAddresses_;
    QStringList streamTo_;
    ChannelStripList ownStrips_;
    bool soloOn_ = true;
    GroupStates groupStates_;
    qint32 audioOutput_ = -1;
    bool wantsCompressedAudio_ = false;
    std::unique_ptr<AACConverter> aacConverter_;
    std::shared_ptr<ClientAudioPort> audioPort_;
    std::array<qint32, kMaxStrips> channelOrder_{};
    std::array<std::uint8_t, kMaxStrips> levels_{};
};
