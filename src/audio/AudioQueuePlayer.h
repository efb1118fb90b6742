#pragma once

#include "audio/StreamBuffers.h"
#include "core/SpscRing.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// Plays a received 32-bit float stream (one or two channels) from its jitter buffer `bRing`.
//
// The output is a queue of six buffers of 512 frames, as an audio output queue keeps: a JACK
// client of its own ("Kelmora player", one output port per channel, connected to the system's
// playback ports or to the ports named with setDestinationPorts) plays the queued frames; each
// buffer it has played is filled again on the main thread by the queue callback, which takes 512
// samples per channel from `bRing`, or plays silence when `bRing` had fewer. The queue is an SPSC
// ring of interleaved frames: the JACK callback only reads it (an empty queue plays silence) and
// never touches `bRing`.
//
// Frames are played at the server's rate; the queue's format rate is the stream's.
//
// Thread contract: main thread, except the JACK process callback (reads the queue ring and two
// atomics, allocates nothing).
class AudioQueuePlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kQueueBuffers = 6;
    static constexpr int kFramesPerBuffer = 512;
    static constexpr int kRingSamples = 240000;
    static constexpr int kRefillMs = 5;
    static inline const char* const kClientName = "Kelmora player";

    static AudioQueuePlayer& sharedInstance();

    explicit AudioQueuePlayer(QObject* parent = nullptr);
    ~AudioQueuePlayer() override;

    // A changed rate or channel count tears the queue down first; the rate also goes to bRing.
    void setSampleRate(float rate);
    float sampleRate() const { return sampleRate_; }
    void setChannels(int channels);
    int channels() const { return channels_; }
    float gain() const { return gain_; }
    void setGain(float gain) { gain_ = gain; }
    // JACK ports the outputs connect to, one per channel (the physical playback ports when empty).
    void setDestinationPorts(const QStringList& ports) { destinations_ = ports; }

    // bRing's target duration (it is reset).
    void setBufferDuration(float seconds);
    float getBufferDuration() const { return bRing_.bufferDur(); }
    int bufSize() const { return bRing_.dataInBuffer(); }
    // Not while bRing fills up.
    bool isPlaying() const { return !bRing_.isFilling(); }

    // Stereo data: both sides of trunc(lengthBytes / 4) samples.
    void fillStereoBuffer(const float* left, const float* right, int lengthBytes);
    // Mono data; counts the samples of each wall-clock second (samplesLastSecond()).
    void fillBuffer(const float* samples, int lengthBytes, int packetIndex);
    int samplesLastSecond() const { return lastSecondCount_; }

    void startPlaying();
    // Empties bRing and pauses the queue.
    void stopPlaying();
    // Stops and closes the queue.
    void destroy();
    bool isInitialized() const { return initialized_; }

private:
    static int onProcess(std::uint32_t frames, void* arg);
    void process(std::uint32_t frames);
    // The queue callback: one buffer of 512 frames into the queue ring.
    void enqueueBuffer();
    void refill();
    bool openQueue();
    void connectOutputs();

    StreamRingBuffer bRing_{2, kRingSamples};
    bool initialized_ = false;
    std::int32_t sampleCounter_ = 0;
    std::int32_t lastSeconds_ = 0;
    std::int32_t lastSecondCount_ = 0;
    std::vector<float> playBuffer_[2];
    std::vector<float> interleaved_;
    float gain_ = 1.0f;
    float sampleRate_ = 48000.0f;
    int channels_ = 2;
    QStringList destinations_;

    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> ports_;
    std::unique_ptr<SpscRing> queue_;
    std::atomic<bool> running_{false};
    int queueChannels_ = 0;  // set before the JACK client is activated
    QTimer refill_;
};
