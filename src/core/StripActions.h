#pragma once

#include "core/StripSender.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// What can be done to strips, and by whom. The strip side implements it (ChannelStripActions);
// the main window controller calls it for the console's own clicks after its routing, the client
// command dispatcher for a station's commands, with the sender made where the click or the
// command came in.
//
// Thread contract: main thread only.
class StripActions {
public:
    virtual ~StripActions() = default;

    // The solo part of a click and of a long click on the sender's strips: see
    // StripSolo::clicked.
    virtual void click(qint64 csID, StripSender by) = 0;
    virtual void longClick(qint64 csID, StripSender by) = 0;
    // A Shift click on a console tile: the strip's alert counters and flags are cleared.
    virtual void shiftClick(qint64 csID) = 0;
    // Toggles the mic check of the current act of the console strip with that csID, in the name
    // `checkedBy`, and announces the change (StripChanges: its tile redraws) when `redraw`; the
    // new record, or nothing when the strip or its record for the act is missing.
    virtual std::optional<QVariantMap> toggleCheck(qint64 csID, const QString& checkedBy, bool redraw) = 0;
    // A check click: the console strip's check toggles (its tile redrawn for the console and in
    // mic-check mode), "ChannelStripChecked" is posted and every station hears the new record.
    // Nothing happens when the strip or its record is missing.
    virtual void checkClick(qint64 csID, StripSender by, const QString& checkedBy) = 0;
    // Toggles the hard mute of the strip in the sender's strips (the console tile shows it at
    // once), then every slot's hard mutes go to its stations. A station attached to no slot
    // toggles nothing.
    virtual void hardMuteClick(qint64 csID, StripSender by) = 0;
    // The group rules: see StripGroups::groupClicked.
    virtual void groupClick(qint64 group, StripSender by) = 0;
    virtual void groupLongClick(qint64 group, StripSender by) = 0;
    // "ResetChannel": the console strip's warnings are cleared.
    virtual void resetStrip(qint64 csID) = 0;
    // "Clear" / "HardClear" from a slot: its solo clear or hard clear, its auto-solos, then its
    // states to its stations. Nothing for the console or a station attached to no slot.
    virtual void clear(StripSender by) = 0;
    virtual void hardClear(StripSender by) = 0;
};

// The console's own strip clicks as its tiles make them. The main window controller implements
// it: edit mode, the selected tool and mic-check mode decide what a click does before it reaches
// the strip actions. The tiles reach it through the strip manager (setConsoleClicks).
class ConsoleStripClicks {
public:
    virtual ~ConsoleStripClicks() = default;
    virtual void stripClicked(qint64 csID) = 0;
    virtual void stripLongClicked(qint64 csID) = 0;
    virtual void stripHardMuteClicked(qint64 csID) = 0;
    virtual void stripCheckClicked(qint64 csID) = 0;
};
