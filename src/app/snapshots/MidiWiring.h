#pragma once

#include "app/snapshots/SnapshotRecall.h"
#include "audio/MidiInput.h"

#include <functional>
#include <memory>

class ChatManager;
class Console;
class JackConsoleClient;
class JackMidiInput;

// Joins the MIDI input and the snapshot recall to the running console while it lives (the
// application keeps one for the run): the recall over the console's snapshot list, firing the
// chat macros through the chat manager and closing the paging notifier through the main window,
// and, unless MIDI is bypassed in the settings at start, the MIDI input feeding it. On JACK the
// input reads the MIDI port of the console's own JACK client (JackMidiInput), no other client.
//
// Thread contract: main thread only.
class MidiWiring {
public:
    struct Options {
        // Closes the paging notifier (the main window's); nothing when unset.
        std::function<void()> dismissChatNotifier;
        // Which MIDI system the input reads (ALSA where there are sound devices, else JACK).
        MidiInput::Backend backend = MidiInput::Backend::Automatic;
    };

    MidiWiring(Console& console, ChatManager& chat, Options options);
    ~MidiWiring();
    MidiWiring(const MidiWiring&) = delete;
    MidiWiring& operator=(const MidiWiring&) = delete;

    // The MIDI input as the console runs it, on `environment`'s backend (Automatic resolved here).
    // On JACK it reads the MIDI port of `jack`, the console's one JACK client, through `reader`
    // (made here; nullptr when the port cannot be opened, and the input then does not start). Not
    // started yet.
    static std::unique_ptr<MidiInput> makeInput(MidiInput::Environment environment, JackConsoleClient& jack,
                                                std::unique_ptr<JackMidiInput>& reader);

    SnapshotRecall& recall() { return *recall_; }
    // None while MIDI is bypassed.
    MidiInput* input() { return input_.get(); }
    // The JACK MIDI port's reader; none while bypassed or on the ALSA sequencer.
    JackMidiInput* jackMidi() { return jackMidi_.get(); }

private:
    std::unique_ptr<SnapshotRecall> recall_;
    std::unique_ptr<JackMidiInput> jackMidi_;
    std::unique_ptr<MidiInput> input_;
};
