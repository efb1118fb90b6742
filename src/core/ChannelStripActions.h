#pragma once

#include "core/StripActions.h"

class ChannelStripManager;
class StripChanges;

// The strip side of StripActions: the strip list's rules, acted on in the sender's strips. Each
// action announces its strip changes (StripChanges) in the name of its sender.
//
// Thread contract: main thread only.
class ChannelStripActions final : public StripActions {
public:
    explicit ChannelStripActions(ChannelStripManager& strips) : strips_(strips) {}

    void click(qint64 csID, StripSender by) override;
    void longClick(qint64 csID, StripSender by) override;
    void shiftClick(qint64 csID) override;
    std::optional<QVariantMap> toggleCheck(qint64 csID, const QString& checkedBy, bool redraw) override;
    void checkClick(qint64 csID, StripSender by, const QString& checkedBy) override;
    void hardMuteClick(qint64 csID, StripSender by) override;
    void groupClick(qint64 group, StripSender by) override;
    void groupLongClick(qint64 group, StripSender by) override;
    void resetStrip(qint64 csID) override;
    void clear(StripSender by) override;
    void hardClear(StripSender by) override;

private:
    ChannelStripManager& strips_;

    // The hub the changes are announced through; the sender of each action is its origin.
    StripChanges* changes() const;
    // The slot's clear or hard clear, its auto-solos, then its states to its stations.
    void clearSlot(StripSender by, void (*rule)(StripClientSlot&));
};
