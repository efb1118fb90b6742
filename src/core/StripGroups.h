#pragma once

#include "core/GroupStates.h"
#include "core/StripCollaborators.h"
#include "core/StripList.h"
#include "core/StripSender.h"
#include "core/StripSnapshot.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QVariant>
#include <QVariantList>

#include <memory>

// The console's eight groups (their buttons) and the groups of every client slot: group clicks and
// long clicks from the console or a station, and the recall of a snapshot's groups. Observes
// "GroupClicked", "GroupLongClicked", "snapshotSelected" and "SnapshotsUpdated" once started.
//
// Thread contract: main thread only.
class StripGroups {
public:
    StripGroups(StripList& strips, const StripCollaborators& with);
    ~StripGroups();
    StripGroups(const StripGroups&) = delete;
    StripGroups& operator=(const StripGroups&) = delete;

    // Starts observing the group and snapshot notifications (until destroyed).
    void observeNotifications();

    // The console's eight groups, shown by the group buttons.
    GroupButtonsModel& groupButtons() { return *groupButtons_; }
    // The "Master" slot's group states follow the buttons.
    void copyButtonsToMasterClient();

    // "GroupClicked" / "GroupLongClicked": {"index": group} from the console's buttons, plus
    // "sender" (a client address, looked up here) from a client.
    void groupClicked(const Notification& notification);
    void groupLongClicked(const Notification& notification);
    // A station's click acts on its slot's groups and strips; one attached to no slot does nothing.
    void groupClicked(qint64 group, StripSender sender = StripSender::console());
    void groupLongClicked(qint64 group, StripSender sender = StripSender::console());
    // Recalls the snapshot's groups onto the console and every client slot and sends the result.
    void applySnapshot(const StripSnapshot& snapshot);
    // Per console strip in list order, its groups as an ordered set; members of hard groups are
    // put into group hard solo on the way.
    QVariantList groupAssignments();
    // "snapshotSelected" {"index"}: sends the snapshot to every client, then recalls it.
    void snapshotSelected(qint64 position);
    // "SnapshotsUpdated": recalls the current snapshot, if any.
    void updateSnapshots();
    // Every slot sends its states.
    void updateClientsAfterSnapshot();

private:
    StripList& strips_;
    const StripCollaborators& with_;
    std::unique_ptr<GroupButtonsModel> groupButtons_;
    QList<NotificationCenter::ObserverId> observers_;

    ChannelStripList& consoleList() const { return strips_.channelStripControllers(); }
    // Members of the group in the current-or-first snapshot, in the list, take the group state.
    void stepGroupMembers(qint64 group, quint64 state, const ChannelStripList& list);
    QVariant orderedSet(const QVariantList& items) const;
};
