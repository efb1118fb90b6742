#pragma once

#include "core/MidiSourceHost.h"
#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"
#include "platform/NotificationCenter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

// The console's MIDI input: every readable MIDI port (a source) is connected, and each message
// that passes the filter becomes a "snapshotReceived" notification on the main thread, which the
// snapshot recall, the chat macros and the trigger learning act on.
//
// Two ways in:
// - JACK MIDI through a MidiSourceHost: the MIDI input port of the console's own JACK client,
//   read by its one process callback (no further JACK client in the graph). The host connects
//   the sources; the composition root tells the input when the graph changed (pollPorts) and
//   when messages wait (drain).
// - The ALSA sequencer through RtMidi, where the machine has sound devices (/dev/snd): one
//   RtMidi input per source. RtMidi reports no new or lost devices, so the port list is read
//   again every poll interval; RtMidi's thread only copies the bytes into that port's bounded
//   lock-free queue and wakes the main thread through an eventfd (it allocates, locks and logs
//   nothing; a full queue drops the new message).
// Either way the port list is also read every poll interval, new sources are connected and
// logged ("connecting to ..."), sources that went away are logged, never shown in a message
// box in the middle of a show.
//
// Both readers take a message only whole (readMidiEvent, core/MidiSourceHost.h): an event that
// is not one whole message is dropped, as is a message behind a full queue. The reading threads
// only count those; the main thread logs the counts (reportDrops, after every drain and poll),
// at most one line a second with the count since the last line.
//
// Filter (handleMessage): nothing while MIDI is bypassed; otherwise what snapshotReceivedInfo
// (core/MidiTrigger.h) passes is posted.
//
// Threads: the filter and the posting run on the main thread.
class MidiInput : public QObject {
    Q_OBJECT
public:
    enum class Backend { Automatic, Alsa, Jack };

    struct Environment {
        Backend backend = Backend::Automatic;
        // Name of the ALSA sequencer client(s) the input opens.
        QString clientName = QStringLiteral("Kelmora");
        // JACK MIDI: the host that connects the sources (the console's JACK client). Required
        // for the JACK backend; not owned, outlives the input.
        MidiSourceHost* host = nullptr;
        // How often the port list is read.
        int pollIntervalMs = 1000;
        // MIDI bypass, read for every message; off when unset.
        std::function<bool()> bypassMIDI;
        // Where "snapshotReceived" is posted; required.
        NotificationCenter* notifications = nullptr;
    };

    // Messages one port can hold until the main thread takes them.
    static constexpr int kQueueMessages = 1024;

    explicit MidiInput(Environment environment, QObject* parent = nullptr);
    ~MidiInput() override;
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Reads the port list now and then every poll interval. False (and a log line) when the MIDI
    // system cannot be opened at all; the console runs on without MIDI then.
    bool start();
    void stop();
    bool isRunning() const { return running_; }

    // The backend start() chooses: ALSA when /dev/snd exists, else JACK (unless set).
    static Backend automaticBackend();

    // Reads the port list once: connects new sources, closes those that went away.
    void pollPorts();
    // Names of the ports connected now.
    QStringList connectedPorts() const;

    // One message on the main thread: dropped while bypassed or by the filter, else posted.
    void handleMessage(const MidiMessage& message);

    // Takes every queued message now (the ALSA path's eventfd does this by itself; on JACK the
    // host's wake-up is connected to it), then reports the dropped ones.
    void drain();

    // Messages dropped since the start by the readers of the running backend.
    MidiSourceHost::Drops drops() const;
    // Logs the messages dropped since the last line, unless a line was written less than a
    // second ago; then a timer writes it when the second is over.
    void reportDrops();

    static constexpr qint64 kDropReportIntervalMs = 1000;

private:
    struct Port;
    void openPort(unsigned index, const std::string& name);
    void pollAlsaPorts();
    void pollHost();
    // Adds the counts of a port about to close to those of the ports closed before.
    void keepDrops(const Port& port);
    NotificationCenter& notifications() const;

    Environment environment_;
    Backend backend_ = Backend::Alsa;
    bool running_ = false;
    int wakeFd_ = -1;
    QSocketNotifier* wakeNotifier_ = nullptr;
    QTimer pollTimer_;
    // Lists the ports; opens none.
    std::unique_ptr<class RtMidiIn> lister_;
    std::map<std::string, std::unique_ptr<Port>> ports_;
    // The drops of the ALSA ports closed so far.
    MidiSourceHost::Drops closedDrops_;
    // The counts as last read, and what of them no line has told yet.
    MidiSourceHost::Drops counted_;
    MidiSourceHost::Drops unreported_;
    QElapsedTimer lastDropLine_;
    QTimer dropReport_;
};
