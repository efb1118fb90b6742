/*
 * Carries out the solo rules on the console's strip list and on the client slots' own lists: the
 * two clears, the soloed positions as lists, and the solo side of strip clicks. A click is
 * resolved from its StripSender to an acting slot, then to a list: a non-"Master" slot's own
 * copies, else the console list. Under exclusive solo the click also releases other solos and
 * switches on-groups off, both in the console's group buttons and in the acting slot's group copy.
 * The acting slot's states are then announced through StationSync. Auto-solos are recomputed with
 * the hard-solo mode read from the user settings on every call.
 */
#include "core/StripSolo.h"

#include "core/StripGroups.h"
#include "core/ClientSlotRules.h"
#include "core/SoloRules.h"
#include "core/StationSync.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"

// The auto-solo mode is read from the store on each call, so a changed setting takes effect at the
// next recompute.
bool StripSolo::updateAutoSolos(ChannelStripList& list) {
    return SoloRules::updateAutoSolos(list, UserSettingsManager::sharedInstance().hardSoloMutesAutoSolo());
}

bool StripSolo::consoleSoloOn() { return UserSettingsManager::sharedInstance().soloOn(); }

// Order matters: strips and groups change first, and the auto-solos are recomputed last so that
// they see the final states.
void StripSolo::clear() {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const auto& c : consoleList()) {
        if (SoloRules::isSolo(c->state().channelState())) SoloRules::setState(*c, ChannelSoloStateOff);
    }
    GroupStates states = groups_.groupButtons().states();
    states.switchOnGroupsOff();
    groups_.groupButtons().setStates(states);
    // The "Master" slot's clients are to see the console's groups.
    groups_.copyButtonsToMasterClient();
    updateAutoSolos(consoleList());
}

// A default GroupStates switches every group off. The "Master" slot is cleared only when one
// exists.
void StripSolo::hardClear() {
    KELMORA_ASSERT_MAIN_THREAD();
    for (const auto& c : consoleList()) SoloRules::setState(*c, ChannelSoloStateOff);
    groups_.groupButtons().setStates(GroupStates());
    if (StripClientSlot* master = with_.masterClient()) ClientSlotRules::soloHardClear(*master);
    updateAutoSolos(consoleList());
}

QVariantList StripSolo::hardSoloedChannels() const {
    // positionsWhere gives the list positions of the console strips that the predicate accepts.
    return SoloRules::positionsWhere(consoleList(), SoloRules::isHardSolo);
}

QVariantList StripSolo::autoSoloedChannels() const {
    return SoloRules::positionsWhere(consoleList(), SoloRules::isAutoSolo);
}

QVariantList StripSolo::activeChannels() const { return SoloRules::positionsWhere(consoleList(), SoloRules::isSolo); }

void StripSolo::clicked(qint64 csID, StripSender sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The acting slot: "Master" for the console, else the sender's. Clicks from a station attached
    // to no slot are dropped where they come in; one that arrives anyway falls back to the
    // console's strips under the console's setting, and nothing is reported.
    const bool console = sender.isConsole();
    StripClientSlot* slot = console ? with_.masterClient() : sender.slotIn(with_.clients);
    // The "Master" slot shares the console list, so only other slots act on their own copies.
    ChannelStripList& list = (slot && !slot->isMasterClient()) ? slot->channelStripControllers() : consoleList();
    // With no slot (the console without a "Master" slot, or an unattached station), exclusive solo
    // comes from the user setting.
    const bool soloOn = slot ? slot->soloOn() : consoleSoloOn();

    const std::shared_ptr<ChannelStripController> strip = StripList::controllerByID(csID, list);
    if (strip) strip->clickedNotification(list);

    // Only console clicks record prevSoloIndex: the strip's index on its page when the click left
    // it in solo, else -1. For example, the third strip of its page gives 2.
    if (soloOn && console) {
        const bool soloed = strip && strip->state().channelState() == ChannelSoloStateSolo;
        UserSettingsManager::sharedInstance().setPrevSoloIndex(soloed ? StripList::indexInPanel(list, *strip) : -1);
    }
    if (soloOn) {
        // With no strip found, the link group is empty.
        SoloRules::releaseOtherSolos(list, csID, strip ? strip->model().linkGroup() : QString());
        // The console's groups are its buttons; the "Master" slot holds their copy.
        const bool buttons = console || (slot && slot->isMasterClient());
        // A console click with no "Master" slot updates only the buttons. A "Master" slot's click
        // updates both the buttons and the slot's copy. Any other slot updates only its own group
        // states.
        if (buttons || slot) {
            GroupStates states = buttons ? groups_.groupButtons().states() : slot->groupStates();
            states.switchOnGroupsOff();
            if (buttons) groups_.groupButtons().setStates(states);
            if (slot) slot->setGroupStates(states);
        }
    }
    // Nothing is announced without a slot, so a console click with no "Master" slot sends nothing.
    if (slot && with_.clients) StationSync::announce(strips_, StationReply::SlotStates, slot);
}

void StripSolo::longClicked(qint64 csID, StripSender sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    StripClientSlot* slot = sender.isConsole() ? with_.masterClient() : sender.slotIn(with_.clients);
    ChannelStripList& list = (slot && !slot->isMasterClient()) ? slot->channelStripControllers() : consoleList();
    if (const auto strip = StripList::controllerByID(csID, list)) strip->longClickedNotification(list);
    if (slot && with_.clients) StationSync::announce(strips_, StationReply::SlotStates, slot);
}

QString StripSolo::activeChannelNamesForChat() const {
    // The first strip in list order that is not Off wins. The input is shown 1-based: input 0
    // gives "Vox(1)".
    for (const auto& c : consoleList()) {
        if (c->state().channelState() != ChannelSoloStateOff) {
            return QStringLiteral("%1(%2)").arg(c->model().name()).arg(c->model().audioInput() + 1);
        }
    }
    return QStringLiteral("(No channel selected)");
}

void StripSolo::updateStates() {
    for (const auto& c : consoleList()) c->changed(StripField::Appearance);
}
