#include "app/stations/ClientSlotsWiring.h"

#include "audio/LongBufferManager.h"
#include "remote/RemoteClientManager.h"

ClientSlotsWiring::ClientSlotsWiring(RemoteClientManager& clientSlots, LongBufferManager& history)
    : clientSlots_(clientSlots), history_(history) {
    history_.setClients(&clientSlots_);
}

ClientSlotsWiring::~ClientSlotsWiring() {
    if (history_.clients() == &clientSlots_) history_.setClients(nullptr);
}
