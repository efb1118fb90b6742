// The strip manager's group rules and snapshot recall.

#include "core/ChannelStripManager.h"
#include "core/ClientSlotRules.h"
#include "core/ColorHelper.h"
#include "core/SoloRules.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/PropertyList.h"
#include "platform/MainThread.h"

#include <QDebug>
#include <QHash>

#include <array>

namespace {

// "index" of a group or snapshot notification; nothing when it is not a number.
std::optional<qint64> indexOf(const Notification& n) {
    // PropertyList::toInteger gives an empty optional when the value is missing or not a number.
    // Callers treat that case differently: snapshot selection drops the notification, while group
    // clicks turn it into group 0, which the group checks reject.
    return PropertyList::toInteger(n.userInfo.value(StripNotificationKey::kIndex));
}

// "sender" of a group notification: absent for the console's buttons, else the address of the
// station, whose slot is looked up here. A sender that is not text names no slot.
StripSender senderOf(const Notification& n, StripClients* clients) {
    // The presence of the key, not its value, decides the sender: any "sender" entry at all, even
    // empty text, is looked up as a station.
    const auto it = n.userInfo.constFind(StripNotificationKey::kSender);
    if (it == n.userInfo.constEnd()) return StripSender::console();
    // Text that is not a string falls back to an empty address, and fromAddress resolves it
    // against clients_, which may be null.
    return StripSender::fromAddress(clients, PropertyList::stringOr(*it, QString()));
}

// Runs before a click in solo mode. Every strip that SoloRules counts as solo or auto-solo is
// switched off, so after stepGroupMembers the group's members decide what is soloed; strips in any
// other state keep it.
void clearSolosAndAutoSolos(const ChannelStripList& list) {
    for (const auto& c : list) {
        const quint64 s = c->state().channelState();
        if (SoloRules::isSolo(s) || SoloRules::isAutoSolo(s)) SoloRules::setState(*c, ChannelSoloStateOff);
    }
}

// Console strips by csID; the first strip with a csID wins, as a lookup would.
QHash<qint64, ChannelStripController*> indexByID(const ChannelStripList& list) {
    // Reserving the list size avoids rehashing while the hash is filled, one insert per strip.
    QHash<qint64, ChannelStripController*> byID;
    byID.reserve(qsizetype(list.size()));
    // Walking backwards lets earlier strips overwrite later ones. Example: the list [A(csID 7),
    // B(csID 7)] inserts B, then A, so 7 maps to A, the same strip a front-to-back search would
    // find.
    for (auto it = list.rbegin(); it != list.rend(); ++it) byID.insert((*it)->model().csID(), it->get());
    return byID;
}

}  // namespace

// The four handlers capture this, and the handles the center returns are collected in observers_.
// A snapshot selection without a usable index is logged and dropped, rather than defaulted as
// group clicks are.
void ChannelStripManager::observeNotifications() {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    observers_ << center.addObserver(StripNotification::kGroupClicked,
                                     [this](const Notification& n) { groupClicked(n); });
    observers_ << center.addObserver(StripNotification::kGroupLongClicked,
                                     [this](const Notification& n) { groupLongClicked(n); });
    observers_ << center.addObserver(StripNotification::kSnapshotSelected, [this](const Notification& n) {
        if (const auto index = indexOf(n)) {
            snapshotSelected(*index);
        } else {
            qWarning("Snapshot selection without a position; ignored");
        }
    });
    observers_ << center.addObserver(StripNotification::kSnapshotsUpdated,
                                     [this](const Notification&) { updateSnapshots(); });
}

QVariant ChannelStripManager::orderedSet(const QVariantList& items) const {
    // With a client registry the registry builds the ordered set; without one the plain list is
    // used unchanged.
    return clients_ ? clients_->orderedSet(items) : QVariant(items);
}

void ChannelStripManager::groupClicked(const Notification& notification) {
    // A missing or non-numeric index becomes 0, which fails isGroup, so such a notification only
    // logs a warning.
    groupClicked(indexOf(notification).value_or(0), senderOf(notification, clients_));
}

void ChannelStripManager::groupLongClicked(const Notification& notification) {
    groupLongClicked(indexOf(notification).value_or(0), senderOf(notification, clients_));
}

void ChannelStripManager::stepGroupMembers(qint64 group, quint64 state, const ChannelStripList& list) {
    // Membership is read from the current snapshot, or from the first one when none is current;
    // with no snapshot collaborator or no snapshot, the click changes no strips.
    const std::shared_ptr<const StripSnapshot> snapshot = snapshots_ ? snapshots_->currentOrFirstSnapshot() : nullptr;
    if (!snapshot) return;
    for (const StripGroupMembership& m : snapshot->channelSettings) {
        // Every membership entry for this group in the snapshot gets the new group state.
        if (m.groupIndex != group) continue;
        // A membership whose strip is not in the list is skipped.
        if (const auto strip = controllerByID(m.csID, list)) strip->applyGroupState(state);
    }
}

// Has two paths. A console click changes the console's buttons and strips; a station click changes
// the sender slot's own strip list and group states, or the console's when that slot is the master
// slot.
void ChannelStripManager::groupClicked(qint64 group, StripSender sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (sender.isConsole()) {
        // The console's buttons: group numbers 1..8 only.
        if (!GroupStates::isGroup(group)) {
            qWarning("Wrong group index???");
            return;
        }
        // In console solo mode, existing solos and auto-solos are dropped before the group steps,
        // whether or not the group's own state changes.
        if (consoleSoloOn()) clearSolosAndAutoSolos(list_);
        const quint64 before = groupButtons_->state(group);
        // A hard group ignores a click from the console.
        if (before != GroupStateHard) {
            // The console steps a non-hard group through afterClick, and only then are the group's
            // members stepped to the result.
            const quint64 after = GroupStates::afterClick(before);
            groupButtons_->setState(group, after);
            stepGroupMembers(group, after, list_);
        }
        StripClientSlot* master = masterClient();
        // The master slot's solo setting takes precedence over the console's own. In solo mode the
        // button states go through switchOnGroupsOff with the clicked group, even when a hard
        // group kept its state.
        if (master ? master->soloOn() : consoleSoloOn()) {
            GroupStates states = groupButtons_->states();
            states.switchOnGroupsOff(group);
            groupButtons_->setStates(states);
        }
        // The master slot receives the button copy before auto-solos are recomputed, and before
        // the states go out to that slot.
        copyButtonsToMasterClient();
        updateAutoSolos(list_);
        if (master) ClientSlotRules::sendChannelAndGroupStates(*master, *clients_);
        return;
    }

    // A station that resolves to no slot is dropped silently, before its group number is checked.
    StripClientSlot* slot = sender.slotIn(clients_);
    if (!slot) return;
    // The number comes from the network: it is checked before anything changes.
    if (!GroupStates::isGroup(group)) {
        qWarning("Wrong group index???");
        return;
    }
    // The master slot acts on the console's strips and buttons; every other slot acts on its own
    // strip copies and group states.
    ChannelStripList& list = slot->isMasterClient() ? list_ : slot->channelStripControllers();
    const bool soloOn = slot->soloOn();
    if (soloOn) clearSolosAndAutoSolos(list);
    GroupStates states = slot->isMasterClient() ? groupButtons_->states() : slot->groupStates();
    // Here the state steps through afterClick from whatever it is, with no exemption for a hard
    // group.
    const quint64 after = GroupStates::afterClick(states.state(group));
    states.setState(group, after);
    // Groups are switched off before the states are stored, and only when the acting slot's solo
    // setting is on.
    if (soloOn) states.switchOnGroupsOff(group);
    if (slot->isMasterClient()) {
        groupButtons_->setStates(states);
    } else {
        slot->setGroupStates(states);
    }
    stepGroupMembers(group, after, list);
    if (slot->isMasterClient()) copyButtonsToMasterClient();
    updateAutoSolos(list);
    // The acting slot receives its channel and group states even when it is the master slot.
    ClientSlotRules::sendChannelAndGroupStates(*slot, *clients_);
}

// Unlike the click path, the slot is resolved first, so a station with no slot is dropped before
// the group is checked. A console click and a master-slot click both act on the buttons.
void ChannelStripManager::groupLongClicked(qint64 group, StripSender sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    StripClientSlot* slot = nullptr;
    if (!sender.isConsole()) {
        slot = sender.slotIn(clients_);
        if (!slot) return;
    }
    if (!GroupStates::isGroup(group)) {
        qWarning("Wrong group index???");
        return;
    }
    // buttons is true for the console (no slot) and for the master slot.
    const bool buttons = !slot || slot->isMasterClient();
    ChannelStripList& list = buttons ? list_ : slot->channelStripControllers();
    GroupStates states = buttons ? groupButtons_->states() : slot->groupStates();
    const quint64 before = states.state(group);
    const quint64 after = GroupStates::afterLongClick(before);
    // When afterLongClick leaves the state unchanged, nothing is stored or stepped, but the master
    // copy, the auto-solo update and the send still run.
    if (after != before) {
        states.setState(group, after);
        if (buttons) {
            groupButtons_->setStates(states);
        } else {
            slot->setGroupStates(states);
            qInfo("Group %lld state %llu", static_cast<long long>(group), static_cast<unsigned long long>(after));
        }
        stepGroupMembers(group, after, list);
    }
    if (buttons) {
        copyButtonsToMasterClient();
        // A console long click sends to the master slot when there is one; with no master slot,
        // nothing is sent.
        if (!slot) slot = masterClient();
    }
    updateAutoSolos(list);
    if (slot) ClientSlotRules::sendChannelAndGroupStates(*slot, *clients_);
}

void ChannelStripManager::applySnapshot(const StripSnapshot& snapshot) {
    KELMORA_ASSERT_MAIN_THREAD();
    // This setting decides whether strip solo states survive a recall; it is read once per call.
    const bool persist = UserSettingsManager::sharedInstance().persistSelectedChannels();
    const ColorHelper& palette = ColorHelper::sharedInstance();
    // Entry 0 is the colour of strips in no group; entries 1..kGroupCount are the group colours.
    std::array<RgbaColor, GroupStates::kGroupCount + 1> colors;
    for (int g = 0; g <= GroupStates::kGroupCount; ++g) colors[size_t(g)] = palette.colorForGroup(g);

    for (const auto& c : list_) {
        // Every strip first takes the no-group colour; the membership loop below recolours
        // members.
        if (c->view()) c->view()->setChannelColor(colors[0]);
    }

    // Buttons: colour, and name and shown only when the group has members.
    std::array<bool, GroupStates::kGroupCount + 1> hasMembers{};
    // Only entries with a valid group count as members, whether or not their strip exists on the
    // console.
    for (const StripGroupMembership& m : snapshot.channelSettings) {
        if (GroupStates::isGroup(m.groupIndex)) hasMembers[size_t(m.groupIndex)] = true;
    }
    // Name 0 is not used for a button, so names cover groups 1..size-1, capped at kGroupCount.
    // Example: 5 names update groups 1..4 and leave the buttons of groups 5..8 as they were; with
    // no names, named is -1 and the loop is skipped.
    const int named = std::min<int>(int(snapshot.groupNames.size()) - 1, GroupStates::kGroupCount);
    for (int g = 1; g <= named; ++g) {
        groupButtons_->setColor(g, colors[size_t(g)]);
        if (hasMembers[size_t(g)]) {
            groupButtons_->setGroupName(g, snapshot.groupNames[g]);
            groupButtons_->setVisible(g, true);
        } else {
            groupButtons_->setVisible(g, false);
        }
    }
    // After the buttons are relabelled, switchOnGroupsOff runs with no group, and the result is
    // also used below to detect hard groups.
    GroupStates buttonStates = groupButtons_->states();
    buttonStates.switchOnGroupsOff();
    groupButtons_->setStates(buttonStates);

    // Memberships. A group number outside 1..8 (show files and clients may hold anything) names
    // no group: the entry is skipped.
    for (const auto& c : list_) c->state().removeAllAssignedGroups();
    const QHash<qint64, ChannelStripController*> byID = indexByID(list_);
    for (const StripGroupMembership& m : snapshot.channelSettings) {
        ChannelStripController* strip = byID.value(m.csID);
        if (!strip) continue;
        if (!GroupStates::isGroup(m.groupIndex)) {
            qWarning("Snapshot membership of strip %lld names group %lld; skipped", static_cast<long long>(m.csID),
                     static_cast<long long>(m.groupIndex));
            continue;
        }
        if (strip->view()) strip->view()->setChannelColor(colors[size_t(m.groupIndex)]);
        strip->state().addAssignedGroup(m.groupIndex);
    }

    QVariantList assignments;
    assignments.reserve(qsizetype(list_.size()));
    for (const auto& c : list_) {
        ChannelStripState& s = c->state();
        // Without persistence, every strip not in hard solo is reset to off first. After that,
        // membership in any hard group puts a strip into group hard solo, whether or not its state
        // was persisted.
        if (!persist && s.channelState() != ChannelSoloStateHardSolo) s.setChannelState(ChannelSoloStateOff);
        QVariantList groups;
        for (qint64 g : s.assignedGroups()) {
            if (buttonStates.state(g) == GroupStateHard) s.setChannelState(ChannelSoloStateHardSoloGroup);
            groups.append(g);
        }
        // There is one assignment entry per strip, in console list order, so clients can pair
        // entries with strips by position.
        assignments.append(orderedSet(groups));
        SoloRules::redraw(*c);
    }

    // The "Master" slot's clients are to see the console's groups.
    copyButtonsToMasterClient();
    if (clients_) {
        const bool hardMutes = UserSettingsManager::sharedInstance().hardSoloMutesAutoSolo();
        for (StripClientSlot* slot : clients_->clientSlots()) {
            if (slot && !slot->isMasterClient()) {
                ClientSlotRules::updateControllersFromSnapshot(*slot, snapshot, *clients_, persist, hardMutes);
            }
        }
    }
    // Auto-solos are recomputed after every state is settled and before anything is sent.
    updateAutoSolos(list_);
    if (clients_) {
        QVariantList names;
        for (const QString& name : snapshot.groupNames) names.append(name);
        // The whole name list goes out, including entry 0, which the buttons skip.
        clients_->sendDictionaryToEveryone(ClientSlotRules::message(ClientCommand::kGroupNames, names));
        clients_->sendDictionaryToEveryone(ClientSlotRules::message(ClientCommand::kGroupAssignments, assignments));
    }
    // Finally, every slot receives its channel and group states.
    updateClientsAfterSnapshot();
}

// Not read-only: like the loop in applySnapshot, it puts members of hard console groups into group
// hard solo, but it does not reset states and does not redraw.
QVariantList ChannelStripManager::groupAssignments() {
    QVariantList assignments;
    assignments.reserve(qsizetype(list_.size()));
    for (const auto& c : list_) {
        ChannelStripState& s = c->state();
        QVariantList groups;
        for (qint64 g : s.assignedGroups()) {
            if (groupButtons_->state(g) == GroupStateHard) s.setChannelState(ChannelSoloStateHardSoloGroup);
            groups.append(g);
        }
        assignments.append(orderedSet(groups));
    }
    return assignments;
}

void ChannelStripManager::snapshotSelected(qint64 position) {
    // Clients receive the snapshot dictionary before the console applies it. An unknown position,
    // or no snapshot collaborator, only logs a warning.
    const std::shared_ptr<const StripSnapshot> snapshot = snapshots_ ? snapshots_->snapshotAt(position) : nullptr;
    if (!snapshot) {
        qWarning("No snapshot at position %lld; nothing recalled", static_cast<long long>(position));
        return;
    }
    if (clients_) {
        clients_->sendDictionaryToEveryone(
            ClientSlotRules::message(ClientCommand::kSnapshot, snapshot->propertyDictionary()));
    }
    applySnapshot(*snapshot);
}

void ChannelStripManager::updateSnapshots() {
    if (!snapshots_) return;
    // Re-applies the current snapshot; when there is none, the strips stay as they are.
    if (const auto current = snapshots_->currentSnapshot()) applySnapshot(*current);
}
