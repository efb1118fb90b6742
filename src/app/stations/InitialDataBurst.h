#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class ChannelStripManager;
class ChatManager;
class ClientConnection;
class ClientManager;
class ColorHelper;
class PlayerManager;
class RemoteClientManager;
class SnapshotManager;
class UserDefaults;
class UserSettingsManager;

// Everything a station needs to draw its slot's console, sent to it when it takes a slot: colours,
// channel count, the slot's strips and states, receivers, chat history, audio capabilities, the
// players it lacks, the current snapshot, slot names, mic checks and hard mutes, framed by
// "InitialDataReady" NO and YES.
//
// Players go by the slot's own strips: the strip at position i of the slot names its player, so
// a slot that orders its strips unlike the console still gets the right pictures.
//
// Thread contract: main thread only.
class InitialDataBurst {
public:
    // Unset pointers: that part of the burst is left out (no strips, no chat lines, no players, no
    // snapshot) or read from the shared instance (settings, colours, defaults).
    struct Sources {
        RemoteClientManager* clientSlots = nullptr;
        ChannelStripManager* strips = nullptr;
        ChatManager* chat = nullptr;
        PlayerManager* players = nullptr;
        SnapshotManager* scenes = nullptr;
        UserSettingsManager* settings = nullptr;
        ColorHelper* colors = nullptr;
        UserDefaults* defaults = nullptr;  // "groupColors"; the settings' store when unset
        // Input channels the audio device reported at the start of operation (0 when unset).
        std::function<int()> channelCount;
    };

    explicit InitialDataBurst(Sources sources);

    // The burst for a station at `address` taking `slot`, in sending order; empty for a slot
    // outside 0..4.
    QList<QVariantMap> messages(int slot, const QString& address) const;
    // Queues the burst on the connection, each message with the link's write time-out. Returns
    // the number of messages queued.
    int sendInitialDataTo(ClientManager& link, ClientConnection* connection, int slot) const;

private:
    Sources s_;
};
