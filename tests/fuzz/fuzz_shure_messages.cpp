// Bytes from a Shure network receiver: cut into messages by the per-connection framing buffer and
// read by the handler (names, values, samples of every layout, interference reports).
#include "ReceiverFuzzSupport.h"
#include "receivers/PeerFrameBuffer.h"
#include "receivers/ShureHandler.h"

#include <cstddef>
#include <cstdint>

namespace {
UserDefaults* gDefaults = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    gDefaults = receiver_fuzz::initialize(argc, argv, QStringLiteral("shure"),
                                          {receiver_fuzz::row("127.0.0.2", 0), receiver_fuzz::row("127.0.0.3", 8)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    WirelessManager registry(receiver_fuzz::environment(gDefaults), {ShureHandler::factory()});
    auto& shure = dynamic_cast<ShureHandler&>(*registry.handlers().front());
    shure.setStripLookup([](const QString& name) { return ShureHandler::BoundStrip{name, 3}; });
    shure.setChatUserName([] { return QStringLiteral("fuzz"); });
    // Named channels on both receivers, so values and samples have records to reach.
    shure.processMessage(QStringLiteral("127.0.0.2"), "< REP 1 CHAN_NAME {U1} >", nullptr);
    shure.processMessage(QStringLiteral("127.0.0.2"), "< REP 2 CHAN_NAME {U2} >", nullptr);
    shure.processMessage(QStringLiteral("127.0.0.3"), "< REP 1 CHAN_NAME {D1} >", nullptr);
    shure.processMessage(QStringLiteral("127.0.0.3"), "< REP 2 CHAN_NAME {D2} >", nullptr);
    // The first byte picks the receiver; the rest is its byte stream.
    const QString host = (data[0] & 1) ? QStringLiteral("127.0.0.3") : QStringLiteral("127.0.0.2");
    auto buffer = PeerFrameBuffer::delimited('<', '>', ShureHandler::kMaxMessageBytes);
    buffer.append(QByteArrayView(data + 1, qsizetype(size - 1)),
                  [&](QByteArrayView frame) { shure.processMessage(host, frame, nullptr); });
    if (buffer.bufferedBytes() > ShureHandler::kMaxMessageBytes) __builtin_trap();
    receiver_fuzz::checkRecords(registry);
    return 0;
}
