#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// The one status check behind every sound-server call of the units.
class VXAudioUtilities {
public:
    // Reports a non-zero status: "Error: <operation> (<code>)" on the standard error stream, then
    // runs the failure handler (the engine's: while it listens, stop it on the main thread and ask
    // the operator to restart). Zero does nothing. Any thread but the audio callback.
    static void checkResult(std::int32_t status, const char* operation);

    // The code text: the four bytes of the status, most significant first, between single quotes
    // when all are printable, else the status in signed decimal.
    static QString codeText(std::int32_t status);

    // Installed by the engine; runs on the thread that saw the failure and must hand over to the
    // main thread itself. Main thread.
    static void setFailureHandler(std::function<void()> handler);
};
