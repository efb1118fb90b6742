/*
 * A JACK client poses as an audio device whose realtime callback does all the audio work. Setters
 * on other threads write per-channel atomics; each period, the callback generates the capture
 * signals from them, measures the playback ports, advances the armed mean watches and then bumps
 * the period count. Waiters poll periods_ or a watch's packed best word with short sleeps until a
 * deadline. Signals, measures and watches sit in fixed arrays indexed by port position, which is
 * why channel counts are clamped to kMaxChannels.
 */
#include "JackTestDevice.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

JackTestDevice::JackTestDevice(const std::string& name, int captureChannels, int playbackChannels) : name_(name) {
    jack_status_t status{};
    // JackUseExactName makes opening fail instead of renaming when the name is taken; on failure
    // the constructor returns with no ports and isOpen() false.
    client_ = jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | JackUseExactName), &status);
    if (!client_) return;
    captureChannels = std::clamp(captureChannels, 0, kMaxChannels);
    playbackChannels = std::clamp(playbackChannels, 0, kMaxChannels);
    for (int k = 0; k < captureChannels; ++k) {
        const std::string port = "capture_" + std::to_string(k + 1);
        // Capture ports are JACK outputs because the device delivers them; playback ports are
        // inputs.
        capture_.push_back(jack_port_register(client_, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    }
    for (int k = 0; k < playbackChannels; ++k) {
        const std::string port = "playback_" + std::to_string(k + 1);
        playback_.push_back(jack_port_register(client_, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }
    // The callback must be registered before activation; if activation fails, the client is closed
    // and isOpen() reports false.
    jack_set_process_callback(client_, &JackTestDevice::onProcess, this);
    if (jack_activate(client_) != 0) close();
}

JackTestDevice::~JackTestDevice() { close(); }

void JackTestDevice::close() {
    if (!client_) return;
    // Deactivating first stops the callback before the client goes away; the null check makes
    // repeated calls harmless.
    jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
}

void JackTestDevice::setLevel(int channel, float level) {
    if (channel < 0 || channel >= kMaxChannels) return;
    // The callback picks counter first, then a nonzero amplitude, then level, so a constant level
    // only shows once both the other modes are cleared.
    signals_[std::size_t(channel)].amplitude.store(0.0f);
    signals_[std::size_t(channel)].counter.store(false);
    signals_[std::size_t(channel)].level.store(level);
}

void JackTestDevice::setCounter(int channel) {
    if (channel < 0 || channel >= kMaxChannels) return;
    signals_[std::size_t(channel)].amplitude.store(0.0f);
    // count is not reset, so the counter continues from the sample number it had reached.
    signals_[std::size_t(channel)].counter.store(true);
}

void JackTestDevice::setSine(int channel, double frequency, float amplitude) {
    if (channel < 0 || channel >= kMaxChannels) return;
    signals_[std::size_t(channel)].counter.store(false);
    signals_[std::size_t(channel)].level.store(0.0f);
    signals_[std::size_t(channel)].frequency.store(frequency);
    // Amplitude is stored last, so the sine branch only starts once its frequency is in place; an
    // amplitude of 0 falls back to the level, which was just set to 0.
    signals_[std::size_t(channel)].amplitude.store(amplitude);
}

bool JackTestDevice::addMidiOutput(int everyPeriods) {
    if (!client_) return false;
    // Stored even when the port already exists, so calling again changes the rate; negative values
    // become 0.
    midiEvery_.store(std::max(everyPeriods, 0));
    if (midiOut_.load()) return true;
    jack_port_t* port = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!port) return false;
    // Publishing the port through the atomic is what makes the callback start writing MIDI.
    midiOut_.store(port);
    return true;
}

float JackTestDevice::mean(int channel) const {
    return channel >= 0 && channel < kMaxChannels ? measures_[std::size_t(channel)].mean.load() : 0.0f;
}

float JackTestDevice::peak(int channel) const {
    return channel >= 0 && channel < kMaxChannels ? measures_[std::size_t(channel)].peak.load() : 0.0f;
}

std::uint64_t JackTestDevice::rises(int channel) const {
    return channel >= 0 && channel < kMaxChannels ? measures_[std::size_t(channel)].rises.load() : 0;
}

bool JackTestDevice::waitPeriods(std::uint64_t count, int timeoutMs) const {
    // The target counts from the periods already done: with 100 done and count 5, it returns once
    // 105 are reached.
    const std::uint64_t target = periods() + count;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (periods() < target) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void JackTestDevice::armMeanWatch(int channel, float expected, float tolerance) {
    if (channel < 0 || channel >= kMaxChannels) return;
    Watch& w = watches_[std::size_t(channel)];
    w.expected.store(expected, std::memory_order_relaxed);
    w.tolerance.store(tolerance, std::memory_order_relaxed);
    // The generation is bumped last with release, so a callback that acquires the new generation
    // also sees the new expected and tolerance; 0 means never armed.
    w.generation.fetch_add(1, std::memory_order_release);
}

bool JackTestDevice::waitForArmedMean(int channel, int stablePeriods, int timeoutMs) const {
    if (channel < 0 || channel >= kMaxChannels) return false;
    const Watch& w = watches_[std::size_t(channel)];
    const std::uint32_t generation = w.generation.load(std::memory_order_acquire);
    if (generation == 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::uint64_t best = w.best.load(std::memory_order_acquire);
        // best holds the longest run, not the current one: with generation 3, best = (3 << 32) | 5
        // and stablePeriods 4, this returns true even if the run has since broken. A generation
        // mismatch, from re-arming or a callback that has not yet seen this arm, keeps it waiting;
        // stablePeriods of 0 or less counts as 1.
        if (std::uint32_t(best >> 32) == generation &&
            std::uint32_t(best) >= std::uint32_t(std::max(stablePeriods, 1))) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

bool JackTestDevice::waitForMean(int channel, float expected, float tolerance, int timeoutMs, int stablePeriods) {
    armMeanWatch(channel, expected, tolerance);
    return waitForArmedMean(channel, stablePeriods, timeoutMs);
}

int JackTestDevice::onProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackTestDevice*>(arg);
    // Taken before processing so that recordCycle measures the whole callback.
    const jack_time_t entry = jack_get_time();
    self->process(frames);
    self->times_.recordCycle(self->client_, entry, frames);
    return 0;
}

void JackTestDevice::process(jack_nframes_t frames) {
    if (jack_port_t* midi = midiOut_.load(std::memory_order_acquire)) {
        void* buffer = jack_port_get_buffer(midi, frames);
        // The buffer is cleared every period, even with every at 0, so no stale events stay in it.
        jack_midi_clear_buffer(buffer);
        const int every = midiEvery_.load(std::memory_order_relaxed);
        // The check uses the count before this period is added: with every = 3, notes go out in
        // periods 0, 3, 6 and so on.
        if (every > 0 && periods_.load(std::memory_order_relaxed) % std::uint64_t(every) == 0) {
            const jack_midi_data_t note[3] = {0x90, 60, 100};
            if (jack_midi_event_write(buffer, 0, note, sizeof note) == 0)
                midiSent_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    const double rate = double(jack_get_sample_rate(client_));
    // capture_[k] pairs with signals_[k], since both follow channel order.
    for (std::size_t k = 0; k < capture_.size(); ++k) {
        auto* out = static_cast<float*>(jack_port_get_buffer(capture_[k], frames));
        Signal& s = signals_[k];
        const float amplitude = s.amplitude.load(std::memory_order_relaxed);
        if (s.counter.load(std::memory_order_relaxed)) {
            for (jack_nframes_t i = 0; i < frames; ++i) {
                // Values run from 0 to 4095/8192 and wrap; since 2^32 is a multiple of 4096, the
                // uint32 count's own overflow keeps the sequence unbroken.
                out[i] = float(s.count % std::uint32_t(kCounterLength)) * kCounterStep;
                ++s.count;
            }
        } else if (amplitude != 0.0f) {
            const double frequency = s.frequency.load(std::memory_order_relaxed);
            // The step is recomputed only when the frequency changes; stepFrequency starts at -1,
            // so the first sine computes it. At 1000 Hz and 48000 Hz, the step is 2π/48, about
            // 0.131 rad.
            if (frequency != s.stepFrequency) {
                const double step = 2.0 * std::numbers::pi * frequency / rate;
                s.stepFrequency = frequency;
                s.stepCos = std::cos(step);
                s.stepSin = std::sin(step);
            }
            const double stepCos = s.stepCos, stepSin = s.stepSin;
            double c = s.c, sn = s.s;
            for (jack_nframes_t i = 0; i < frames; ++i) {
                out[i] = amplitude * float(sn);
                // Turns (c, sn) by the step angle; sn is the sine of the running phase, which
                // carries over to the next period through s.c and s.s.
                const double nc = c * stepCos - sn * stepSin;
                sn = sn * stepCos + c * stepSin;
                c = nc;
            }
            // Back onto the unit circle once a period, so rounding never grows or shrinks it.
            const double norm = 1.0 / std::sqrt(c * c + sn * sn);
            s.c = c * norm;
            s.s = sn * norm;
        } else {
            std::fill(out, out + frames, s.level.load(std::memory_order_relaxed));
        }
    }
    for (std::size_t k = 0; k < playback_.size(); ++k) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(playback_[k], frames));
        double sum = 0.0;
        float peak = 0.0f;
        float last = measures_[k].last;
        std::uint64_t rises = 0;
        for (jack_nframes_t i = 0; i < frames; ++i) {
            sum += in[i];
            peak = std::max(peak, std::fabs(in[i]));
            // last carries over from the previous period, so a crossing that falls on a period
            // boundary is still counted once.
            rises += last < 0.0f && in[i] >= 0.0f;
            last = in[i];
        }
        measures_[k].last = last;
        measures_[k].rises.fetch_add(rises, std::memory_order_relaxed);
        // A zero-frame period reports a mean of 0 instead of dividing by zero.
        const float mean = frames ? float(sum / frames) : 0.0f;
        measures_[k].mean.store(mean, std::memory_order_relaxed);
        measures_[k].peak.store(peak, std::memory_order_relaxed);

        Watch& w = watches_[k];
        const std::uint32_t generation = w.generation.load(std::memory_order_acquire);
        if (generation == 0) continue;
        // On a new arm, the run restarts and best is published with a zero run under the new
        // generation before any match is counted.
        if (generation != w.seen) {
            w.seen = generation;
            w.run = 0;
            w.best.store(std::uint64_t(generation) << 32, std::memory_order_release);
        }
        // The tolerance is inclusive: with expected 0.5 and tolerance 1e-4, a mean of 0.50005
        // extends the run.
        if (std::fabs(mean - w.expected.load(std::memory_order_relaxed)) <=
            w.tolerance.load(std::memory_order_relaxed)) {
            ++w.run;
            if (w.run > std::uint32_t(w.best.load(std::memory_order_relaxed))) {
                w.best.store((std::uint64_t(generation) << 32) | w.run, std::memory_order_release);
            }
        } else {
            w.run = 0;
        }
    }
    // Counted after the measures are stored; the release pairs with periods()'s acquire, so a
    // waitPeriods that returns sees this period's values. The optional delay follows, after all
    // the work.
    periods_.fetch_add(1, std::memory_order_release);
    const long long delay = delayUs_.load(std::memory_order_relaxed);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay));
}
