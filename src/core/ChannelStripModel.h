#pragma once

#include "core/MixRevision.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>

// The persisted settings of one channel strip, and their dictionary form (16 keys, see
// ChannelStripKeys.h).
//
// Thread contract: created and changed on the main thread. The audio threads read audioInput,
// indexInInputStream, gain, pan and csID without locks; those are atomics (relaxed), each
// written by one store. Everything else is main-thread only.
class ChannelStripModel {
public:
    using IdSource = std::function<quint32()>;

    // A new strip: the defaults of a fresh strip and a csID drawn from the system's
    // cryptographic random source (0..4294967295).
    ChannelStripModel();
    // A new strip whose csID is drawn from the given source.
    explicit ChannelStripModel(const IdSource& idSource);
    // The settings read from a strip dictionary (see initFromDictionary).
    explicit ChannelStripModel(const QVariantMap& dictionary);

    ChannelStripModel(const ChannelStripModel&) = delete;
    ChannelStripModel& operator=(const ChannelStripModel&) = delete;

    // A uniformly drawn unsigned 32-bit value, widened without sign.
    static qint64 drawCsID();
    static qint64 drawCsID(const IdSource& idSource);

    // Replaces every field by the dictionary's values. A missing key, or a value of the wrong
    // type, reads as: "audioInput", "indexInInputStream", "pan", "gain" and "csID" 0;
    // "scpEnabled", "rfWarnEnabled", "autoSolo" and "audioHistory" NO; "channelEnabled" and
    // "playerVisible" YES; "linkGroup" "None"; "name" "Channel strip", "wirelessName" "No
    // device", "playerName" "No player", "panel" "A". Numbers of any kind are converted; 32-bit
    // fields saturate at the 32-bit range. The csID is taken unchanged (no new one is drawn).
    void initFromDictionary(const QVariantMap& dictionary);

    // The dictionary form with exactly the 16 keys.
    QVariantMap property() const;

    QString name() const { return name_; }
    void setName(const QString& v) { name_ = v; }
    QString wirelessName() const { return wirelessName_; }
    void setWirelessName(const QString& v) { wirelessName_ = v; }
    QString playerName() const { return playerName_; }
    void setPlayerName(const QString& v) { playerName_ = v; }
    QString panel() const { return panel_; }
    void setPanel(const QString& v) { panel_ = v; }

    // Input channel of the audio device counted from 0; -1 for none.
    qint32 audioInput() const { return audioInput_.load(std::memory_order_relaxed); }
    void setAudioInput(qint32 v) {
        audioInput_.store(v, std::memory_order_relaxed);
        MixRevision::bump();
    }
    // -100 full left .. 100 full right.
    qint32 pan() const { return pan_.load(std::memory_order_relaxed); }
    void setPan(qint32 v) {
        pan_.store(v, std::memory_order_relaxed);
        MixRevision::bump();
    }
    // dB.
    qint32 gain() const { return gain_.load(std::memory_order_relaxed); }
    void setGain(qint32 v) {
        gain_.store(v, std::memory_order_relaxed);
        MixRevision::bump();
    }
    // Stream channel that carries the strip's audio, -1 when not captured.
    qint32 indexInInputStream() const { return indexInInputStream_.load(std::memory_order_relaxed); }
    void setIndexInInputStream(qint32 v) {
        indexInInputStream_.store(v, std::memory_order_relaxed);
        MixRevision::bump();
    }
    qint64 csID() const { return csID_.load(std::memory_order_relaxed); }
    void setCsID(qint64 v) { csID_.store(v, std::memory_order_relaxed); }

    QString linkGroup() const { return linkGroup_; }
    void setLinkGroup(const QString& v) { linkGroup_ = v; }
    bool scpEnabled() const { return scpEnabled_; }
    void setScpEnabled(bool v) { scpEnabled_ = v; }
    bool rfWarnEnabled() const { return rfWarnEnabled_; }
    void setRfWarnEnabled(bool v) { rfWarnEnabled_ = v; }
    bool channelEnabled() const { return channelEnabled_; }
    void setChannelEnabled(bool v) { channelEnabled_ = v; }
    bool autoSolo() const { return autoSolo_; }
    void setAutoSolo(bool v) { autoSolo_ = v; }
    bool audioHistory() const { return audioHistory_; }
    void setAudioHistory(bool v) { audioHistory_ = v; }
    bool playerVisible() const { return playerVisible_; }
    void setPlayerVisible(bool v) { playerVisible_ = v; }

private:
    QString name_;
    QString wirelessName_;
    QString playerName_;
    QString panel_;
    std::atomic<qint32> audioInput_{0};
    std::atomic<qint32> pan_{0};
    std::atomic<qint32> gain_{0};
    std::atomic<qint32> indexInInputStream_{-1};
    std::atomic<qint64> csID_{0};
    QString linkGroup_;
    bool scpEnabled_ = true;
    bool rfWarnEnabled_ = true;
    bool channelEnabled_ = true;
    bool autoSolo_ = false;
    bool audioHistory_ = false;
    bool playerVisible_ = true;

    void setNewStripDefaults();
};
