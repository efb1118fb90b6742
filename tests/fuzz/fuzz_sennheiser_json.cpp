// Datagrams of the Sennheiser 6000 and Digital 9000 receivers (JSON over UDP) as they arrive from
// listed receivers: the first byte picks the family, the rest is split into datagrams at 0x1F bytes.
// Every record value read from them must stay in its range.
#include "ReceiverFuzzSupport.h"
#include "receivers/S6000Handler.h"
#include "receivers/S9000Handler.h"

#include <cstddef>
#include <cstdint>

namespace {
UserDefaults* gDefaults = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    gDefaults = receiver_fuzz::initialize(argc, argv, QStringLiteral("sennheiser-json"),
                                          {receiver_fuzz::row("127.0.0.2", 10), receiver_fuzz::row("127.0.0.2", 12)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    WirelessManager registry(receiver_fuzz::environment(gDefaults),
                             {handlerFactory<S6000Handler>(), handlerFactory<S9000Handler>()});
    auto& handler = dynamic_cast<SennheiserJsonHandler&>(*registry.handlers()[data[0] & 1]);
    const QHostAddress sender(QStringLiteral("127.0.0.2"));
    // Named channels first, so meter and battery replies find records.
    handler.handleDatagram(R"({"rx1":{"name":"A"}})"
                           "\n",
                           sender, nullptr);
    handler.handleDatagram(R"({"rx2":{"name":"B"}})"
                           "\n",
                           sender, nullptr);
    handler.handleDatagram(R"({"rx1":{"name":"A"},"rx2":{"name":"B"},"rx3":{"name":"C"}})"
                           "\n",
                           sender, nullptr);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (const QByteArray& datagram : bytes.split('\x1f').mid(0, 8)) handler.handleDatagram(datagram, sender, nullptr);
    receiver_fuzz::checkRecords(registry);
    for (const auto& d : registry.devices())
        if (d->quality() < 0 || d->quality() > 5) __builtin_trap();
    return 0;
}
