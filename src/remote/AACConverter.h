#pragma once

#include <QByteArray>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

class SpscRing;

// A client slot's AAC encoders: one stereo, one mono, both AAC-LC at 48000 Hz, giving raw
// packets (no header; a station knows the format from the message kind). Input is 32-bit float
// PCM at the engine's rate, pulled from the slot's stream rings; a 96000 Hz input is resampled
// to 48000 Hz first.
//
// One conversion hands out at most two packets. It takes input from the rings only while the
// encoder needs more to complete a packet (at most 5120 frames at a time); frames that do not
// yet fill a packet (1024 frames) stay inside the converter until the next conversion.
//
// Thread contract: main thread (the slot and the stream pass); the rings' consumer side.
class AACConverter {
public:
    static constexpr int kOutputRate = 48000;
    static constexpr int kFramesPerPacket = 1024;
    static constexpr int kInputFrames = 5120;
    static constexpr int kPacketsPerConversion = 2;
    static constexpr long kStereoBitRate = 128000;
    static constexpr long kMonoBitRate = 64000;

    // The packets of one conversion, in encoder order (0, 1 or 2).
    struct Packets {
        int count = 0;
        std::array<QByteArray, kPacketsPerConversion> bytes;
    };

    AACConverter();
    ~AACConverter();
    AACConverter(const AACConverter&) = delete;
    AACConverter& operator=(const AACConverter&) = delete;

    // Builds the stereo and mono encoders for input at `inputRate` Hz (48000 or 96000; any
    // positive rate is resampled). A failure leaves converterAvailable() false.
    void createConverter(double inputRate = kOutputRate);
    // Both encoders exist.
    bool converterAvailable() const;
    double inputRate() const { return inputRate_; }
    // Follows a new engine rate: rebuilds the encoders when it differs (what they held is lost).
    void setInputRate(double inputRate);

    // One conversion from the left and right rings (same count from each) or from one ring.
    // Encoder errors are not reported: the result then holds what was produced, maybe nothing.
    const Packets& convertStereo(SpscRing& dataL, SpscRing& dataR);
    const Packets& convertMono(SpscRing& data);

private:
    class Encoder;
    std::unique_ptr<Encoder> stereo_;
    std::unique_ptr<Encoder> mono_;
    double inputRate_ = kOutputRate;
    Packets out_;
};
