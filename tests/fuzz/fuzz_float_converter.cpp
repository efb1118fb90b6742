// The float converter over arbitrary capture layouts and buffers: whatever the format fields
// and buffer sizes, it reads only inside the buffers and writes only the requested frames.
#include "audio/VXAudioFloatConverter.h"
#include "platform/NotificationCenter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    AudioStreamFormat f;
    f.sampleRate = 48000;
    f.formatFlags = data[0];
    f.bitsPerChannel = data[1] % 80;
    f.channelsPerFrame = 1 + data[2] % 8;
    f.bytesPerFrame = data[3] % 64;
    f.bytesPerPacket = data[4] % 64;
    f.framesPerPacket = 1;
    const std::uint32_t frames = (std::uint32_t(data[5]) | std::uint32_t(data[6]) << 8) % 2049;
    const std::uint32_t bufferCount = data[7] % 9;
    data += 8;
    size -= 8;

    // Split the rest into bufferCount buffers (the last may be short or empty).
    std::vector<AudioBufferRef> buffers(bufferCount);
    const std::size_t share = bufferCount ? size / bufferCount : 0;
    for (std::uint32_t b = 0; b < bufferCount; ++b) {
        buffers[b].numberChannels = 1;
        buffers[b].data = data + b * share;
        buffers[b].dataByteSize = std::uint32_t(b + 1 == bufferCount ? size - b * share : share);
    }
    std::vector<std::vector<float>> out(f.channelsPerFrame, std::vector<float>(frames));
    std::vector<float*> outPtr;
    for (auto& o : out) outPtr.push_back(o.data());
    static NotificationCenter center;
    VXAudioFloatConverter converter(f, center);
    converter.convertDataFromAudioBufferList(buffers.data(), bufferCount, frames, outPtr.data());
    return 0;
}
