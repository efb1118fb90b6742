#pragma once

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// A JACK client acting as an audio device: `captureChannels` output ports named "capture_N"
// (what the device delivers to whoever records from it) and `playbackChannels` input ports named
// "playback_N" (what is played to it). Each capture channel plays a constant level or a sine;
// each playback channel reports the mean and peak of its latest period.
//
// Thread contract: construct, configure and read from any thread; the process callback only
// reads and writes atomics and allocates nothing.
class JackTestDevice {
public:
    static constexpr int kMaxChannels = 256;

    // Opens the client on the server named by JACK_DEFAULT_SERVER (never starting one) and
    // activates it. isOpen() tells whether that worked.
    JackTestDevice(const std::string& name, int captureChannels, int playbackChannels);
    ~JackTestDevice();
    JackTestDevice(const JackTestDevice&) = delete;
    JackTestDevice& operator=(const JackTestDevice&) = delete;

    bool isOpen() const { return client_ != nullptr; }
    // Closes the client now (its ports vanish from the graph).
    void close();
    std::string name() const { return name_; }
    double sampleRate() const { return client_ ? double(jack_get_sample_rate(client_)) : 0.0; }
    int captureChannels() const { return int(capture_.size()); }
    int playbackChannels() const { return int(playback_.size()); }

    // Capture channel k plays `level` in every sample.
    void setLevel(int channel, float level);
    // Capture channel k plays a sine of `amplitude` at `frequency` Hz.
    void setSine(int channel, double frequency, float amplitude);

    // Latest period seen on playback channel k.
    float mean(int channel) const;
    float peak(int channel) const;
    // Periods processed so far.
    std::uint64_t periods() const { return periods_.load(std::memory_order_acquire); }
    // Sleeps until `count` more periods have passed; false after `timeoutMs`.
    bool waitPeriods(std::uint64_t count, int timeoutMs = 5000) const;
    // Sleeps until the mean of playback channel k is within `tolerance` of `expected` for
    // `stablePeriods` periods in a row; false after `timeoutMs`.
    bool waitForMean(int channel, float expected, float tolerance = 1e-4f, int timeoutMs = 5000,
                     int stablePeriods = 4) const;

private:
    static int onProcess(jack_nframes_t frames, void* arg);
    void process(jack_nframes_t frames);

    struct Signal {
        std::atomic<float> level{0.0f};
        std::atomic<float> amplitude{0.0f};
        std::atomic<double> frequency{0.0};
        double phase = 0.0;  // audio thread
    };
    struct Measure {
        std::atomic<float> mean{0.0f};
        std::atomic<float> peak{0.0f};
    };

    std::string name_;
    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> capture_;
    std::vector<jack_port_t*> playback_;
    std::array<Signal, kMaxChannels> signals_{};
    std::array<Measure, kMaxChannels> measures_{};
    std::atomic<std::uint64_t> periods_{0};
};
