// The byte stream of an EM 1046 rack system: cut into frames by the ring, checked, parsed into slot
// states and published. The input is fed in pieces (each 0xFF byte ends a piece; a piece that
// starts with 0xFD is preceded by a reconnection). Published values must stay in their ranges.
#include "ReceiverFuzzSupport.h"
#include "receivers/S1046Handler.h"

#include <cstddef>
#include <cstdint>

namespace {
UserDefaults* gDefaults = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    gDefaults = receiver_fuzz::initialize(argc, argv, QStringLiteral("s1046"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WirelessManager registry(receiver_fuzz::environment(gDefaults), {});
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
    receiver_fuzz::checkRecords(registry);
    for (const auto& d : registry.devices())
        if (d->afA() < -50 || d->afA() > 6 || d->afB() < -50 || d->afB() > 6) __builtin_trap();
    return 0;
}
