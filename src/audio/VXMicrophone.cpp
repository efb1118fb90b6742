/*
 * Main-thread setters store the device, the channel map and the stream format, and each ends in
 * publishRouting. publishRouting resolves the map into one capture-port pointer per stream channel
 * and publishes it as a snapshot. Starting registers the unit as the client's capture renderer and
 * raises the running flag. The process callback then reads that flag and the current snapshot,
 * collects each port's buffer (or a silent array), and passes them to the delegate. The destructor
 * lowers the flag, unregisters, and waits for the callback epoch to advance.
 */
#include "audio/VXMicrophone.h"

#include "audio/VXAudioUtilities.h"
#include "platform/NotificationCenter.h"

#include <QDebug>

#include <cstring>

namespace {
// Delivered for channels without audio.
const float kSilentInput[JackConsoleClient::kMaxFrames] = {};
}  // namespace

VXMicrophone::VXMicrophone(JackConsoleClient& client, NotificationCenter& notifications)
    : client_(client), notifications_(notifications), routing_(client.epoch()) {
    // The device is selected before the format, so defaultStreamFormat sees its channel count;
    // with no device the format has 0 channels.
    if (auto d = client_.currentInputDevice()) setDevice(*d);
    setAudioStreamBasicDescription(defaultStreamFormat());
}

VXMicrophone::~VXMicrophone() {
    running_.store(false, std::memory_order_seq_cst);
    if (client_.captureRenderer() == this) client_.setCaptureRenderer(nullptr);
    // The callback may be inside render() right now: wait for it to leave before the routing
    // and this object go.
    const std::uint64_t mark = client_.epoch().mark();
    // The wait is at most 2000 x 0.5 ms, about one second; after that the destructor returns even
    // if the epoch has not moved.
    for (int i = 0; i < 2000 && !client_.epoch().hasMovedOnSince(mark); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

VXMicrophone& VXMicrophone::sharedMicrophone() {
    // The instance is created on the first call and never deleted, so its destructor never runs.
    static VXMicrophone* instance =
        new VXMicrophone(JackConsoleClient::sharedInstance(), NotificationCenter::defaultCenter());
    return *instance;
}

int VXMicrophone::setDevice(const AudioDevice& device) {
    device_ = device;
    const int status = client_.connectCapture(device);
    VXAudioUtilities::checkResult(status, "Couldn't set default device on I/O unit");
    // The sample rate is re-read from the client whatever status the connection returned.
    format_.sampleRate = client_.sampleRate();
    publishRouting();
    if (auto* d = delegate()) d->microphoneChangedDevice(*this, device);
    return status;
}

AudioStreamFormat VXMicrophone::streamFormatWithChannels(std::uint32_t channels) const {
    return AudioStreamFormat::floatFormat(channels, client_.sampleRate());
}

void VXMicrophone::mapChannels(const QList<int>& list) {
    // Example: a 300-entry list keeps its first 256 entries.
    map_ = list.mid(0, kMaxStreamChannels);
    // The format's channel count follows the map, so an empty list here yields zero stream
    // channels and nothing to deliver.
    setAudioStreamBasicDescription(streamFormatWithChannels(std::uint32_t(map_.size())));
}

void VXMicrophone::setAudioStreamBasicDescription(const AudioStreamFormat& format) {
    format_ = format;
    // Each format change builds a new converter, which posts its difference notification as it is
    // created.
    converter_ = std::make_unique<VXAudioFloatConverter>(format, notifications_);
    publishRouting();
    if (auto* d = delegate()) d->microphoneHasAudioStreamBasicDescription(*this, format);
}

QList<int> VXMicrophone::streamSources(const QList<int>& map, int streams, int deviceChannels) {
    QList<int> sources;
    for (int i = 0; i < streams; ++i) {
        // Example: map {3, 7}, 4 streams, 4 device channels gives 3, -1, -1, -1. An empty map with
        // 2 streams gives 0, 1.
        const int channel = i < map.size() ? map[i] : (map.isEmpty() ? i : -1);
        sources << ((channel >= 0 && channel < deviceChannels) ? channel : -1);
    }
    return sources;
}

void VXMicrophone::publishRouting() {
    auto routing = std::make_unique<Routing>();
    const int deviceChannels = numberOfChannels();
    const std::vector<jack_port_t*> ports = client_.capturePorts(deviceChannels);
    // The cap keeps the routing within the 256 slots of channels_.
    const int streams = std::min<int>(int(format_.channelsPerFrame), kMaxStreamChannels);
    const QList<int> sources = streamSources(map_, streams, deviceChannels);
    routing->ports.assign(std::size_t(sources.size()), nullptr);
    for (int i = 0; i < sources.size(); ++i) {
        // A port list shorter than the device's channel count also leaves those stream channels
        // silent.
        if (sources[i] >= 0 && std::size_t(sources[i]) < ports.size())
            routing->ports[std::size_t(i)] = ports[std::size_t(sources[i])];
    }
    // Publishing swaps in a whole new routing, so render sees either the old one or the new one,
    // never a mix.
    routing_.publish(std::move(routing));
}

void VXMicrophone::startFetchingAudioWithBufferLen(std::uint32_t frames) {
    // The period is the server's; a refused request leaves it as it is.
    client_.requestBufferSize(frames);
    routing_.collect();
    // The unit is registered before running is raised, so deliveries begin only once the callback
    // can reach render.
    client_.setCaptureRenderer(this);
    running_.store(true, std::memory_order_seq_cst);
    if (auto* d = delegate()) d->microphoneChangedPlayingState(*this, true);
}

void VXMicrophone::stopFetchingAudio() {
    running_.store(false, std::memory_order_seq_cst);
    routing_.collect();
    if (auto* d = delegate()) d->microphoneChangedPlayingState(*this, false);
}

void VXMicrophone::setMicrophoneOn(bool on) {
    microphoneOn_ = on;
    if (on) {
        startFetchingAudio();
    } else {
        stopFetchingAudio();
    }
}

void VXMicrophone::render(std::uint32_t frames) {
    if (!running_.load(std::memory_order_relaxed)) return;
    // The engine cannot take periods this long; nothing is delivered (the client counts them).
    if (frames == 0 || frames > JackConsoleClient::kMaxFrames) return;
    VXMicrophoneDelegate* d = delegate_.load(std::memory_order_relaxed);
    // The snapshot is loaded once, so every channel of a block uses the same routing.
    const Routing* routing = routing_.load();
    if (!d || !routing) return;
    const std::size_t n = routing->ports.size();
    for (std::size_t i = 0; i < n; ++i) {
        jack_port_t* port = routing->ports[i];
        const void* buffer = port ? jack_port_get_buffer(port, frames) : nullptr;
        // Port buffers are valid only for this process cycle, so the delegate must copy anything
        // it keeps.
        channels_[i] = buffer ? static_cast<const float*>(buffer) : kSilentInput;
    }
    d->microphoneHasAudioReceived(*this, channels_, frames, std::uint32_t(n));
}
