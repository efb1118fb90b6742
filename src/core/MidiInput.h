#pragma once

#include "platform/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

// Names and keys of the "snapshotReceived" notification: one incoming MIDI message, posted on the
// main thread with {"byte1", "byte2", "channel" 0..15, "command" = status AND 0xF0}.
namespace MidiNotification {
inline const QString kSnapshotReceived = QStringLiteral("snapshotReceived");
inline const QString kByte1 = QStringLiteral("byte1");
inline const QString kByte2 = QStringLiteral("byte2");
inline const QString kChannel = QStringLiteral("channel");
inline const QString kCommand = QStringLiteral("command");
}  // namespace MidiNotification

// One short MIDI message as it came off a port: a status byte and up to two data bytes (missing
// data bytes read 0).
struct MidiMessage {
    std::uint8_t status = 0;
    std::uint8_t byte1 = 0;
    std::uint8_t byte2 = 0;
};

// The console's MIDI input: every readable MIDI port (a source) is connected, and each message
// that passes the filter becomes a "snapshotReceived" notification on the main thread, which the
// snapshot recall, the chat macros and the trigger learning act on.
//
// The ports are read through RtMidi: the ALSA sequencer where the machine has sound devices
// (/dev/snd), else RtMidi's JACK API. RtMidi reports no new or lost devices, so the port list is
// read again every second: new sources are connected, sources that went away are closed and
// logged (never a message box in the middle of a show).
//
// Filter (handleMessage): nothing while MIDI is bypassed; a control change with value 127 is
// dropped; so are the system real-time messages (0xF8 to 0xFF: clock, active sensing and the
// like, which arrive many times a second and must never become a trigger) and system-exclusive
// data. Everything else is posted, other system messages included.
//
// Threads: RtMidi calls back on its own thread (the ALSA reader, or the JACK process thread). The
// callback only copies the bytes into that port's bounded lock-free queue and wakes the main
// thread through an eventfd; it allocates, locks and logs nothing. A full queue drops the new
// message. Everything else, the filter and the posting included, runs on the main thread.
class MidiInput : public QObject {
    Q_OBJECT
public:
    enum class Backend { Automatic, Alsa, Jack };

    struct Environment {
        Backend backend = Backend::Automatic;
        // Name of the MIDI client(s) the input opens.
        QString clientName = QStringLiteral("Kelmora");
        // How often the port list is read.
        int pollIntervalMs = 1000;
        // MIDI bypass, read for every message; off when unset.
        std::function<bool()> bypassMIDI;
        // Where "snapshotReceived" is posted; the default centre when null.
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

    // The backend start() chose: ALSA when /dev/snd exists, else JACK (unless set).
    static Backend automaticBackend();

    // Reads the port list once: connects new sources, closes those that went away.
    void pollPorts();
    // Names of the ports connected now.
    QStringList connectedPorts() const;

    // The filter: the notification's userInfo for a message that passes, nothing for one that
    // is dropped (the bypass is not part of it).
    static std::optional<QVariantMap> snapshotReceivedInfo(const MidiMessage& message);
    // One message on the main thread: dropped while bypassed or by the filter, else posted.
    void handleMessage(const MidiMessage& message);

    // Takes every queued message now (the eventfd does this by itself).
    void drain();

private:
    struct Port;
    void openPort(unsigned index, const std::string& name);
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
};
