/*
 * Builds the ordered list of messages a station receives for the slot it takes, and sends that
 * list over the link. messages() only reads its sources and returns nothing for a bad slot.
 * sendInitialDataTo sends the list in order and stops at the first refused send.
 */
#include "app/stations/InitialDataBurst.h"

#include "core/ChannelStripManager.h"
#include "core/ClientCommands.h"
#include "core/ClientSlotRules.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "remote/ChatManager.h"
#include "remote/ClientManager.h"
#include "remote/RemoteClientManager.h"
#include "scenes/PlayerManager.h"
#include "scenes/SnapshotManager.h"

namespace {

QVariantMap message(const QString& command, const QVariant& value) { return ClientSlotRules::message(command, value); }

// The rate every station is told, whatever the device runs at: streams are always 48 kHz.
constexpr double kStreamSampleRate = 48000.0;

}  // namespace

InitialDataBurst::InitialDataBurst(Sources sources) : s_(std::move(sources)) { KELMORA_ASSERT_MAIN_THREAD(); }

QList<QVariantMap> InitialDataBurst::messages(int slotNumber, const QString& address) const {
    KELMORA_ASSERT_MAIN_THREAD();
    QList<QVariantMap> out;
    // A slot number of -1 or of kSlotCount, or no slot manager, gives an empty list, and
    // sendInitialDataTo then sends nothing and returns 0.
    if (slotNumber < 0 || slotNumber >= ClientSlots::kSlotCount || !s_.clientSlots) return out;
    RemoteClient& slot = s_.clientSlots->client(ClientSlot(slotNumber));
    // Settings and colours are required; the check fires only in debug builds.
    Q_ASSERT(s_.settings && s_.colors);
    UserSettingsManager& settings = *s_.settings;
    ColorHelper& colors = *s_.colors;
    UserDefaults& defaults = s_.defaults ? *s_.defaults : settings.defaults();

    // Sent as false here and as true at the end, so this pair brackets every other message of the
    // burst.
    out << message(ClientCommand::kInitialDataReady, false);
    const QVariant groupColors = defaults.value(DefaultsKey::groupColors);
    // Left out entirely when the store holds no value, rather than sending an invalid one.
    if (groupColors.isValid()) out << message(ClientCommand::kGroupColors, groupColors);
    out << message(ClientCommand::kZoomColors, colors.zoomColors());
    // 0 when the window gave no channel count function.
    out << message(ClientCommand::kChannelCount, s_.channelCount ? s_.channelCount() : 0);
    out << message(ClientCommand::kSampleRate, kStreamSampleRate);

    // The slot's stored strip dictionaries, the first 128.
    out << message(ClientCommand::kChannels, ClientSlotRules::channelDictionaries(slot.channelStripControllers()));
    out << message(ClientCommand::kSoloedChannels, slot.hardSoloedChannels());
    out << message(ClientCommand::kActiveChannels, slot.activeChannels());
    out << message(ClientCommand::kGroupStates, slot.groupStates().toVariantList());
    out << message(ClientCommand::kAutoSoloedChannels, slot.autoSoloedChannels());
    out << message(ClientCommand::kWirelessInfo, slot.wirelessInfo());

    QVariantList history;
    if (s_.chat) {
        for (const ChatMessage& line : s_.chat->messages()) history << QVariant::fromValue(line);
    }
    out << message(ClientCommand::kChatMessageHistory, history);
    out << message(ClientCommand::kAACAvailable, slot.aacConverter().converterAvailable());
    out << message(ClientCommand::kBatteryThreshold, settings.batThreshold());

    if (s_.players) {
        const ChannelStripList& strips = slot.channelStripControllers();
        // One "NewPlayer" message per strip whose player the remote needs at this address; two
        // strips naming the same player send it twice.
        for (size_t i = 0; i < strips.size(); ++i) {
            const int index = s_.players->indexOfPlayerWithDisplayName(strips[i]->model().playerName());
            if (index < 0) continue;
            const auto& player = s_.players->players()[size_t(index)];
            if (s_.players->playerNeededForRemote(*player, address))
                out << message(ClientCommand::kNewPlayer, player->propertyDic());
        }
    }

    // The scene messages come only when a current snapshot exists; without a strip manager, the
    // group assignments go as an empty list.
    if (s_.scenes) {
        if (const auto snapshot = s_.scenes->currentSnapshot()) {
            out << message(ClientCommand::kSnapshot, snapshot->property());
            out << message(ClientCommand::kGroupNames, QVariant(snapshot->groupNames()).toList());
            out << message(ClientCommand::kGroupAssignments,
                           s_.strips ? s_.strips->groups().groupAssignments() : QVariantList());
            out << message(ClientCommand::kSnapshotNames, s_.scenes->snapshotNames());
        }
    }

    out << message(ClientCommand::kClientNames, s_.clientSlots->clientNames());
    QVariantMap micChecks =
        message(ClientCommand::kMicCheckArray, s_.strips ? s_.strips->sync().micCheckArray() : QVariantList());
    // The current act rides inside the mic-check message under its own key, as a 32-bit integer.
    micChecks.insert(ClientCommand::kAct, qint32(settings.currentAct()));
    out << micChecks;
    out << message(ClientCommand::kHardMuteArray, slot.hardMuteArray());
    out << message(ClientCommand::kInitialDataReady, true);
    return out;
}

int InitialDataBurst::sendInitialDataTo(ClientManager& link, ClientConnection* connection, int slot) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!connection) return 0;
    int sent = 0;
    // The peer address is passed on so that the player filter is decided for this station.
    for (const QVariantMap& m : messages(slot, connection->peerAddress())) {
        // With 20 messages and a refusal at the sixth, 5 is returned and the remaining 15 are
        // never tried.
        if (!link.sendDictionaryTo(connection, m)) break;  // the connection is closing
        ++sent;
    }
    return sent;
}
