#pragma once

#include <cstdint>

// A linear-PCM stream description: what a capture delivers and what a unit plays.
struct AudioStreamFormat {
    static constexpr std::uint32_t kLinearPCM = 0x6C70636D;  // 'lpcm'
    enum Flags : std::uint32_t {
        kIsFloat = 1u << 0,
        kIsBigEndian = 1u << 1,
        kIsSignedInteger = 1u << 2,
        kIsPacked = 1u << 3,
        kIsNonInterleaved = 1u << 5,
    };

    double sampleRate = 0;
    std::uint32_t formatID = kLinearPCM;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;

    // The console's own format: 32-bit float, non-interleaved, one frame per packet.
    static AudioStreamFormat floatFormat(std::uint32_t channels, double sampleRate) {
        AudioStreamFormat f;
        f.sampleRate = sampleRate;
        f.formatFlags = kIsFloat | kIsPacked | kIsNonInterleaved;
        f.bytesPerPacket = 4;
        f.framesPerPacket = 1;
        f.bytesPerFrame = 4;
        f.channelsPerFrame = channels;
        f.bitsPerChannel = 32;
        return f;
    }

    bool isNonInterleaved() const { return (formatFlags & kIsNonInterleaved) != 0; }

    // Equal in every field but the sample rate.
    bool sameLayout(const AudioStreamFormat& o) const {
        return formatID == o.formatID && formatFlags == o.formatFlags && bytesPerPacket == o.bytesPerPacket &&
               framesPerPacket == o.framesPerPacket && bytesPerFrame == o.bytesPerFrame &&
               channelsPerFrame == o.channelsPerFrame && bitsPerChannel == o.bitsPerChannel;
    }
    bool operator==(const AudioStreamFormat&) const = default;
};

// One buffer of a buffer list: a channel's samples (non-interleaved) or all channels' frames.
struct AudioBufferRef {
    std::uint32_t numberChannels = 1;
    std::uint32_t dataByteSize = 0;
    const void* data = nullptr;
};
