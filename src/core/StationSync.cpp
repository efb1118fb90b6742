/*
 * Sends station replies to connected clients. announce() packs a reply kind with its slot, strip
 * and act into a StationChange for the strip list's change hub; deliver() turns each kind into a
 * message for one slot or for every client, building mic-check records from the strip's state for
 * the act.
 */
#include "core/StationSync.h"

#include "core/ChannelStripController.h"
#include "core/ChannelStripKeys.h"
#include "core/ClientCommands.h"
#include "core/ClientSlotRules.h"
#include "core/StripClientSync.h"
#include "core/StripList.h"
#include "core/StripRuleKeys.h"
#include "platform/MainThread.h"

void StationSync::deliver(const StationChange& change) {
    KELMORA_ASSERT_MAIN_THREAD();
    switch (change.reply) {
        case StationReply::SlotStates:
            // Nothing is sent without a slot in the change or without a client server.
            if (change.slot && with_.clients) ClientSlotRules::sendChannelAndGroupStates(*change.slot, *with_.clients);
            return;
        case StationReply::HardMutes: sync_.sendHardMuteArrayToEveryone(); return;
        case StationReply::CheckClick:
            if (!change.strip) return;
            // A strip with no mic-check state for the act gives no record, and no message is sent.
            if (const auto record = checkClickRecord(*change.strip, change.act)) {
                sendToEveryone(ClientSlotRules::message(ClientCommand::kMicCheckState, *record));
            }
            return;
        case StationReply::MicCheckListEdit:
            if (!change.strip) return;
            if (const auto record = micCheckListRecord(*change.strip, change.act)) {
                sendToEveryone(ClientSlotRules::message(ClientCommand::kMicCheckState, *record));
            }
            return;
    }
}

void StationSync::announce(const StripList& strips, StationReply reply, StripClientSlot* slot,
                           ChannelStripController* strip, int act) {
    // Without a change hub in the list's environment, nothing is announced; the origin comes from
    // the hub.
    if (StripChanges* changes = strips.environment()->changes.get()) {
        changes->announce(StationChange{reply, changes->origin(), slot, strip, act});
    }
}

void StationSync::sendToEveryone(const QVariantMap& message) {
    if (with_.clients) with_.clients->sendDictionaryToEveryone(message);
}

std::optional<QVariantMap> StationSync::checkClickRecord(ChannelStripController& strip, int act) {
    MicCheckState* check = strip.state().getMicCheckState(act);
    if (!check) return std::nullopt;
    // The click record carries all six fields, with user and time as stored, even when null or
    // invalid.
    return QVariantMap{{ChannelStripKeys::kCsID, QVariant::fromValue<qint64>(strip.model().csID())},
                       {StripEntryKey::kUser, check->user()},
                       {StripEntryKey::kChecked, check->checked()},
                       {ChannelStripKeys::kNeedsChecking, check->needsChecking()},
                       {ChannelStripKeys::kNote, check->note()},
                       {StripEntryKey::kTime, check->time()}};
}

std::optional<QVariantMap> StationSync::micCheckListRecord(ChannelStripController& strip, int act) {
    MicCheckState* check = strip.state().getMicCheckState(act);
    if (!check) return std::nullopt;
    QVariantMap value{{ChannelStripKeys::kCsID, QVariant::fromValue<qint64>(strip.model().csID())},
                      {StripEntryKey::kChecked, check->checked()},
                      {ChannelStripKeys::kNeedsChecking, check->needsChecking()}};
    // User and time are added only when set, so a list edit can carry just csID, checked and
    // needsChecking.
    if (!check->user().isNull()) value.insert(StripEntryKey::kUser, check->user());
    if (check->time().isValid()) value.insert(StripEntryKey::kTime, check->time());
    return value;
}
