/*
 * Adapts the wireless registry and the snapshot manager to the reader interfaces the strip rules
 * use, and installs them on the strip manager. RegistryStripReceivers copies a device's state into
 * a ReceiverStatus on each call, and SceneStripSnapshots converts a snapshot on each call.
 * StripRulesWiring owns both adapters, registers them in its constructor and withdraws them in its
 * destructor.
 */
#include "app/strips/StripRulesWiring.h"

#include "platform/MainThread.h"
#include "receivers/WirelessManager.h"
#include "scenes/Snapshot.h"
#include "scenes/SnapshotManager.h"

// An unknown name gives nothing. Otherwise the result is a copy, so later registry changes are not
// seen through it.
std::optional<ReceiverStatus> RegistryStripReceivers::receiverNamed(const QString& name) const {
    const std::shared_ptr<WirelessDevice> d = registry_.deviceNamed(name);
    if (!d) return std::nullopt;
    ReceiverStatus s;
    s.rf = d->rf();
    s.battery = d->battery();
    s.batteryMinutes = d->batteryMinutes();
    s.batteryString = d->batteryString();
    s.isA_active = d->isA_active();
    s.isB_active = d->isB_active();
    s.isC_active = d->isC_active();
    s.isD_active = d->isD_active();
    s.deviceType = d->deviceType();
    s.quality = d->quality();
    s.lastSeen = d->lastSeen();
    return s;
}

void RegistryStripReceivers::setQuality(const QString& name, int quality) {
    if (const std::shared_ptr<WirelessDevice> d = registry_.deviceNamed(name)) d->setQuality(quality);
}

double RegistryStripReceivers::now() const { return registry_.now(); }

std::shared_ptr<const StripSnapshot> SceneStripSnapshots::toStripSnapshot(const std::shared_ptr<Snapshot>& snapshot) {
    if (!snapshot) return nullptr;
    auto s = std::make_shared<StripSnapshot>();
    s->groupNames = snapshot->groupNames();
    s->channelSettings.reserve(snapshot->channelSettings().size());
    for (const ChannelSettings& entry : snapshot->channelSettings()) {
        s->channelSettings.append({entry.csID(), entry.groupIndex()});
    }
    // The closure holds the shared snapshot, which keeps it alive. It reads the property only when
    // called, so it sees edits made in place afterwards.
    s->property = [snapshot] { return snapshot->property(); };
    return s;
}

std::shared_ptr<const StripSnapshot> SceneStripSnapshots::currentSnapshot() const {
    return toStripSnapshot(scenes_.currentSnapshot());
}

std::shared_ptr<const StripSnapshot> SceneStripSnapshots::snapshotAt(qint64 position) const {
    const auto& list = scenes_.snapshots();
    // Negative and past-the-end positions give null; for example, position 3 in a list of 3 gives
    // null.
    if (position < 0 || position >= qint64(list.size())) return nullptr;
    return toStripSnapshot(list[size_t(position)]);
}

StripRulesWiring::StripRulesWiring(ChannelStripManager& strips, WirelessManager& registry, SnapshotManager& scenes)
    : strips_(strips), receivers_(registry), snapshots_(scenes) {
    KELMORA_ASSERT_MAIN_THREAD();
    strips_.setReceivers(&receivers_);
    strips_.setSnapshots(&snapshots_);
}

StripRulesWiring::~StripRulesWiring() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Only its own adapters are cleared, so readers installed on the strip manager since then stay
    // in place.
    if (strips_.receivers() == &receivers_) strips_.setReceivers(nullptr);
    if (strips_.snapshots() == &snapshots_) strips_.setSnapshots(nullptr);
}
