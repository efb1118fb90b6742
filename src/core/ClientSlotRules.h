#pragma once

#include "core/ChannelStripController.h"
#include "core/StripClients.h"
#include "core/StripSnapshot.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The rules of one client slot that only walk its strips and group states, and the state reports
// it sends. A slot's operations of the same name (soloClear, soloHardClear,
// updateControllersFromSnapshot, sendChannelAndGroupStates, hardMuteArray) call these.
//
// Thread contract: main thread only.
namespace ClientSlotRules {

// {"Command": command, "Value": value}
QVariantMap message(const QString& command, const QVariant& value);

// csIDs (64-bit numbers) in list order of the strips in state 2 or 3, in state 1, in state 4.
QVariantList hardSoloedChannels(const ChannelStripList& list);
QVariantList activeChannels(const ChannelStripList& list);
QVariantList autoSoloedChannels(const ChannelStripList& list);
// {"csID", "hardMute"} per strip, in list order.
QVariantList hardMuteArray(const ChannelStripList& list);
// The strips' dictionaries (16 keys each) in list order, at most the first 128: the Value of
// "Channels".
QVariantList channelDictionaries(const ChannelStripList& list);

// To every address of the slot, in this order: "SoloedChannels", "ActiveChannels", "GroupStates",
// "AutoSoloedChannels", "WirelessInfo". A slot without addresses sends nothing.
void sendChannelAndGroupStates(StripClientSlot& slot, StripClients& clients);

// Strips in state 1 go to 0 and groups that are on go off; hard solos, auto-solos and hard groups
// stay.
void soloClear(StripClientSlot& slot);
// Every strip goes to 0 and every group off.
void soloHardClear(StripClientSlot& slot);

// A snapshot recalled onto a slot's copies: each strip's groups are rebuilt from the memberships
// (entries for strips the slot lacks, and entries whose group is not 1..8, are skipped); unless
// persistSelectedChannels, every strip not in hard solo returns to 0; members of groups that are
// hard in the slot go to 3; then the auto-solo rule runs and, when it reports a change,
// "AutoSoloedChannels" goes to the slot's addresses. The slot's group states are not changed and
// nothing is redrawn.
void updateControllersFromSnapshot(StripClientSlot& slot, const StripSnapshot& snapshot, StripClients& clients,
                                   bool persistSelectedChannels, bool hardSoloMutesAutoSolo);

}  // namespace ClientSlotRules
