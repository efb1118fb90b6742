// MIDI events from outside devices: the readers' check of one event (readMidiEvent) over events
// of any length and any bytes, then the input's filter over what it takes. A message taken is
// whole (a status byte, exactly the data bytes the status needs, each below 0x80, and never
// system-exclusive or timing); a message the filter passes carries a command and channel taken
// from a status byte that is neither system-exclusive, real-time nor a time-code quarter frame,
// and never a control change with value 127.
#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

namespace {

void filter(const MidiMessage& m) {
    const auto info = snapshotReceivedInfo(m);
    if (!info) return;
    const int command = info->value(NotificationKey::kCommand).toInt();
    const int channel = info->value(NotificationKey::kChannel).toInt();
    if (m.status < 0x80 || m.status == 0xF0 || m.status == 0xF1 || m.status >= 0xF7) std::abort();
    if (command != (m.status & 0xF0) || channel != (m.status & 0x0F)) std::abort();
    if (command == 0xB0 && m.byte2 == 127) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Events: a length byte (0..7) and that many bytes, as a port hands them over.
    for (std::size_t at = 0; at < size;) {
        const std::size_t length = std::min<std::size_t>(data[at] % 8, size - at - 1);
        const std::uint8_t* event = data + at + 1;
        at += 1 + length;
        MidiMessage m;
        if (readMidiEvent(event, length, m) != MidiEvent::Message) continue;
        if (length != midiMessageLength(event[0]) || m.status != event[0]) std::abort();
        if (m.status < 0x80 || m.status == 0xF0 || m.status == 0xF7 || isMidiTimingMessage(m.status)) std::abort();
        if (m.byte1 >= 0x80 || m.byte2 >= 0x80) std::abort();
        if (m.byte1 != (length > 1 ? event[1] : 0) || m.byte2 != (length > 2 ? event[2] : 0)) std::abort();
        filter(m);
    }
    // The filter alone, over any three bytes.
    for (std::size_t at = 0; at + 3 <= size; at += 3) filter(MidiMessage{data[at], data[at + 1], data[at + 2]});
    return 0;
}
