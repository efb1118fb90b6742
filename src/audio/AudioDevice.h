#pragma once

#include <QList>
#include <QString>

#include <optional>

// One audio device as the console sees it. On JACK a device is a client that owns audio ports
// (the sound card is "system"; other programs can act as virtual sound cards): its unique
// identifier is the client name, its input channels are its output (capture) ports and its
// output channels its input (playback) ports, both in port order.
struct AudioDevice {
    QString name;
    QString uid;
    // Stable for the run: the same client keeps its number when it leaves and comes back.
    int number = 0;
    int inputChannels = 0;
    int outputChannels = 0;

    bool operator==(const AudioDevice&) const = default;
};

// The system's devices. Implementations read them from the sound server; tests can give a
// fixed list.
//
// Thread contract: main thread.
class AudioDeviceList {
public:
    virtual ~AudioDeviceList() = default;
    // Every device with at least one input channel / output channel, in a stable order.
    virtual QList<AudioDevice> inputDevices() = 0;
    virtual QList<AudioDevice> outputDevices() = 0;
    // The system's current input / output device: the sound card when it has such channels,
    // else the first such device; nothing when there is none.
    virtual std::optional<AudioDevice> currentInputDevice() = 0;
    virtual std::optional<AudioDevice> currentOutputDevice() = 0;
    // The device with this identifier now, if present (with its current channel counts).
    std::optional<AudioDevice> deviceWithUID(const QString& uid);
};
