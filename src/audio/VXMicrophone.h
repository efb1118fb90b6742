#pragma once

#include "audio/AudioDevice.h"
#include "audio/AudioStreamFormat.h"
#include "audio/JackConsoleClient.h"
#include "audio/SnapshotCell.h"
#include "audio/VXAudioFloatConverter.h"

#include <QList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class NotificationCenter;
class VXMicrophone;

// What the capture unit tells its delegate. Every message is optional (the defaults do nothing).
class VXMicrophoneDelegate {
public:
    virtual ~VXMicrophoneDelegate() = default;
    // Main thread: capture started (true) or stopped (false).
    virtual void microphoneChangedPlayingState(VXMicrophone&, bool) {}
    // Main thread: a device was selected.
    virtual void microphoneChangedDevice(VXMicrophone&, const AudioDevice&) {}
    // Main thread: a stream format was set.
    virtual void microphoneHasAudioStreamBasicDescription(VXMicrophone&, const AudioStreamFormat&) {}
    // Audio thread: one captured block, one array of `frames` floats per stream channel.
    virtual void microphoneHasAudioReceived(VXMicrophone&, const float* const*, std::uint32_t /*frames*/,
                                            std::uint32_t /*channels*/) {}
};

// The console's one capture unit: the console client's capture ports connected to the input
// device's channels, a channel map choosing which device channels are captured and in which
// order, and a hand-over of every period to the delegate as one float array per stream channel.
//
// Channel map: stream channel i carries device channel map[i]. A device channel may be listed
// more than once; the list may be longer than the device has channels (every entry keeps its
// own stream channel). An entry outside the device delivers silence, as does a period whose
// capture buffer cannot be had: never the previous block again.
//
// Thread contract: everything but render() on the main thread; render() runs in the process
// callback and reads the published map only.
class VXMicrophone : public JackConsoleClient::Renderer {
public:
    static constexpr int kMaxStreamChannels = 256;

    // A unit on the given client, selecting its current input device when there is one. Its
    // format converters announce themselves to `notifications`.
    VXMicrophone(JackConsoleClient& client, NotificationCenter& notifications);
    ~VXMicrophone() override;
    VXMicrophone(const VXMicrophone&) = delete;
    VXMicrophone& operator=(const VXMicrophone&) = delete;

    static VXMicrophone& sharedMicrophone();

    VXMicrophoneDelegate* delegate() const { return delegate_.load(std::memory_order_relaxed); }
    void setDelegate(VXMicrophoneDelegate* d) { delegate_.store(d, std::memory_order_seq_cst); }

    // Connects the capture ports to the device's channels and re-reads the stream format.
    // Returns the connection status (0 when every channel is connected).
    int setDevice(const AudioDevice& device);
    const std::optional<AudioDevice>& device() const { return device_; }
    // The selected device's input channel count.
    int numberOfChannels() const { return device_ ? device_->inputChannels : 0; }

    // Stream channel i := device channel list[i]. Lists longer than kMaxStreamChannels are cut.
    void mapChannels(const QList<int>& list);
    QList<int> channelMap() const { return map_; }
    // The device channel each of `streams` stream channels reads for this map on a device of
    // `deviceChannels` input channels; -1 (silence) for entries outside the device. An empty map
    // reads device channel i on stream channel i.
    static QList<int> streamSources(const QList<int>& map, int streams, int deviceChannels);
    void setAudioStreamBasicDescription(const AudioStreamFormat& format);
    const AudioStreamFormat& audioStreamBasicDescription() const { return format_; }
    AudioStreamFormat defaultStreamFormat() const {
        return streamFormatWithChannels(std::uint32_t(numberOfChannels()));
    }
    AudioStreamFormat streamFormatWithChannels(std::uint32_t channels) const;
    std::uint32_t maximumBufferSize() const { return JackConsoleClient::kMaxFrames; }
    const VXAudioFloatConverter* floatConverter() const { return converter_.get(); }

    // Asks the server for `frames`-frame periods (its answer is ignored) and starts delivering.
    void startFetchingAudioWithBufferLen(std::uint32_t frames);
    void startFetchingAudio() { startFetchingAudioWithBufferLen(128); }
    void stopFetchingAudio();
    bool isFetching() const { return running_.load(std::memory_order_relaxed); }
    bool microphoneOn() const { return microphoneOn_; }
    void setMicrophoneOn(bool on);

    void render(std::uint32_t frames) override;

private:
    struct Routing {
        std::vector<jack_port_t*> ports;  // stream channel i reads ports[i]; nullptr = silence
    };
    void publishRouting();

    JackConsoleClient& client_;
    NotificationCenter& notifications_;
    std::optional<AudioDevice> device_;
    QList<int> map_;
    AudioStreamFormat format_;
    std::unique_ptr<VXAudioFloatConverter> converter_;
    bool microphoneOn_ = false;
    std::atomic<VXMicrophoneDelegate*> delegate_{nullptr};
    std::atomic<bool> running_{false};
    SnapshotCell<Routing> routing_;
    // Audio thread only.
    const float* channels_[kMaxStreamChannels] = {};
};
