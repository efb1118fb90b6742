#pragma once

#include "scenes/Snapshot.h"

#include <QVariant>
#include <QVariantList>

#include <memory>
#include <vector>

// The ordered snapshot list and the current snapshot.
//
// List order is display order, the order in which MIDI triggers are tried, the order of the show
// file and the meaning of every snapshot position. The current snapshot is not owned: once it
// leaves the list there is no current snapshot until one is set.
//
// Thread contract: main thread only.
class SnapshotManager {
public:
    using SnapshotPtr = std::shared_ptr<Snapshot>;

    SnapshotManager() = default;
    SnapshotManager(const SnapshotManager&) = delete;
    SnapshotManager& operator=(const SnapshotManager&) = delete;

    // The one list of the console, created empty on first use.
    static SnapshotManager& sharedInstance();

    // Adds a snapshot that goes right behind the snapshot with order index `afterOrderIndex`
    // (after reorder()): that snapshot lends its group names, every snapshot listed after it
    // moves up by one, and the new one takes afterOrderIndex + 1. It is appended to the list,
    // gets the title "Snapshot title" and the trigger 16 / afterOrderIndex + 1 / 176 / channel 16
    // (which no message matches), and becomes current when it is the only snapshot.
    SnapshotPtr addSnapshot(qint32 afterOrderIndex);

    // Sorts the list by order index, ascending; equal order indexes keep their list order.
    void reorder();

    // Position of the current snapshot in the list, -1 when there is none.
    qint32 indexOfSelectedSnapshot() const;

    // The dictionary form of every snapshot, in list order.
    QVariantList propertyArray() const;

    // Replaces the list with the snapshots of a stored array, in its order, and makes the first
    // one current. Returns false and changes nothing when `array` is not an array.
    bool updateFromPropertyArray(const QVariant& array);

    // One [title, orderIndex] pair per snapshot, in list order.
    QVariantList snapshotNames() const;

    const std::vector<SnapshotPtr>& snapshots() const { return snapshots_; }
    // Replaces the list; the current snapshot is dropped when it is not in the new list.
    void setSnapshots(std::vector<SnapshotPtr> snapshots);
    // Removes a snapshot from the list (dropping it as current); false when it was not listed.
    bool removeSnapshot(const SnapshotPtr& snapshot);

    SnapshotPtr currentSnapshot() const { return current_.lock(); }
    void setCurrentSnapshot(const SnapshotPtr& snapshot) { current_ = snapshot; }

    // The current snapshot or, when there is none, the first of the list (null for an empty list).
    SnapshotPtr currentOrFirstSnapshot() const;

private:
    void dropCurrentIfUnlisted();

    std::vector<SnapshotPtr> snapshots_;
    std::weak_ptr<Snapshot> current_;
};
