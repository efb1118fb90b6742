#pragma once

#include "core/StripCollaborators.h"
#include "core/StripList.h"

#include <QString>
#include <QVariantList>

class StripGroups;

// Client synchronisation of the strips: the bridges from client commands to the tiles'
// notifications, the full resend to every slot, the audio-history switch, mic checks and hard
// mutes.
//
// Thread contract: main thread only.
class StripClientSync {
public:
    StripClientSync(StripList& strips, const StripCollaborators& with, StripGroups& groups)
        : strips_(strips), with_(with), groups_(groups) {}
    StripClientSync(const StripClientSync&) = delete;
    StripClientSync& operator=(const StripClientSync&) = delete;

    // Client commands become the notifications the strip tiles post: {"index": csID, "sender"}.
    void clientClickedChannel(qint64 csID, const QString& address);
    void clientLongClickedChannel(qint64 csID, const QString& address);
    void clientCheckedChannel(qint64 csID, const QString& address);
    void clientClickedHardMute(qint64 csID, const QString& address);
    void clientLongClickedChannel(qint64 csID);
    // Every slot's strips, snapshot, groups and receivers to its addresses, then its states.
    void updateClients();
    // The audio-history switch of a console strip copied to the slots' copies (not "Master").
    void updateAudioHistoryOnClients(qint64 csID, bool enabled);
    void updateAudioHistoryOnClients();
    // Clears one act's checks on every console strip; false (and a log line) for an act outside
    // 0 .. actCount - 1.
    bool resetMicChecks(int act);
    // Per console strip in list order, its check of the current act.
    QVariantList micCheckArray() const;
    void sendMicCheckArrayToEveryone();
    // {"csID", "hardMute"} per console strip.
    QVariantList hardMuteArray() const;
    // Each slot's hard mutes to that slot's addresses.
    void sendHardMuteArrayToEveryone();

private:
    StripList& strips_;
    const StripCollaborators& with_;
    StripGroups& groups_;

    ChannelStripList& consoleList() const { return strips_.channelStripControllers(); }
};
