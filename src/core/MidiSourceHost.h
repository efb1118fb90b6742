#pragma once

#include <QStringList>

#include <cstddef>
#include <cstdint>

// One short MIDI message as it came off a port: a status byte and up to two data bytes (missing
// data bytes read 0).
struct MidiMessage {
    std::uint8_t status = 0;
    std::uint8_t byte1 = 0;
    std::uint8_t byte2 = 0;
};

// Messages that run on by themselves many times a second whatever the operator does: the system
// real-time messages (0xF8 to 0xFF: clock, start/stop, active sensing, reset) and the time-code
// quarter frames (0xF1). None of them is ever a trigger; readers may drop them before queueing,
// so that a running clock or time code does not wake the main thread for nothing.
constexpr bool isMidiTimingMessage(std::uint8_t status) { return status == 0xF1 || status >= 0xF8; }

// The bytes a whole message with this status byte has, the status included: 3 for note off and
// on, key pressure, control change, pitch bend and song position; 2 for program change, channel
// pressure, song select and time-code quarter frames; 1 for tune request, the undefined system
// common statuses (0xF4, 0xF5) and the real-time messages. 0 for a data byte (no status) and for
// system-exclusive data (0xF0, 0xF7), whose length the status does not tell.
constexpr std::size_t midiMessageLength(std::uint8_t status) {
    if (status < 0x80 || status == 0xF0 || status == 0xF7) return 0;
    if (status < 0xF0) {
        const std::uint8_t kind = status & 0xF0;
        return (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    }
    if (status == 0xF2) return 3;
    if (status == 0xF1 || status == 0xF3) return 2;
    return 1;
}

// What a reader makes of one event as a MIDI port delivers it (one message's bytes).
enum class MidiEvent {
    Message,  // a whole message that may be a trigger: queue it
    Ignored,  // a whole message that is never a trigger (system-exclusive, clock, time code): skip it
    Malformed,  // not one whole message: drop it and count it
};

// Judges one event: a message is taken only whole, a status byte and exactly the data bytes its
// status needs, each below 0x80 (a truncated event is never read with zeros in place of the
// missing bytes). System-exclusive data (starting 0xF0 or 0xF7) and the timing messages are
// Ignored; an event without a status byte, with too few or too many bytes or with a data byte of
// 0x80 or more is Malformed. For a Message, `out` holds it (missing data bytes 0). The one check
// every MIDI reader uses; safe on a real-time thread (no allocation, no lock).
constexpr MidiEvent readMidiEvent(const std::uint8_t* bytes, std::size_t size, MidiMessage& out) noexcept {
    if (size == 0 || !bytes) return MidiEvent::Malformed;
    const std::uint8_t status = bytes[0];
    if (status == 0xF0 || status == 0xF7) return MidiEvent::Ignored;
    const std::size_t length = midiMessageLength(status);
    if (length == 0 || size != length) return MidiEvent::Malformed;
    for (std::size_t i = 1; i < size; ++i) {
        if (bytes[i] >= 0x80) return MidiEvent::Malformed;
    }
    if (isMidiTimingMessage(status)) return MidiEvent::Ignored;
    out = MidiMessage{status, size > 1 ? bytes[1] : std::uint8_t(0), size > 2 ? bytes[2] : std::uint8_t(0)};
    return MidiEvent::Message;
}

// A MIDI system that owns the connections for the MIDI input: it connects the sources and
// queues what they send, on a thread of its own; the input drives it from the main thread.
//
// Thread contract: every call on the main thread.
class MidiSourceHost {
public:
    struct Changes {
        QStringList connected;  // sources connected by this call (a source back after a loss too)
        QStringList gone;  // sources that went away since the last call
    };

    virtual ~MidiSourceHost() = default;

    // Connects every source that is not connected now: one that appeared, and one that went
    // away and came back, however fast (a source is judged by its live connection, not by its
    // name). Destinations are never connected.
    virtual Changes connectSources() = 0;
    // Names of the sources connected now.
    virtual QStringList connectedSources() const = 0;
    // Moves up to `capacity` queued messages into `out`, in arrival order; returns the count.
    virtual std::size_t takeMessages(MidiMessage* out, std::size_t capacity) = 0;

    // Messages dropped since the start, counted by the thread that reads the port.
    struct Drops {
        std::uint64_t queueFull = 0;  // whole messages lost to a full queue
        std::uint64_t malformed = 0;  // events that were not one whole message
    };
    virtual Drops drops() const = 0;
};
