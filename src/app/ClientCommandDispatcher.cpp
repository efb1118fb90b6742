/*
 * Handles the dictionaries stations send over the link. Each message is first checked against a
 * fixed set of command names, its values are read with lenient numeric conversions, and the
 * command is handed to the strip manager, client slots, chat, players or playback. Then a second
 * check decides whether it is relayed to every station. Only a connection with a client ID and a
 * slot for its address gets its message relayed. A ClientID command also asks for the initial data
 * burst, which is limited per connection to one per minimum interval, with a single deferred burst
 * carrying the slot asked for last. Disconnects drop the station's slot and chat entry and refresh
 * the header text.
 */
#include "app/ClientCommandDispatcher.h"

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

// The commands a station may send: the only ones passed on to the other stations.
const QSet<QString>& stationCommands() {
    // Built once on first use; a name missing here is dropped by parseDictionary before any
    // handler runs, so a newly handled command must also be added to this set.
    static const QSet<QString> commands{Cmd::kIOSClientVersion,
                                        Cmd::kRegisterToChat,
                                        Cmd::kChatMessageFromClient,
                                        Cmd::kChannelClicked,
                                        Cmd::kPlaybackStarted,
                                        Cmd::kPlaybackStopped,
                                        Cmd::kSoloOn,
                                        Cmd::kStreamingMode,
                                        Cmd::kStreamingChannels,
                                        Cmd::kClientID,
                                        Cmd::kExistingPlayers,
                                        Cmd::kResetChannel,
                                        Cmd::kChannelLongClicked,
                                        Cmd::kChannelCheckClicked,
                                        Cmd::kHardMuteClicked,
                                        Cmd::kGroupLongClicked,
                                        Cmd::kGroupClicked,
                                        Cmd::kActiveChannels,
                                        Cmd::kStartStream,
                                        Cmd::kResetWarnings,
                                        Cmd::kClear,
                                        Cmd::kHardClear,
                                        Cmd::kStopStream};
    return commands;
}

// A number of any kind the archive carries; anything else counts as missing (0).
qint64 integerOf(const QVariant& v) {
    // Only numeric and bool types are read: true gives 1, and a string such as "5" falls to the
    // default and gives 0.
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong: return v.toLongLong();
        case QMetaType::ULongLong: {
            const quint64 u = v.toULongLong();
            // Values above the signed range clamp rather than wrap, e.g. 2^63 becomes
            // 9223372036854775807 instead of a negative number.
            return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
        }
        case QMetaType::Float:
        case QMetaType::Double: {
            const double d = v.toDouble();
            // Out of range or not a number: no value any command can use.
            if (!std::isfinite(d) || std::fabs(d) >= 9.0e18) return 0;
            return qint64(d);
        }
        default: return 0;
    }
}

bool boolOf(const QVariant& v) {
    // Doubles are compared directly, so 0.5 counts as true, where integerOf would truncate it to 0
    // and give false.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return v.toDouble() != 0.0;
    return integerOf(v) != 0;
}

// A slot number as the slot manager takes it; -1 (no slot) for anything outside int.
int slotNumberOf(qint64 n) {
    // Rejects rather than truncates, e.g. 4294967296 yields -1 instead of wrapping to 0.
    return (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) ? -1 : int(n);
}

}  // namespace

ClientCommandDispatcher::ClientCommandDispatcher(Collaborators collaborators)
    : c_(std::move(collaborators)), burst_([this] {
          // The sources are copied from the collaborators as passed in; the fallbacks for settings
          // and colours filled in by the body below come after this and only reach the
          // dispatcher's own uses.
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
    // Link, client slots and strips must be given; the other collaborators and callbacks are
    // optional and checked before each use.
    Q_ASSERT(c_.link && c_.clientSlots && c_.strips);
    if (!c_.settings) c_.settings = &UserSettingsManager::sharedInstance();
    if (!c_.colors) c_.colors = &ColorHelper::sharedInstance();
    if (!c_.playback) c_.playback = &PlaybackManager::sharedInstance();
    if (!c_.notifications) c_.notifications = &NotificationCenter::defaultCenter();
    // Burst timing below is measured in milliseconds on this clock, counted from construction.
    clock_.start();
}

ClientCommandDispatcher::~ClientCommandDispatcher() = default;

// Nothing is set up on connect; a station is attached to a slot only by its ClientID command.
void ClientCommandDispatcher::connected(ClientConnection*) {}

void ClientCommandDispatcher::disconnected(const std::optional<ClientCloseError>&, const std::optional<QString>& ip) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Without an address no slot or chat entry can be found, but the header text is still
    // refreshed.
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
    // Guarded pointer: if the connection object is destroyed while a handler runs, later checks
    // see null instead of a dangling pointer.
    QPointer<ClientConnection> connection(from);
    if (!message.contains(Cmd::kCommand)) {
        qCInfo(lcClientCommands, "EMPTY DICTIONARY RECEIVED!");
        return false;
    }
    const QString command = message.value(Cmd::kCommand).toString();
    if (!stationCommands().contains(command)) {
        // The logged name is cut to 64 characters so an oversized command name cannot flood the
        // log.
        qCInfo(lcClientCommands, "Not passed on: \"%s\" is no station command", qPrintable(command.left(64)));
        return false;
    }
    // Known while the connection is open; everything that needs an address does nothing without.
    const QString address = connection && connection->isOpen() ? connection->peerAddress() : QString();
    const bool known = !address.isEmpty();
    // Null when the address is unknown or no slot holds a client with that IP; handlers that need
    // a slot do nothing without one.
    RemoteClient* slot = known ? c_.clientSlots->clientWithIP(address) : nullptr;
    const QVariant value = message.value(Cmd::kValue);
    // Handlers run by default and the message is relayed; only some of them can turn this into a
    // refusal.
    Outcome outcome = Outcome::Relay;

    if (command == Cmd::kRegisterToChat) {
        outcome = registerToChat(message, connection);
    } else if (command == Cmd::kChatMessageFromClient) {
        outcome = chatMessageFromClient(message, connection);
    } else if (command == Cmd::kChannelClicked) {
        if (known) c_.strips->clientClickedChannel(integerOf(value), address);
    } else if (command == Cmd::kPlaybackStarted) {
        outcome = playbackStarted(message, address);
    } else if (command == Cmd::kPlaybackStopped) {
        playbackStopped(message, address);
    } else if (command == Cmd::kSoloOn) {
        if (slot) slot->setSoloOn(boolOf(value));
    } else if (command == Cmd::kStreamingMode) {
        // Only the low byte decides, so 256 reads as 0 and means uncompressed.
        if (slot) slot->setWantsCompressedAudio((integerOf(value) & 0xff) != 0);
    } else if (command == Cmd::kStreamingChannels) {
        if (known) {
            const qint64 channels = integerOf(value);
            qCInfo(lcClientCommands, "Received streaming channels %lld", static_cast<long long>(channels));
            // Any value other than exactly 2 selects mono, e.g. 0 or 5 both give 1.
            if (slot) slot->setStreamingChannels(channels == 2 ? 2 : 1);
        }
    } else if (command == Cmd::kClientID) {
        // known implies the connection was open, so clientID can dereference it.
        if (known) clientID(message, connection);
    } else if (command == Cmd::kExistingPlayers) {
        if (known && c_.players) {
            qCInfo(lcClientCommands, "Client already has %d players", int(value.toList().size()));
            c_.players->updateRemotePlayers(address, value);
        }
    } else if (command == Cmd::kResetChannel) {
        if (!slot) {
            // Resetting needs a slot; without one the command is refused and not relayed, while an
            // unknown strip ID is silently ignored.
            outcome = Outcome::Refuse;
        } else if (const auto strip = c_.strips->controllerByID(integerOf(value))) {
            strip->resetWarnings();
        }
    } else if (command == Cmd::kChannelLongClicked) {
        if (known) c_.strips->clientLongClickedChannel(integerOf(value), address);
    } else if (command == Cmd::kChannelCheckClicked) {
        if (known) c_.strips->clientCheckedChannel(integerOf(value), address);
    } else if (command == Cmd::kHardMuteClicked) {
        if (known) c_.strips->clientClickedHardMute(integerOf(value), address);
    } else if (command == Cmd::kGroupLongClicked || command == Cmd::kGroupClicked) {
        if (known) {
            c_.notifications->post(
                command == Cmd::kGroupClicked ? StripNotification::kGroupClicked : StripNotification::kGroupLongClicked,
                {{StripNotificationKey::kIndex, integerOf(value)}, {StripNotificationKey::kSender, address}});
        }
    } else if (command == Cmd::kStartStream) {
        if (connection) c_.link->startStreamTo(connection);
        if (c_.setStreamingText) c_.setStreamingText(QStringLiteral("Streaming to: %1").arg(address));
        if (known) c_.clientSlots->startStreamTo(address);
    } else if (command == Cmd::kResetWarnings) {
        if (!slot) {
            outcome = Outcome::Refuse;
        } else if (c_.resetWarnings) {
            c_.resetWarnings();
        } else {
            c_.strips->reset();
        }
    } else if (command == Cmd::kClear || command == Cmd::kHardClear) {
        // Without a slot nothing happens, yet the command is still relayed.
        if (slot) {
            if (command == Cmd::kClear) {
                slot->soloClear();
            } else {
                slot->soloHardClear();
            }
            // After the solos are cleared, automatic solos are recomputed from the slot's strips
            // before its channel and group states are sent back.
            c_.strips->updateAutoSolos(slot->channelStripControllers());
            slot->sendChannelAndGroupStates();
        }
    } else if (command == Cmd::kStopStream) {
        if (connection) c_.link->stopStreamTo(connection);
        if (c_.setStreamingText) c_.setStreamingText(QStringLiteral("Streaming: OFF"));
        if (known) c_.clientSlots->stopStreamTo(address);
    }
    // "iOSClientVersion" and "ActiveChannels": nothing to do.

    if (outcome == Outcome::Refuse) {
        qCInfo(lcClientCommands, "Refused \"%s\" from %s", qPrintable(command), qPrintable(address));
        return false;
    }
    // The station's own bytes when it came over the link; a message handed in otherwise is archived.
    // Only a station attached to a slot speaks to the others: a connection that never named one
    // (a stray or hostile peer) is heard by the console alone.
    if (from && !(connection && connection->hasClientID() && c_.clientSlots->clientWithIP(connection->peerAddress()))) {
        qCDebug(lcClientCommands, "Not passed on: \"%s\" from a connection without a slot", qPrintable(command));
        return false;
    }
    if (connection && !connection->currentMessageBody().isEmpty()) {
        // The raw bytes received are resent when available, so stations get exactly what the
        // sender wrote; otherwise the dictionary is encoded again.
        c_.link->relayToEveryone(connection->currentMessageBody());
    } else {
        c_.link->sendDictionaryToEveryone(message);
    }
    return true;
}

ClientCommandDispatcher::Outcome ClientCommandDispatcher::registerToChat(const QVariantMap& message,
                                                                         ClientConnection* from) {
    const QVariant value = message.value(Cmd::kValue);
    // Refused unless there is a chat, the connection is open and the value is a string; a number
    // or list as the name is not converted.
    if (!c_.chat || !from || !from->isOpen() || value.typeId() != QMetaType::QString) return Outcome::Refuse;
    const QString name = value.toString();
    // A station under the console's own name could clear the console's chat alarm with its lines.
    if (name.isEmpty() || name == c_.chat->consoleChatName()) return Outcome::Refuse;
    c_.chat->registerToChat(name, from);
    if (c_.chatRecipientsChanged) c_.chatRecipientsChanged();
    // Its result is unused; it runs before the colour list below is sent to every station.
    c_.colors->colorForChatName(name);
    // Every station, the new one included, gets the updated recipient list.
    c_.link->sendDictionaryToEveryone({{Cmd::kCommand, Cmd::kChatClients}, {Cmd::kValue, c_.chat->clientsProperty()}});
    c_.link->sendDictionaryToEveryone({{Cmd::kCommand, Cmd::kChatColors}, {Cmd::kValue, c_.colors->chatColors()}});
    return Outcome::Relay;
}

ClientCommandDispatcher::Outcome ClientCommandDispatcher::chatMessageFromClient(const QVariantMap& message,
                                                                                ClientConnection* from) {
    if (!c_.chat) return Outcome::Refuse;
    const std::optional<QString> registered = c_.chat->chatNameOf(from);
    const QVariant value = message.value(Cmd::kValue);
    // A connection that never registered a chat name cannot send lines.
    if (!registered || value.typeId() != QMetaType::QVariantMap) return Outcome::Refuse;
    QVariantMap info = value.toMap();
    // The line speaks for the name its connection registered, never for anyone else.
    const QVariant claimed = info.value(StripNotificationKey::kSender);
    // A missing sender is accepted and filled in with the registered name; a different claimed
    // name refuses the whole message.
    if (claimed.isValid() && claimed.toString() != *registered) return Outcome::Refuse;
    info.insert(StripNotificationKey::kSender, *registered);
    // Only type 0, which also covers a missing or non-numeric type, is posted to the console;
    // other types are still relayed.
    if (integerOf(message.value(Cmd::kType)) == 0) c_.notifications->post(StripNotification::kChatMessage, info);
    return Outcome::Relay;
}

ClientCommandDispatcher::Outcome ClientCommandDispatcher::playbackStarted(const QVariantMap& message,
                                                                          const QString& address) {
    // Missing or non-numeric IDs and delays read as 0, which the range check below refuses.
    const qint64 csID = integerOf(message.value(Cmd::kCSID));
    const qint64 delay = integerOf(message.value(Cmd::kDelayInSamples));
    RemoteClient* slot = address.isEmpty() ? nullptr : c_.clientSlots->clientWithIP(address);
    // A station without a slot has nothing to replay; its message is relayed unchanged rather than
    // refused.
    if (!slot) return Outcome::Relay;
    const auto strip = slot->controllerByID(csID);
    if (!strip) return Outcome::Refuse;
    const auto& recording = strip->longBuffer();
    const qint64 length = recording ? recording->length() : 0;
    // The delay must lie in 1..length, e.g. with 48000 samples recorded, 48000 is accepted while 0
    // and 48001 are refused.
    if (delay < 1 || delay > length) {
        qCInfo(lcClientCommands, "Replay of strip %lld refused: %lld samples back, recording holds %lld",
               static_cast<long long>(csID), static_cast<long long>(delay), static_cast<long long>(length));
        return Outcome::Refuse;
    }
    slot->setDelayInSamples(qint32(delay));
    slot->setPlayedCSID(csID);
    // The master client's replay also drives the console's own playback state.
    if (slot->isMasterClient()) {
        c_.playback->setDelayInSamples(qint32(delay));
        c_.playback->setPlayedCSID(csID);
    }
    // Both the strip and its recording are started at the same delay.
    strip->startPlayback(delay);
    recording->startPlayback(delay);
    return Outcome::Relay;
}

void ClientCommandDispatcher::playbackStopped(const QVariantMap& message, const QString& address) {
    RemoteClient* slot = address.isEmpty() ? nullptr : c_.clientSlots->clientWithIP(address);
    // Stopping needs no valid strip: an unknown ID only skips stopPlayback, and the slot's replay
    // state is cleared regardless, with -1 as no strip.
    if (!slot) return;
    if (const auto strip = slot->controllerByID(integerOf(message.value(Cmd::kCSID)))) strip->stopPlayback();
    slot->setDelayInSamples(0);
    slot->setPlayedCSID(-1);
    if (slot->isMasterClient()) {
        c_.playback->setDelayInSamples(0);
        c_.playback->setPlayedCSID(-1);
    }
}

void ClientCommandDispatcher::clientID(const QVariantMap& message, ClientConnection* from) {
    const QString address = from->peerAddress();
    // Out-of-range numbers become -1 and are passed to addClient as they are.
    const int slot = slotNumberOf(integerOf(message.value(Cmd::kValue)));
    const bool wantsToStream = boolOf(message.value(Cmd::kWantsToStream));
    // The client is added before the burst so that the deferred timer's check of address against
    // slot can find it.
    c_.clientSlots->addClient(address, slot);
    refreshClientsText();
    if (ClientSlots::isValid(slot)) {
        requestBurst(from, slot);
    } else {
        // Clearing the pending slot cancels any deferred burst: the timer then finds an invalid
        // slot and sends nothing.
        burstState(from).pendingSlot = -1;  // attached nowhere: a deferred burst has no slot to describe
    }
    if (wantsToStream) c_.clientSlots->startStreamTo(address);
}

ClientCommandDispatcher::BurstState& ClientCommandDispatcher::burstState(ClientConnection* connection) {
    // Entries of destroyed connections are pruned first, so the list only holds live connections.
    std::erase_if(bursts_, [](const BurstState& s) { return s.connection.isNull(); });
    for (BurstState& s : bursts_)
        if (s.connection == connection) return s;
    BurstState fresh;
    fresh.connection = connection;
    // Starting one interval in the past makes the first request due at once, e.g. interval 2000
    // ms: lastSentAt -2000, due 0, and now is never negative.
    fresh.lastSentAt = -c_.minBurstInterval.count();
    bursts_.push_back(fresh);
    return bursts_.back();
}

void ClientCommandDispatcher::requestBurst(ClientConnection* connection, int slot) {
    BurstState& state = burstState(connection);
    const qint64 now = clock_.elapsed();
    const qint64 due = state.lastSentAt + c_.minBurstInterval.count();
    // Example with a 2000 ms interval: a burst sent at 1000 and a request at 1500 gives due 3000,
    // so it is deferred by 1500 ms; another request at 2000 only replaces pendingSlot.
    if (!state.pending && now >= due) {
        state.lastSentAt = now;
        sendBurst(connection, slot);
        return;
    }
    // Inside the interval: the burst of the slot asked for last follows once the interval is over.
    state.pendingSlot = slot;
    // At most one timer per connection; later requests only update the slot it will send.
    if (state.pending) return;
    state.pending = true;
    qCInfo(lcClientCommands, "Initial data to %s deferred: asked again within %lld ms",
           qPrintable(connection->peerAddress()), static_cast<long long>(c_.minBurstInterval.count()));
    QPointer<ClientConnection> target(connection);
    // With timerContext_ as context, Qt drops the callback if that object is destroyed first; the
    // max keeps the delay from going negative.
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, due - now)), &timerContext_, [this, target] {
        if (!target) return;
        BurstState& s = burstState(target);
        s.pending = false;
        // The send time is stamped even when nothing is sent below, so the next request waits a
        // full interval.
        s.lastSentAt = clock_.elapsed();
        // Only for the slot the station still holds.
        if (!target->isOpen() || !ClientSlots::isValid(s.pendingSlot)) return;
        // Sent only if the station's address still maps to the very client in the slot it asked
        // for.
        if (c_.clientSlots->clientWithIP(target->peerAddress()) != &c_.clientSlots->client(s.pendingSlot)) return;
        sendBurst(target, s.pendingSlot);
    });
}

void ClientCommandDispatcher::sendBurst(ClientConnection* connection, int slot) {
    // Only bursts that sent something are counted.
    if (burst_.sendInitialDataTo(*c_.link, connection, slot) > 0) ++burstsSent_;
}
