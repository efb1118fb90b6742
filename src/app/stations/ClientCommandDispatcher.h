#pragma once

#include "app/stations/InitialDataBurst.h"
#include "core/StripSender.h"
#include "remote/ClientManager.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

class ChannelStripManager;
class ChatManager;
class ColorHelper;
class NotificationCenter;
class PlaybackManager;
class PlayerManager;
class RemoteClient;
class RemoteClientManager;
class SnapshotManager;
class UserSettingsManager;

// The console's side of the client link: told of every accepted and closed connection and of
// every message a station sends, it turns station actions into the same notifications and state
// changes as the console's own controls, sends a station the initial data of the slot it takes,
// and passes the stations' commands on to every connected station.
//
// What a station can do is checked against what it is:
// - only the commands a station may send ("ClientID", "ChannelClicked", ...) are passed on to the
//   others, as the bytes that came; anything else (console messages, unknown names, a message
//   without "Command") stops here, so no station can speak to the others in the console's name;
// - a chat line carries the name its connection registered, and is refused when the connection
//   registered none or the line names someone else as its sender; the console's own chat name
//   cannot be registered from a station;
// - "ResetChannel" and "ResetWarnings" act only for a station attached to a slot;
// - "PlaybackStarted" is refused for a strip the slot does not hold, and for a delay that is not
//   within the strip's recording (1 .. its length in samples);
// - the initial data goes to one connection at most once per minimum interval: a "ClientID"
//   inside it attaches at once, and the burst of the slot asked for last follows when the
//   interval is over.
// A refused message changes nothing and is not passed on. A value of another kind than the
// command expects (a list where a number belongs) counts as missing (0, NO or none).
//
// Thread contract: main thread only.
class ClientCommandDispatcher : public ClientManagerDelegate {
public:
    struct Collaborators {
        ClientManager* link = nullptr;  // required
        RemoteClientManager* clientSlots = nullptr;  // required
        ChannelStripManager* strips = nullptr;  // required
        ChatManager* chat = nullptr;  // none: chat commands are refused
        PlayerManager* players = nullptr;
        SnapshotManager* scenes = nullptr;
        UserSettingsManager* settings = nullptr;  // required
        ColorHelper* colors = nullptr;  // required
        UserDefaults* defaults = nullptr;  // "groupColors"; the settings' store when null
        PlaybackManager* playback = nullptr;  // required
        NotificationCenter* notifications = nullptr;  // required
        // Input channels reported at the start of operation (0 when unset).
        std::function<int()> channelCount;
        // The main window's left ("Connected to: ...") and middle ("Streaming ...") header labels.
        std::function<void(const QString&)> setClientsText;
        std::function<void(const QString&)> setStreamingText;
        // The main window's reset action (the strips' warnings cleared when unset).
        std::function<void()> resetWarnings;
        // The chat panel's recipient list after a registration.
        std::function<void()> chatRecipientsChanged;
        // Shortest time between two initial data bursts to one connection.
        std::chrono::milliseconds minBurstInterval = std::chrono::seconds(1);
    };

    explicit ClientCommandDispatcher(Collaborators collaborators);
    ~ClientCommandDispatcher() override;
    ClientCommandDispatcher(const ClientCommandDispatcher&) = delete;
    ClientCommandDispatcher& operator=(const ClientCommandDispatcher&) = delete;

    // ClientManagerDelegate
    void connected(ClientConnection* connection) override;
    void disconnected(const std::optional<ClientCloseError>& error, const std::optional<QString>& ip) override;
    void messageReceived(const QVariantMap& message, ClientConnection* from) override;

    // Handles one message from a station; returns whether it was passed on to the stations (only
    // what comes from a connection attached to a slot is).
    bool parseDictionary(const QVariantMap& message, ClientConnection* from);

    // The commands a station may send, in the order of the dispatcher's table: the only ones
    // handled and passed on to the other stations.
    static QStringList commandNames();

    const InitialDataBurst& burst() const { return burst_; }
    // Bursts sent so far (deferred ones included), for the log and tests.
    int burstsSent() const { return burstsSent_; }

private:
    // What one command did: passed on, or refused (nothing changed, nothing passed on).
    enum class Outcome { Relay, Refuse };

    // One station message as its handler sees it.
    struct Incoming {
        const QVariantMap& message;
        ClientConnection* connection;  // null once closed
        QString address;  // the connection's address while it is open, else empty
        RemoteClient* slot;  // the slot the address is attached to
        StripSender sender;
        QVariant value;
        bool known() const { return !address.isEmpty(); }
    };
    using Handler = Outcome (*)(ClientCommandDispatcher&, const Incoming&);
    // Command name -> handler: one entry per station command, and the list of what is accepted.
    static const std::vector<std::pair<QString, Handler>>& commandTable();
    static Handler handlerFor(const QString& command);

    // "ChannelClicked" / "ChannelLongClicked": the notification for its observers, then the solo
    // rule on the station's slot.
    Outcome stationStripClick(const Incoming& in, bool longClick);
    Outcome postGroupClick(const QString& notification, const Incoming& in);

    Outcome registerToChat(const QVariantMap& message, ClientConnection* from);
    Outcome chatMessageFromClient(const QVariantMap& message, ClientConnection* from);
    Outcome playbackStarted(const QVariantMap& message, const QString& address);
    void playbackStopped(const QVariantMap& message, const QString& address);
    void clientID(const QVariantMap& message, ClientConnection* from);
    QString checkerName(const QString& address) const;
    void refreshClientsText();
    void requestBurst(ClientConnection* connection, int slot);
    void sendBurst(ClientConnection* connection, int slot);

    struct BurstState {
        QPointer<ClientConnection> connection;
        qint64 lastSentAt = 0;
        int pendingSlot = -1;
        bool pending = false;
    };
    BurstState& burstState(ClientConnection* connection);

    Collaborators c_;
    InitialDataBurst burst_;
    QElapsedTimer clock_;
    QObject timerContext_;
    std::vector<BurstState> bursts_;
    int burstsSent_ = 0;
};
