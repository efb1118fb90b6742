/*
 * Feeds a received float stream from the jitter ring bRing_ to a JACK client's output ports
 * through an SPSC queue of interleaved frames. The main thread pushes samples into bRing_
 * (fillBuffer, fillStereoBuffer), and a precise 5 ms timer (refill) moves 512-frame blocks from
 * bRing_ into the queue whenever a whole block fits. The JACK process callback reads and consumes
 * only the queue, and zero-fills what it cannot play. startPlaying opens the client once and
 * primes the queue before connecting ports; stopPlaying pauses, and destroy closes the client and
 * frees the queue.
 */
#include "audio/AudioQueuePlayer.h"

#include "audio/AudioLog.h"
#include "audio/CallbackGuard.h"

#include <jack/jack.h>

#include <QDateTime>

#include <algorithm>
#include <cstring>

// Heap-allocated through a function-local static and never deleted, so this instance's destructor
// does not run at program exit.
AudioQueuePlayer& AudioQueuePlayer::sharedInstance() {
    static AudioQueuePlayer* player = new AudioQueuePlayer();
    return *player;
}

AudioQueuePlayer::AudioQueuePlayer(QObject* parent) : QObject(parent) {
    for (auto& side : playBuffer_) side.assign(kFramesPerBuffer, 0.0f);
    interleaved_.assign(2 * kFramesPerBuffer, 0.0f);
    refill_.setTimerType(Qt::PreciseTimer);
    connect(&refill_, &QTimer::timeout, this, &AudioQueuePlayer::refill);
}

AudioQueuePlayer::~AudioQueuePlayer() { destroy(); }

// Exact float comparison: only an identical rate skips the teardown.
void AudioQueuePlayer::setSampleRate(float rate) {
    if (rate == sampleRate_) return;
    destroy();
    sampleRate_ = rate;
    bRing_.setSampleRate(rate);
}

// Clamped before the comparison, so 5 becomes 2 and 0 becomes 1; the ports and the queue were
// sized for the old count, hence destroy.
void AudioQueuePlayer::setChannels(int channels) {
    channels = std::clamp(channels, 1, 2);
    if (channels == channels_) return;
    destroy();
    channels_ = channels;
}

void AudioQueuePlayer::setBufferDuration(float seconds) {
    bRing_.setBufferDur(seconds);
    bRing_.reset();
}

// The byte length is turned into a float sample count by dividing by 4: 2048 bytes give 512
// samples per side.
void AudioQueuePlayer::fillStereoBuffer(const float* left, const float* right, int lengthBytes) {
    const float* sides[2] = {left, right};
    bRing_.produce(sides, int(lengthBytes * 0.25), 2);
}

// When the wall-clock second changes, the count so far becomes lastSecondCount_ and counting
// restarts; a negative n adds nothing.
void AudioQueuePlayer::fillBuffer(const float* samples, int lengthBytes, int /*packetIndex*/) {
    const int n = int(lengthBytes * 0.25);
    const auto second = std::int32_t(QDateTime::currentSecsSinceEpoch());
    if (second != lastSeconds_) {
        lastSecondCount_ = sampleCounter_;
        sampleCounter_ = 0;
        lastSeconds_ = second;
    }
    sampleCounter_ += std::max(n, 0);
    const float* sides[1] = {samples};
    bRing_.produce(sides, n, 1);
}

// On a restart the client and ports stay open; only bRing_ is emptied, and frames still in the
// queue ring play first.
void AudioQueuePlayer::startPlaying() {
    if (initialized_) {
        bRing_.reset();
        running_.store(true, std::memory_order_release);
        refill_.start(kRefillMs);
        qCInfo(lcAudio, "Got status %d", 0);
        return;
    }
    // Until running_ is set, the callback plays silence; on failure nothing is initialised and a
    // later call tries again.
    if (!openQueue()) return;
    // Every queue buffer is filled once through the queue callback before the queue starts.
    while (queue_->freeBytes() >= std::size_t(queueChannels_) * kFramesPerBuffer * sizeof(float)) enqueueBuffer();
    // The release store pairs with the callback's acquire load, so the primed blocks are in place
    // before the callback reads any of them.
    running_.store(true, std::memory_order_release);
    // The client is already active from openQueue, so its ports can be connected here.
    connectOutputs();
    qCInfo(lcAudio, "Playing");
    initialized_ = true;
    refill_.start(kRefillMs);
}

// queueChannels_ is fixed before activation so the callback never sees it change; the queue holds
// 6 × 512 frames, e.g. 24576 bytes for stereo.
bool AudioQueuePlayer::openQueue() {
    jack_status_t status{};
    client_ = jack_client_open(kClientName, JackNoStartServer, &status);
    if (!client_) {
        qCWarning(lcAudio, "Got status %d", int(status));
        return false;
    }
    queueChannels_ = channels_;
    queue_ = std::make_unique<SpscRing>(std::size_t(kQueueBuffers) * kFramesPerBuffer * queueChannels_ * sizeof(float));
    for (int c = 0; c < queueChannels_; ++c) {
        // Ports are named out_1 and out_2.
        const QByteArray name = QByteArray("out_") + QByteArray::number(c + 1);
        jack_port_t* port = jack_port_register(client_, name.constData(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!port) {
            qCWarning(lcAudio, "Got status %d", -1);
            jack_client_close(client_);
            client_ = nullptr;
            ports_.clear();
            return false;
        }
        ports_.push_back(port);
    }
    // Registered before jack_activate, which starts the callbacks.
    jack_set_process_callback(client_, &AudioQueuePlayer::onProcess, this);
    if (const int r = jack_activate(client_); r != 0) {
        qCWarning(lcAudio, "Got status %d", r);
        jack_client_close(client_);
        client_ = nullptr;
        ports_.clear();
        return false;
    }
    return true;
}

// Port c goes to target c; extra targets or extra ports stay unconnected, and a failed connection
// is only logged.
void AudioQueuePlayer::connectOutputs() {
    QStringList targets = destinations_;
    if (targets.isEmpty()) {
        if (const char** physical =
                jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
            for (const char** p = physical; *p; ++p) targets << QString::fromUtf8(*p);
            jack_free(physical);
        }
    }
    for (std::size_t c = 0; c < ports_.size() && c < std::size_t(targets.size()); ++c) {
        const QByteArray to = targets[qsizetype(c)].toUtf8();
        if (jack_connect(client_, jack_port_name(ports_[c]), to.constData()) != 0) {
            qCWarning(lcAudio, "Player output %s could not reach %s", jack_port_name(ports_[c]), to.constData());
        }
    }
}

// The client and the queue's contents stay; the callback sees running_ false and writes silence.
void AudioQueuePlayer::stopPlaying() {
    bRing_.reset();
    running_.store(false, std::memory_order_release);
    refill_.stop();
}

// The client is closed before the queue is freed, so no callback can still read a freed queue.
void AudioQueuePlayer::destroy() {
    if (!initialized_) return;
    stopPlaying();
    if (client_) {
        jack_client_close(client_);  // the process callback has ended when this returns
        client_ = nullptr;
    }
    ports_.clear();
    queue_.reset();
    initialized_ = false;
}

// Writes only whole blocks while a full block's bytes are free.
void AudioQueuePlayer::refill() {
    if (!queue_ || !running_.load(std::memory_order_relaxed)) return;
    const std::size_t bytes = std::size_t(queueChannels_) * kFramesPerBuffer * sizeof(float);
    while (queue_->freeBytes() >= bytes) enqueueBuffer();
}

// A short read from bRing_ gives a whole block of silence rather than a partial one; stereo frame
// i goes to slots 2i (left) and 2i+1 (right).
void AudioQueuePlayer::enqueueBuffer() {
    float* sides[2] = {playBuffer_[0].data(), playBuffer_[1].data()};
    int got = 0;
    bRing_.consume(sides, kFramesPerBuffer, &got, queueChannels_);
    const std::size_t samples = std::size_t(queueChannels_) * kFramesPerBuffer;
    if (got < kFramesPerBuffer) {
        std::fill_n(interleaved_.begin(), samples, 0.0f);
    } else if (queueChannels_ == 1) {
        std::copy_n(playBuffer_[0].begin(), kFramesPerBuffer, interleaved_.begin());
    } else {
        for (int i = 0; i < kFramesPerBuffer; ++i) {
            interleaved_[std::size_t(2 * i)] = playBuffer_[0][std::size_t(i)];
            interleaved_[std::size_t(2 * i + 1)] = playBuffer_[1][std::size_t(i)];
        }
    }
    if (!queue_->write(interleaved_.data(), samples * sizeof(float))) qCWarning(lcAudio, "Status %d", -1);
}

// Returning 0 tells JACK the cycle succeeded.
int AudioQueuePlayer::onProcess(std::uint32_t frames, void* arg) {
    static_cast<AudioQueuePlayer*>(arg)->process(frames);
    return 0;
}

// played is the smaller of the requested frames and the whole frames available: 256 frames
// requested with 1000 stereo bytes available gives 1000 / 8 = 125 frames, and the remaining 131
// frames are zero-filled; when not running, the whole buffer is zeroed.
void AudioQueuePlayer::process(std::uint32_t frames) {
    CallbackGuard guard;
    const int channels = queueChannels_;
    float* out[2] = {nullptr, nullptr};
    for (int c = 0; c < channels; ++c)
        out[c] = static_cast<float*>(jack_port_get_buffer(ports_[std::size_t(c)], frames));
    std::uint32_t played = 0;
    if (running_.load(std::memory_order_acquire)) {
        std::size_t available = 0;
        const auto* queued = static_cast<const float*>(queue_->tail(&available));
        played = std::min<std::uint32_t>(frames, std::uint32_t(available / (sizeof(float) * std::size_t(channels))));
        for (std::uint32_t i = 0; i < played; ++i) {
            for (int c = 0; c < channels; ++c)
                out[c][i] = queued[std::size_t(i) * std::size_t(channels) + std::size_t(c)];
        }
        if (played > 0) queue_->consume(std::size_t(played) * std::size_t(channels) * sizeof(float));
    }
    for (int c = 0; c < channels; ++c) std::fill(out[c] + played, out[c] + frames, 0.0f);
}
