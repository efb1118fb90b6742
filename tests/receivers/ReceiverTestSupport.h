#pragma once

#include "LogCapture.h"
#include "platform/UserDefaults.h"
#include "receivers/WirelessManager.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace receivers_test {

using kelmora::test::LogCapture;
// The logging category of the receiver console log: LogCapture log(kReceiverLog).
inline constexpr char kReceiverLog[] = "kelmora.receivers";

// A registry for one test: its own defaults store holding the given IP list, a clock the test
// moves, a fixed random source and the given interfaces (none: no sockets are opened).
struct TestRegistry {
    explicit TestRegistry(const QVariantList& ipList = {}, QList<NetworkInterfaceDescription> interfaces = {},
                          std::vector<ReceiverHandlerFactory> handlers = {});
    double now = 10000.0;
    UserDefaults defaults;
    std::unique_ptr<WirelessManager> registry;
    WirelessManager* operator->() { return registry.get(); }
};

QVariant ipRow(const char* address, int type);
NetworkInterfaceDescription loopbackInterface(const char* address = "127.0.0.1");

}  // namespace receivers_test
