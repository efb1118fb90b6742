#include "WirelessManager.h"
#include "receivers/BeyerHandler.h"
#include "receivers/EMHandler.h"
#include "receivers/LectrosonicsD2Handler.h"
#include "receivers/LectrosonicsHandler.h"
#include "receivers/S1046Handler.h"
#include "receivers/S6000Handler.h"
#include "receivers/S9000Handler.h"
#include "receivers/ShureHandler.h"
#include "receivers/SonyHandler.h"
#include "receivers/UHFRHandler.h"
#include "receivers/WisycomHandlers.h"

// The network receiver handlers of the console, in the order they are made and sent their cycle
// operation: Shure network (ULX-D, Axient, Axient Digital), Shure UHF-R, Sennheiser EM373-II,
// Wisycom network, Sony DWX, Lectrosonics Venue 2, Lectrosonics D2, Sennheiser 1046 rack,
// Sennheiser 6000, Beyerdynamic, Sennheiser 9000, Wisycom 980. Each driver adds its factory at
// its place in this list, one line each.
std::vector<ReceiverHandlerFactory> WirelessManager::standardHandlerFactories() {
    // One factory a line, so families are added without touching the others.
    // clang-format off
    return {
        ShureHandler::factory(),
        UHFRHandler::factory(),
        EMHandler::factory(),
        WisycomHandler::factory(),
        handlerFactory<SonyHandler>(),
        handlerFactory<LectrosonicsHandler>(),
        handlerFactory<LectrosonicsD2Handler>(),
        handlerFactory<S1046Handler>(),
        handlerFactory<S6000Handler>(),
        BeyerHandler::factory(),
        handlerFactory<S9000Handler>(),
        Wisycom980Handler::factory(),
    };
    // clang-format on
}
