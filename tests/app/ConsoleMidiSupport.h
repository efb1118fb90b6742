#pragma once

// MIDI on a private JACK server for the end-to-end tests: a controller (an outside JACK client
// with one MIDI output port) and the console's MIDI input wired as the application wires it.

#include "app/snapshots/MidiWiring.h"
#include "platform/NotificationCenter.h"
#include "audio/JackConsoleClient.h"
#include "audio/JackMidiInput.h"
#include "audio/MidiInput.h"

#include <rtmidi/RtMidi.h>

#include <memory>
#include <string>
#include <vector>

// A MIDI controller on the JACK server: a client with one output port "out", sending raw messages.
struct MidiSender {
    std::unique_ptr<RtMidiOut> out;
    explicit MidiSender(const std::string& name) {
        out = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, name);
        out->openVirtualPort("out");
    }
    void send(std::vector<unsigned char> bytes) { out->sendMessage(&bytes); }
};

// The console's MIDI input on JACK: the MIDI port of the console's one JACK client
// ("console-midi"), set up by MidiWiring::makeInput.
struct ConsoleMidi {
    JackConsoleClient client{QStringLiteral("console-midi")};
    std::unique_ptr<JackMidiInput> reader;
    std::unique_ptr<MidiInput> input;

    explicit ConsoleMidi(NotificationCenter* notifications = nullptr) {
        MidiInput::Environment environment;
        environment.backend = MidiInput::Backend::Jack;
        environment.notifications = notifications ? notifications : &NotificationCenter::defaultCenter();
        if (client.open()) input = MidiWiring::makeInput(environment, client, reader);
    }
    ~ConsoleMidi() {
        input.reset();
        reader.reset();
    }
    bool start() { return input && reader && input->start(); }
    // Whether the input counts a port of the named client among its connected sources.
    bool connectedTo(const QString& sourceClient) const {
        for (const QString& port : input->connectedPorts()) {
            if (port.startsWith(sourceClient + ":")) return true;
        }
        return false;
    }
};
