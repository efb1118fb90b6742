#pragma once

#include "platform/UserDefaults.h"
#include "receivers/WirelessManager.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace receivers_test {

// Collects the lines of the receiver console log while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& text) const;

private:
    QtMessageHandler previous_;
};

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
