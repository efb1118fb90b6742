#pragma once

class LongBufferManager;
class RemoteClientManager;

// Gives the level-history store the console's client slots while it lives (the application keeps
// one for the run), so every 0.1 s column reaches each slot's stations in the slot's order. The
// slots and the store live in libraries that do not know each other; only the application links
// both. The audio engine takes the slots through RemoteClientManager::attachAudioEngine.
//
// Thread contract: main thread only.
class ClientSlotsWiring {
public:
    ClientSlotsWiring(RemoteClientManager& clientSlots, LongBufferManager& history);
    ~ClientSlotsWiring();
    ClientSlotsWiring(const ClientSlotsWiring&) = delete;
    ClientSlotsWiring& operator=(const ClientSlotsWiring&) = delete;

private:
    RemoteClientManager& clientSlots_;
    LongBufferManager& history_;
};
