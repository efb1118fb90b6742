#include "app/Console.h"

#include "audio/JackConsoleClient.h"
#include "audio/ORVAudioEngine.h"
#include "audio/VXMicrophone.h"
#include "core/ChannelStripEnvironment.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripManager.h"
#include "core/ColorHelper.h"
#include "core/FileLogger.h"
#include "core/PerformanceManager.h"
#include "core/StripChanges.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "core/UserSettingsManager.h"
#include "receivers/SerialScanManager.h"
#include "receivers/ShureHandler.h"
#include "receivers/WirelessDevice.h"
#include "receivers/WirelessManager.h"
#include "remote/ChatManager.h"
#include "remote/ClientManager.h"
#include "remote/ClientStreamSender.h"
#include "remote/OSCManager.h"
#include "remote/RemoteClientManager.h"
#include "remote/StationLink.h"
#include "scenes/PlayerManager.h"
#include "scenes/SnapshotManager.h"

#include <utility>

ReceiverReading readingOf(const WirelessDevice& device) {
    return ReceiverReading{device.rf(), device.rfA(), device.rfB(), device.diversity(), device.quality()};
}

Console::Console() : Console(Parts()) {}

SoundDevicesManager& Console::soundDevices() const {
    return parts_.soundDevices ? *parts_.soundDevices : SoundDevicesManager::sharedInstance();
}

Console::Console(Parts parts) : parts_(parts) {
    // 1. The managers that stand on their own: settings, the strip list (its drawing timer and
    //    MIDI input start with it), the receiver registry, the snapshot list, the client link
    //    server (not listening yet) and the sound-server client.
    if (!parts_.settings) parts_.settings = &UserSettingsManager::sharedInstance();
    if (!parts_.strips) parts_.strips = &ChannelStripManager::sharedInstance();
    if (!parts_.registry) parts_.registry = &WirelessManager::sharedInstance();
    if (!parts_.scenes) parts_.scenes = &SnapshotManager::sharedInstance();
    if (!parts_.link) parts_.link = &ClientManager::sharedInstance();
    if (!parts_.jack) parts_.jack = &JackConsoleClient::sharedInstance();
    if (!parts_.microphone) parts_.microphone = &VXMicrophone::sharedMicrophone();
    if (!parts_.colors) parts_.colors = &ColorHelper::sharedInstance();
    if (!parts_.players) parts_.players = &PlayerManager::sharedInstance();
    if (!parts_.playback) parts_.playback = &PlaybackManager::sharedInstance();
    if (!parts_.performance) parts_.performance = &PerformanceManager::sharedInstance();
    if (!parts_.defaults) parts_.defaults = &UserDefaults::standard();
    if (!parts_.notifications) parts_.notifications = &NotificationCenter::defaultCenter();
    if (!parts_.chat) parts_.chat = &ChatManager::sharedInstance();
    if (!parts_.log) parts_.log = &FileLogger::sharedInstance();
    if (!parts_.serial3532) parts_.serial3532 = &S3532Manager::sharedInstance();
    if (!parts_.osc) parts_.osc = &OSCManager::sharedInstance();
    ChannelStripManager& strips = *parts_.strips;
    WirelessManager& registry = *parts_.registry;
    ClientManager& link = *parts_.link;

    //    The strip changes: every change of a strip's state goes through this hub. Its first
    //    subscriber redraws the strip's tile, its second sends to the stations; the mic-check list
    //    attaches itself while it lives.
    changes_ = std::make_shared<StripChanges>();
    changes_->subscribe(StripChanges::redrawTile);
    //    Then station sync: it sends the stations the replies the rules announce.
    changes_->subscribeStations([&strips](const StationChange& c) { strips.stations().deliver(c); });
    changesBefore_ = std::exchange(strips.list().environment()->changes, changes_);

    // 2. The client slots: the console's strips, receiver frequencies from the registry. The
    //    station link joins them to the link server (their messages go out through it, and a
    //    station that connects is greeted with their names). The strip list reports to them.
    auto environment = std::make_shared<RemoteClientEnvironment>();
    environment->console = &strips;
    environment->receiverFrequency = [&registry](const QString& name) -> std::optional<qint64> {
        const auto device = registry.deviceNamed(name);
        if (!device) return std::nullopt;
        return device->freq();
    };
    //    The stations' commands follow the console's solo settings.
    const ClientLinkSettings linkSettings = clientLinkSettings();
    environment->soloOn = [linkSettings] { return linkSettings.soloOn(); };
    environment->persistSelectedChannels = [linkSettings] { return linkSettings.persistSelectedChannels(); };
    environment->hardSoloMutesAutoSolo = [linkSettings] { return linkSettings.hardSoloMutesAutoSolo(); };
    slots_ = std::make_unique<RemoteClientManager>(environment, parts_.notifications);
    stationLink_ = std::make_unique<StationLink>(link, *slots_);
    strips.list().setClientSlotSink(slots_.get());
    strips.setClients(slots_.get());

    // 3. The level history: samples the strip list and the registry ten times a second.
    LongBufferManager::Collaborators history;
    history.strips = [&strips]() -> const ChannelStripList& { return strips.list().channelStripControllers(); };
    history.receiver = [&registry](const QString& name) -> std::optional<ReceiverReading> {
        const auto device = registry.deviceNamed(name);
        if (!device) return std::nullopt;
        return readingOf(*device);
    };
    history.longRingBufLen = parts_.settings->longRingBufLen();
    history_ = std::make_unique<LongBufferManager>(std::move(history));

    // 4. The audio engine on the JACK client, feeding the level history; the strip list asks it
    //    for the input channel count, re-maps through it and sizes recordings at its rate.
    ORVAudioEngine::Collaborators audio;
    audio.client = parts_.jack;
    audio.microphone = parts_.microphone;
    audio.strips = &strips;
    audio.settings = parts_.settings;
    audio.playback = parts_.playback;
    audio.performance = parts_.performance;
    LongBufferManager* store = history_.get();
    audio.produceLevelColumn = [store](const std::uint8_t* column, int length) { store->produceOne(column, length); };
    engine_ = std::make_unique<ORVAudioEngine>(std::move(audio));
    engine_->attachStripManager();

    // 5. Slots and engine meet: the slots read the engine's pairs and buffer length, the engine
    //    walks the slots; the level history sends its columns through the slots.
    slots_->attachAudioEngine(*engine_);
    slotsToHistory_ = std::make_unique<ClientSlotsWiring>(*slots_, *history_);
    //    The engine's stream timer empties the slots' stream rings to their stations.
    ClientStreamSender::Collaborators streams;
    streams.sendStream = [&link](const QVariantMap& message, const QString& host) { link.sendStream(message, host); };
    ORVAudioEngine* engine = engine_.get();
    streams.sampleRate = [engine] { return engine->sampleRate(); };
    streams.performance = parts_.performance;
    streams_ = std::make_unique<ClientStreamSender>(*slots_, std::move(streams));
    ClientStreamSender* sender = streams_.get();
    engine_->setStreamPass([sender] { sender->sendStream(); });

    //    A paging receiver shows the strip bound to its channel and the console's chat name.
    const ReceiverSettings receiverSettings = this->receiverSettings();
    for (const auto& handler : registry.handlers()) {
        auto* shure = dynamic_cast<ShureHandler*>(handler.get());
        if (!shure) continue;
        shure->setStripLookup([&strips](const QString& wirelessName) -> std::optional<ShureHandler::BoundStrip> {
            const auto controller = strips.list().controllerByWirelessName(wirelessName);
            if (!controller) return std::nullopt;
            return ShureHandler::BoundStrip{controller->model().name(), controller->model().audioInput()};
        });
        shure->setChatUserName([receiverSettings] { return receiverSettings.chatUsername(); });
        shure->setNotifications(parts_.notifications);
    }

    // 6. The strip rules read the receiver registry and the snapshot list.
    stripRules_ = std::make_unique<StripRulesWiring>(strips, registry, *parts_.scenes);

    // 7. The strips show the cast: each console strip finds its player (picture, name, role) in
    //    the cast list by display name whenever it refreshes.
    PlayerManager& cast = *parts_.players;
    strips.list().environment()->players = [&cast] {
        QList<ChannelStripPlayer> list;
        list.reserve(qsizetype(cast.players().size()));
        for (const auto& player : cast.players()) {
            if (!player) continue;
            list.append({player->displayName(), player->name(), player->roleName(), player->image()});
        }
        return list;
    };

    // 8. What other code reaches through sharedInstance().
    RemoteClientManager::setSharedInstance(slots_.get());
    LongBufferManager::setSharedInstance(history_.get());
    ORVAudioEngine::setSharedInstance(engine_.get());
}

Console::~Console() {
    if (stripViews_) setStripViews(nullptr);
    ORVAudioEngine::setSharedInstance(nullptr);
    LongBufferManager::setSharedInstance(nullptr);
    RemoteClientManager::setSharedInstance(nullptr);
    stripRules_.reset();
    for (const auto& handler : parts_.registry->handlers()) {
        if (auto* shure = dynamic_cast<ShureHandler*>(handler.get())) shure->setStripLookup(nullptr);
    }
    slotsToHistory_.reset();
    engine_->stopListening();
    engine_->setStreamPass(nullptr);
    streams_.reset();
    parts_.strips->hooks().availableChannels = nullptr;
    parts_.strips->hooks().mapChannels = nullptr;
    parts_.strips->list().environment()->sampleRate = [] { return 48000; };
    parts_.strips->list().environment()->players = [] { return QList<ChannelStripPlayer>(); };
    parts_.strips->list().environment()->changes = std::move(changesBefore_);
    stationLink_.reset();
    slots_.reset();  // detaches itself from the engine and the strip list
    engine_.reset();
    history_.reset();
}
