// The byte stream of a Sony DWX receiver's TCP link: buffered, cut into replies by their length and
// checksum, decoded by the sony_dwx layer into the channel records. The first input byte picks a
// probe datagram (odd) or the stream (even); the rest is fed in pieces at each 0xFF 0xEE pair.
// Record values must stay in their ranges.
#include "ReceiverFuzzSupport.h"
#include "receivers/SonyHandler.h"

#include <cstddef>
#include <cstdint>

namespace {
UserDefaults* gDefaults = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    gDefaults = receiver_fuzz::initialize(argc, argv, QStringLiteral("sony"), {receiver_fuzz::row("127.0.0.2", 6)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    WirelessManager registry(receiver_fuzz::environment(gDefaults), {});
    SonyDevice device(registry, QStringLiteral("127.0.0.2"));
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        device.handleDatagram(bytes, QHostAddress(QStringLiteral("127.0.0.2")));
        return 0;
    }
    qsizetype from = 0;
    while (from <= bytes.size()) {
        qsizetype at = bytes.indexOf("\xff\xee", from);
        if (at < 0) at = bytes.size();
        device.handleStreamBytes(bytes.mid(from, at - from));
        from = at + 2;
    }
    receiver_fuzz::checkRecords(registry);
    for (const auto& d : registry.devices())
        if (d->quality() < 0 || d->quality() > 5) __builtin_trap();
    return 0;
}
