#pragma once

#include "audio/CallbackEpoch.h"
#include "platform/MainThread.h"
#include "platform/ThreadAnnotations.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

// One immutable object the audio callback reads (a list of strips, a channel map), replaced
// whole by the main thread and never edited in place. Replaced objects are freed on the main
// thread once the callback has provably moved on (CallbackEpoch), so the callback never sees
// a freed object and never frees anything itself.
//
// Thread contract: load() on the audio thread (between the epoch's enter() and leave()) or on
// the main thread; publish(), collect(), collectWaiting(), waiting() on the main thread only (the
// list of replaced objects is the main thread's alone; the analysis checks it).
template <typename T>
class SnapshotCell {
public:
    explicit SnapshotCell(const CallbackEpoch& epoch) : epoch_(epoch) {}
    ~SnapshotCell() {
        // The owner makes sure no callback runs any more (the client is closed or the
        // callback no longer reaches this cell) before it goes.
        delete current_.load(std::memory_order_relaxed);
    }
    SnapshotCell(const SnapshotCell&) = delete;
    SnapshotCell& operator=(const SnapshotCell&) = delete;

    // The current object, or nullptr before the first publish.
    const T* load() const { return current_.load(std::memory_order_seq_cst); }

    // Makes `next` current; the previous object waits for collection.
    void publish(std::unique_ptr<T> next) {
        KELMORA_ASSERT_MAIN_THREAD();
        T* old = current_.exchange(next.release(), std::memory_order_seq_cst);
        if (old) retired_.push_back({std::unique_ptr<T>(old), epoch_.mark()});
        collect();
    }

    // Frees every replaced object the callback can no longer hold. Returns how many wait still.
    std::size_t collect() {
        KELMORA_ASSERT_MAIN_THREAD();
        std::erase_if(retired_, [this](const Retired& r) { return epoch_.hasMovedOnSince(r.mark); });
        return retired_.size();
    }

    // Collects, waiting (sleeping briefly) up to `timeout` for a running callback to leave. An
    // object still held after that stays queued (a stuck audio thread must not turn into a
    // use-after-free).
    std::size_t collectWaiting(std::chrono::milliseconds timeout) {
        KELMORA_ASSERT_MAIN_THREAD();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (collect() > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return retired_.size();
    }

    std::size_t waiting() const {
        KELMORA_ASSERT_MAIN_THREAD();
        return retired_.size();
    }

private:
    struct Retired {
        std::unique_ptr<T> object;
        std::uint64_t mark;
    };
    const CallbackEpoch& epoch_;
    std::atomic<T*> current_{nullptr};
    std::vector<Retired> retired_ GUARDED_BY(kelmora::mainThread);
};
