#pragma once

#include "audio/CallbackTimes.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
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

    // Makes the process callback take this long every period (0: as short as it can), like a
    // client on a loaded machine: the server then runs late and applies graph changes late.
    void setProcessDelay(std::chrono::microseconds delay) { delayUs_.store(delay.count()); }

    // Capture channel k plays `level` in every sample.
    void setLevel(int channel, float level);
    // Capture channel k plays a counter signal: sample n of the channel's own count (one count a
    // sample it produced) is (n mod kCounterLength) x kCounterStep, exactly representable, so a
    // receiver can tell from any two samples whether samples between them were lost or repeated.
    static constexpr int kCounterLength = 4096;
    static constexpr float kCounterStep = 1.0f / 8192.0f;
    void setCounter(int channel);
    // Capture channel k plays a sine of `amplitude` at `frequency` Hz.
    void setSine(int channel, double frequency, float amplitude);

    // A MIDI output port "midi_out" (a controller): from now on it sends a note on every
    // `everyPeriods` periods (0: the port stays silent). False when the port cannot be registered.
    bool addMidiOutput(int everyPeriods);
    // MIDI messages sent so far.
    std::uint64_t midiSent() const { return midiSent_.load(std::memory_order_relaxed); }

    // Latest period seen on playback channel k.
    float mean(int channel) const;
    float peak(int channel) const;
    // Upward zero crossings seen on playback channel k since the device opened (one per cycle
    // of a tone): their count over a number of periods gives the tone's frequency.
    std::uint64_t rises(int channel) const;
    // Periods processed so far.
    std::uint64_t periods() const { return periods_.load(std::memory_order_acquire); }
    // The process callback's duration and its start after the server's wake-up, every period.
    const CallbackTimes& callbackTimes() const { return times_; }

    // The waits below are bounded by deadlines far beyond what a working server needs even on a
    // loaded machine: the dummy backend runs in real time, and a busy machine delays periods
    // (or makes the server skip some), so a wait only fails when something is really broken.
    static constexpr int kWaitMs = 30000;

    // Sleeps until `count` more periods have passed; false after `timeoutMs`.
    bool waitPeriods(std::uint64_t count, int timeoutMs = kWaitMs) const;

    // Watches playback channel k from the process callback itself: every period whose mean is
    // within `tolerance` of `expected` extends the current run of matching periods, any other
    // period ends it. The callback checks each period, so a run is seen even while the waiting
    // thread is not scheduled. Arming again starts a new watch.
    void armMeanWatch(int channel, float expected, float tolerance = 1e-4f);
    // Sleeps until the armed watch of channel k has seen `stablePeriods` matching periods in a
    // row (since it was armed); false after `timeoutMs` or when nothing is armed.
    bool waitForArmedMean(int channel, int stablePeriods = 4, int timeoutMs = kWaitMs) const;
    // armMeanWatch, then waitForArmedMean.
    bool waitForMean(int channel, float expected, float tolerance = 1e-4f, int timeoutMs = kWaitMs,
                     int stablePeriods = 4);

private:
    static int onProcess(jack_nframes_t frames, void* arg);
    void process(jack_nframes_t frames);

    // A sine is a unit vector (c, s) turned by the step angle every sample (two multiplies and
    // adds instead of a sin() per sample: at 128 channels the sin() calls made this client the
    // costliest in the graph, and the dropouts it measured were partly its own).
    struct Signal {
        std::atomic<float> level{0.0f};
        std::atomic<float> amplitude{0.0f};
        std::atomic<double> frequency{0.0};
        std::atomic<bool> counter{false};
        std::uint32_t count = 0;  // audio thread: the counter signal's next sample number
        // Audio thread.
        double stepFrequency = -1.0;  // the frequency the step below was made for
        double stepCos = 1.0, stepSin = 0.0;
        double c = 1.0, s = 0.0;
    };
    struct Measure {
        std::atomic<float> mean{0.0f};
        std::atomic<float> peak{0.0f};
        std::atomic<std::uint64_t> rises{0};
        float last = 0.0f;  // audio thread
    };
    struct Watch {
        // Written by the arming thread: target first, then the generation (release).
        std::atomic<float> expected{0.0f};
        std::atomic<float> tolerance{0.0f};
        std::atomic<std::uint32_t> generation{0};
        // Written by the callback: generation seen (high half) and longest run so far (low half),
        // in one word so a waiter never takes the run of an older watch for its own.
        std::atomic<std::uint64_t> best{0};
        std::uint32_t seen = 0;  // audio thread
        std::uint32_t run = 0;  // audio thread
    };

    std::string name_;
    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> capture_;
    std::vector<jack_port_t*> playback_;
    std::array<Signal, kMaxChannels> signals_{};
    std::array<Measure, kMaxChannels> measures_{};
    std::array<Watch, kMaxChannels> watches_{};
    std::atomic<std::uint64_t> periods_{0};
    std::atomic<jack_port_t*> midiOut_{nullptr};
    std::atomic<int> midiEvery_{0};
    std::atomic<std::uint64_t> midiSent_{0};
    std::atomic<long long> delayUs_{0};
    CallbackTimes times_;
};
