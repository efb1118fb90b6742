#pragma once

#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// How long a JACK process callback took from entry to exit, how late it started after the
// server's wake-up for the cycle as the server's clock estimates it (jack_get_cycle_times), and
// how much later than one period after the previous callback's start it started, as histograms of
// whole microseconds that the callback fills and any thread reads. Times above the last bin count
// in the last bin.
//
// The server's estimate of the wake-up is a filtered prediction: once the server runs late over
// and over (as on an overloaded machine) it drifts from the real wake-ups, and the start after the
// previous start is the figure to trust.
//
// Figures over a stretch of time come from two snapshots: the callbacks between them, the largest
// and the 99.9th percentile of each histogram (to the microsecond).
//
// Thread contract: record() on the audio thread only (one writer: plain loads and stores, no
// locked instructions); snapshot() on any thread.
class CallbackTimes {
public:
    static constexpr std::uint32_t kBins = 8192;  // 0 .. 8191 µs; longer times count as 8191

    struct Snapshot {
        std::array<std::uint32_t, kBins> duration{};
        std::array<std::uint32_t, kBins> wake{};
        std::array<std::uint32_t, kBins> late{};
        std::uint64_t missed = 0;
    };

    struct Figures {
        std::uint64_t callbacks = 0;
        // Callbacks that ended after the end of their cycle (the server's next wake-up): the
        // client missed its deadline.
        std::uint64_t missed = 0;
        std::uint32_t medianUs = 0;
        std::uint32_t p999Us = 0;
        std::uint32_t maxUs = 0;
        std::uint32_t medianWakeUs = 0;
        std::uint32_t p999WakeUs = 0;
        std::uint32_t maxWakeUs = 0;
        std::uint32_t medianLateUs = 0;
        std::uint32_t p999LateUs = 0;
        std::uint32_t maxLateUs = 0;
    };

    CallbackTimes() : bins_(std::make_unique<Bins>()) {}

    // entryUs: the callback's start on the clock of jack_get_time(); periodUs: the period's length.
    void record(std::uint64_t entryUs, std::uint64_t durationUs, std::uint64_t wakeUs,
                std::uint64_t periodUs) noexcept {
        bump(bins_->duration[bin(durationUs)]);
        bump(bins_->wake[bin(wakeUs)]);
        const std::uint64_t due = lastEntryUs_ + periodUs;
        if (lastEntryUs_ != 0) bump(bins_->late[bin(entryUs > due ? entryUs - due : 0)]);
        lastEntryUs_ = entryUs;
    }

    // Records the callback of `client` that started at `entry` (jack_get_time()) and ends now.
    void recordCycle(jack_client_t* client, jack_time_t entry, jack_nframes_t frames) noexcept {
        jack_nframes_t cycleFrames = 0;
        jack_time_t cycleStart = 0, nextStart = 0;
        float periodUs = 0;
        const bool timed = jack_get_cycle_times(client, &cycleFrames, &cycleStart, &nextStart, &periodUs) == 0;
        const jack_time_t exit = jack_get_time();
        const auto period = std::uint64_t(1e6 * double(frames) / double(jack_get_sample_rate(client)));
        record(entry, exit - entry, timed && entry > cycleStart ? entry - cycleStart : 0, period);
        if (timed && exit > nextStart)
            missed_.store(missed_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    std::uint64_t missed() const { return missed_.load(std::memory_order_relaxed); }

    std::unique_ptr<Snapshot> snapshot() const {
        auto s = std::make_unique<Snapshot>();
        for (std::uint32_t i = 0; i < kBins; ++i) {
            s->duration[i] = bins_->duration[i].load(std::memory_order_relaxed);
            s->wake[i] = bins_->wake[i].load(std::memory_order_relaxed);
            s->late[i] = bins_->late[i].load(std::memory_order_relaxed);
        }
        s->missed = missed();
        return s;
    }

    // The callbacks recorded after `from` and up to `to`.
    static Figures between(const Snapshot& from, const Snapshot& to) {
        Figures f;
        f.callbacks = count(from.duration, to.duration);
        f.missed = to.missed - from.missed;
        summarise(from.duration, to.duration, f.callbacks, &f.medianUs, &f.p999Us, &f.maxUs);
        summarise(from.wake, to.wake, f.callbacks, &f.medianWakeUs, &f.p999WakeUs, &f.maxWakeUs);
        summarise(from.late, to.late, count(from.late, to.late), &f.medianLateUs, &f.p999LateUs, &f.maxLateUs);
        return f;
    }

private:
    struct Bins {
        std::array<std::atomic<std::uint32_t>, kBins> duration{};
        std::array<std::atomic<std::uint32_t>, kBins> wake{};
        std::array<std::atomic<std::uint32_t>, kBins> late{};
    };

    static std::uint32_t bin(std::uint64_t us) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(us, kBins - 1));
    }
    static void bump(std::atomic<std::uint32_t>& b) {
        b.store(b.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    static std::uint64_t count(const std::array<std::uint32_t, kBins>& a, const std::array<std::uint32_t, kBins>& b) {
        std::uint64_t n = 0;
        for (std::uint32_t i = 0; i < kBins; ++i) n += b[i] - a[i];
        return n;
    }
    // The smallest times with at least half and 99.9 % of the callbacks at or below them, and the
    // largest.
    static void summarise(const std::array<std::uint32_t, kBins>& a, const std::array<std::uint32_t, kBins>& b,
                          std::uint64_t total, std::uint32_t* medianUs, std::uint32_t* p999Us, std::uint32_t* maxUs) {
        *medianUs = *p999Us = *maxUs = 0;
        if (total == 0) return;
        const std::uint64_t half = (total + 1) / 2;
        const std::uint64_t within = total - total / 1000;
        std::uint64_t seen = 0;
        for (std::uint32_t i = 0; i < kBins; ++i) {
            const std::uint32_t n = b[i] - a[i];
            if (n == 0) continue;
            if (seen < half && seen + n >= half) *medianUs = i;
            if (seen < within && seen + n >= within) *p999Us = i;
            seen += n;
            *maxUs = i;
        }
    }

    std::unique_ptr<Bins> bins_;
    std::uint64_t lastEntryUs_ = 0;  // audio thread
    std::atomic<std::uint64_t> missed_{0};
};
