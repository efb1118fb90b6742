/*
 * Builds a standalone strip manager and a remote client manager and links them both ways: as the
 * manager's client slot sink and as its clients. The 128 strips are created only after that link
 * exists. The client environment reads the standard link settings through lambdas that capture a
 * copy of those settings. The destructor removes the links before the members are destroyed.
 */
#pragma once

#include "core/ChannelStripManager.h"
#include "platform/NotificationCenter.h"
#include "core/SettingsSlices.h"
#include "remote/RemoteClientManager.h"

#include <memory>

// A console strip list of 128 strips on 128 inputs, with the five client slots over it (each
// remote slot holding a copy of every strip), for the benchmarks of the client side.
struct SlotsBenchConsole {
    std::unique_ptr<ChannelStripManager> strips;
    // Declared after `strips`, so it is destroyed first; the destructor clears the manager's
    // pointers to it beforehand.
    std::unique_ptr<RemoteClientManager> clients;

    SlotsBenchConsole() {
        ChannelStripManager::Hooks hooks;
        hooks.availableChannels = [] { return 128; };
        hooks.bypassMIDI = [] { return true; };
        hooks.actAsClient = [] { return false; };
        strips = std::make_unique<ChannelStripManager>(NotificationCenter::defaultCenter(), hooks,
                                                       ChannelStripEnvironment::standalone());
        auto environment = std::make_shared<RemoteClientEnvironment>();
        environment->console = strips.get();
        const ClientLinkSettings settings = ClientLinkSettings::standard();
        // Each lambda captures its own copy of `settings`, so it stays valid after the constructor
        // returns.
        environment->soloOn = [settings] { return settings.soloOn(); };
        environment->persistSelectedChannels = [settings] { return settings.persistSelectedChannels(); };
        environment->hardSoloMutesAutoSolo = [settings] { return settings.hardSoloMutesAutoSolo(); };
        clients = std::make_unique<RemoteClientManager>(environment, nullptr);
        strips->list().setClientSlotSink(clients.get());
        strips->setClients(clients.get());
        // The strips are created last, once the sink and clients are set, so their creation
        // already runs with the slots attached.
        for (int i = 0; i < 128; ++i) strips->list().createChannelStrip();
    }
    ~SlotsBenchConsole() {
        strips->setClients(nullptr);
        strips->list().setClientSlotSink(nullptr);
    }
    SlotsBenchConsole(const SlotsBenchConsole&) = delete;
    SlotsBenchConsole& operator=(const SlotsBenchConsole&) = delete;

    // Client 1 (slot 0) shows the strips in reverse order.
    ChannelStripList reversedToSlot0() {
        // The reverse iterators copy the list back to front, so the last strip becomes entry 0.
        ChannelStripList reversed(strips->list().channelStripControllers().rbegin(),
                                  strips->list().channelStripControllers().rend());
        clients->client(0).updateWithControllers(reversed);
        return reversed;
    }
};
