#pragma once

#include "audio/AudioDevice.h"
#include "audio/AudioStreamFormat.h"
#include "audio/JackConsoleClient.h"
#include "audio/SnapshotCell.h"

#include <QList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class VXOutput;

// Fills the playback unit's stream: one float buffer per output stream channel.
class VXOutputDataSource {
public:
    virtual ~VXOutputDataSource() = default;
    // Audio thread. `buffers` holds bufferCount arrays of `frames` floats; returns a status
    // (0 for success).
    virtual int outputShouldFillAudioBufferList(VXOutput& output, float* const* buffers, std::uint32_t bufferCount,
                                                std::uint32_t frames) = 0;
};

// The console's playback unit: an N-channel float stream pulled from the data source every
// period and routed to the output device's channels by a channel map (device channel d plays
// stream channel map[d], or nothing for -1). The console client's playback ports stay connected
// to the device for the whole run; while the unit is stopped they play silence.
//
// Thread contract: everything but render() on the main thread; render() runs in the process
// callback. The map may change while playing (it is published whole).
class VXOutput : public JackConsoleClient::Renderer {
public:
    static constexpr int kMaxStreamChannels = 64;

    VXOutput(JackConsoleClient& client, VXOutputDataSource* dataSource = nullptr, float sampleRate = 0.0f);
    ~VXOutput() override;
    VXOutput(const VXOutput&) = delete;
    VXOutput& operator=(const VXOutput&) = delete;

    // A new unit on the console client, selecting its current output device (rate 0).
    static std::unique_ptr<VXOutput> output();
    static std::unique_ptr<VXOutput> outputWithDataSource(VXOutputDataSource* dataSource, float sampleRate);
    static VXOutput& sharedOutput();

    VXOutputDataSource* dataSource() const { return dataSource_.load(std::memory_order_relaxed); }
    void setDataSource(VXOutputDataSource* d) { dataSource_.store(d, std::memory_order_seq_cst); }
    float sampleRate() const { return sampleRate_; }
    void setSampleRate(float rate) { sampleRate_ = rate; }

    // Connects the playback ports to the device's channels; returns the connection status.
    int setDevice(const AudioDevice& device);
    const std::optional<AudioDevice>& device() const { return device_; }
    // The device-side format: the server's rate, the device's channels.
    AudioStreamFormat streamDescription() const;
    void setInputFormat(const AudioStreamFormat& format);
    const AudioStreamFormat& inputFormat() const { return inputFormat_; }
    AudioStreamFormat streamFormatWithChannels(std::uint32_t channels) const {
        return AudioStreamFormat::floatFormat(channels, sampleRate_);
    }

    // Device channel list[i] plays stream channel i (the first i when listed twice); the stream
    // gets list.size() channels.
    void mapChannels(const QList<int>& list);
    // Device channels c and c + 1 play stream channels 0 and 1; every other device channel plays
    // nothing. The stream format stays.
    void setOutputChannel(int channel);
    // One entry per device output channel: the stream channel it plays, or -1.
    QList<int> channelMap() const { return deviceMap_; }
    // The maps these two build for a device of `deviceChannels` output channels.
    static QList<int> deviceMapFor(const QList<int>& list, int deviceChannels);
    static QList<int> masterPairMap(int channel, int deviceChannels);

    void startPlaybackWithBufferLen(std::uint32_t frames);
    void stopPlayback();
    bool isPlaying() const { return playing_.load(std::memory_order_relaxed); }

    void render(std::uint32_t frames) override;

private:
    struct Routing {
        std::vector<jack_port_t*> ports;  // one per device channel
        std::vector<int> map;  // per device channel: stream channel or -1
        std::uint32_t streamChannels = 0;
        std::vector<float> storage;  // streamChannels x kMaxFrames
        std::vector<float*> buffers;  // into storage
    };
    void publishRouting();

    JackConsoleClient& client_;
    float sampleRate_;
    std::optional<AudioDevice> device_;
    AudioStreamFormat inputFormat_;
    QList<int> deviceMap_;
    std::atomic<VXOutputDataSource*> dataSource_{nullptr};
    std::atomic<bool> playing_{false};
    SnapshotCell<Routing> routing_;
};
