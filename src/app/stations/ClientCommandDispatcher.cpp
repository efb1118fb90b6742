/*
 * Receives command dictionaries from station connections, runs the handler listed for each command
 * name and then relays the command to every station. parseDictionary looks the name up in a static
 * table of name and handler pairs. It builds an Incoming record (message, connection, peer
 * address, the slot registered at that address, the acting sender and the value field), and the
 * handler answers Refuse or Relay. A relayed command goes out as the connection's own message
 * bytes when there are any, else as the re-encoded dictionary. A client ID also triggers the
 * initial data burst, sent at most once per minBurstInterval for each connection; a later request
 * is put off by a timer.
 */
#include "app/stations/ClientCommandDispatcher.h"

#include "core/NotificationNames.h"
#include "platform/LimitedLog.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripManager.h"
#include "core/ClientCommands.h"
#include "core/ColorHelper.h"
#include "core/LongAudioRingBuffer.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "remote/ChatManager.h"
#include "remote/RemoteClientManager.h"
#include "scenes/PlayerManager.h"

#include <QLoggingCategory>
#include <QSet>
#include <QTimer>

#include <cmath>
#include <limits>

Q_LOGGING_CATEGORY(lcClientCommands, "kelmora.app.commands")

namespace {

namespace Cmd = ClientCommand;

// A number of any kind the archive carries; anything else counts as missing (0).
qint64 integerOf(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong: return v.toLongLong();
        case QMetaType::ULongLong: {
            const quint64 u = v.toULongLong();
            // Bool converts to 0 or 1; an unsigned value above qint64's maximum is clamped, so
            // 2^64-1 reads as 9223372036854775807.
            return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
        }
        case QMetaType::Float:
        case QMetaType::Double: {
            const double d = v.toDouble();
            // Out of range or not a number: no value any command can use.
            if (!std::isfinite(d) || std::fabs(d) >= 9.0e18) return 0;
            return qint64(d);
        }
        // Strings count as missing too: a QString "5" reads 0.
        default: return 0;
    }
}

bool boolOf(const QVariant& v) {
    // Floating values are tested as they are, so 0.4 reads true; through integerOf it would
    // truncate to 0 and read false.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return v.toDouble() != 0.0;
    return integerOf(v) != 0;
}

}  // namespace

ClientCommandDispatcher::ClientCommandDispatcher(Collaborators collaborators)
    : c_(std::move(collaborators)), burst_([this] {
          InitialDataBurst::Sources s;
          s.clientSlots = c_.clientSlots;
          s.strips = c_.strips;
          s.chat = c_.chat;
          s.players = c_.players;
          s.scenes = c_.scenes;
          s.settings = c_.settings;
          s.colors = c_.colors;
          s.defaults = c_.defaults;
          s.channelCount = c_.channelCount;
          return s;
      }()) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The pointers asserted here are used without null checks below; chat, players and the
    // callbacks are optional and are checked at each use.
    Q_ASSERT(c_.link && c_.clientSlots && c_.strips && c_.settings && c_.colors && c_.playback);
    Q_ASSERT(c_.notifications);
    // clock_ measures the burst intervals against lastSentAt, so it starts before any request can
    // arrive.
    clock_.start();
}

ClientCommandDispatcher::~ClientCommandDispatcher() = default;

void ClientCommandDispatcher::connected(ClientConnection*) { KELMORA_ASSERT_MAIN_THREAD(); }

void ClientCommandDispatcher::disconnected(const std::optional<ClientCloseError>&, const std::optional<QString>& ip) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Without an address the station cannot be matched to a slot or a chat entry, so only the
    // header text is refreshed.
    if (ip) {
        c_.clientSlots->removeClient(*ip);
        if (c_.chat) c_.chat->removeFromChat(*ip);
        if (c_.chatRecipientsChanged) c_.chatRecipientsChanged();
    }
    refreshClientsText();
}

void ClientCommandDispatcher::messageReceived(const QVariantMap& message, ClientConnection* from) {
    KELMORA_ASSERT_MAIN_THREAD();
    parseDictionary(message, from);
}

void ClientCommandDispatcher::refreshClientsText() {
    if (!c_.setClientsText) return;
    // With no station left the header says so, as at start, instead of an empty list.
    const QString names = c_.clientSlots->connectedClients();
    c_.setClientsText(names.isEmpty() ? QStringLiteral("0 clients connected")
                                      : QStringLiteral("Connected to: %1").arg(names));
}

bool ClientCommandDispatcher::parseDictionary(const QVariantMap& message, ClientConnection* from) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Watches the connection while handlers run, so a connection destroyed meanwhile reads as null
    // in the checks below.
    QPointer<ClientConnection> connection(from);
    if (!message.contains(Cmd::kCommand)) {
        limitedInfo(lcClientCommands(), "EMPTY DICTIONARY RECEIVED!");
        return false;
    }
    const QString command = message.value(Cmd::kCommand).toString();
    const Handler handler = handlerFor(command);
    if (!handler) {
        limitedInfo(lcClientCommands(), "Not passed on: \"%1\" is no station command", command.left(64));
        return false;
    }
    // Known while the connection is open; everything that needs an address does nothing without.
    const QString address = connection && connection->isOpen() ? connection->peerAddress() : QString();
    // slot is null when there is no address or no station is registered at it.
    const Incoming in{message, connection, address, address.isEmpty() ? nullptr : c_.clientSlots->clientWithIP(address),
                      // Who acts: the station by its slot, looked up here once.
                      StripSender::fromAddress(c_.clientSlots, address), message.value(Cmd::kValue)};
    const Outcome outcome = handler(*this, in);

    if (outcome == Outcome::Refuse) {
        limitedInfo(lcClientCommands(), "Refused \"%1\" from %2", command, address);
        return false;
    }
    // The station's own bytes when it came over the link; a message handed in otherwise is archived.
    // Only a station attached to a slot speaks to the others: a connection that never named one
    // (a stray or hostile peer) is heard by the console alone.
    if (from && !(connection && connection->hasClientID() && c_.clientSlots->clientWithIP(connection->peerAddress()))) {
        limitedDebug(lcClientCommands(), "Not passed on: \"%1\" from a connection without a slot", command);
        return false;
    }
    // The bytes as received are relayed unchanged; a connection whose current body is empty, or a
    // message handed in with no connection, falls back to encoding the dictionary.
    if (connection && !connection->currentMessageBody().isEmpty()) {
        c_.link->relayToEveryone(connection->currentMessageBody());
    } else {
        c_.link->sendDictionaryToEveryone(message);
    }
    return true;
}

// The table is built once, on the first call; handlerFor and commandNames both walk it, so
// commandNames lists the names in table order.
const std::vector<std::pair<QString, ClientCommandDispatcher::Handler>>& ClientCommandDispatcher::commandTable() {
    using D = ClientCommandDispatcher;
    using In = const Incoming&;
    // A handler that changes nothing passes the command on all the same.
    static const auto relay = [](D&, In) { return Outcome::Relay; };
    static const std::vector<std::pair<QString, Handler>> table{
        {Cmd::kIOSClientVersion, relay},
        {Cmd::kRegisterToChat, [](D& d, In in) { return d.registerToChat(in.message, in.connection); }},
        {Cmd::kChatMessageFromClient, [](D& d, In in) { return d.chatMessageFromClient(in.message, in.connection); }},
        {Cmd::kChannelClicked, [](D& d, In in) { return d.stationStripClick(in, false); }},
        {Cmd::kPlaybackStarted, [](D& d, In in) { return d.playbackStarted(in.message, in.address); }},
        {Cmd::kPlaybackStopped,
         [](D& d, In in) {
             // A stop is always relayed, even from a peer without a slot, where playbackStopped
             // changes nothing.
             d.playbackStopped(in.message, in.address);
             return Outcome::Relay;
         }},
        {Cmd::kSoloOn,
         [](D&, In in) {
             // Without a slot the solo flag has nowhere to go, but the command is still relayed.
             if (in.slot) in.slot->setSoloOn(boolOf(in.value));
             return Outcome::Relay;
         }},
        {Cmd::kStreamingMode,
         [](D&, In in) {
             // Only the low byte counts: 256 reads as off, 257 as on.
             if (in.slot) in.slot->setWantsCompressedAudio((integerOf(in.value) & 0xff) != 0);
             return Outcome::Relay;
         }},
        {Cmd::kStreamingChannels,
         [](D&, In in) {
             if (!in.known()) return Outcome::Relay;
             const qint64 channels = integerOf(in.value);
             limitedInfo(lcClientCommands(), "Received streaming channels %1", static_cast<long long>(channels));
             // Any count but 2 is taken as one channel: 0, 1 and 6 all give 1.
             if (in.slot) in.slot->setStreamingChannels(channels == 2 ? 2 : 1);
             return Outcome::Relay;
         }},
        {Cmd::kClientID,
         [](D& d, In in) {
             if (in.known()) d.clientID(in.message, in.connection);
             return Outcome::Relay;
         }},
        {Cmd::kExistingPlayers,
         [](D& d, In in) {
             if (in.known() && d.c_.players) {
                 limitedInfo(lcClientCommands(), "Client already has %1 players", int(in.value.toList().size()));
                 d.c_.players->updateRemotePlayers(in.address, in.value);
             }
             return Outcome::Relay;
         }},
        {Cmd::kResetChannel,
         [](D& d, In in) {
             // A peer without a slot is refused, so its reset is logged and not relayed.
             if (!in.slot) return Outcome::Refuse;
             d.c_.strips->actions().resetStrip(integerOf(in.value));
             return Outcome::Relay;
         }},
        {Cmd::kChannelLongClicked, [](D& d, In in) { return d.stationStripClick(in, true); }},
        {Cmd::kChannelCheckClicked,
         [](D& d, In in) {
             if (!in.known()) return Outcome::Relay;
             d.c_.strips->sync().clientCheckedChannel(integerOf(in.value), in.address);
             // checkerName attaches the station's chat name, or "Remote", to the check.
             d.c_.strips->actions().checkClick(integerOf(in.value), in.sender, d.checkerName(in.address));
             return Outcome::Relay;
         }},
        {Cmd::kHardMuteClicked,
         [](D& d, In in) {
             if (!in.known()) return Outcome::Relay;
             d.c_.strips->sync().clientClickedHardMute(integerOf(in.value), in.address);
             d.c_.strips->actions().hardMuteClick(integerOf(in.value), in.sender);
             return Outcome::Relay;
         }},
        // The strip list observes the group notifications, from the console's buttons and from
        // stations alike; the station's address is looked up there.
        {Cmd::kGroupLongClicked, [](D& d, In in) { return d.postGroupClick(Notifications::kGroupLongClicked, in); }},
        {Cmd::kGroupClicked, [](D& d, In in) { return d.postGroupClick(Notifications::kGroupClicked, in); }},
        {Cmd::kActiveChannels, relay},
        {Cmd::kStartStream,
         [](D& d, In in) {
             // The link stream and the slot's stream are started separately; the header shows the
             // address, which is empty once the connection has closed.
             if (in.connection) d.c_.link->startStreamTo(in.connection);
             if (d.c_.setStreamingText) d.c_.setStreamingText(QStringLiteral("Streaming to: %1").arg(in.address));
             if (in.known()) d.c_.clientSlots->startStreamTo(in.address);
             return Outcome::Relay;
         }},
        {Cmd::kResetWarnings,
         [](D& d, In in) {
             if (!in.slot) return Outcome::Refuse;
             // A resetWarnings callback, when one is given, takes the place of the strip list's
             // own reset.
             if (d.c_.resetWarnings) {
                 d.c_.resetWarnings();
             } else {
                 d.c_.strips->warnings().reset();
             }
             return Outcome::Relay;
         }},
        {Cmd::kClear,
         [](D& d, In in) {
             d.c_.strips->actions().clear(in.sender);
             return Outcome::Relay;
         }},
        {Cmd::kHardClear,
         [](D& d, In in) {
             d.c_.strips->actions().hardClear(in.sender);
             return Outcome::Relay;
         }},
        {Cmd::kStopStream,
         [](D& d, In in) {
             if (in.connection) d.c_.link->stopStreamTo(in.connection);
             if (d.c_.setStreamingText) d.c_.setStreamingText(QStringLiteral("Streaming: OFF"));
             if (in.known()) d.c_.clientSlots->stopStreamTo(in.address);
             return Outcome::Relay;
         }},
    };
    return table;
}

ClientCommandDispatcher::Handler ClientCommandDispatcher::handlerFor(const QString& command) {
    // A linear search for an exact match; an unlisted name gives a null handler, which
    // parseDictionary logs and drops.
    for (const auto& [name, handler] : commandTable()) {
        if (name == command) return handler;
    }
    return nullptr;
}

QStringList ClientCommandDispatcher::commandNames() {
    QStringList names;
    for (const auto& entry : commandTable()) names << entry.first;
    return names;
}

ClientCommandDispatcher::Outcome ClientCommandDispatcher::stationStripClick(const Incoming& in, bool longClick) {
    if (!in.known()) return Outcome::Relay;
    // csID comes from the value; a missing or non-numeric value gives 0.
    const qint64 csID = integerOf(in.value);
    if (longClick) {
        // The sync step runs for every station that passes the known() check, with or without a
        // slot, before the solo step below.
        c_.strips->sync().clientLongClickedChannel(csID, in.address);
    } else {
        c_.strips->sync().clientClickedChannel(csID, in.address);
    }
    // A station's click always solos, on its slot's strips; one attached to no slot has none.
    if (in.sender.isUnattached()) return Outcome::Relay;
    if (longClick) {
        c_.strips->actions().longClick(csID, in.sender);
    } else {
        c_.strips->actions().click(csID, in.sender);
    }
    return Outcome::Relay;
}

ClientCommandDispatcher::Outcome ClientCommandDispatcher::postGroupClick(const QString& notification,
                                                                         const Incoming& in) {
    if (in.known()) {
        // Only stations that pass the known() check post anything; the command is relayed either
        // way.
        c_.notifications->post(
            notification, {{NotificationKey::kIndex, integerOf(in.value)}, {NotificationKey::kSender, in.address}});
    }
    return Outcome::Relay;
}

ClientCommandDispatcher::Outcome ClientCommandDispatcher::registerToChat(const QVariantMap& message,
                                                                         ClientConnection* from) {
    const QVariant value = message.value(Cmd::kValue);
    // The name must be a QString value (a number is refused, not converted), and the connection
    // must still be open because it is stored with the name.
    if (!c_.chat || !from || !from->isOpen() || value.typeId() != QMetaType::QString) return Outcome::Refuse;
    const QString name = value.toString();
    // A station under the console's own name could clear the console's chat alarm with its lines.
    if (name.isEmpty() || name == c_.chat->consoleChatName()) return Outcome::Refuse;
    c_.chat->registerToChat(name, from);
    if (c_.chatRecipientsChanged) c_.chatRecipientsChanged();
    c_.colors->colorForChatName(name);
    // Every station, the new one included, gets the full list of chat clients and then the
    // colours.
    c_.link->sendDictionaryToEveryone({{Cmd::kCommand, Cmd::kChatClients}, {Cmd::kValue, c_.chat->clientsProperty()}});
    // The palette also keeps a colour for the empty name (lines without a sender take it), which
    // is nobody's chat name: the stations get the colours of named users only.
    QVariantMap colors = c_.colors->chatColors();
    colors.remove(QString());
    c_.link->sendDictionaryToEveryone({{Cmd::kCommand, Cmd::kChatColors}, {Cmd::kValue, colors}});
    return Outcome::Relay;
}

ClientCommandDispatcher::Outcome ClientCommandDispatcher::chatMessageFromClient(const QVariantMap& message,
                                                                                ClientConnection* from) {
    if (!c_.chat) return Outcome::Refuse;
    const std::optional<QString> registered = c_.chat->chatNameOf(from);
    const QVariant value = message.value(Cmd::kValue);
    if (!registered || value.typeId() != QMetaType::QVariantMap) return Outcome::Refuse;
    QVariantMap info = value.toMap();
    // The line speaks for the name its connection registered, never for anyone else.
    const QVariant claimed = info.value(NotificationKey::kSender);
    // A line naming no sender is accepted and stamped with the registered name; a line naming
    // someone else is refused.
    if (claimed.isValid() && claimed.toString() != *registered) return Outcome::Refuse;
    info.insert(NotificationKey::kSender, *registered);
    // Only type 0 posts to the console's chat, and a missing type also reads 0; other types are
    // only relayed.
    if (integerOf(message.value(Cmd::kType)) == 0) c_.notifications->post(Notifications::kChatMessage, info);
    return Outcome::Relay;
}

ClientCommandDispatcher::Outcome ClientCommandDispatcher::playbackStarted(const QVariantMap& message,
                                                                          const QString& address) {
    const qint64 csID = integerOf(message.value(Cmd::kCSID));
    const qint64 delay = integerOf(message.value(Cmd::kDelayInSamples));
    RemoteClient* slot = address.isEmpty() ? nullptr : c_.clientSlots->clientWithIP(address);
    // A peer without a slot is relayed without starting anything; an unknown strip in a known slot
    // is refused.
    if (!slot) return Outcome::Relay;
    const auto strip = slot->controllerByID(csID);
    if (!strip) return Outcome::Refuse;
    const auto& recording = strip->longBuffer();
    const qint64 length = recording ? recording->length() : 0;
    // The delay must lie within the recording: with 48000 samples held, 1 to 48000 is accepted and
    // 0 or 48001 refused; a strip with no recording has length 0 and refuses every delay.
    if (delay < 1 || delay > length) {
        limitedInfo(lcClientCommands(), "Replay of strip %1 refused: %2 samples back, recording holds %3",
                    static_cast<long long>(csID), static_cast<long long>(delay), static_cast<long long>(length));
        return Outcome::Refuse;
    }
    slot->setDelayInSamples(qint32(delay));
    slot->setPlayedCSID(csID);
    // A replay by the master station also sets the console's own playback state.
    if (slot->isMasterClient()) {
        c_.playback->setDelayInSamples(qint32(delay));
        c_.playback->setPlayedCSID(csID);
    }
    // The strip and its recording both start at the same delay.
    strip->startPlayback(delay);
    recording->startPlayback(delay);
    return Outcome::Relay;
}

void ClientCommandDispatcher::playbackStopped(const QVariantMap& message, const QString& address) {
    RemoteClient* slot = address.isEmpty() ? nullptr : c_.clientSlots->clientWithIP(address);
    if (!slot) return;
    // The strip stops only if the slot knows it; the slot's delay and played strip go back to 0
    // and -1 in any case.
    if (const auto strip = slot->controllerByID(integerOf(message.value(Cmd::kCSID)))) strip->stopPlayback();
    slot->setDelayInSamples(0);
    slot->setPlayedCSID(-1);
    if (slot->isMasterClient()) {
        c_.playback->setDelayInSamples(0);
        c_.playback->setPlayedCSID(-1);
    }
}

QString ClientCommandDispatcher::checkerName(const QString& address) const {
    // The chat name the station registered (the last entry from its address), else "Remote".
    QString name;
    if (c_.chat) {
        for (const ChatClient& client : c_.chat->chatClients()) {
            // There is no break, so a later entry from the same address overrides an earlier one
            // and the last registration wins.
            if (client.ip == address) name = client.chatName;
        }
    }
    return name.isEmpty() ? QStringLiteral("Remote") : name;
}

void ClientCommandDispatcher::clientID(const QVariantMap& message, ClientConnection* from) {
    const QString address = from->peerAddress();
    // An invalid slot still registers the address but sends no burst.
    const int slot = ClientSlots::slotFromValue(message.value(Cmd::kValue));
    const bool wantsToStream = boolOf(message.value(Cmd::kWantsToStream));
    c_.clientSlots->addClient(address, slot);
    refreshClientsText();
    if (ClientSlots::isValid(slot)) {
        requestBurst(from, slot);
    } else {
        burstState(from).pendingSlot = -1;  // attached nowhere: a deferred burst has no slot to describe
    }
    // Streaming starts for the address after the burst request, whether or not the slot was valid.
    if (wantsToStream) c_.clientSlots->startStreamTo(address);
}

ClientCommandDispatcher::BurstState& ClientCommandDispatcher::burstState(ClientConnection* connection) {
    // Entries whose connection is gone are pruned on each lookup, so bursts_ holds only live
    // connections.
    std::erase_if(bursts_, [](const BurstState& s) { return s.connection.isNull(); });
    for (BurstState& s : bursts_)
        if (s.connection == connection) return s;
    BurstState fresh;
    fresh.connection = connection;
    // Setting lastSentAt one interval in the past makes the first request due at once: with an
    // interval of 2000 ms and the clock at 0, due is -2000 + 2000 = 0, which is not after now.
    fresh.lastSentAt = -c_.minBurstInterval.count();
    bursts_.push_back(fresh);
    return bursts_.back();
}

void ClientCommandDispatcher::requestBurst(ClientConnection* connection, int slot) {
    BurstState& state = burstState(connection);
    const qint64 now = clock_.elapsed();
    const qint64 due = state.lastSentAt + c_.minBurstInterval.count();
    // With an interval of 2000 ms and a last send at 5000, a request at 6500 has due 7000 and is
    // put off by 500 ms; while a send is pending, every request waits.
    if (!state.pending && now >= due) {
        state.lastSentAt = now;
        sendBurst(connection, slot);
        return;
    }
    // Inside the interval: the burst of the slot asked for last follows once the interval is over.
    state.pendingSlot = slot;
    // One timer per connection: a later request inside the wait only replaces the slot.
    if (state.pending) return;
    state.pending = true;
    limitedInfo(lcClientCommands(), "Initial data to %1 deferred: asked again within %2 ms", connection->peerAddress(),
                static_cast<long long>(c_.minBurstInterval.count()));
    QPointer<ClientConnection> target(connection);
    // timerContext_ drops the timer if the dispatcher goes first, and target reads null if the
    // connection closes before it fires.
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, due - now)), &timerContext_, [this, target] {
        if (!target) return;
        BurstState& s = burstState(target);
        s.pending = false;
        // lastSentAt moves to now even when the checks below send nothing, so the next request
        // waits a full interval again.
        s.lastSentAt = clock_.elapsed();
        // Only for the slot the station still holds.
        if (!target->isOpen() || !ClientSlots::isValid(s.pendingSlot)) return;
        // Sent only when the station's address still maps to that very slot; a station that moved
        // to another slot meanwhile gets nothing from this timer.
        if (c_.clientSlots->clientWithIP(target->peerAddress()) != &c_.clientSlots->client(s.pendingSlot)) return;
        sendBurst(target, s.pendingSlot);
    });
}

void ClientCommandDispatcher::sendBurst(ClientConnection* connection, int slot) {
    // burstsSent_ counts only the calls whose send reports a positive result.
    if (burst_.sendInitialDataTo(*c_.link, connection, slot) > 0) ++burstsSent_;
}
