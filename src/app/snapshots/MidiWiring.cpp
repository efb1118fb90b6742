/*
 * Builds the console's snapshot recall and, unless MIDI is bypassed at start, the MIDI input that
 * feeds it. makeInput resolves the Automatic backend. On JACK it opens a JackMidiInput reader
 * before the input exists, so the input gets the reader as its host. The reader's signals then
 * drive the input's drain and port polling.
 */
#include "app/snapshots/MidiWiring.h"

#include "app/Console.h"
#include "audio/JackMidiInput.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "remote/ChatManager.h"

MidiWiring::MidiWiring(Console& console, ChatManager& chat, Options options) {
    KELMORA_ASSERT_MAIN_THREAD();
    UserSettingsManager& settings = console.settings();
    SnapshotRecall::Collaborators r;
    r.scenes = &console.scenes();
    r.settings = &settings;
    r.notifications = &console.notifications();
    // The lambda keeps a reference to `chat`, so the chat manager must outlive this wiring.
    r.sendMacro = [&chat](int n) { chat.sendMacro(n); };
    r.dismissChatNotifier = std::move(options.dismissChatNotifier);
    recall_ = std::make_unique<SnapshotRecall>(std::move(r));
    recall_->observe();

    // The bypass decides at start whether MIDI is opened at all, and drops every message while
    // it is on.
    if (settings.bypassMIDI()) return;
    MidiInput::Environment m;
    m.backend = options.backend;
    m.notifications = &console.notifications();
    m.bypassMIDI = [&settings] { return settings.bypassMIDI(); };
    input_ = makeInput(std::move(m), console.jack(), jackMidi_);
    input_->start();
}

std::unique_ptr<MidiInput> MidiWiring::makeInput(MidiInput::Environment environment, JackConsoleClient& jack,
                                                 std::unique_ptr<JackMidiInput>& reader) {
    if (environment.backend == MidiInput::Backend::Automatic) environment.backend = MidiInput::automaticBackend();
    // Any earlier reader is dropped first, so a non-JACK backend or a failed open leaves `reader`
    // null.
    reader.reset();
    if (environment.backend == MidiInput::Backend::Jack) {
        reader = std::make_unique<JackMidiInput>(jack);
        if (reader->open()) {
            environment.host = reader.get();
        } else {
            reader.reset();  // the input says why it does not start
        }
    }
    auto input = std::make_unique<MidiInput>(std::move(environment));
    if (reader) {
        QObject::connect(reader.get(), &JackMidiInput::messagesWaiting, input.get(), &MidiInput::drain);
        QObject::connect(reader.get(), &JackMidiInput::sourcesChanged, input.get(), &MidiInput::pollPorts);
    }
    return input;
}

// The input goes first, ahead of the reader it is connected to and was given as host, and the
// recall goes last.
MidiWiring::~MidiWiring() {
    KELMORA_ASSERT_MAIN_THREAD();
    input_.reset();
    jackMidi_.reset();
    recall_.reset();
}
