#pragma once

#include "receivers/ReceiverEnvironment.h"

#include <functional>
#include <memory>

class WirelessManager;

// The driver of one network receiver family. WirelessManager makes one of each when it is made
// (in a fixed order), keeps it for the whole run and calls connectTo() on each, in the same
// order, at the end of every discovery pass.
//
// A handler's constructor makes its own sockets and timers; it may keep the registry reference
// but must not use the registry's lists yet (the IP list is read after the handlers are made).
// connectTo() reads the current IP-list rows of its families, connects to or probes the
// receivers not yet connected and asks for channel names; it is cheap to call again while
// earlier connections are still open (never a second connection to one address). Records are
// made with WirelessManager::findOrCreateDevice(), and every reply attributed to a record
// refreshes its lastSeen (records silent for more than 15 s are dropped).
//
// Thread contract: main thread only.
class ReceiverHandler {
public:
    virtual ~ReceiverHandler() = default;
    // The cycle operation, every 10 s and when the IP list editor closes.
    virtual void connectTo() = 0;
};

using ReceiverHandlerFactory =
    std::function<std::unique_ptr<ReceiverHandler>(WirelessManager& registry, const ReceiverEnvironment& environment)>;

// The factory of a handler class whose constructor takes (registry, environment).
template <typename Handler>
ReceiverHandlerFactory handlerFactory() {
    return [](WirelessManager& registry, const ReceiverEnvironment& environment) {
        return std::make_unique<Handler>(registry, environment);
    };
}
