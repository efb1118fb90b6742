#pragma once

#include "core/MixRevision.h"
#include "core/MicCheckState.h"

#include <QList>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <vector>

// A strip's solo state.
enum ChannelSoloState : quint64 {
    ChannelSoloStateOff = 0,
    ChannelSoloStateSolo = 1,
    ChannelSoloStateHardSolo = 2,
    ChannelSoloStateHardSoloGroup = 3,
    ChannelSoloStateAutoSolo = 4,
};

// The run-time state of one channel strip: solo state, groups, hard mute, alert counters and
// flags, last measured level, and one mic-check record per act (console strips only).
//
// Thread contract: main thread, except channelState and hardMuted, which the audio callback reads
// for every block: relaxed atomics, so it may see a change one block late. warningAck and
// warningAddedToBuffer are relaxed atomics too, but only the main thread uses them: the warnings
// raise them, and the level-history store's 0.1 s tick marks the alert history and clears them.
class ChannelStripState {
public:
    // State of a console strip with `actCount` mic-check records, each not checked, needing
    // checking, user "", note "", time now. A client slot's copy has no records: kWithoutMicState.
    explicit ChannelStripState(int actCount);
    static constexpr int kWithoutMicState = 0;

    ChannelStripState(const ChannelStripState&) = delete;
    ChannelStripState& operator=(const ChannelStripState&) = delete;

    // Clears the six alert counters, the alert flags and warningAck; warningAddedToBuffer YES;
    // rms -200. Solo state, groups, hard mute and mic checks are left alone.
    void reset();

    // The record of the given act; nullptr when the act is out of range or there are no records.
    MicCheckState* getMicCheckState(int act);
    const std::vector<MicCheckState>& micChecks() const { return micChecks_; }
    std::vector<MicCheckState>& micChecks() { return micChecks_; }

    // The stored "micCheckStates" array: one {"needsChecking", "note"} per act, in act order.
    QVariantList micCheckStateArray() const;
    // Reads a "micCheckStates" array: entry i (below the number of records) that is a dictionary
    // with a boolean "needsChecking" sets record i's needsChecking and note ("" when the entry
    // has no note). Other entries leave their record unchanged; surplus entries are ignored.
    void readFromMicCheckArray(const QVariantList& array);

    // Groups (1..8) the strip belongs to in the current snapshot, in the snapshot's order, each
    // held once.
    const QList<qint64>& assignedGroups() const { return assignedGroups_; }
    void setAssignedGroups(const QList<qint64>& groups);
    void addAssignedGroup(qint64 group);
    void removeAllAssignedGroups() { assignedGroups_.clear(); }

    quint64 channelState() const { return channelState_.load(std::memory_order_relaxed); }
    void setChannelState(quint64 v) {
        channelState_.store(v, std::memory_order_relaxed);
        MixRevision::bump();
    }
    bool hardMuted() const { return hardMuted_.load(std::memory_order_relaxed); }
    void setHardMuted(bool v) {
        hardMuted_.store(v, std::memory_order_relaxed);
        MixRevision::bump();
    }
    bool warningAck() const { return warningAck_.load(std::memory_order_relaxed); }
    void setWarningAck(bool v) { warningAck_.store(v, std::memory_order_relaxed); }
    bool warningAddedToBuffer() const { return warningAddedToBuffer_.load(std::memory_order_relaxed); }
    void setWarningAddedToBuffer(bool v) { warningAddedToBuffer_.store(v, std::memory_order_relaxed); }

    qint32 clipWarnings() const { return clipWarnings_; }
    void setClipWarnings(qint32 v) { clipWarnings_ = v; }
    qint32 symmetryWarnings() const { return symmetryWarnings_; }
    void setSymmetryWarnings(qint32 v) { symmetryWarnings_ = v; }
    qint32 meanWarnings() const { return meanWarnings_; }
    void setMeanWarnings(qint32 v) { meanWarnings_ = v; }
    qint32 hfWarnings() const { return hfWarnings_; }
    void setHfWarnings(qint32 v) { hfWarnings_ = v; }
    qint32 lpfWarnings() const { return lpfWarnings_; }
    void setLpfWarnings(qint32 v) { lpfWarnings_ = v; }
    qint32 peakWarnings() const { return peakWarnings_; }
    void setPeakWarnings(qint32 v) { peakWarnings_ = v; }
    bool rfWarningOn() const { return rfWarningOn_; }
    void setRfWarningOn(bool v) { rfWarningOn_ = v; }
    bool warningOn() const { return warningOn_; }
    void setWarningOn(bool v) { warningOn_ = v; }
    bool batWarningOn() const { return batWarningOn_; }
    void setBatWarningOn(bool v) { batWarningOn_ = v; }
    // dBFS of the newest analysis window; -200 for silence or no measurement.
    float rms() const { return rms_; }
    void setRms(float v) { rms_ = v; }

private:
    QList<qint64> assignedGroups_;
    std::atomic<quint64> channelState_{ChannelSoloStateOff};
    qint32 clipWarnings_ = 0;
    qint32 symmetryWarnings_ = 0;
    qint32 meanWarnings_ = 0;
    qint32 hfWarnings_ = 0;
    qint32 lpfWarnings_ = 0;
    qint32 peakWarnings_ = 0;
    bool rfWarningOn_ = false;
    bool warningOn_ = false;
    bool batWarningOn_ = false;
    std::atomic<bool> warningAck_{false};
    std::atomic<bool> warningAddedToBuffer_{true};
    float rms_ = -200.0f;
    std::atomic<bool> hardMuted_{false};
    std::vector<MicCheckState> micChecks_;
};
