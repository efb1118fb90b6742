/*
 * Keeps the console's group buttons and each client slot's group states in step with clicks and
 * snapshot recalls. Notifications arrive through observeNotifications and become a group number
 * and a sender. groupClicked and groupLongClicked then pick the console's strips and buttons or
 * the sender slot's own, change the state and step the group's members as listed in the
 * current-or-first snapshot. They then refresh auto solos and announce the slot's states. A recall
 * rebuilds every console strip's memberships, colours and solo states, updates the other slots
 * through ClientSlotRules and sends names and assignments to all stations.
 */
#include "core/StripGroups.h"

#include "core/NotificationNames.h"
#include "core/StripSolo.h"
#include "core/ClientSlotRules.h"
#include "core/ColorHelper.h"
#include "core/SoloRules.h"
#include "core/StationSync.h"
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
    // A missing key or a non-number gives nullopt; the click handlers then fall back to group 0,
    // which isGroup refuses.
    return PropertyList::toInteger(n.userInfo.value(NotificationKey::kIndex));
}

// "sender" of a group notification: absent for the console's buttons, else the address of the
// station, whose slot is looked up here. A sender that is not text names no slot.
StripSender senderOf(const Notification& n, StripClients* clients) {
    const auto it = n.userInfo.constFind(NotificationKey::kSender);
    if (it == n.userInfo.constEnd()) return StripSender::console();
    return StripSender::fromAddress(clients, PropertyList::stringOr(*it, QString()));
}

// Only strips in solo or auto-solo are turned off; a strip in any other solo state keeps it.
void clearSolosAndAutoSolos(const ChannelStripList& list) {
    for (const auto& c : list) {
        const quint64 s = c->state().channelState();
        if (SoloRules::isSolo(s) || SoloRules::isAutoSolo(s)) SoloRules::setState(*c, ChannelSoloStateOff);
    }
}

// Console strips by csID; the first strip with a csID wins, as a lookup would.
QHash<qint64, ChannelStripController*> indexByID(const ChannelStripList& list) {
    QHash<qint64, ChannelStripController*> byID;
    byID.reserve(qsizetype(list.size()));
    // Inserting from the back lets an earlier strip overwrite a later one with the same csID: for
    // [A(7), B(7)] the map ends with 7→A, the strip controllerByID would find, at one hash probe
    // per membership.
    for (auto it = list.rbegin(); it != list.rend(); ++it) byID.insert((*it)->model().csID(), it->get());
    return byID;
}

}  // namespace

// Both references are held, so the strip list and the collaborators must outlive the groups.
StripGroups::StripGroups(StripList& strips, const StripCollaborators& with)
    : strips_(strips), with_(with), groupButtons_(std::make_unique<GroupButtonsModel>()) {}

StripGroups::~StripGroups() {
    // Removing every observer keeps the lambdas, which capture this, from running on a destroyed
    // object.
    for (NotificationCenter::ObserverId id : observers_) with_.notifications->removeObserver(id);
}

void StripGroups::copyButtonsToMasterClient() {
    if (StripClientSlot* master = with_.masterClient()) master->setGroupStates(groupButtons_->states());
}

void StripGroups::observeNotifications() {
    NotificationCenter& center = *with_.notifications;
    // Each call adds another set of observers, so a second call makes every notification handled
    // twice.
    observers_ << center.addObserver(Notifications::kGroupClicked, [this](const Notification& n) { groupClicked(n); });
    observers_ << center.addObserver(Notifications::kGroupLongClicked,
                                     [this](const Notification& n) { groupLongClicked(n); });
    observers_ << center.addObserver(Notifications::kSnapshotSelected, [this](const Notification& n) {
        if (const auto index = indexOf(n)) {
            snapshotSelected(*index);
        } else {
            qWarning("Snapshot selection without a position; ignored");
        }
    });
    observers_ << center.addObserver(Notifications::kSnapshotsUpdated,
                                     [this](const Notification&) { updateSnapshots(); });
}

QVariant StripGroups::orderedSet(const QVariantList& items) const {
    return with_.clients ? with_.clients->orderedSet(items) : QVariant(items);
}

void StripGroups::groupClicked(const Notification& notification) {
    // A missing index becomes 0; the sender is resolved first, then the group check refuses it.
    groupClicked(indexOf(notification).value_or(0), senderOf(notification, with_.clients));
}

void StripGroups::groupLongClicked(const Notification& notification) {
    groupLongClicked(indexOf(notification).value_or(0), senderOf(notification, with_.clients));
}

void StripGroups::stepGroupMembers(qint64 group, quint64 state, const ChannelStripList& list) {
    // Members come from the snapshot, not from the strips' assigned groups; with no snapshot
    // source or no snapshot the states change but no strip does.
    const std::shared_ptr<const StripSnapshot> snapshot =
        with_.snapshots ? with_.snapshots->currentOrFirstSnapshot() : nullptr;
    if (!snapshot) return;
    for (const StripGroupMembership& m : snapshot->channelSettings) {
        if (m.groupIndex != group) continue;
        // A membership whose strip is not in the list is skipped.
        if (const auto strip = StripList::controllerByID(m.csID, list)) strip->applyGroupState(state);
    }
}

void StripGroups::groupClicked(qint64 group, StripSender sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (sender.isConsole()) {
        // The console's buttons: group numbers 1..8 only.
        if (!GroupStates::isGroup(group)) {
            qWarning("Wrong group index???");
            return;
        }
        // Solos are cleared before the step so members take the new group state from no solo.
        if (StripSolo::consoleSoloOn()) clearSolosAndAutoSolos(consoleList());
        const quint64 before = groupButtons_->state(group);
        // A hard group ignores a click from the console.
        if (before != GroupStateHard) {
            const quint64 after = GroupStates::afterClick(before);
            groupButtons_->setState(group, after);
            stepGroupMembers(group, after, consoleList());
        }
        StripClientSlot* master = with_.masterClient();
        // With a Master slot its solo setting decides, without one the console's. This runs even
        // when the hard-group check skipped the step.
        if (master ? master->soloOn() : StripSolo::consoleSoloOn()) {
            GroupStates states = groupButtons_->states();
            states.switchOnGroupsOff(group);
            groupButtons_->setStates(states);
        }
        // The Master slot then mirrors the final button states and auto solos are recomputed over
        // the console list; with no Master slot nothing is announced.
        copyButtonsToMasterClient();
        StripSolo::updateAutoSolos(consoleList());
        if (master) StationSync::announce(strips_, StationReply::SlotStates, master);
        return;
    }

    // An address attached to no slot ends the click silently, before the group check.
    StripClientSlot* slot = sender.slotIn(with_.clients);
    if (!slot) return;
    // The number comes from the network: it is checked before anything changes.
    if (!GroupStates::isGroup(group)) {
        qWarning("Wrong group index???");
        return;
    }
    // The Master slot works on the console's list and the buttons; any other slot on its own
    // strips and states.
    ChannelStripList& list = slot->isMasterClient() ? consoleList() : slot->channelStripControllers();
    const bool soloOn = slot->soloOn();
    if (soloOn) clearSolosAndAutoSolos(list);
    GroupStates states = slot->isMasterClient() ? groupButtons_->states() : slot->groupStates();
    // A station's click steps a hard group like any other.
    const quint64 after = GroupStates::afterClick(states.state(group));
    states.setState(group, after);
    if (soloOn) states.switchOnGroupsOff(group);
    // States are written back before members are stepped, so the announce at the end reports the
    // new states.
    if (slot->isMasterClient()) {
        groupButtons_->setStates(states);
    } else {
        slot->setGroupStates(states);
    }
    stepGroupMembers(group, after, list);
    if (slot->isMasterClient()) copyButtonsToMasterClient();
    StripSolo::updateAutoSolos(list);
    StationSync::announce(strips_, StationReply::SlotStates, slot);
}

void StripGroups::groupLongClicked(qint64 group, StripSender sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    // slot stays null for the console's buttons.
    StripClientSlot* slot = nullptr;
    if (!sender.isConsole()) {
        slot = sender.slotIn(with_.clients);
        if (!slot) return;
    }
    if (!GroupStates::isGroup(group)) {
        qWarning("Wrong group index???");
        return;
    }
    // The console and the Master slot both act on the buttons and the console list.
    const bool buttons = !slot || slot->isMasterClient();
    ChannelStripList& list = buttons ? consoleList() : slot->channelStripControllers();
    GroupStates states = buttons ? groupButtons_->states() : slot->groupStates();
    const quint64 before = states.state(group);
    const quint64 after = GroupStates::afterLongClick(before);
    // When afterLongClick leaves the state as it was, nothing is written and no member is stepped,
    // but the Master copy, auto solos and announce below still run.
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
        // A console long click is announced for the Master slot; with none, nothing is sent.
        if (!slot) slot = with_.masterClient();
    }
    StripSolo::updateAutoSolos(list);
    if (slot) StationSync::announce(strips_, StationReply::SlotStates, slot);
}

void StripGroups::applySnapshot(const StripSnapshot& snapshot) {
    KELMORA_ASSERT_MAIN_THREAD();
    const bool persist = UserSettingsManager::sharedInstance().persistSelectedChannels();
    const ColorHelper& palette = ColorHelper::sharedInstance();
    std::array<RgbaColor, GroupStates::kGroupCount + 1> colors;
    // colors[0] is the colour of a strip in no group, colors[g] that of group g.
    for (int g = 0; g <= GroupStates::kGroupCount; ++g) colors[size_t(g)] = palette.colorForGroup(g);

    for (const auto& c : consoleList()) {
        // Every strip first takes the no-group colour; memberships below repaint the grouped ones.
        if (c->view()) c->view()->setChannelColor(colors[0]);
    }

    // Buttons: colour, and name and shown only when the group has members.
    std::array<bool, GroupStates::kGroupCount + 1> hasMembers{};
    for (const StripGroupMembership& m : snapshot.channelSettings) {
        if (GroupStates::isGroup(m.groupIndex)) hasMembers[size_t(m.groupIndex)] = true;
    }
    // groupNames[0] names no button: five names give named 4 and set groups 1..4; zero or one
    // names leave every button untouched. Buttons above named keep their colour, name and
    // visibility.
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
    GroupStates buttonStates = groupButtons_->states();
    buttonStates.switchOnGroupsOff();
    groupButtons_->setStates(buttonStates);

    // Memberships. A group number outside 1..8 (show files and clients may hold anything) names
    // no group: the entry is skipped.
    for (const auto& c : consoleList()) c->state().removeAllAssignedGroups();
    // Memberships were cleared just above, so the recall replaces them; a csID not on the console
    // skips its entry without a warning.
    const QHash<qint64, ChannelStripController*> byID = indexByID(consoleList());
    for (const StripGroupMembership& m : snapshot.channelSettings) {
        ChannelStripController* strip = byID.value(m.csID);
        if (!strip) continue;
        if (!GroupStates::isGroup(m.groupIndex)) {
            qWarning("Snapshot membership of strip %lld names group %lld; skipped", static_cast<long long>(m.csID),
                     static_cast<long long>(m.groupIndex));
            continue;
        }
        // A strip listed in several groups gains every group and keeps the colour of its last
        // entry.
        if (strip->view()) strip->view()->setChannelColor(colors[size_t(m.groupIndex)]);
        strip->state().addAssignedGroup(m.groupIndex);
    }

    QVariantList assignments;
    assignments.reserve(qsizetype(consoleList().size()));
    for (const auto& c : consoleList()) {
        ChannelStripState& s = c->state();
        // Without persistence any strip not in hard solo is turned off; membership in a hard group
        // is applied after, so it wins.
        if (!persist && s.channelState() != ChannelSoloStateHardSolo) s.setChannelState(ChannelSoloStateOff);
        QVariantList groups;
        for (qint64 g : s.assignedGroups()) {
            if (buttonStates.state(g) == GroupStateHard) s.setChannelState(ChannelSoloStateHardSoloGroup);
            groups.append(g);
        }
        // One ordered set per console strip, in list order, empty when the strip has no group.
        assignments.append(orderedSet(groups));
        SoloRules::announce(*c);
    }

    // The "Master" slot's clients are to see the console's groups.
    copyButtonsToMasterClient();
    // The Master slot already mirrors the buttons; every other slot is rebuilt from the snapshot
    // on its own strips.
    if (with_.clients) {
        const bool hardMutes = UserSettingsManager::sharedInstance().hardSoloMutesAutoSolo();
        for (StripClientSlot* slot : with_.clients->clientSlots()) {
            if (slot && !slot->isMasterClient()) {
                ClientSlotRules::updateControllersFromSnapshot(*slot, snapshot, *with_.clients, persist, hardMutes);
            }
        }
    }
    StripSolo::updateAutoSolos(consoleList());
    if (with_.clients) {
        QVariantList names;
        for (const QString& name : snapshot.groupNames) names.append(name);
        // Names go out before assignments, both to every station; each slot's states follow last.
        with_.clients->sendDictionaryToEveryone(ClientSlotRules::message(ClientCommand::kGroupNames, names));
        with_.clients->sendDictionaryToEveryone(
            ClientSlotRules::message(ClientCommand::kGroupAssignments, assignments));
    }
    updateClientsAfterSnapshot();
}

QVariantList StripGroups::groupAssignments() {
    QVariantList assignments;
    assignments.reserve(qsizetype(consoleList().size()));
    for (const auto& c : consoleList()) {
        ChannelStripState& s = c->state();
        QVariantList groups;
        for (qint64 g : s.assignedGroups()) {
            // Reads the current button states; unlike a recall it resets no solo state, announces
            // nothing and sends nothing.
            if (groupButtons_->state(g) == GroupStateHard) s.setChannelState(ChannelSoloStateHardSoloGroup);
            groups.append(g);
        }
        assignments.append(orderedSet(groups));
    }
    return assignments;
}

void StripGroups::snapshotSelected(qint64 position) {
    const std::shared_ptr<const StripSnapshot> snapshot =
        with_.snapshots ? with_.snapshots->snapshotAt(position) : nullptr;
    // An unknown position changes nothing and sends nothing.
    if (!snapshot) {
        qWarning("No snapshot at position %lld; nothing recalled", static_cast<long long>(position));
        return;
    }
    // The snapshot reaches the stations before its recall sends names, assignments and slot
    // states.
    if (with_.clients) {
        with_.clients->sendDictionaryToEveryone(
            ClientSlotRules::message(ClientCommand::kSnapshot, snapshot->propertyDictionary()));
    }
    applySnapshot(*snapshot);
}

void StripGroups::updateSnapshots() {
    if (!with_.snapshots) return;
    // Only the current snapshot is recalled; with none nothing changes, whereas clicks fall back
    // to the first snapshot.
    if (const auto current = with_.snapshots->currentSnapshot()) applySnapshot(*current);
}

void StripGroups::updateClientsAfterSnapshot() {
    if (!with_.clients) return;
    for (StripClientSlot* slot : with_.clients->clientSlots()) {
        // Every slot in the list announces, Master included, whether or not stations are attached.
        if (slot) StationSync::announce(strips_, StationReply::SlotStates, slot);
    }
}
