// Datagrams from Shure UHF-R and Sennheiser EM373-II receivers: the first byte picks the family,
// the rest is split into up to eight datagrams at 0x1F bytes, all from a listed receiver.
#include "ReceiverFuzzSupport.h"
#include "receivers/EMHandler.h"
#include "receivers/UHFRHandler.h"

#include <cstddef>
#include <cstdint>

namespace {
UserDefaults* gDefaults = nullptr;
constexpr quint32 kSender = 0x7f000002;  // 127.0.0.2
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    gDefaults = receiver_fuzz::initialize(argc, argv, QStringLiteral("udp-receivers"),
                                          {receiver_fuzz::row("127.0.0.2", 2), receiver_fuzz::row("127.0.0.2", 5)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    WirelessManager registry(receiver_fuzz::environment(gDefaults), {UHFRHandler::factory(), EMHandler::factory()});
    auto& uhfr = dynamic_cast<UHFRHandler&>(*registry.handlers()[0]);
    auto& em = dynamic_cast<EMHandler&>(*registry.handlers()[1]);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (const QByteArray& datagram : bytes.split('\x1f').mid(0, 8)) {
        if (data[0] & 1)
            em.processDatagram(datagram, kSender, nullptr);
        else
            uhfr.processDatagram(datagram, kSender, nullptr);
    }
    receiver_fuzz::checkRecords(registry);
    return 0;
}
