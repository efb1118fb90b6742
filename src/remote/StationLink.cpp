/*
 * Joins the link server and the client slots for as long as this object lives. The constructor
 * fills the environment's send functions and the server's names provider. The destructor empties
 * them again, so neither manager calls through a join that is gone.
 */
#include "remote/StationLink.h"

#include "platform/MainThread.h"
#include "remote/ClientManager.h"
#include "remote/RemoteClientManager.h"

StationLink::StationLink(ClientManager& link, RemoteClientManager& clientSlots) : link_(link), slots_(clientSlots) {
    KELMORA_ASSERT_MAIN_THREAD();
    RemoteClientEnvironment& environment = slots_.environment();
    environment.sendDictionaryTo = [&link](const QVariantMap& message, const QString& address) {
        link.sendDictionaryTo(message, address);
    };
    environment.sendDictionaryToEveryone = [&link](const QVariantMap& message) {
        link.sendDictionaryToEveryone(message);
    };
    link_.setClientNamesProvider([&clientSlots] { return clientSlots.clientNames(); });
}

StationLink::~StationLink() {
    KELMORA_ASSERT_MAIN_THREAD();
    link_.setClientNamesProvider(nullptr);
    RemoteClientEnvironment& environment = slots_.environment();
    environment.sendDictionaryTo = nullptr;
    environment.sendDictionaryToEveryone = nullptr;
}
