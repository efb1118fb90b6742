/*
 * Builds, from a captured PCM description, a float target with the same channel count and sample
 * rate, decides once whether the input layout can be read, and announces at construction whether
 * the two formats differ. Conversion handles one output channel at a time. It picks the source
 * buffer, byte offset and stride from the interleaving, decodes each sample with sampleAt, and
 * zero-fills whatever cannot be read.
 */
#include "audio/VXAudioFloatConverter.h"

#include "core/NotificationNames.h"
#include "platform/NotificationCenter.h"

#include <cstring>

VXAudioFloatConverter::VXAudioFloatConverter(const AudioStreamFormat& inputFormat, NotificationCenter& notifications)
    : input_(inputFormat),
      float_(AudioStreamFormat::floatFormat(inputFormat.channelsPerFrame, inputFormat.sampleRate)) {
    // Example: 8 bytes per packet gives 512 frames. A packet size of 0 gives 4096 / 2048 = 2.
    packetsPerBuffer_ = input_.bytesPerPacket > 0 ? 4096 / input_.bytesPerPacket : 4096 / 2048;
    // 24-bit input gives 3; bit depths that are not whole bytes are rejected by readable_ below.
    bytesPerSample_ = input_.bitsPerChannel / 8;
    const bool isFloat = (input_.formatFlags & AudioStreamFormat::kIsFloat) != 0;
    // Non-interleaved buffers hold one channel each, so a frame is one sample; interleaved 16-bit
    // stereo gives 4.
    const std::uint32_t perFrame =
        input_.isNonInterleaved() ? bytesPerSample_ : bytesPerSample_ * input_.channelsPerFrame;
    // When false, conversion skips every buffer and each channel comes out silent.
    readable_ =
        input_.formatID == AudioStreamFormat::kLinearPCM && input_.channelsPerFrame > 0 &&
        input_.bitsPerChannel % 8 == 0 && input_.bytesPerFrame == perFrame &&
        (isFloat ? (bytesPerSample_ == 4 || bytesPerSample_ == 8) : (bytesPerSample_ >= 1 && bytesPerSample_ <= 4));
    notifications.post(Notifications::kAudioDescriptionDiffer, {{NotificationKey::kIsDifferent, isDifferent()}});
}

float VXAudioFloatConverter::sampleAt(const std::uint8_t* p) const {
    const bool big = (input_.formatFlags & AudioStreamFormat::kIsBigEndian) != 0;
    std::uint8_t b[8] = {};
    // Reorders big-endian bytes so b always holds the least significant byte first; the unused
    // tail of b stays zero.
    for (std::uint32_t i = 0; i < bytesPerSample_; ++i) b[i] = big ? p[bytesPerSample_ - 1 - i] : p[i];
    if (input_.formatFlags & AudioStreamFormat::kIsFloat) {
        if (bytesPerSample_ == 4) {
            float f;
            std::memcpy(&f, b, 4);
            return f;
        }
        double d;
        std::memcpy(&d, b, 8);
        return static_cast<float>(d);
    }
    std::uint32_t u = 0;
    for (std::uint32_t i = 0; i < bytesPerSample_; ++i) u |= std::uint32_t(b[i]) << (8 * i);
    const std::uint32_t bits = bytesPerSample_ * 8;
    const bool isSigned = (input_.formatFlags & AudioStreamFormat::kIsSignedInteger) != 0;
    // Full-scale magnitude 2^(bits-1), e.g. 32768 for 16 bits.
    const double full = double(std::uint64_t(1) << (bits - 1));
    if (isSigned) {
        // Sign-extends by hand: 16-bit 0xFFFF is 65535 - 65536 = -1, giving -1/32768.
        const std::int64_t v =
            (u & (std::uint32_t(1) << (bits - 1))) ? std::int64_t(u) - (std::int64_t(1) << bits) : std::int64_t(u);
        return static_cast<float>(double(v) / full);
    }
    // Unsigned samples are offset binary: for 8 bits, 128 gives 0, 0 gives -1 and 255 gives
    // 127/128.
    return static_cast<float>((double(u) - full) / full);
}

void VXAudioFloatConverter::convertDataFromAudioBufferList(const AudioBufferRef* buffers, std::uint32_t bufferCount,
                                                           std::uint32_t frames, float* const* floats) const {
    if (frames == 0) return;
    const std::uint32_t channels = input_.channelsPerFrame;
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* out = floats[c];
        // A null output array leaves that channel unwritten.
        if (!out) continue;
        const AudioBufferRef* buf = nullptr;
        std::uint32_t offset = 0, stride = 0;
        if (readable_) {
            if (input_.isNonInterleaved()) {
                buf = c < bufferCount ? &buffers[c] : nullptr;
                stride = bytesPerSample_;
            } else {
                // Interleaved data sits in buffer 0. For example, channel 1 of 16-bit stereo,
                // frame 3, starts at byte 3 x 4 + 2 = 14.
                buf = bufferCount > 0 ? &buffers[0] : nullptr;
                offset = c * bytesPerSample_;
                stride = input_.bytesPerFrame;
            }
        }
        std::uint32_t i = 0;
        if (buf && buf->data) {
            const auto* base = static_cast<const std::uint8_t*>(buf->data);
            for (; i < frames; ++i) {
                // The product is computed in 64 bits so a large frame index times the stride
                // cannot wrap.
                const std::uint64_t at = std::uint64_t(i) * stride + offset;
                // Reading stops at the first sample that does not fit wholly inside the buffer.
                if (at + bytesPerSample_ > buf->dataByteSize) break;
                out[i] = sampleAt(base + at);
            }
        }
        // This silences the frames after a short buffer, or every frame when there is no buffer.
        for (; i < frames; ++i) out[i] = 0.0f;
    }
}
