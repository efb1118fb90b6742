// Bytes from a Beyerdynamic receiver: cut into lines by the per-connection framing buffer and read
// by the handler, with information requests outstanding on the connection.
#include "ReceiverFuzzSupport.h"
#include "receivers/BeyerHandler.h"
#include "receivers/PeerFrameBuffer.h"

#include <cstddef>
#include <cstdint>

namespace {
UserDefaults* gDefaults = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    gDefaults = receiver_fuzz::initialize(argc, argv, QStringLiteral("beyer"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    WirelessManager registry(receiver_fuzz::environment(gDefaults), {BeyerHandler::factory()});
    auto& beyer = dynamic_cast<BeyerHandler&>(*registry.handlers().front());
    const int connection = 0;
    // The first byte's bits say which channels were asked for, in order.
    for (int bit = 0; bit < 8; ++bit) beyer.noteInfoRequest(&connection, (data[0] >> bit) & 1);
    const QString host = QStringLiteral("127.0.0.2");
    auto buffer = PeerFrameBuffer::lines('\n', BeyerHandler::kMaxLineBytes);
    buffer.append(QByteArrayView(data + 1, qsizetype(size - 1)),
                  [&](QByteArrayView line) { beyer.processLine(host, line, &connection); });
    if (buffer.bufferedBytes() > BeyerHandler::kMaxLineBytes) __builtin_trap();
    receiver_fuzz::checkRecords(registry);
    return 0;
}
