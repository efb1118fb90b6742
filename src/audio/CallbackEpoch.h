#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

// Tells the main thread when the audio callback has moved past a point in time.
//
// The callback calls enter() first and leave() last, so the count is odd exactly while a
// callback runs. Something the callback may still use (an old list, an old channel map) is
// unpublished by the main thread, which then reads mark(); once hasMovedOnSince(mark) is true,
// no callback that could have loaded the old object is still running, and it may be freed.
//
// Memory order: enter() and the callback's loads of published pointers, and the main thread's
// pointer exchange and mark(), are sequentially consistent. So either the callback's enter()
// comes first in the single total order (then the mark is odd, or has moved on, and the main
// thread waits for that callback to leave) or the exchange comes first (then the callback loads
// the new pointer).
//
// Thread contract: enter()/leave() on the audio thread only (one callback at a time); the rest
// on any thread.
class CallbackEpoch {
public:
    void enter() { count_.fetch_add(1, std::memory_order_seq_cst); }
    void leave() { count_.fetch_add(1, std::memory_order_release); }

    std::uint64_t mark() const { return count_.load(std::memory_order_seq_cst); }
    bool hasMovedOnSince(std::uint64_t mark) const {
        return (mark & 1u) == 0 || count_.load(std::memory_order_acquire) != mark;
    }
    // Callbacks completed or begun so far (twice the number of blocks, roughly).
    std::uint64_t count() const { return count_.load(std::memory_order_acquire); }
    bool insideCallback() const { return (count() & 1u) != 0; }

private:
    alignas(64) std::atomic<std::uint64_t> count_{0};
};
