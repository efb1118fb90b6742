/*
 * Looks up a device by identifier in the input list first; an unknown identifier gives nothing.
 */
#include "audio/AudioDevice.h"

std::optional<AudioDevice> AudioDeviceList::deviceWithUID(const QString& uid) {
    for (const AudioDevice& d : inputDevices()) {
        if (d.uid == uid) return d;
    }
    for (const AudioDevice& d : outputDevices()) {
        if (d.uid == uid) return d;
    }
    return std::nullopt;
}
