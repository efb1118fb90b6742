/*
 * Keeps the console's ordered list of shared snapshots and a weakly held current snapshot. It
 * inserts new snapshots by order index, sorts them, and converts the list to and from arrays of
 * dictionaries. addSnapshot appends at the end of the list and shifts the order indexes of the
 * snapshots behind it, so reorder() is what moves the new snapshot into its place. Any call that
 * replaces or shrinks the list clears the current snapshot once it is no longer listed.
 */
#include "scenes/SnapshotManager.h"

#include <algorithm>
#include <limits>

namespace {

// Order indexes come from files; one step up must not overflow.
qint32 nextOrderIndex(qint32 v) { return v == std::numeric_limits<qint32>::max() ? v : v + 1; }

constexpr qint32 kNewTriggerB1 = 16;
constexpr qint32 kNewTriggerCommand = 176;  // control change
constexpr qint32 kNewTriggerChannel = 16;  // beyond 0..15: matches no incoming message

}  // namespace

// A function-local static, built on the first call and returned by reference after that.
SnapshotManager& SnapshotManager::sharedInstance() {
    static SnapshotManager manager;
    return manager;
}

// Walks the list in list order, not index order. The first entry whose index equals
// afterOrderIndex becomes the source, and only the entries listed after it are bumped. Example:
// indexes 0,1,2 with afterOrderIndex 1 bump the 2 to 3, and the new snapshot gets 2.
SnapshotManager::SnapshotPtr SnapshotManager::addSnapshot(qint32 afterOrderIndex) {
    SnapshotPtr source;
    for (const SnapshotPtr& s : snapshots_) {
        if (source) {
            s->setOrderIndex(nextOrderIndex(s->orderIndex()));
        } else if (s->orderIndex() == afterOrderIndex) {
            source = s;
        }
    }
    // When no index matches, nothing is shifted and the last listed snapshot lends its group
    // names. The new index can then equal an existing one.
    if (!source && !snapshots_.empty()) source = snapshots_.back();

    auto snapshot = std::make_shared<Snapshot>();
    snapshot->setTitle(Snapshot::defaultTitle());
    snapshot->setGroupNames(source ? source->groupNames() : Snapshot::defaultGroupNames());
    const qint32 orderIndex = nextOrderIndex(afterOrderIndex);
    snapshot->setOrderIndex(orderIndex);
    // Appended at the end whatever its index; until reorder() runs, list position and order index
    // disagree.
    snapshots_.push_back(snapshot);

    snapshot->setMidiB1(kNewTriggerB1);
    // Uses the saturated index, so B2 always equals the new order index.
    snapshot->setMidiB2(orderIndex);
    snapshot->setMidiCommand(kNewTriggerCommand);
    snapshot->setMidiChannel(kNewTriggerChannel);

    // Only a snapshot added to an empty list becomes current; otherwise the current snapshot stays
    // as it was.
    if (snapshots_.size() == 1) setCurrentSnapshot(snapshot);
    return snapshot;
}

void SnapshotManager::reorder() {
    // The stable sort keeps equal indexes in list order, so a newly appended snapshot with a
    // colliding index stays behind the older one.
    std::stable_sort(snapshots_.begin(), snapshots_.end(),
                     [](const SnapshotPtr& a, const SnapshotPtr& b) { return a->orderIndex() < b->orderIndex(); });
}

qint32 SnapshotManager::indexOfSelectedSnapshot() const {
    const SnapshotPtr current = currentSnapshot();
    if (!current) return -1;
    // Compares pointers, so this finds this exact object and not an equal copy.
    const auto it = std::find(snapshots_.begin(), snapshots_.end(), current);
    if (it == snapshots_.end()) return -1;
    return static_cast<qint32>(it - snapshots_.begin());
}

QVariantList SnapshotManager::propertyArray() const {
    QVariantList array;
    array.reserve(static_cast<qsizetype>(snapshots_.size()));
    for (const SnapshotPtr& s : snapshots_) array.append(s->property());
    return array;
}

bool SnapshotManager::updateFromPropertyArray(const QVariant& array) {
    // Returns before anything is touched, so the list and the current snapshot both survive bad
    // input.
    if (array.typeId() != QMetaType::QVariantList) return false;
    const QVariantList entries = array.toList();
    std::vector<SnapshotPtr> list;
    list.reserve(static_cast<size_t>(entries.size()));
    // An entry that is not a dictionary still takes its position: stored positions
    // ("selectedSnapshot") refer to the list as written.
    for (const QVariant& entry : entries) list.push_back(Snapshot::fromProperty(entry));
    snapshots_ = std::move(list);
    // The previous current snapshot is dropped even if an equal entry was loaded; an empty array
    // leaves no current snapshot.
    setCurrentSnapshot(snapshots_.empty() ? nullptr : snapshots_.front());
    return true;
}

QVariantList SnapshotManager::snapshotNames() const {
    QVariantList names;
    names.reserve(static_cast<qsizetype>(snapshots_.size()));
    for (const SnapshotPtr& s : snapshots_) names.append(QVariant(QVariantList{s->title(), s->orderIndex()}));
    return names;
}

void SnapshotManager::setSnapshots(std::vector<SnapshotPtr> snapshots) {
    snapshots_ = std::move(snapshots);
    dropCurrentIfUnlisted();
}

bool SnapshotManager::removeSnapshot(const SnapshotPtr& snapshot) {
    const auto it = std::find(snapshots_.begin(), snapshots_.end(), snapshot);
    if (it == snapshots_.end()) return false;
    snapshots_.erase(it);
    dropCurrentIfUnlisted();
    return true;
}

SnapshotManager::SnapshotPtr SnapshotManager::currentOrFirstSnapshot() const {
    if (SnapshotPtr current = currentSnapshot()) return current;
    return snapshots_.empty() ? nullptr : snapshots_.front();
}

void SnapshotManager::dropCurrentIfUnlisted() {
    const SnapshotPtr current = currentSnapshot();
    // An expired weak pointer already locks to null, so only a live snapshot missing from the list
    // needs the reset.
    if (current && std::find(snapshots_.begin(), snapshots_.end(), current) == snapshots_.end()) current_.reset();
}
