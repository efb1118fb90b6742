#pragma once

#include "app/ClientSlotsWiring.h"
#include "app/StripRulesWiring.h"
#include "audio/LongBufferManager.h"

#include <memory>

class ChannelStripManager;
class ClientManager;
class ClientStreamSender;
class JackConsoleClient;
class ORVAudioEngine;
class RemoteClientManager;
class SnapshotManager;
class UserSettingsManager;
class VXMicrophone;
class WirelessDevice;
class WirelessManager;

// The reading of a receiver record as the level history samples it.
ReceiverReading readingOf(const WirelessDevice& device);

// The one place that builds the console's managers and joins them. The libraries do not reach
// into each other's singletons: each manager takes its collaborators when it is made, and this
// class hands them over, top to bottom in Console.cpp. The client slots, the level history and
// the audio engine it builds become their classes' shared instances while it lives.
//
// Thread contract: main thread only; one per run (tests build their own pieces instead).
class Console {
public:
    // The shared instances of the managers that take no collaborators (settings, strip list,
    // receiver registry, snapshot list, client link server, JACK client) unless given here.
    struct Parts {
        UserSettingsManager* settings = nullptr;
        ChannelStripManager* strips = nullptr;
        WirelessManager* registry = nullptr;
        SnapshotManager* scenes = nullptr;
        ClientManager* link = nullptr;
        JackConsoleClient* jack = nullptr;
        VXMicrophone* microphone = nullptr;
    };

    Console();
    explicit Console(Parts parts);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    UserSettingsManager& settings() const { return *parts_.settings; }
    ChannelStripManager& strips() const { return *parts_.strips; }
    WirelessManager& registry() const { return *parts_.registry; }
    SnapshotManager& scenes() const { return *parts_.scenes; }
    ClientManager& link() const { return *parts_.link; }
    RemoteClientManager& clientSlots() const { return *slots_; }
    LongBufferManager& history() const { return *history_; }
    ORVAudioEngine& engine() const { return *engine_; }

private:
    Parts parts_;
    std::unique_ptr<RemoteClientManager> slots_;
    std::unique_ptr<LongBufferManager> history_;
    std::unique_ptr<ORVAudioEngine> engine_;
    std::unique_ptr<ClientStreamSender> streams_;
    std::unique_ptr<ClientSlotsWiring> slotsToHistory_;
    std::unique_ptr<StripRulesWiring> stripRules_;
};
