// MIDI messages from outside devices: the input's filter over any status and data bytes. A
// message it passes carries a command and channel taken from a status byte that is neither
// system-exclusive, real-time nor a time-code quarter frame, and never a control change with
// value 127.
#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; at + 3 <= size; at += 3) {
        const MidiMessage m{data[at], data[at + 1], data[at + 2]};
        const auto info = snapshotReceivedInfo(m);
        if (!info) continue;
        const int command = info->value(NotificationKey::kCommand).toInt();
        const int channel = info->value(NotificationKey::kChannel).toInt();
        if (m.status < 0x80 || m.status == 0xF0 || m.status == 0xF1 || m.status >= 0xF7) std::abort();
        if (command != (m.status & 0xF0) || channel != (m.status & 0x0F)) std::abort();
        if (command == 0xB0 && m.byte2 == 127) std::abort();
    }
    return 0;
}
