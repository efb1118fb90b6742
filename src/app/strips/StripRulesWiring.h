#pragma once

#include "core/ChannelStripManager.h"
#include "core/StripSnapshot.h"
#include "core/StripWarnings.h"

#include <memory>

class Snapshot;
class SnapshotManager;
class WirelessManager;

// The receiver registry as the strip warnings read it.
//
// Thread contract: main thread only.
class RegistryStripReceivers : public StripReceivers {
public:
    explicit RegistryStripReceivers(WirelessManager& registry) : registry_(registry) {}
    std::optional<ReceiverStatus> receiverNamed(const QString& name) const override;
    void setQuality(const QString& name, int quality) override;
    double now() const override;

private:
    WirelessManager& registry_;
};

// The snapshot list as the strip rules read it. Each call takes the snapshot as it is now (the
// snapshot editor changes snapshots in place).
//
// Thread contract: main thread only.
class SceneStripSnapshots : public StripSnapshots {
public:
    explicit SceneStripSnapshots(SnapshotManager& scenes) : scenes_(scenes) {}
    std::shared_ptr<const StripSnapshot> currentSnapshot() const override;
    std::shared_ptr<const StripSnapshot> snapshotAt(qint64 position) const override;

    // The strip rules' form of a snapshot: its group names and memberships, and its dictionary
    // form built from the snapshot when asked for. Nothing for none.
    static std::shared_ptr<const StripSnapshot> toStripSnapshot(const std::shared_ptr<Snapshot>& snapshot);

private:
    SnapshotManager& scenes_;
};

// Gives the strip manager the console's receiver registry and snapshot list while it lives (the
// application's Console keeps one for the run).
class StripRulesWiring {
public:
    StripRulesWiring(ChannelStripManager& strips, WirelessManager& registry, SnapshotManager& scenes);
    ~StripRulesWiring();
    StripRulesWiring(const StripRulesWiring&) = delete;
    StripRulesWiring& operator=(const StripRulesWiring&) = delete;

private:
    ChannelStripManager& strips_;
    RegistryStripReceivers receivers_;
    SceneStripSnapshots snapshots_;
};
