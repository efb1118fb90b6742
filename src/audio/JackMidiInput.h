#pragma once

#include "audio/JackConsoleClient.h"
#include "core/MidiSourceHost.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

class SpscRing;

// JACK MIDI for the console's MIDI input, read through the console's own JACK client: one MIDI
// input port ("midi_in") of that client, to which every MIDI source of the graph is connected.
//
// The client's process callback runs render() every period: it copies each whole message
// (readMidiEvent: system-exclusive data and the messages that run by themselves are skipped, an
// event that is not one whole message is dropped and counted) into a bounded lock-free queue. It
// allocates nothing, locks nothing, logs nothing and makes no system call: it wakes no other
// thread (a wake-up from the callback is a system call that can wait on the scheduler's locks,
// and made the client miss its deadline). A full queue drops the new message (counted). The main
// thread looks at the queue every kPollMs and emits messagesWaiting() when it holds something;
// the receiver takes the messages (takeMessages) and reports the counts (drops).
//
// Sources are judged by their live connection to the port, not by their names: a controller
// unplugged and plugged back under the same name, however fast, is no longer connected and is
// connected again. A changed graph is announced (sourcesChanged) only once the console's client
// has run a full period after the change, so the connections read then include it.
//
// Thread contract: everything but render() on the main thread; the console's client outlives
// this object.
class JackMidiInput : public QObject, public MidiSourceHost, private JackConsoleClient::Renderer {
    Q_OBJECT
public:
    // Messages the queue holds until the main thread takes them.
    static constexpr std::size_t kQueueMessages = 1024;
    static constexpr const char* kPortName = "midi_in";
    // How often the main thread looks for queued messages: well below what a player notices
    // between a pedal and the recall it triggers.
    static constexpr int kPollMs = 4;

    explicit JackMidiInput(JackConsoleClient& client, QObject* parent = nullptr);
    ~JackMidiInput() override;
    JackMidiInput(const JackMidiInput&) = delete;
    JackMidiInput& operator=(const JackMidiInput&) = delete;

    // Registers the port and has the process callback read it. False when the client is not
    // open or the port cannot be registered.
    bool open();
    bool isOpen() const { return port_ != nullptr; }
    // The port's full name ("console:midi_in").
    QString portName() const;
    // Messages lost to a full queue.
    std::uint64_t droppedMessages() const { return dropped_.load(std::memory_order_relaxed); }
    // Events dropped as not one whole message.
    std::uint64_t malformedMessages() const { return malformed_.load(std::memory_order_relaxed); }

    Changes connectSources() override;
    QStringList connectedSources() const override;
    std::size_t takeMessages(MidiMessage* out, std::size_t capacity) override;
    Drops drops() const override;

signals:
    void messagesWaiting();
    void sourcesChanged();

private:
    void render(std::uint32_t frames) override;
    void graphChanged();
    void settleTick();
    void poll();

    JackConsoleClient& client_;
    jack_port_t* port_ = nullptr;
    std::unique_ptr<SpscRing> queue_;
    QTimer poll_;
    QTimer settle_;
    std::uint64_t settledAt_ = 0;
    std::set<QString> connected_;
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> malformed_{0};
};
