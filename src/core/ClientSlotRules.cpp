/*
 * Builds client-link messages from a slot's strip list and applies solo clears and snapshot
 * changes to that list. message wraps every payload, and the csID lists come from the SoloRules
 * predicates. sendChannelAndGroupStates sends five state reports to each of the slot's addresses.
 * updateControllersFromSnapshot rebuilds group membership from the snapshot, resets solo states,
 * and applies hard groups. It then recomputes auto-solos and sends the auto-solo report only when
 * that recomputation reports a change.
 */
#include "core/ClientSlotRules.h"

#include "core/ChannelStripKeys.h"
#include "core/ChannelStripManager.h"
#include "core/SoloRules.h"
#include "core/StripRuleKeys.h"

#include <QDebug>
#include <QHash>

namespace ClientSlotRules {

QVariantMap message(const QString& command, const QVariant& value) {
    return {{ClientCommand::kCommand, command}, {ClientCommand::kValue, value}};
}

QVariantList hardSoloedChannels(const ChannelStripList& list) {
    return SoloRules::csIDsWhere(list, SoloRules::isHardSolo);
}

QVariantList activeChannels(const ChannelStripList& list) { return SoloRules::csIDsWhere(list, SoloRules::isSolo); }

QVariantList autoSoloedChannels(const ChannelStripList& list) {
    return SoloRules::csIDsWhere(list, SoloRules::isAutoSolo);
}

QVariantList hardMuteArray(const ChannelStripList& list) {
    QVariantList entries;
    entries.reserve(qsizetype(list.size()));
    for (const auto& c : list) {
        // The csID is stored as a qint64 variant, and there is one entry per strip in list order
        // with no cap on the count.
        entries.append(QVariantMap{{ChannelStripKeys::kCsID, QVariant::fromValue<qint64>(c->model().csID())},
                                   {StripEntryKey::kHardMute, c->state().hardMuted()}});
    }
    return entries;
}

QVariantList channelDictionaries(const ChannelStripList& list) {
    QVariantList dictionaries;
    // Strips past ChannelStripManager::kMaxStrips are not included.
    const size_t n = std::min(list.size(), size_t(ChannelStripManager::kMaxStrips));
    dictionaries.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) dictionaries.append(list[i]->model().property());
    return dictionaries;
}

void sendChannelAndGroupStates(StripClientSlot& slot, StripClients& clients) {
    const QStringList addresses = slot.ipAddresses();
    // A slot with no address builds and sends nothing.
    if (addresses.isEmpty()) return;
    const ChannelStripList& list = slot.channelStripControllers();
    // Each report is built once and reused for every address, which receives them in the order
    // soloed, active, groups, auto-soloed, wireless.
    const QVariantMap soloed = message(ClientCommand::kSoloedChannels, hardSoloedChannels(list));
    const QVariantMap active = message(ClientCommand::kActiveChannels, activeChannels(list));
    const QVariantMap groups = message(ClientCommand::kGroupStates, slot.groupStates().toVariantList());
    const QVariantMap autoSoloed = message(ClientCommand::kAutoSoloedChannels, autoSoloedChannels(list));
    const QVariantMap wireless = message(ClientCommand::kWirelessInfo, slot.wirelessInfo());
    for (const QString& address : addresses) {
        clients.sendDictionaryTo(soloed, address);
        clients.sendDictionaryTo(active, address);
        clients.sendDictionaryTo(groups, address);
        clients.sendDictionaryTo(autoSoloed, address);
        clients.sendDictionaryTo(wireless, address);
    }
}

void soloClear(StripClientSlot& slot) {
    for (const auto& c : slot.channelStripControllers()) {
        // Only strips that isSolo accepts are switched off. The group states are then edited on a
        // copy and written back through setGroupStates.
        if (SoloRules::isSolo(c->state().channelState())) SoloRules::setState(*c, ChannelSoloStateOff);
    }
    GroupStates states = slot.groupStates();
    states.switchOnGroupsOff();
    slot.setGroupStates(states);
}

void soloHardClear(StripClientSlot& slot) {
    // Every strip is set off, whatever its state, and the group states are replaced with a default
    // GroupStates.
    for (const auto& c : slot.channelStripControllers()) SoloRules::setState(*c, ChannelSoloStateOff);
    slot.setGroupStates(GroupStates());
}

void updateControllersFromSnapshot(StripClientSlot& slot, const StripSnapshot& snapshot, StripClients& clients,
                                   bool persistSelectedChannels, bool hardSoloMutesAutoSolo) {
    ChannelStripList& list = slot.channelStripControllers();
    QHash<qint64, ChannelStripController*> byID;
    byID.reserve(qsizetype(list.size()));
    // Groups are cleared first, so membership reflects this snapshot only.
    for (const auto& c : list) c->state().removeAllAssignedGroups();
    // Walked backwards so that the first strip with a csID wins, as a lookup by csID would.
    for (auto it = list.rbegin(); it != list.rend(); ++it) byID.insert((*it)->model().csID(), it->get());
    for (const StripGroupMembership& m : snapshot.channelSettings) {
        // Entries whose index is not a group are skipped, and csIDs not in the list give nullptr
        // and are dropped.
        if (!GroupStates::isGroup(m.groupIndex)) continue;
        if (ChannelStripController* c = byID.value(m.csID)) c->state().addAssignedGroup(m.groupIndex);
    }
    const GroupStates groups = slot.groupStates();
    for (const auto& c : list) {
        ChannelStripState& s = c->state();
        // Without persistence every state except hard solo goes off. The loop below then sets
        // HardSoloGroup for any strip in a hard group, even a hard-soloed one and even when
        // persisting.
        if (!persistSelectedChannels && s.channelState() != ChannelSoloStateHardSolo) {
            s.setChannelState(ChannelSoloStateOff);
        }
        for (qint64 g : s.assignedGroups()) {
            if (groups.state(g) == GroupStateHard) s.setChannelState(ChannelSoloStateHardSoloGroup);
        }
    }
    // Auto-solos are recomputed after the solo states are settled, and the report goes to each
    // address only when updateAutoSolos returns true.
    if (SoloRules::updateAutoSolos(list, hardSoloMutesAutoSolo)) {
        const QVariantMap autoSoloed = message(ClientCommand::kAutoSoloedChannels, autoSoloedChannels(list));
        for (const QString& address : slot.ipAddresses()) clients.sendDictionaryTo(autoSoloed, address);
    }
}

}  // namespace ClientSlotRules
