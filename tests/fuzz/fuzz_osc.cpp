// OSC packets and TCP streams from outside senders: the packet reader and the stream framing.
#include "remote/OscPacket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    (void)Osc::parsePacket(bytes, size);
    // The same bytes as a stream, cut into a few reads; every packet it yields is parsed.
    Osc::StreamReader reader(4096);
    const std::size_t step = size / 3 + 1;
    for (std::size_t at = 0; at < size; at += step) {
        if (!reader.feed(bytes + at, std::min(step, size - at))) break;
        for (const QByteArray& packet : reader.takePackets()) (void)Osc::parsePacket(packet);
    }
    return 0;
}
