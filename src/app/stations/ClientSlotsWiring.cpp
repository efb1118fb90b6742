/*
 * Hands the level-history store the client slots for this object's lifetime; on destruction it
 * detaches them only if the store still holds these same slots.
 */
#include "app/stations/ClientSlotsWiring.h"

#include "audio/LongBufferManager.h"
#include "platform/MainThread.h"
#include "remote/RemoteClientManager.h"

ClientSlotsWiring::ClientSlotsWiring(RemoteClientManager& clientSlots, LongBufferManager& history)
    : clientSlots_(clientSlots), history_(history) {
    KELMORA_ASSERT_MAIN_THREAD();
    history_.setClients(&clientSlots_);
}

ClientSlotsWiring::~ClientSlotsWiring() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (history_.clients() == &clientSlots_) history_.setClients(nullptr);
}
