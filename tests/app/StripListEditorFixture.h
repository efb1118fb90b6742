/*
 * Builds a standalone channel strip manager with client slots attached, for tests of the strip
 * list editor, and records what the editor sends and alerts. The constructor makes the slot
 * manager from link settings read through lambdas. It gives that manager to the strip list as its
 * slot sink and to the strip manager as its clients, then adds n strips. The destructor detaches
 * both before the members are destroyed. sources() exposes the fixture's own fields through
 * lambdas, so a test changes inputs, outputs, receivers or memory by assigning the field, and the
 * editor sees the new value on its next call.
 */
#pragma once

#include "app/shell/ShellInterfaces.h"
#include "platform/NotificationCenter.h"
#include "app/strips/ui/StripListModel.h"
#include "core/ChannelStripManager.h"
#include "core/SettingsSlices.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteClientManager.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// A console of n strips on the inputs 0 .. n - 1 of an 8-input device, its five client clientSlots
// (each remote slot holding a copy of every strip), a cast list, a receiver list and an 8-channel
// output device, and what the strip list editor sent and showed.
struct StripListEditorFixture {
    // Keeps the text of every message and question; ask always answers button 1.
    struct RecordingAlerts : Alerts {
        QStringList messages;
        void message(const QString& text) override { messages << text; }
        int ask(const QString& text, const QString&, const QStringList&) override {
            messages << text;
            return 1;
        }
    };

    // Declared before strips, so it is set before hooks(&inputs) captures its address; the deleted
    // copy operations keep that address valid for the fixture's life.
    int inputs = 8;
    int outputs = 8;
    int monitor = 0;
    double physical = 16e9;
    QStringList receivers;
    // Every message the editor passes to sendToEveryone, in order.
    QList<QVariantMap> sent;
    RecordingAlerts alerts;
    PlayerManager players;
    ChannelStripManager strips;
    // Held by pointer so it can be built in the constructor body once strips exists.
    std::unique_ptr<RemoteClientManager> clientSlots;

    explicit StripListEditorFixture(int n, int deviceInputs = 8)
        : inputs(deviceInputs),
          strips(NotificationCenter::defaultCenter(), hooks(&inputs), ChannelStripEnvironment::standalone()) {
        auto environment = std::make_shared<RemoteClientEnvironment>();
        environment->console = &strips;
        const ClientLinkSettings settings = ClientLinkSettings::standard();
        // The settings are captured by value, so each lambda reads its own copy of the standard
        // settings.
        environment->soloOn = [settings] { return settings.soloOn(); };
        environment->persistSelectedChannels = [settings] { return settings.persistSelectedChannels(); };
        environment->hardSoloMutesAutoSolo = [settings] { return settings.hardSoloMutesAutoSolo(); };
        clientSlots = std::make_unique<RemoteClientManager>(environment, nullptr);
        strips.list().setClientSlotSink(clientSlots.get());
        strips.setClients(clientSlots.get());
        for (int i = 0; i < n; ++i) strips.list().createChannelStrip();
    }
    // clientSlots is declared after strips and so is destroyed first; detaching it here keeps
    // strips from holding a pointer to a destroyed slot manager.
    ~StripListEditorFixture() {
        strips.setClients(nullptr);
        strips.list().setClientSlotSink(nullptr);
    }
    StripListEditorFixture(const StripListEditorFixture&) = delete;
    StripListEditorFixture& operator=(const StripListEditorFixture&) = delete;

    static ChannelStripManager::Hooks hooks(const int* inputs) {
        ChannelStripManager::Hooks h;
        h.availableChannels = [inputs] { return *inputs; };
        h.bypassMIDI = [] { return true; };
        h.actAsClient = [] { return false; };
        return h;
    }

    StripListSources sources() {
        StripListSources s;
        s.strips = &strips;
        s.clientSlots = clientSlots.get();
        s.players = &players;
        s.receiverNames = [this] { return receivers; };
        s.availableChannels = [this] { return inputs; };
        s.outputChannels = [this] { return outputs; };
        s.outputChannel = [this] { return monitor; };
        s.setOutputChannel = [this](int channel) { monitor = channel; };
        s.sampleRate = [] { return 48000.0; };
        s.longRingBufLen = [] { return 3000; };
        s.physicalMemory = [this] { return physical; };
        s.sendToEveryone = [this](const QVariantMap& message) { sent << message; };
        s.alerts = &alerts;
        return s;
    }

    ChannelStripController& console(int position) { return *strips.list().channelStripControllers().at(position); }
    // The copy of the console strip at that position in a remote slot.
    ChannelStripController& copy(int slot, int position) {
        // Finds the slot's copy by the console strip's csID and dereferences it directly, so the
        // slot must already hold a copy of that strip.
        return *clientSlots->client(slot).controllerByID(console(position).model().csID());
    }
    void addPlayer(const QString& name, int at = -1) {
        auto player = std::make_shared<Player>();
        player->setName(name);
        auto& list = players.players();
        // A negative at appends the player; otherwise it is inserted before position at.
        list.insert(at < 0 ? list.end() : list.begin() + at, player);
    }
};
