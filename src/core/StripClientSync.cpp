/*
 * Turns station commands into the notifications the console's own tiles post, and pushes strip
 * data out to the client stations through the client hub among the collaborators. Data is read
 * from the console's strip list (consoleList) and from each slot's own copies of strips, with the
 * snapshot store, client hub and notification center taken from with_ and the group assignments
 * from groups_. The methods that send return early when there is no client hub.
 */
#include "core/StripClientSync.h"

#include "core/ChannelStripKeys.h"
#include "core/NotificationNames.h"
#include "core/StripGroups.h"
#include "core/ClientSlotRules.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"

#include <QDebug>

namespace {

// The four bridges with an address share this shape and differ only in the notification name; the
// address goes under the sender key.
void postStripNotification(NotificationCenter& center, const QString& name, qint64 csID, const QString& address) {
    center.post(name,
                {{NotificationKey::kIndex, QVariant::fromValue<qint64>(csID)}, {NotificationKey::kSender, address}});
}

}  // namespace

void StripClientSync::clientClickedChannel(qint64 csID, const QString& address) {
    postStripNotification(*with_.notifications, Notifications::kCSClicked, csID, address);
}

void StripClientSync::clientLongClickedChannel(qint64 csID, const QString& address) {
    postStripNotification(*with_.notifications, Notifications::kCSLongClicked, csID, address);
}

void StripClientSync::clientCheckedChannel(qint64 csID, const QString& address) {
    postStripNotification(*with_.notifications, Notifications::kChannelCheckClicked, csID, address);
}

void StripClientSync::clientClickedHardMute(qint64 csID, const QString& address) {
    postStripNotification(*with_.notifications, Notifications::kHardMuteClicked, csID, address);
}

// This overload posts no sender key, so the notification carries only the index.
void StripClientSync::clientLongClickedChannel(qint64 csID) {
    with_.notifications->post(Notifications::kCSLongClicked,
                              {{NotificationKey::kIndex, QVariant::fromValue<qint64>(csID)}});
}

void StripClientSync::updateClients() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!with_.clients) return;
    // Fetched once before the slot loop, so every slot gets the same snapshot; with no snapshot
    // store or no current snapshot, the snapshot, group-name and group-assignment messages are all
    // left out.
    const std::shared_ptr<const StripSnapshot> snapshot =
        with_.snapshots ? with_.snapshots->currentSnapshot() : nullptr;
    for (StripClientSlot* slot : with_.clients->clientSlots()) {
        if (!slot) continue;
        const QStringList addresses = slot->ipAddresses();
        // A slot with no addresses is skipped entirely, its states send at the end included.
        if (addresses.isEmpty()) continue;
        // Built once per slot and reused for each of its addresses.
        const QVariantMap channels = ClientSlotRules::message(
            ClientCommand::kChannels, ClientSlotRules::channelDictionaries(slot->channelStripControllers()));
        QVariantMap snapshotMessage;
        QVariantMap groupNames;
        if (snapshot) {
            snapshotMessage = ClientSlotRules::message(ClientCommand::kSnapshot, snapshot->propertyDictionary());
            QVariantList names;
            for (const QString& name : snapshot->groupNames) names.append(name);
            groupNames = ClientSlotRules::message(ClientCommand::kGroupNames, names);
        }
        const QVariantMap wireless = ClientSlotRules::message(ClientCommand::kWirelessInfo, slot->wirelessInfo());
        for (const QString& address : addresses) {
            with_.clients->sendDictionaryTo(channels, address);
            if (snapshot) {
                with_.clients->sendDictionaryTo(snapshotMessage, address);
                with_.clients->sendDictionaryTo(groupNames, address);
                // Every slot receives the console's assignments; building them also puts members
                // of hard console groups into group hard solo.
                with_.clients->sendDictionaryTo(
                    ClientSlotRules::message(ClientCommand::kGroupAssignments, groups_.groupAssignments()), address);
            }
            with_.clients->sendDictionaryTo(wireless, address);
        }
        // Once per slot, after its data has gone to all its addresses.
        ClientSlotRules::sendChannelAndGroupStates(*slot, *with_.clients);
    }
}

void StripClientSync::updateAudioHistoryOnClients(qint64 csID, bool enabled) {
    if (!with_.clients) return;
    for (StripClientSlot* slot : with_.clients->clientSlots()) {
        // The master client slot is skipped, as is any slot that holds no copy of that csID.
        if (!slot || slot->isMasterClient()) continue;
        if (const auto copy = StripList::controllerByID(csID, slot->channelStripControllers())) {
            copy->model().setAudioHistory(enabled);
        }
    }
}

void StripClientSync::updateAudioHistoryOnClients() {
    // Replays each console strip's own switch, so every copy ends equal to its console strip.
    for (const auto& c : consoleList()) updateAudioHistoryOnClients(c->model().csID(), c->model().audioHistory());
}

bool StripClientSync::resetMicChecks(int act) {
    KELMORA_ASSERT_MAIN_THREAD();
    const UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    // Checked before any change, so no strip is touched for a bad act; e.g. with 3 acts, act 3
    // returns false.
    if (act < 0 || act >= settings.actCount()) {
        qWarning("Internal error 15235");
        return false;
    }
    // One time and one user for the whole reset, so every cleared record carries the same stamp.
    const QDateTime time = with_.now();
    const QString user = settings.chatUsername();
    for (const auto& c : consoleList()) {
        MicCheckState* check = c->state().getMicCheckState(act);
        if (!check) continue;  // a strip with fewer records than acts
        // Only the checked flag is cleared; needsChecking and the note keep their values.
        check->setChecked(false);
        check->setTime(time);
        check->setUser(user);
    }
    return true;
}

QVariantList StripClientSync::micCheckArray() const {
    // The act comes from the settings, not a parameter; strips without a record for it are left
    // out, so the array can be shorter than the list.
    const int act = UserSettingsManager::sharedInstance().currentAct();
    QVariantList entries;
    entries.reserve(qsizetype(consoleList().size()));
    for (const auto& c : consoleList()) {
        const MicCheckState* check = c->state().getMicCheckState(act);
        if (!check) continue;  // the act lies beyond the strip's records
        QVariantMap entry{{ChannelStripKeys::kCsID, QVariant::fromValue<qint64>(c->model().csID())},
                          {StripEntryKey::kChecked, check->checked()},
                          {ChannelStripKeys::kNeedsChecking, check->needsChecking()},
                          {StripEntryKey::kTime, check->time()}};
        // User and note go in only when non-null, so an empty but set text is still sent.
        if (!check->user().isNull()) entry.insert(StripEntryKey::kUser, check->user());
        if (!check->note().isNull()) entry.insert(ChannelStripKeys::kNote, check->note());
        entries.append(entry);
    }
    return entries;
}

void StripClientSync::sendMicCheckArrayToEveryone() {
    if (!with_.clients) return;
    QVariantMap message = ClientSlotRules::message(ClientCommand::kMicCheckArray, micCheckArray());
    // The current act travels beside the array so a station can tell which act the entries
    // describe.
    message.insert(ClientCommand::kAct, UserSettingsManager::sharedInstance().currentAct());
    with_.clients->sendDictionaryToEveryone(message);
}

// Built from the console's list; sendHardMuteArrayToEveryone instead builds each slot's array from
// that slot's own copies.
QVariantList StripClientSync::hardMuteArray() const { return ClientSlotRules::hardMuteArray(consoleList()); }

void StripClientSync::sendHardMuteArrayToEveryone() {
    if (!with_.clients) return;
    for (StripClientSlot* slot : with_.clients->clientSlots()) {
        if (!slot) continue;
        const QStringList addresses = slot->ipAddresses();
        if (addresses.isEmpty()) continue;
        // One message per slot, sent to each of its addresses; a slot without addresses gets
        // nothing.
        const QVariantMap message = ClientSlotRules::message(
            ClientCommand::kHardMuteArray, ClientSlotRules::hardMuteArray(slot->channelStripControllers()));
        for (const QString& address : addresses) with_.clients->sendDictionaryTo(message, address);
    }
}
