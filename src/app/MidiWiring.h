#pragma once

#include "app/SnapshotRecall.h"
#include "core/MidiInput.h"

#include <functional>
#include <memory>

class ChatManager;
class Console;

// Joins the MIDI input and the snapshot recall to the running console while it lives (the
// application keeps one for the run): the recall over the console's snapshot list, firing the
// chat macros through the chat manager and closing the paging notifier through the main window,
// and, unless MIDI is bypassed in the settings at start, the MIDI input feeding it.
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

    SnapshotRecall& recall() { return *recall_; }
    // None while MIDI is bypassed.
    MidiInput* input() { return input_.get(); }

private:
    std::unique_ptr<SnapshotRecall> recall_;
    std::unique_ptr<MidiInput> input_;
};
