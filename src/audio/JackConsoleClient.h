#pragma once

#include "audio/AudioDevice.h"
#include "audio/CallbackEpoch.h"
#include "audio/CallbackTimes.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;

// The console's one JACK client: the sound server connection behind the input and output units.
//
// It opens the client once and activates it once; processing is gated by the units' own running
// flags, never by deactivating (which would drop every connection). It keeps one pool of capture
// ports ("in_1", "in_2", ...) and one of playback ports ("out_1", ...), registered as devices
// need them and kept for the whole run, so the port handles the callback holds never go stale.
// A device is another client that owns audio ports; see AudioDevice.
//
// Every period the process callback runs the MIDI renderer (the MIDI input port's reader,
// JackMidiInput), the capture renderer (the input unit, and through it the engine's input
// processing), then the playback renderer (the output unit), and nothing else. It allocates
// nothing, locks nothing, logs nothing. MIDI is read through this client too: the console adds
// no JACK client of its own to the graph.
//
// Server shutdown, clients and ports coming and going, and buffer-size changes arrive on a JACK
// thread; they only set a bit and write to an eventfd, and the signals below are emitted on the
// thread that owns this object (the main thread).
//
// Thread contract: everything but the process callback on the main thread.
class JackConsoleClient : public QObject, public AudioDeviceList {
    Q_OBJECT
public:
    // Periods above this many frames are refused: the units deliver nothing, the engine's
    // scratch buffers hold 1025 frames.
    static constexpr std::uint32_t kMaxFrames = 1024;

    // A unit run by the process callback.
    class Renderer {
    public:
        virtual ~Renderer() = default;
        // Audio thread. Called every period while the renderer is set.
        virtual void render(std::uint32_t frames) = 0;
    };

    explicit JackConsoleClient(QString clientName = QStringLiteral("Kelmora"), QObject* parent = nullptr);
    ~JackConsoleClient() override;
    JackConsoleClient(const JackConsoleClient&) = delete;
    JackConsoleClient& operator=(const JackConsoleClient&) = delete;

    // The console's client, opened on first use (on the main thread).
    static JackConsoleClient& sharedInstance();

    // Connects to the server named by JACK_DEFAULT_SERVER (or the default one) without starting
    // one, and activates. True when open; idempotent. After close() it opens a new client.
    bool open();
    // Leaves the server cleanly (deactivate, then close): the process callback has ended when this
    // returns and does not run again, and the server drops this client's ports at once instead of
    // finding them behind a dead process. The renderers are unset and the port pools emptied (the
    // handles died with the client): units set themselves again on a client opened later.
    // Main thread; nothing when not open.
    void close();
    bool isOpen() const { return client_ != nullptr && !serverLost_.load(std::memory_order_acquire); }
    // The server went away (the client stays unusable for the rest of the run).
    bool serverLost() const { return serverLost_.load(std::memory_order_acquire); }
    QString errorString() const { return error_; }
    QString clientName() const { return actualName_; }

    // The server's rate and period; 0 when not open.
    double sampleRate() const;
    std::uint32_t bufferSize() const;
    // Asks the server for a period of `frames` (nothing when it already runs at that). Returns
    // 0 on success, else a non-zero status; periods above kMaxFrames are refused.
    int requestBufferSize(std::uint32_t frames);

    // The first `count` ports of each pool, registering the missing ones. Fewer when the
    // server refuses to register more.
    std::vector<jack_port_t*> capturePorts(int count);
    std::vector<jack_port_t*> playbackPorts(int count);
    // Connects capture port k to the device's k-th output port, for every channel of the
    // device, and drops every other connection of the pool's capture ports. 0 when every
    // connection exists, else a non-zero status.
    int connectCapture(const AudioDevice& device);
    // Connects playback port k to the device's k-th input port likewise.
    int connectPlayback(const AudioDevice& device);
    // Full names of the ports connected to the named port (tests and diagnostics).
    QStringList connectionsOf(const QString& portName) const;
    QString fullPortName(jack_port_t* port) const;

    // MIDI: the input port of this client named `shortName`, registered on first use (nullptr
    // when the client is not open or the server refuses it).
    jack_port_t* midiInputPort(const QString& shortName);
    // Full names of the MIDI output ports of the other clients (the MIDI sources), in the
    // server's order.
    QStringList midiSourcePorts() const;
    // Whether the server's current graph connects this client's port to the named port.
    bool isConnected(jack_port_t* own, const QString& other) const;
    // jack_connect from `source` to `destination`: 0, EEXIST when the server already holds the
    // connection, else a non-zero status.
    int connectPorts(const QString& source, const QString& destination);

    void setMidiRenderer(Renderer* renderer) { midi_.store(renderer, std::memory_order_seq_cst); }
    Renderer* midiRenderer() const { return midi_.load(std::memory_order_relaxed); }
    void setCaptureRenderer(Renderer* renderer) { capture_.store(renderer, std::memory_order_seq_cst); }
    void setPlaybackRenderer(Renderer* renderer) { playback_.store(renderer, std::memory_order_seq_cst); }
    Renderer* captureRenderer() const { return capture_.load(std::memory_order_relaxed); }
    Renderer* playbackRenderer() const { return playback_.load(std::memory_order_relaxed); }

    const CallbackEpoch& epoch() const { return epoch_; }
    // The whole process callback's duration (entry to exit) and its start after the server's
    // wake-up for the cycle, every period.
    const CallbackTimes& callbackTimes() const { return times_; }
    std::uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }
    // Whether the server runs its clients' process threads with real-time scheduling.
    bool isRealtime() const { return isOpen() && jack_is_realtime(client_) != 0; }
    // The scheduling policy and priority the process thread runs at; false when not open.
    bool processThreadScheduling(int* policy, int* priority) const;
    // Periods longer than kMaxFrames that were answered with silence.
    std::uint64_t refusedPeriods() const { return refused_.load(std::memory_order_relaxed); }

    // AudioDeviceList: the other clients' audio ports, grouped by client, in port order.
    QList<AudioDevice> inputDevices() override;
    QList<AudioDevice> outputDevices() override;
    std::optional<AudioDevice> currentInputDevice() override;
    std::optional<AudioDevice> currentOutputDevice() override;
    // The full names of a device's output (capture) or input (playback) ports, in order.
    QStringList devicePorts(const QString& uid, bool outputPorts) const;

    // Waits (sleeping briefly) up to `timeoutMs` for the callback to complete a full period after
    // the call; false on time-out or when the client is not running.
    bool waitForCallbacks(int timeoutMs = 1000) const;

signals:
    void shutdown();
    void graphChanged();
    void bufferSizeChanged();

private:
    enum EventBit : unsigned { kShutdownBit = 1, kGraphBit = 2, kBufferBit = 4 };

    static int onProcess(jack_nframes_t frames, void* arg);
    static void onShutdown(jack_status_t code, const char* reason, void* arg);
    static int onXrun(void* arg);
    static void onClientRegistration(const char* name, int registered, void* arg);
    static void onPortRegistration(jack_port_id_t port, int registered, void* arg);
    static int onBufferSize(jack_nframes_t frames, void* arg);
    void raise(unsigned bits);
    void drainEvents();
    std::vector<jack_port_t*> ports(std::vector<jack_port_t*>& pool, int count, bool capture);
    int connectPool(const std::vector<jack_port_t*>& pool, const QStringList& devicePorts, bool capture);
    QList<AudioDevice> devices(bool inputs);
    int deviceNumber(const QString& uid);

    QString requestedName_;
    QString actualName_;
    QString error_;
    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> capturePool_;
    std::vector<jack_port_t*> playbackPool_;
    QHash<QString, int> numbers_;
    // Own port -> the device ports this client connected it to (main thread).
    QHash<QString, QStringList> madeConnections_;
    int eventFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;

    CallbackEpoch epoch_;
    CallbackTimes times_;
    std::vector<jack_port_t*> midiPorts_;
    std::atomic<Renderer*> midi_{nullptr};
    std::atomic<Renderer*> capture_{nullptr};
    std::atomic<Renderer*> playback_{nullptr};
    std::atomic<bool> serverLost_{false};
    std::atomic<unsigned> events_{0};
    std::atomic<std::uint64_t> xruns_{0};
    std::atomic<std::uint64_t> refused_{0};
};
