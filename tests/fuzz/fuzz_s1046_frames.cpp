// The byte stream of an EM 1046 rack system: cut into frames by the ring, checked, parsed into slot
// states and published. The input is fed in pieces (each 0xFF byte ends a piece; a piece that
// starts with 0xFD is preceded by a reconnection). Published values must stay in their ranges.
#include "platform/UserDefaults.h"
#include "receivers/S1046Handler.h"
#include "receivers/WirelessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {
UserDefaults* gDefaults = nullptr;
bool inRange(int v, int low, int high) { return v >= low && v <= high; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    new QCoreApplication(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.receivers=false"));
    gDefaults = new UserDefaults(QDir::tempPath() + QStringLiteral("/kelmora-fuzz-s1046-defaults.plist"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReceiverEnvironment env;
    env.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
    env.clock = [] { return 1000.0; };
    env.defaults = gDefaults;
    WirelessManager registry(env, {});
    S1046Box box(registry);
    box.connectedTo(QStringLiteral("127.0.0.2"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& piece : bytes.split('\xff')) {
        if (piece.startsWith('\xfd')) {
            box.disconnected();
            box.connectedTo(QStringLiteral("127.0.0.2"));
        }
        box.addToRingBuf(piece);
    }
    for (const auto& d : registry.devices()) {
        if (!inRange(d->rf(), -2, 100) || !inRange(d->rfA(), -2, 100) || !inRange(d->rfB(), -2, 100) ||
            !inRange(d->battery(), -2, 100) || d->afA() < -50 || d->afA() > 6 || d->afB() < -50 || d->afB() > 6)
            __builtin_trap();
    }
    return 0;
}
