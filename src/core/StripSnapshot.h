#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// One group membership of a snapshot: a strip (by csID) and its group. The group number comes
// from show files and clients and may be anything; the rules use only 1..8.
struct StripGroupMembership {
    qint64 csID = 0;
    qint64 groupIndex = 0;
};

// A snapshot as the strip rules see it: its nine group names (entry 0 stands for no group) and
// its group memberships, plus its dictionary form for the "Snapshot" message. The snapshot list
// lives with the scenes, which the strip core cannot link; the application turns a snapshot into
// this form (StripSnapshots).
struct StripSnapshot {
    QStringList groupNames;
    QList<StripGroupMembership> channelSettings;
    // The snapshot's dictionary form; built on demand (empty when unset).
    std::function<QVariantMap()> property;

    QVariantMap propertyDictionary() const { return property ? property() : QVariantMap(); }
};

// The snapshot list as the strip rules see it.
//
// Thread contract: main thread only.
class StripSnapshots {
public:
    virtual ~StripSnapshots() = default;
    // The current snapshot; nullptr when there is none.
    virtual std::shared_ptr<const StripSnapshot> currentSnapshot() const = 0;
    // The snapshot at that position of the list; nullptr outside the list.
    virtual std::shared_ptr<const StripSnapshot> snapshotAt(qint64 position) const = 0;

    // The current snapshot, else the first of the list; nullptr for an empty list.
    std::shared_ptr<const StripSnapshot> currentOrFirstSnapshot() const {
        if (auto current = currentSnapshot()) return current;
        return snapshotAt(0);
    }
};
