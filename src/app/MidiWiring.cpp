#include "app/MidiWiring.h"

#include "app/Console.h"
#include "core/UserSettingsManager.h"
#include "remote/ChatManager.h"

MidiWiring::MidiWiring(Console& console, ChatManager& chat, Options options) {
    UserSettingsManager& settings = console.settings();
    SnapshotRecall::Collaborators r;
    r.scenes = &console.scenes();
    r.settings = &settings;
    r.sendMacro = [&chat](int n) { chat.sendMacro(n); };
    r.dismissChatNotifier = std::move(options.dismissChatNotifier);
    recall_ = std::make_unique<SnapshotRecall>(std::move(r));
    recall_->observe();

    // The bypass decides at start whether MIDI is opened at all, and drops every message while
    // it is on.
    if (settings.bypassMIDI()) return;
    MidiInput::Environment m;
    m.backend = options.backend;
    m.bypassMIDI = [&settings] { return settings.bypassMIDI(); };
    input_ = std::make_unique<MidiInput>(std::move(m));
    input_->start();
}

MidiWiring::~MidiWiring() {
    input_.reset();
    recall_.reset();
}
