#pragma once

// A client slot's AAC encoders (one stereo, one mono, 48 kHz) with their buffers.
//
// Until the encoders are built, createConverter() makes nothing and converterAvailable() stays
// NO, so the slot's clients are told that AAC is not available and get PCM streams.
//
// Thread contract: main thread (the stream timer and the slot).
class AACConverter {
public:
    AACConverter() = default;
    AACConverter(const AACConverter&) = delete;
    AACConverter& operator=(const AACConverter&) = delete;

    // Builds the stereo and mono encoders.
    void createConverter() {}
    // Both encoders exist.
    bool converterAvailable() const { return false; }
};
