#pragma once

#include "core/StripChanges.h"
#include "core/StripCollaborators.h"

#include <QVariantMap>

#include <optional>

class ChannelStripController;
class StripClientSync;
class StripList;

// The station subscriber of the strip changes: it builds and sends to the client stations the
// replies the rules announce (StationChange), through the slots of the strips' collaborators.
// Without slots it sends nothing.
//
// Thread contract: main thread only.
class StationSync {
public:
    StationSync(const StripCollaborators& with, StripClientSync& sync) : with_(with), sync_(sync) {}
    StationSync(const StationSync&) = delete;
    StationSync& operator=(const StationSync&) = delete;

    void deliver(const StationChange& change);

    // Announces a reply to the stations on the strips' hub, in the name of the action under way
    // (StripChanges::Origin); nothing without a hub.
    static void announce(const StripList& strips, StationReply reply, StripClientSlot* slot = nullptr,
                         ChannelStripController* strip = nullptr, int act = 0);

    // A check click's record of the strip's check in the act: {"csID", "user", "checked",
    // "needsChecking", "note", "time"}; none when the strip has no record for the act.
    static std::optional<QVariantMap> checkClickRecord(ChannelStripController& strip, int act);
    // A record edited in the mic-check list: {"csID", "checked", "needsChecking"}, with "user" when
    // set and "time" when valid; none when the strip has no record for the act.
    static std::optional<QVariantMap> micCheckListRecord(ChannelStripController& strip, int act);

private:
    const StripCollaborators& with_;
    StripClientSync& sync_;

    void sendToEveryone(const QVariantMap& message);
};
