/*
 * Turns strip and group gestures, from the console or a client's slot, into state changes on the
 * channel strips. Most entry points hold a StripChanges::Origin, built from the environment's
 * changes and the sender, for the whole call. They then hand the gesture to the solo, group or
 * client-slot rules and announce the outcome through StationSync. Mic checks are kept per act:
 * toggleCheck() flips the record of the current act and returns what StationSync builds from it.
 */
#include "core/ChannelStripActions.h"

#include "core/ChannelStripKeys.h"
#include "core/ChannelStripManager.h"
#include "core/ClientCommands.h"
#include "core/StationSync.h"
#include "core/StripChanges.h"
#include "core/ClientSlotRules.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

StripChanges* ChannelStripActions::changes() const { return strips_.list().environment()->changes.get(); }

void ChannelStripActions::click(qint64 csID, StripSender by) {
    // The Origin lives until the method returns, so it spans the whole call into the solo logic.
    const StripChanges::Origin origin(changes(), by);
    strips_.solo().clicked(csID, by);
}

void ChannelStripActions::longClick(qint64 csID, StripSender by) {
    const StripChanges::Origin origin(changes(), by);
    strips_.solo().longClicked(csID, by);
}

// Only resets the strip's warnings; no Origin, no announcement.
void ChannelStripActions::shiftClick(qint64 csID) { resetStrip(csID); }

std::optional<QVariantMap> ChannelStripActions::toggleCheck(qint64 csID, const QString& checkedBy, bool redraw) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto strip = strips_.list().controllerByID(csID);
    // Nothing changes when the strip is unknown or has no mic-check record for the current act.
    if (!strip) return std::nullopt;
    const int act = UserSettingsManager::sharedInstance().currentAct();
    MicCheckState* check = strip->state().getMicCheckState(act);
    if (!check) return std::nullopt;
    // Each call flips the state; time and user are overwritten on every flip, unchecking included.
    check->setChecked(!check->checked());
    check->setTime(QDateTime::currentDateTime());
    check->setUser(checkedBy);
    // The tile's bar follows the record (its appearance; the strip's update sets only its texts).
    if (redraw) strip->changed(StripField::MicCheck);
    return StationSync::checkClickRecord(*strip, act);
}

void ChannelStripActions::checkClick(qint64 csID, StripSender by, const QString& checkedBy) {
    const StripChanges::Origin origin(changes(), by);
    // Console clicks always redraw; a client's click redraws only in mic-check mode.
    const bool redraw = by.isConsole() || UserSettingsManager::sharedInstance().micCheckMode();
    const int act = UserSettingsManager::sharedInstance().currentAct();
    // A failed toggle posts and announces nothing.
    if (!toggleCheck(csID, checkedBy, redraw)) return;
    // Looked up again because toggleCheck() returns only the record; the strip was found there
    // just before.
    const auto strip = strips_.list().controllerByID(csID);
    strips_.notifications().post(Notifications::kChannelStripChecked);
    StationSync::announce(strips_.list(), StationReply::CheckClick, nullptr, strip.get(), act);
}

void ChannelStripActions::hardMuteClick(qint64 csID, StripSender by) {
    KELMORA_ASSERT_MAIN_THREAD();
    const StripChanges::Origin origin(changes(), by);
    StripClientSlot* slot = by.slotIn(strips_.clients());
    // A console click acts on the console's list, a client's click on its slot's own list; a
    // sender with neither changes no strip.
    ChannelStripList* list = by.isConsole() ? &strips_.list().channelStripControllers()
                             : slot         ? &slot->channelStripControllers()
                                            : nullptr;
    if (list) {
        if (const auto strip = StripList::controllerByID(csID, *list)) {
            strip->state().setHardMuted(!strip->state().hardMuted());
            // The console's tile shows the veil at once.
            if (by.isConsole()) strip->changed(StripField::HardMute);
        }
    }
    // Announced even when no list or strip was found.
    StationSync::announce(strips_.list(), StationReply::HardMutes);
}

void ChannelStripActions::groupClick(qint64 group, StripSender by) {
    const StripChanges::Origin origin(changes(), by);
    strips_.groups().groupClicked(group, by);
}

void ChannelStripActions::groupLongClick(qint64 group, StripSender by) {
    const StripChanges::Origin origin(changes(), by);
    strips_.groups().groupLongClicked(group, by);
}

void ChannelStripActions::resetStrip(qint64 csID) {
    if (const auto strip = strips_.list().controllerByID(csID)) strip->resetWarnings();
}

void ChannelStripActions::clear(StripSender by) { clearSlot(by, ClientSlotRules::soloClear); }

void ChannelStripActions::hardClear(StripSender by) { clearSlot(by, ClientSlotRules::soloHardClear); }

void ChannelStripActions::clearSlot(StripSender by, void (*rule)(StripClientSlot&)) {
    StripClients* clients = strips_.clients();
    StripClientSlot* slot = by.slotIn(clients);
    // A sender without a slot returns before any Origin, rule or announcement.
    if (!slot) return;
    const StripChanges::Origin origin(changes(), by);
    rule(*slot);
    // Auto solos are recomputed from the slot's strips after the rule has run, then the slot's
    // states are announced.
    strips_.solo().updateAutoSolos(slot->channelStripControllers());
    StationSync::announce(strips_.list(), StationReply::SlotStates, slot);
}
