#pragma once

#include "core/StripCollaborators.h"
#include "core/StripList.h"

#include <QVariantList>

// The once-a-second warnings pass over the enabled strips of the strip list, and the strips'
// alert counters.
//
// Thread contract: main thread only.
class StripWarningsPass {
public:
    StripWarningsPass(StripList& strips, const StripCollaborators& with) : strips_(strips), with_(with) {}
    StripWarningsPass(const StripWarningsPass&) = delete;
    StripWarningsPass& operator=(const StripWarningsPass&) = delete;

    // The pass: sends the four per-strip lists to every address of every slot.
    void updateWarnings();
    // YES when some strip has a signal-condition alert.
    bool isWarningOn() const;
    // Clears every strip's alert counters and flags.
    void reset();
    // Shows the warning code at index p on the strip at position p.
    void updateWarningsFromServer(const QVariantList& codes);

private:
    StripList& strips_;
    const StripCollaborators& with_;

    ChannelStripList& consoleList() const { return strips_.channelStripControllers(); }
};
