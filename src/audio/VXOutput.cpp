/*
 * Plays an N-channel float stream on the console client's playback ports, routed by deviceMap_,
 * which has one entry per device output channel naming the stream channel it plays, or -1. Every
 * main-thread change to the device, the map or the format ends in publishRouting(). That call
 * builds a whole Routing snapshot (ports, clipped map, zeroed scratch buffers) and publishes it in
 * routing_. Once the unit is the client's playback renderer, render() runs each period: it loads
 * the latest snapshot, lets the data source fill its buffers, then copies or silences each port.
 */
#include "audio/VXOutput.h"

#include "audio/VXAudioUtilities.h"

#include <cstring>

VXOutput::VXOutput(JackConsoleClient& client, VXOutputDataSource* dataSource, float sampleRate)
    : client_(client), sampleRate_(sampleRate), routing_(client.epoch()) {
    // Two stream channels at the given rate until mapChannels() or setInputFormat() changes it.
    setInputFormat(streamFormatWithChannels(2));
    deviceMap_.clear();
    // With the map cleared, setDevice() pads it to all -1, one entry per device output channel;
    // with no current device the map stays empty.
    if (auto d = client_.currentOutputDevice()) setDevice(*d);
    // Device channel 0 plays stream channel 0, nothing else plays.
    for (int i = 0; i < deviceMap_.size(); ++i) deviceMap_[i] = i == 0 ? 0 : -1;
    // Published again after the loop, because setDevice() published the all -1 map. For a
    // 4-channel device the snapshot maps [0, -1, -1, -1].
    publishRouting();
    setDataSource(dataSource);
}

VXOutput::~VXOutput() {
    // Cleared first, so a render() that starts now writes silence and does not call the data
    // source.
    playing_.store(false, std::memory_order_seq_cst);
    if (client_.playbackRenderer() == this) {
        client_.setPlaybackRenderer(nullptr);
        // Only when this unit was the renderer: waits for the client's epoch to move on from this
        // mark, at most 2000 sleeps of 500 µs (one second), before the members are destroyed.
        const std::uint64_t mark = client_.epoch().mark();
        for (int i = 0; i < 2000 && !client_.epoch().hasMovedOnSince(mark); ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
}

std::unique_ptr<VXOutput> VXOutput::output() { return std::make_unique<VXOutput>(JackConsoleClient::sharedInstance()); }

std::unique_ptr<VXOutput> VXOutput::outputWithDataSource(VXOutputDataSource* dataSource, float sampleRate) {
    return std::make_unique<VXOutput>(JackConsoleClient::sharedInstance(), dataSource, sampleRate);
}

VXOutput& VXOutput::sharedOutput() {
    // Created on the first call and never deleted.
    static VXOutput* instance = new VXOutput(JackConsoleClient::sharedInstance());
    return *instance;
}

int VXOutput::setDevice(const AudioDevice& device) {
    // device_ is set before the connection is attempted, whatever its status.
    device_ = device;
    const int status = client_.connectPlayback(device);
    VXAudioUtilities::checkResult(status, "Couldn't set default device on I/O unit");
    // A new device keeps the routing of the channels it shares with the old one.
    QList<int> map = deviceMap_.mid(0, device.outputChannels);
    while (map.size() < device.outputChannels) map << -1;
    deviceMap_ = map;
    publishRouting();
    return status;
}

AudioStreamFormat VXOutput::streamDescription() const {
    // Zero channels while no device is set.
    return AudioStreamFormat::floatFormat(std::uint32_t(device_ ? device_->outputChannels : 0), client_.sampleRate());
}

void VXOutput::setInputFormat(const AudioStreamFormat& format) {
    inputFormat_ = format;
    // More than kMaxStreamChannels are clamped to 64, which bounds the scratch storage
    // publishRouting() allocates.
    inputFormat_.channelsPerFrame = std::min<std::uint32_t>(format.channelsPerFrame, kMaxStreamChannels);
}

QList<int> VXOutput::deviceMapFor(const QList<int>& list, int deviceChannels) {
    QList<int> map(std::max(deviceChannels, 0), -1);
    // indexOf gives the first stream channel listed for d, or -1. Example: list [2, 0] on 4 device
    // channels gives [1, -1, 0, -1]; list entries at or above deviceChannels are never looked up.
    for (int d = 0; d < map.size(); ++d) map[d] = int(list.indexOf(d));
    return map;
}

QList<int> VXOutput::masterPairMap(int channel, int deviceChannels) {
    QList<int> map(std::max(deviceChannels, 0), -1);
    // Example: channel 2 on 5 device channels gives [-1, -1, 0, 1, -1]; on the last channel only
    // stream 0 plays, and a channel at or beyond deviceChannels leaves all -1.
    for (int d = 0; d < map.size(); ++d) map[d] = d == channel ? 0 : (d == channel + 1 ? 1 : -1);
    return map;
}

void VXOutput::mapChannels(const QList<int>& list) {
    deviceMap_ = deviceMapFor(list, device_ ? device_->outputChannels : 0);
    // The stream gets list.size() channels, clamped to 64; map entries that then point past the
    // stream are dropped to -1 in publishRouting().
    setInputFormat(streamFormatWithChannels(std::uint32_t(list.size())));
    publishRouting();
}

void VXOutput::setOutputChannel(int channel) {
    // The stream format stays, so with a one-channel stream device channel c + 1 is routed to -1
    // in the snapshot.
    deviceMap_ = masterPairMap(channel, device_ ? device_->outputChannels : 0);
    publishRouting();
}

void VXOutput::publishRouting() {
    auto routing = std::make_unique<Routing>();
    const int deviceChannels = int(deviceMap_.size());
    // The snapshot's map is sized from the ports returned here, not from deviceMap_.
    routing->ports = client_.playbackPorts(deviceChannels);
    routing->streamChannels = inputFormat_.channelsPerFrame;
    routing->map.assign(routing->ports.size(), -1);
    for (std::size_t d = 0; d < routing->ports.size(); ++d) {
        const int s = deviceMap_[int(d)];
        // Clipped against the clamped stream channel count, so render() never indexes past
        // buffers.
        routing->map[d] = (s >= 0 && std::uint32_t(s) < routing->streamChannels) ? s : -1;
    }
    // Scratch for kMaxFrames frames per stream channel, allocated here on the main thread so
    // render() only writes into memory it is handed.
    routing->storage.assign(std::size_t(routing->streamChannels) * JackConsoleClient::kMaxFrames, 0.0f);
    for (std::uint32_t s = 0; s < routing->streamChannels; ++s) {
        routing->buffers.push_back(routing->storage.data() + std::size_t(s) * JackConsoleClient::kMaxFrames);
    }
    // Published whole: render() sees either the old snapshot or the new one, never a mix.
    routing_.publish(std::move(routing));
}

void VXOutput::startPlaybackWithBufferLen(std::uint32_t frames) {
    client_.requestBufferSize(frames);
    routing_.collect();
    // Registered before playing_ is set, so the first periods after registering play silence.
    client_.setPlaybackRenderer(this);
    playing_.store(true, std::memory_order_seq_cst);
}

void VXOutput::stopPlayback() {
    // Stays the renderer, so the ports play silence rather than whatever they held last.
    playing_.store(false, std::memory_order_seq_cst);
    routing_.collect();
}

void VXOutput::render(std::uint32_t frames) {
    const Routing* routing = routing_.load();
    if (!routing || frames == 0) return;
    // The scratch buffers hold kMaxFrames frames; a longer period is played as silence.
    const bool fits = frames <= JackConsoleClient::kMaxFrames;
    VXOutputDataSource* source = dataSource_.load(std::memory_order_relaxed);
    const bool live = fits && playing_.load(std::memory_order_relaxed) && source;
    if (live) {
        // The snapshot's scratch buffers: only this thread writes them.
        float* const* buffers = routing->buffers.data();
        source->outputShouldFillAudioBufferList(*this, buffers, routing->streamChannels, frames);
    }
    for (std::size_t d = 0; d < routing->ports.size(); ++d) {
        auto* out = static_cast<float*>(jack_port_get_buffer(routing->ports[d], frames));
        if (!out) continue;
        const int s = routing->map[d];
        // When the unit is not live, or the device channel is unmapped, the port gets zeros and
        // never repeats an earlier period.
        if (live && s >= 0) {
            std::memcpy(out, routing->buffers[std::size_t(s)], frames * sizeof(float));
        } else {
            std::memset(out, 0, frames * sizeof(float));
        }
    }
}
