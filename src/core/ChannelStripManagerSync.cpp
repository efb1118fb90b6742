// The strip manager's side of client synchronisation: the bridges from client commands, the
// full resend, the audio-history switch, mic checks and hard mutes.

#include "core/ChannelStripKeys.h"
#include "core/ChannelStripManager.h"
#include "core/ClientSlotRules.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"

#include <QDebug>

namespace {

// Station commands are posted as notifications under the same index and sender keys that senderOf
// reads, so they pass through the same handlers as console clicks.
void postStripNotification(const QString& name, qint64 csID, const QString& address) {
    NotificationCenter::defaultCenter().post(name, {{StripNotificationKey::kIndex, QVariant::fromValue<qint64>(csID)},
                                                    {StripNotificationKey::kSender, address}});
}

}  // namespace

void ChannelStripManager::clientClickedChannel(qint64 csID, const QString& address) {
    postStripNotification(StripNotification::kCSClicked, csID, address);
}

void ChannelStripManager::clientLongClickedChannel(qint64 csID, const QString& address) {
    postStripNotification(StripNotification::kCSLongClicked, csID, address);
}

void ChannelStripManager::clientCheckedChannel(qint64 csID, const QString& address) {
    postStripNotification(StripNotification::kChannelCheckClicked, csID, address);
}

void ChannelStripManager::clientClickedHardMute(qint64 csID, const QString& address) {
    postStripNotification(StripNotification::kHardMuteClicked, csID, address);
}

void ChannelStripManager::clientLongClickedChannel(qint64 csID) {
    // With no sender key, this click is treated as one from the console's own tile.
    NotificationCenter::defaultCenter().post(StripNotification::kCSLongClicked,
                                             {{StripNotificationKey::kIndex, QVariant::fromValue<qint64>(csID)}});
}

// A full resend to every slot that has at least one address: its channels, then the snapshot, the
// group names and the console's assignments when a current snapshot exists, then wireless info,
// and finally the slot's states.
void ChannelStripManager::updateClients() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!clients_) return;
    const std::shared_ptr<const StripSnapshot> snapshot = snapshots_ ? snapshots_->currentSnapshot() : nullptr;
    for (StripClientSlot* slot : clients_->clientSlots()) {
        if (!slot) continue;
        const QStringList addresses = slot->ipAddresses();
        // A slot with no addresses is skipped entirely, including its states.
        if (addresses.isEmpty()) continue;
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
            clients_->sendDictionaryTo(channels, address);
            if (snapshot) {
                clients_->sendDictionaryTo(snapshotMessage, address);
                clients_->sendDictionaryTo(groupNames, address);
                // Every slot receives the console's assignments; building them also puts members
                // of hard console groups into group hard solo.
                clients_->sendDictionaryTo(
                    ClientSlotRules::message(ClientCommand::kGroupAssignments, groupAssignments()), address);
            }
            clients_->sendDictionaryTo(wireless, address);
        }
        // States go out once per slot, after every address has received the rest.
        ClientSlotRules::sendChannelAndGroupStates(*slot, *clients_);
    }
}

void ChannelStripManager::updateClientsAfterSnapshot() {
    if (!clients_) return;
    for (StripClientSlot* slot : clients_->clientSlots()) {
        if (slot) ClientSlotRules::sendChannelAndGroupStates(*slot, *clients_);
    }
}

void ChannelStripManager::updateAudioHistoryOnClients(qint64 csID, bool enabled) {
    if (!clients_) return;
    for (StripClientSlot* slot : clients_->clientSlots()) {
        // The master slot is skipped because it has no strip copies of its own here; strips
        // missing from a slot are also skipped.
        if (!slot || slot->isMasterClient()) continue;
        if (const auto copy = controllerByID(csID, slot->channelStripControllers())) {
            copy->model().setAudioHistory(enabled);
        }
    }
}

void ChannelStripManager::updateAudioHistoryOnClients() {
    // Copies each console strip's audio-history flag to every other slot's copy with the same
    // csID.
    for (const auto& c : list_) updateAudioHistoryOnClients(c->model().csID(), c->model().audioHistory());
}

bool ChannelStripManager::resetMicChecks(int act) {
    KELMORA_ASSERT_MAIN_THREAD();
    const UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    // An act outside 0..actCount-1 is logged and reported as false, with no record changed.
    if (act < 0 || act >= settings.actCount()) {
        qWarning("Internal error 15235");
        return false;
    }
    // Every reset record gets the same time from now(), the injected clock or the system one, and
    // the chat user name.
    const QDateTime time = now();
    const QString user = settings.chatUsername();
    for (const auto& c : list_) {
        MicCheckState* check = c->state().getMicCheckState(act);
        if (!check) continue;  // a strip with fewer records than acts
        check->setChecked(false);
        check->setTime(time);
        check->setUser(user);
    }
    return true;
}

QVariantList ChannelStripManager::micCheckArray() const {
    // Entries are for the current act and keyed by csID. Strips with no record for that act are
    // left out, so the list can be shorter than the strip list.
    const int act = UserSettingsManager::sharedInstance().currentAct();
    QVariantList entries;
    entries.reserve(qsizetype(list_.size()));
    for (const auto& c : list_) {
        const MicCheckState* check = c->state().getMicCheckState(act);
        if (!check) continue;  // the act lies beyond the strip's records
        QVariantMap entry{{ChannelStripKeys::kCsID, QVariant::fromValue<qint64>(c->model().csID())},
                          {StripEntryKey::kChecked, check->checked()},
                          {ChannelStripKeys::kNeedsChecking, check->needsChecking()},
                          {StripEntryKey::kTime, check->time()}};
        // Null user and note are left out of the entry rather than sent as empty values.
        if (!check->user().isNull()) entry.insert(StripEntryKey::kUser, check->user());
        if (!check->note().isNull()) entry.insert(ChannelStripKeys::kNote, check->note());
        entries.append(entry);
    }
    return entries;
}

void ChannelStripManager::sendMicCheckArrayToEveryone() {
    if (!clients_) return;
    QVariantMap message = ClientSlotRules::message(ClientCommand::kMicCheckArray, micCheckArray());
    // The act is attached so receivers know which act the array belongs to.
    message.insert(ClientCommand::kAct, UserSettingsManager::sharedInstance().currentAct());
    clients_->sendDictionaryToEveryone(message);
}

QVariantList ChannelStripManager::hardMuteArray() const { return ClientSlotRules::hardMuteArray(list_); }

void ChannelStripManager::sendHardMuteArrayToEveryone() {
    if (!clients_) return;
    for (StripClientSlot* slot : clients_->clientSlots()) {
        if (!slot) continue;
        const QStringList addresses = slot->ipAddresses();
        if (addresses.isEmpty()) continue;
        const QVariantMap message = ClientSlotRules::message(
            ClientCommand::kHardMuteArray, ClientSlotRules::hardMuteArray(slot->channelStripControllers()));
        for (const QString& address : addresses) clients_->sendDictionaryTo(message, address);
    }
}
