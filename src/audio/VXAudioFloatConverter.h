#pragma once

#include "audio/AudioStreamFormat.h"

#include <QString>

#include <cstdint>
#include <vector>

class NotificationCenter;

// Converts captured linear PCM (8/16/24/32-bit integers or 32/64-bit floats, interleaved or
// not, either byte order) into one float array per channel.
//
// Creating a converter posts "AudioDescriptionDiffer" to the centre it is given, with object
// {"IsDifferent": bool}: NO
// when the input already is the float format (every field but the sample rate equal), YES
// otherwise.
//
// Thread contract: created on the main thread; convert() allocates nothing and may run on the
// audio thread.
class VXAudioFloatConverter {
public:
    VXAudioFloatConverter(const AudioStreamFormat& inputFormat, NotificationCenter& notifications);

    const AudioStreamFormat& inputFormat() const { return input_; }
    const AudioStreamFormat& floatFormat() const { return float_; }
    bool isDifferent() const { return !input_.sameLayout(float_); }
    // Frames converted per request: 4096 / bytes per packet, or, for inputs without a fixed
    // packet size, 4096 / 2048.
    std::uint32_t packetsPerBuffer() const { return packetsPerBuffer_; }
    // Whether the input layout is one this converter reads.
    bool canConvert() const { return readable_; }

    // Converts `frames` frames of the buffer list into floats[channel][0..frames). A layout it
    // cannot read, or buffers too short for the frames, give silence for the missing part.
    void convertDataFromAudioBufferList(const AudioBufferRef* buffers, std::uint32_t bufferCount, std::uint32_t frames,
                                        float* const* floats) const;

private:
    float sampleAt(const std::uint8_t* p) const;

    AudioStreamFormat input_;
    AudioStreamFormat float_;
    std::uint32_t packetsPerBuffer_ = 0;
    std::uint32_t bytesPerSample_ = 0;
    bool readable_ = false;
};
