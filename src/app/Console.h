#pragma once

#include "app/stations/ClientSlotsWiring.h"
#include "app/strips/StripRulesWiring.h"
#include "audio/LongBufferManager.h"
#include "core/ChannelStripEnvironment.h"
#include "core/SettingsSlices.h"

#include <functional>
#include <memory>

class ChannelStripManager;
class Alerts;
class ChatManager;
class ClientManager;
class ClientStreamSender;
class ColorHelper;
class FileLogger;
class NotificationCenter;
class JackConsoleClient;
class ORVAudioEngine;
class OSCManager;
class PerformanceManager;
class UserDefaults;
class PlaybackManager;
class PlayerManager;
class RemoteClientManager;
class S3532Manager;
class SoundDevicesManager;
class StationLink;
class SnapshotManager;
class StripChanges;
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
    // receiver registry, snapshot list, client link server, JACK client, palette, cast list,
    // replay, load figures, chat, log, the two serial scans, OSC input) unless given here.
    struct Parts {
        UserSettingsManager* settings = nullptr;
        ChannelStripManager* strips = nullptr;
        WirelessManager* registry = nullptr;
        SnapshotManager* scenes = nullptr;
        ClientManager* link = nullptr;
        JackConsoleClient* jack = nullptr;
        VXMicrophone* microphone = nullptr;
        ColorHelper* colors = nullptr;
        PlayerManager* players = nullptr;
        PlaybackManager* playback = nullptr;
        PerformanceManager* performance = nullptr;
        ChatManager* chat = nullptr;
        FileLogger* log = nullptr;
        S3532Manager* serial3532 = nullptr;
        SoundDevicesManager* soundDevices = nullptr;
        OSCManager* osc = nullptr;
        // The user-defaults store (cleared by "Clear Preferences and Quit").
        UserDefaults* defaults = nullptr;
        // Where the console's pieces post and observe their notifications.
        NotificationCenter* notifications = nullptr;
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
    JackConsoleClient& jack() const { return *parts_.jack; }
    ColorHelper& colors() const { return *parts_.colors; }
    PlayerManager& players() const { return *parts_.players; }
    PlaybackManager& playback() const { return *parts_.playback; }
    PerformanceManager& performance() const { return *parts_.performance; }
    ChatManager& chat() const { return *parts_.chat; }
    FileLogger& log() const { return *parts_.log; }
    S3532Manager& serial3532() const { return *parts_.serial3532; }
    // Made on first use when not given (its port watch starts with it).
    SoundDevicesManager& soundDevices() const;
    OSCManager& osc() const { return *parts_.osc; }
    UserDefaults& defaults() const { return *parts_.defaults; }
    // The one path of strip changes (see StripChanges): the console's strips announce through it.
    StripChanges& stripChanges() const { return *changes_; }
    NotificationCenter& notifications() const { return *parts_.notifications; }

    // The settings by domain, for the pieces the application builds over this console.
    AudioSettings audioSettings() const { return AudioSettings(*parts_.settings); }
    DisplaySettings displaySettings() const { return DisplaySettings(*parts_.settings, *parts_.colors); }
    ChatSettings chatSettings() const { return ChatSettings(*parts_.settings); }
    ReceiverSettings receiverSettings() const { return ReceiverSettings(*parts_.settings); }
    ClientLinkSettings clientLinkSettings() const { return ClientLinkSettings(*parts_.settings); }

    // The views of the console's strips (the window's tiles, StripTiles::factory): every console
    // strip gets one from `make`, those without one at once, new ones as they are made. Null:
    // no more views are made (those made stay with their strips). Unset, strips have no view.
    void setStripViews(decltype(ChannelStripEnvironment::makeView) make);
    // The audio engine's messages (a device lost, a start that failed) go to `alerts`, which
    // outlives the engine's use of it; until then they are logged.
    void showEngineMessagesIn(Alerts& alerts);

private:
    Parts parts_;
    std::shared_ptr<StripChanges> changes_;
    std::shared_ptr<StripChanges> changesBefore_;  // the strip environment's, given back at the end
    std::unique_ptr<RemoteClientManager> slots_;
    std::unique_ptr<StationLink> stationLink_;
    std::unique_ptr<LongBufferManager> history_;
    std::unique_ptr<ORVAudioEngine> engine_;
    std::unique_ptr<ClientStreamSender> streams_;
    std::unique_ptr<ClientSlotsWiring> slotsToHistory_;
    std::unique_ptr<StripRulesWiring> stripRules_;
    bool stripViews_ = false;  // makeView is this console's
};
