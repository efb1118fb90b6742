#pragma once

#include <QtGlobal>

#include <atomic>

// Which strip is replayed from its recording on the console's monitor pair, and from how far
// back. A replay is on while both values are above 0.
//
// Thread contract: set on the main thread, read by the audio output processing (relaxed atomics;
// the new values take effect with one of the next blocks).
class PlaybackManager {
public:
    PlaybackManager() = default;
    static PlaybackManager& sharedInstance();

    // csID of the replayed strip; -1 for none.
    qint64 playedCSID() const { return playedCSID_.load(std::memory_order_relaxed); }
    void setPlayedCSID(qint64 v) { playedCSID_.store(v, std::memory_order_relaxed); }
    // How far behind the newest recorded sample the replay began; 0 for no replay.
    qint32 delayInSamples() const { return delayInSamples_.load(std::memory_order_relaxed); }
    void setDelayInSamples(qint32 v) { delayInSamples_.store(v, std::memory_order_relaxed); }

    bool isReplaying() const { return playedCSID() > 0 && delayInSamples() > 0; }
    // Whether the shared instance replays.
    static bool isPlaying() { return sharedInstance().isReplaying(); }

private:
    std::atomic<qint64> playedCSID_{-1};
    std::atomic<qint32> delayInSamples_{0};
};
