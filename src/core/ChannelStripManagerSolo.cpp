// The strip manager's solo rules: auto-solo, the clears, and the solo part of strip clicks.

#include "core/ChannelStripManager.h"
#include "core/ClientSlotRules.h"
#include "core/SoloRules.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"

bool ChannelStripManager::updateAutoSolos(ChannelStripList& list) {
    // The hard-solo-mutes-auto-solo setting is read on each call, and the result of SoloRules is
    // passed through unchanged.
    return SoloRules::updateAutoSolos(list, UserSettingsManager::sharedInstance().hardSoloMutesAutoSolo());
}

ChannelStripList ChannelStripManager::findLinkedControllers(const ChannelStripController& strip,
                                                            const ChannelStripList& list) {
    return SoloRules::findLinkedControllers(strip, list);
}

// Console solo mode is a user setting; stations have their own per-slot setting.
bool ChannelStripManager::consoleSoloOn() const { return UserSettingsManager::sharedInstance().soloOn(); }

void ChannelStripManager::copyButtonsToMasterClient() {
    // Without a master slot, the buttons are the only copy.
    if (StripClientSlot* master = masterClient()) master->setGroupStates(groupButtons_->states());
}

// Turns off only the strips SoloRules counts as solo and switches on-groups off. soloHardClear
// below resets every strip, replaces all group states with a default GroupStates, and has the
// master slot run its own hard clear.
void ChannelStripManager::soloClear() {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const auto& c : list_) {
        if (SoloRules::isSolo(c->state().channelState())) SoloRules::setState(*c, ChannelSoloStateOff);
    }
    GroupStates states = groupButtons_->states();
    states.switchOnGroupsOff();
    groupButtons_->setStates(states);
    // The "Master" slot's clients are to see the console's groups.
    copyButtonsToMasterClient();
    updateAutoSolos(list_);
}

void ChannelStripManager::soloHardClear() {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const auto& c : list_) SoloRules::setState(*c, ChannelSoloStateOff);
    groupButtons_->setStates(GroupStates());
    if (StripClientSlot* master = masterClient()) ClientSlotRules::soloHardClear(*master);
    updateAutoSolos(list_);
}

QVariantList ChannelStripManager::hardSoloedChannels() const {
    // These return positions in the console list of the strips that match the predicate, not
    // csIDs.
    return SoloRules::positionsWhere(list_, SoloRules::isHardSolo);
}

QVariantList ChannelStripManager::autoSoloedChannels() const {
    return SoloRules::positionsWhere(list_, SoloRules::isAutoSolo);
}

QVariantList ChannelStripManager::activeChannels() const { return SoloRules::positionsWhere(list_, SoloRules::isSolo); }

void ChannelStripManager::soloClicked(qint64 csID, StripSender sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The acting slot: "Master" for the console, else the sender's. Clicks from a station attached
    // to no slot are dropped where they come in; one that arrives anyway falls back to the
    // console's strips under the console's setting, and nothing is reported.
    const bool console = sender.isConsole();
    // A console click acts through the master slot when one exists; without one, slot is null, and
    // the console's strips and setting are used.
    StripClientSlot* slot = console ? masterClient() : sender.slotIn(clients_);
    ChannelStripList& list = (slot && !slot->isMasterClient()) ? slot->channelStripControllers() : list_;
    const bool soloOn = slot ? slot->soloOn() : consoleSoloOn();

    const std::shared_ptr<ChannelStripController> strip = controllerByID(csID, list);
    // When no strip has this csID, no click notification is sent, but the release of other solos
    // below still runs with an empty link group.
    if (strip) strip->clickedNotification(list);

    if (soloOn && console) {
        // Only console clicks in solo mode record the previous solo index: the strip's panel
        // position when it ended up in Solo, otherwise -1.
        const bool soloed = strip && strip->state().channelState() == ChannelSoloStateSolo;
        UserSettingsManager::sharedInstance().setPrevSoloIndex(soloed ? indexInPanel(list, *strip) : -1);
    }
    if (soloOn) {
        SoloRules::releaseOtherSolos(list, csID, strip ? strip->model().linkGroup() : QString());
        // The console's groups are its buttons; the "Master" slot holds their copy.
        const bool buttons = console || (slot && slot->isMasterClient());
        // With the console and no master slot only the buttons change; for the master slot both
        // the buttons and the slot's copy change; any other slot changes only its own states.
        if (buttons || slot) {
            GroupStates states = buttons ? groupButtons_->states() : slot->groupStates();
            states.switchOnGroupsOff();
            if (buttons) groupButtons_->setStates(states);
            if (slot) slot->setGroupStates(states);
        }
    }
    // Only a resolved slot is sent its states, so a console click with no master slot sends
    // nothing.
    if (slot && clients_) ClientSlotRules::sendChannelAndGroupStates(*slot, *clients_);
}

void ChannelStripManager::soloLongClicked(qint64 csID, StripSender sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    StripClientSlot* slot = sender.isConsole() ? masterClient() : sender.slotIn(clients_);
    ChannelStripList& list = (slot && !slot->isMasterClient()) ? slot->channelStripControllers() : list_;
    if (const auto strip = controllerByID(csID, list)) strip->longClickedNotification(list);
    if (slot && clients_) ClientSlotRules::sendChannelAndGroupStates(*slot, *clients_);
}

QString ChannelStripManager::activeChannelNamesForChat() const {
    for (const auto& c : list_) {
        if (c->state().channelState() != ChannelSoloStateOff) {
            // Only the first strip that is not off is named, with its audio input shown from 1:
            // input 0 of strip "Vox" gives "Vox(1)".
            return QStringLiteral("%1(%2)").arg(c->model().name()).arg(c->model().audioInput() + 1);
        }
    }
    return QStringLiteral("(No channel selected)");
}

void ChannelStripManager::updateStates() {
    // Redraws every console strip from its current state without changing any state.
    for (const auto& c : list_) SoloRules::redraw(*c);
}
