/*
 * Runs the console's single JACK client and everything that goes through it. open() registers the
 * process, shutdown, xrun, registration and buffer-size callbacks, then activates; close() tears
 * it all down and forgets every port handle. Audio ports come from two pools that only grow, and
 * connectPool reconciles each pool port with one wanted device port. The callbacks JACK runs on
 * its own threads only set bits in events_ and write to the eventfd; drainEvents, woken by the
 * socket notifier on the main thread, turns those bits into signals. waitForCallbacks polls the
 * epoch that the guard around the process callback advances.
 */
#include "audio/JackConsoleClient.h"

#include "audio/CallbackGuard.h"

#include <QSocketNotifier>
#include <QStringList>

#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Uid that currentInputDevice and currentOutputDevice prefer; when no device has it, they fall
// back to the first device listed.
const char* const kSoundCard = "system";

// Client part of a full port name: "system:capture_1" gives "system", and a name without a colon
// comes back whole.
QString clientOf(const QString& portName) { return portName.section(QLatin1Char(':'), 0, 0); }

// Lists the server's ports of one type that match the flags; empty with no client or no matching
// ports. The null-terminated array from jack_get_ports is released with jack_free.
QStringList portNames(jack_client_t* client, unsigned long flags, const char* type = JACK_DEFAULT_AUDIO_TYPE) {
    QStringList names;
    if (!client) return names;
    const char** ports = jack_get_ports(client, nullptr, type, flags);
    if (!ports) return names;
    for (const char** p = ports; *p; ++p) names << QString::fromUtf8(*p);
    jack_free(ports);
    return names;
}

}  // namespace

JackConsoleClient::JackConsoleClient(QString clientName, QObject* parent)
    : QObject(parent), requestedName_(std::move(clientName)) {}

// close() runs first so no JACK callback is still running, and the notifier is reset before its
// eventfd is closed.
JackConsoleClient::~JackConsoleClient() {
    close();
    notifier_.reset();
    if (eventFd_ >= 0) ::close(eventFd_);
}

// Created once and never deleted. If open() fails here, the instance stays unopened and callers
// can call open() again.
JackConsoleClient& JackConsoleClient::sharedInstance() {
    static JackConsoleClient* instance = [] {
        auto* c = new JackConsoleClient();
        c->open();
        return c;
    }();
    return *instance;
}

// With a client already held, returns false when the server was lost instead of opening a new one.
// The eventfd and its notifier are made once and kept across close() and a later open().
bool JackConsoleClient::open() {
    if (client_) return !serverLost();
    if (eventFd_ < 0) {
        eventFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (eventFd_ < 0) {
            error_ = QStringLiteral("eventfd failed");
            return false;
        }
        notifier_ = std::make_unique<QSocketNotifier>(eventFd_, QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drainEvents(); });
    }
    jack_status_t status{};
    const QByteArray name = requestedName_.toUtf8();
    // JackNoStartServer makes this fail when no server runs instead of starting one; the status
    // bits go into error_ in hex.
    jack_client_t* client = jack_client_open(name.constData(), JackNoStartServer, &status);
    if (!client) {
        error_ = QStringLiteral("No sound server (JACK status 0x%1)").arg(unsigned(status), 0, 16);
        return false;
    }
    client_ = client;
    // A new client starts with the lost flag cleared.
    serverLost_.store(false, std::memory_order_release);
    // The server may give the client a name other than the requested one, so the actual name is
    // read back; own ports are recognised by it.
    actualName_ = QString::fromUtf8(jack_get_client_name(client));
    // The callbacks are set before jack_activate; a failed activation closes the client again so
    // isOpen() stays false.
    jack_set_process_callback(client, &JackConsoleClient::onProcess, this);
    jack_on_info_shutdown(client, &JackConsoleClient::onShutdown, this);
    jack_set_xrun_callback(client, &JackConsoleClient::onXrun, this);
    jack_set_client_registration_callback(client, &JackConsoleClient::onClientRegistration, this);
    jack_set_port_registration_callback(client, &JackConsoleClient::onPortRegistration, this);
    jack_set_buffer_size_callback(client, &JackConsoleClient::onBufferSize, this);
    if (jack_activate(client) != 0) {
        error_ = QStringLiteral("Could not activate the sound server client");
        jack_client_close(client);
        client_ = nullptr;
        return false;
    }
    error_.clear();
    return true;
}

// After jack_client_close every port handle is dead, so the pools, MIDI ports and connection
// record are cleared and the renderers unset.
void JackConsoleClient::close() {
    if (!client_) return;
    // A lost server has dropped the client already; closing then only frees this side.
    if (!serverLost()) jack_deactivate(client_);
    jack_client_close(client_);
    client_ = nullptr;
    setMidiRenderer(nullptr);
    setCaptureRenderer(nullptr);
    setPlaybackRenderer(nullptr);
    capturePool_.clear();
    playbackPool_.clear();
    midiPorts_.clear();
    madeConnections_.clear();
    // What the closed client's threads reported before they ended is of no use any more.
    events_.store(0, std::memory_order_release);
}

double JackConsoleClient::sampleRate() const { return isOpen() ? double(jack_get_sample_rate(client_)) : 0.0; }

std::uint32_t JackConsoleClient::bufferSize() const { return isOpen() ? jack_get_buffer_size(client_) : 0; }

// -1 when not open, -22 for 0 or anything above kMaxFrames (such as 2048), 0 when the server
// already runs at that period, else the status from jack_set_buffer_size.
int JackConsoleClient::requestBufferSize(std::uint32_t frames) {
    if (!isOpen()) return -1;
    if (frames == 0 || frames > kMaxFrames) return -22;
    if (jack_get_buffer_size(client_) == frames) return 0;
    return jack_set_buffer_size(client_, frames);
}

// New ports are numbered from pool size + 1: a pool of 2 asked for 4 registers in_3 and in_4.
// Registration stops at the first refusal. The result is a copy of the first min(pool size, count)
// handles, empty for a negative count, and the pool never shrinks.
std::vector<jack_port_t*> JackConsoleClient::ports(std::vector<jack_port_t*>& pool, int count, bool capture) {
    while (isOpen() && static_cast<int>(pool.size()) < count) {
        const QByteArray name = QStringLiteral("%1_%2")
                                    .arg(capture ? QStringLiteral("in") : QStringLiteral("out"))
                                    .arg(pool.size() + 1)
                                    .toUtf8();
        jack_port_t* port = jack_port_register(client_, name.constData(), JACK_DEFAULT_AUDIO_TYPE,
                                               capture ? JackPortIsInput : JackPortIsOutput, 0);
        if (!port) break;
        pool.push_back(port);
    }
    const auto n = std::min<std::size_t>(pool.size(), static_cast<std::size_t>(std::max(count, 0)));
    return {pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<jack_port_t*> JackConsoleClient::capturePorts(int count) { return ports(capturePool_, count, true); }
std::vector<jack_port_t*> JackConsoleClient::playbackPorts(int count) { return ports(playbackPool_, count, false); }

// Looks up the short name among the MIDI ports already registered; only a port the server accepted
// is remembered.
jack_port_t* JackConsoleClient::midiInputPort(const QString& shortName) {
    if (!isOpen()) return nullptr;
    for (jack_port_t* port : midiPorts_) {
        if (QString::fromUtf8(jack_port_short_name(port)) == shortName) return port;
    }
    jack_port_t* port =
        jack_port_register(client_, shortName.toUtf8().constData(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (port) midiPorts_.push_back(port);
    return port;
}

QStringList JackConsoleClient::midiSourcePorts() const {
    QStringList sources;
    if (!isOpen()) return sources;
    for (const QString& name : portNames(client_, JackPortIsOutput, JACK_DEFAULT_MIDI_TYPE)) {
        // Own ports are excluded by comparing their client part with actualName_.
        if (clientOf(name) != actualName_) sources << name;
    }
    return sources;
}

bool JackConsoleClient::isConnected(jack_port_t* own, const QString& other) const {
    if (!isOpen() || !own) return false;
    return jack_port_connected_to(own, other.toUtf8().constData()) != 0;
}

int JackConsoleClient::connectPorts(const QString& source, const QString& destination) {
    if (!isOpen()) return -1;
    return jack_connect(client_, source.toUtf8().constData(), destination.toUtf8().constData());
}

QString JackConsoleClient::fullPortName(jack_port_t* port) const {
    return port && client_ ? QString::fromUtf8(jack_port_name(port)) : QString();
}

// Pool port k wants device port k, or nothing when the device has fewer ports. With in_1..in_4 and
// a device of 2 outputs, in_3 and in_4 lose every connection. A failure does not stop the loop;
// the last failing status is returned, 0 when none failed.
int JackConsoleClient::connectPool(const std::vector<jack_port_t*>& pool, const QStringList& devicePorts,
                                   bool capture) {
    if (!isOpen()) return -1;
    int status = 0;
    for (std::size_t k = 0; k < pool.size(); ++k) {
        const QString own = fullPortName(pool[k]);
        const QString wanted = k < std::size_t(devicePorts.size()) ? devicePorts[int(k)] : QString();
        // The server shows a connection only from its next period on, so a server running late
        // still lists the graph as it was before this client's latest requests. The connections
        // this client made itself are therefore dropped from its own record, not only from what
        // the server lists; otherwise a device connected just before would stay connected too.
        QStringList others = connectionsOf(own);
        for (const QString& made : madeConnections_.value(own)) {
            if (!others.contains(made)) others << made;
        }
        // Keep the wanted connection as it is (no gap in the audio), drop every other one.
        bool present = false;
        for (const QString& other : others) {
            if (other == wanted) {
                present = true;
                continue;
            }
            // Capture pool ports are inputs, so the other port is the source; for playback it is
            // the destination.
            const QByteArray a = (capture ? other : own).toUtf8();
            const QByteArray b = (capture ? own : other).toUtf8();
            jack_disconnect(client_, a.constData(), b.constData());
        }
        // The record is rebuilt from scratch, so a port with nothing wanted is left with no entry.
        madeConnections_.remove(own);
        if (wanted.isEmpty()) continue;
        if (present) {
            madeConnections_[own] = {wanted};
            continue;
        }
        const QByteArray src = (capture ? wanted : own).toUtf8();
        const QByteArray dst = (capture ? own : wanted).toUtf8();
        const int r = jack_connect(client_, src.constData(), dst.constData());
        // EEXIST means the server already holds the connection, so it is recorded as made.
        if (r == 0 || r == EEXIST) {
            madeConnections_[own] = {wanted};
        } else {
            status = r;
        }
    }
    return status;
}

// Registers one capture port per device output; -12 when the server refused enough ports. Pool
// ports beyond the device's count are disconnected by connectPool.
int JackConsoleClient::connectCapture(const AudioDevice& device) {
    const QStringList src = devicePorts(device.uid, true);
    capturePorts(static_cast<int>(src.size()));
    if (capturePool_.size() < std::size_t(src.size())) return -12;
    return connectPool(capturePool_, src, true);
}

int JackConsoleClient::connectPlayback(const AudioDevice& device) {
    const QStringList dst = devicePorts(device.uid, false);
    playbackPorts(static_cast<int>(dst.size()));
    if (playbackPool_.size() < std::size_t(dst.size())) return -12;
    return connectPool(playbackPool_, dst, false);
}

// Empty when not open or when no port has that name.
QStringList JackConsoleClient::connectionsOf(const QString& portName) const {
    QStringList names;
    if (!isOpen()) return names;
    jack_port_t* port = jack_port_by_name(client_, portName.toUtf8().constData());
    if (!port) return names;
    const char** conns = jack_port_get_all_connections(client_, port);
    if (!conns) return names;
    for (const char** c = conns; *c; ++c) names << QString::fromUtf8(*c);
    jack_free(conns);
    return names;
}

// outputPorts true lists the device's output ports, the sources for capture; a device's ports are
// those whose client part equals the uid.
QStringList JackConsoleClient::devicePorts(const QString& uid, bool outputPorts) const {
    QStringList result;
    if (!isOpen()) return result;
    for (const QString& name : portNames(client_, outputPorts ? JackPortIsOutput : JackPortIsInput)) {
        if (clientOf(name) == uid) result << name;
    }
    return result;
}

// Numbers go out in first-seen order from 1 (first uid 1, second 2) and stay fixed for the run;
// close() does not clear them.
int JackConsoleClient::deviceNumber(const QString& uid) {
    auto it = numbers_.find(uid);
    if (it == numbers_.end()) it = numbers_.insert(uid, numbers_.size() + 1);
    return it.value();
}

// Devices come in the order their client first appears among output ports, then input ports, with
// this client skipped. A device's output ports count as its input channels and its input ports as
// its output channels.
QList<AudioDevice> JackConsoleClient::devices(bool inputs) {
    QList<AudioDevice> list;
    if (!isOpen()) return list;
    QStringList order;
    QHash<QString, int> outs, ins;
    for (const QString& name : portNames(client_, JackPortIsOutput)) {
        const QString c = clientOf(name);
        if (c == actualName_) continue;
        if (!order.contains(c)) order << c;
        ++outs[c];
    }
    for (const QString& name : portNames(client_, JackPortIsInput)) {
        const QString c = clientOf(name);
        if (c == actualName_) continue;
        if (!order.contains(c)) order << c;
        ++ins[c];
    }
    for (const QString& c : order) {
        AudioDevice d;
        d.name = c;
        d.uid = c;
        d.number = deviceNumber(c);
        d.inputChannels = outs.value(c);
        d.outputChannels = ins.value(c);
        // A client with only input ports appears only in the output list, and the reverse.
        if (inputs ? d.inputChannels > 0 : d.outputChannels > 0) list << d;
    }
    return list;
}

QList<AudioDevice> JackConsoleClient::inputDevices() { return devices(true); }
QList<AudioDevice> JackConsoleClient::outputDevices() { return devices(false); }

// Prefers the "system" device, else the first listed; none when nothing has output ports.
std::optional<AudioDevice> JackConsoleClient::currentInputDevice() {
    const QList<AudioDevice> list = inputDevices();
    for (const AudioDevice& d : list) {
        if (d.uid == QLatin1String(kSoundCard)) return d;
    }
    if (list.isEmpty()) return std::nullopt;
    return list.first();
}

std::optional<AudioDevice> JackConsoleClient::currentOutputDevice() {
    const QList<AudioDevice> list = outputDevices();
    for (const AudioDevice& d : list) {
        if (d.uid == QLatin1String(kSoundCard)) return d;
    }
    if (list.isEmpty()) return std::nullopt;
    return list.first();
}

// Reads the scheduling of JACK's thread for this client; either pointer may be null.
bool JackConsoleClient::processThreadScheduling(int* policy, int* priority) const {
    if (!isOpen()) return false;
    sched_param param{};
    int p = 0;
    if (pthread_getschedparam(jack_client_thread_id(client_), &p, &param) != 0) return false;
    if (policy) *policy = p;
    if (priority) *priority = param.sched_priority;
    return true;
}

bool JackConsoleClient::waitForCallbacks(int timeoutMs) const {
    if (!isOpen()) return false;
    const std::uint64_t start = epoch_.count();
    // A whole period after the call: the next enter and its leave (and the end of one running now).
    const std::uint64_t target = start + ((start & 1u) ? 3 : 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every half millisecond; the deadline or a lost server ends the wait with false.
    while (epoch_.count() < target) {
        if (std::chrono::steady_clock::now() >= deadline || serverLost()) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

int JackConsoleClient::onProcess(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackConsoleClient*>(arg);
    // Entry time is taken before the guard, so the recorded cycle covers the whole callback.
    const jack_time_t entry = jack_get_time();
    {
        CallbackGuard guard(self->epoch_);
        // Oversized periods are only counted here; the renderers still get the frame count.
        if (frames > kMaxFrames) self->refused_.fetch_add(1, std::memory_order_relaxed);
        if (Renderer* r = self->midi_.load(std::memory_order_seq_cst)) r->render(frames);
        if (Renderer* r = self->capture_.load(std::memory_order_seq_cst)) r->render(frames);
        if (Renderer* r = self->playback_.load(std::memory_order_seq_cst)) r->render(frames);
    }
    // Recorded after the guard has left the epoch.
    self->times_.recordCycle(self->client_, entry, frames);
    return 0;
}

// Bits are OR-ed, so several events before a drain give one signal each; the eventfd only needs a
// nonzero count to wake the notifier.
void JackConsoleClient::raise(unsigned bits) {
    events_.fetch_or(bits, std::memory_order_acq_rel);
    if (eventFd_ >= 0) {
        const std::uint64_t one = 1;
        // eventfd writes are async-signal-safe; a full counter only means a wake-up is pending.
        [[maybe_unused]] const ssize_t n = ::write(eventFd_, &one, sizeof one);
    }
}

void JackConsoleClient::onShutdown(jack_status_t, const char*, void* arg) {
    auto* self = static_cast<JackConsoleClient*>(arg);
    // The lost flag is stored before the bit is raised, so drainEvents sees the server as lost
    // when it handles the shutdown bit.
    self->serverLost_.store(true, std::memory_order_release);
    self->raise(kShutdownBit);
}

int JackConsoleClient::onXrun(void* arg) {
    // Xruns are only counted; they raise no event.
    static_cast<JackConsoleClient*>(arg)->xruns_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void JackConsoleClient::onClientRegistration(const char*, int, void* arg) {
    static_cast<JackConsoleClient*>(arg)->raise(kGraphBit);
}

void JackConsoleClient::onPortRegistration(jack_port_id_t, int, void* arg) {
    static_cast<JackConsoleClient*>(arg)->raise(kGraphBit);
}

int JackConsoleClient::onBufferSize(jack_nframes_t, void* arg) {
    static_cast<JackConsoleClient*>(arg)->raise(kBufferBit);
    return 0;
}

void JackConsoleClient::drainEvents() {
    std::uint64_t value = 0;
    // Empties the non-blocking eventfd; events raised after the exchange below write it again and
    // cause another drain.
    while (::read(eventFd_, &value, sizeof value) > 0) {}
    const unsigned bits = events_.exchange(0, std::memory_order_acq_rel);
    if (bits & kShutdownBit) emit shutdown();
    // After a shutdown no graph or buffer-size signal is emitted.
    if (serverLost()) return;
    if (bits & kGraphBit) emit graphChanged();
    if (bits & kBufferBit) emit bufferSizeChanged();
}
