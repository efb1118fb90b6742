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
};
