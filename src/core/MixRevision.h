#pragma once

#include <atomic>
#include <cstdint>

// A count of changes to what the audio callback's mix reads of the strips: stream channel, gain,
// pan, solo state, hard mute, and whether a strip records. The callback keeps a flat table of
// those values (ORVAudioEngine) and rebuilds it only when the count has moved, so it does not
// visit every strip's model for every block.
//
// Thread contract: bump() on the thread that changed a value, after the value's own store (the
// setters of ChannelStripModel, ChannelStripState and ChannelStripController do it); current()
// on any thread. A reader that loads a count with acquire and then reads the values sees at
// least every change counted up to that count.
namespace MixRevision {

inline std::atomic<std::uint64_t> counter{1};

inline void bump() { counter.fetch_add(1, std::memory_order_release); }
inline std::uint64_t current() { return counter.load(std::memory_order_acquire); }

}  // namespace MixRevision
