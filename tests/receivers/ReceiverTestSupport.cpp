/*
 * Builds each test's WirelessManager over a defaults file under the test home, stores the IP list
 * there when one is given, and wires the manager's clock to the registry's own now field and its
 * random source to a constant 0.
 */
#include "ReceiverTestSupport.h"

#include "TestSupport.h"
#include "core/StoredKeys.h"

namespace receivers_test {

TestRegistry::TestRegistry(const QVariantList& ipList, QList<NetworkInterfaceDescription> interfaces,
                           std::vector<ReceiverHandlerFactory> handlers)
    : defaults(kelmora::test::testHome() + QStringLiteral("/receivers-defaults.plist")) {
    // With an empty list nothing is written, so the key keeps whatever the file already holds.
    if (!ipList.isEmpty()) defaults.setValue(DefaultsKey::userIPs, ipList);
    ReceiverEnvironment env;
    env.interfaces = [interfaces] { return interfaces; };
    // The clock reads this object's now on each call, so a test moves time by changing r.now.
    env.clock = [this] { return now; };
    env.random = [](int) { return 0; };
    env.skipLoopbackAddress = false;
    env.defaults = &defaults;
    registry = std::make_unique<WirelessManager>(env, std::move(handlers));
}

// A stored row is a two-element list: the address text, then the type number.
QVariant ipRow(const char* address, int type) { return QVariant(QVariantList{QString::fromUtf8(address), type}); }

NetworkInterfaceDescription loopbackInterface(const char* address) {
    return {QStringLiteral("lo"), QString::fromUtf8(address), QStringLiteral("255.0.0.0")};
}

}  // namespace receivers_test
