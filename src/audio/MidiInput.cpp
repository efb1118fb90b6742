#include "audio/MidiInput.h"

#include "core/NotificationNames.h"
#include "core/SpscRing.h"
#include "platform/MainThread.h"

#include <rtmidi/RtMidi.h>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>

Q_LOGGING_CATEGORY(lcMidi, "kelmora.midi")

namespace {

// One queued message: status and two data bytes, padded to four.
constexpr std::size_t kAlsaRecordBytes = 4;

// Messages taken from the host at a time.
constexpr std::size_t kTakeBatch = 64;

void logError(RtMidiError::Type type, const std::string& text, void*) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
        qCDebug(lcMidi, "%s", text.c_str());
    } else {
        qCWarning(lcMidi, "%s", text.c_str());
    }
}

}  // namespace

// One connected source: its RtMidi input and the queue its callback fills.
struct MidiInput::Port {
    // Declared before the input, so the input (and its callback thread) goes first.
    SpscRing queue{kQueueMessages * kAlsaRecordBytes};
    int wakeFd = -1;
    // Written by RtMidi's thread, read by the main thread.
    std::atomic<std::uint64_t> queueFull{0};
    std::atomic<std::uint64_t> malformed{0};
    std::unique_ptr<RtMidiIn> in;

    // RtMidi's thread. Copies a whole message and wakes the main thread; nothing else (the
    // counts are reported by the main thread). System-exclusive data and the messages that run
    // by themselves (clock, time code) are no triggers and are not queued; an event that is not
    // one whole message is dropped and counted.
    static void received(double, std::vector<unsigned char>* message, void* user) {
        auto* port = static_cast<Port*>(user);
        if (!message) return;
        MidiMessage m;
        const MidiEvent kind = readMidiEvent(message->data(), message->size(), m);
        if (kind == MidiEvent::Ignored) return;
        if (kind == MidiEvent::Malformed) {
            port->malformed.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const unsigned char record[kAlsaRecordBytes] = {m.status, m.byte1, m.byte2, 0};
        if (!port->queue.write(record, kAlsaRecordBytes)) {  // full: the newest message is lost
            port->queueFull.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(port->wakeFd, &one, sizeof one);
    }
};

MidiInput::MidiInput(Environment environment, QObject* parent) : QObject(parent), environment_(std::move(environment)) {
    pollTimer_.setInterval(environment_.pollIntervalMs);
    connect(&pollTimer_, &QTimer::timeout, this, &MidiInput::pollPorts);
    dropReport_.setSingleShot(true);
    connect(&dropReport_, &QTimer::timeout, this, &MidiInput::reportDrops);
}

MidiInput::~MidiInput() { stop(); }

MidiInput::Backend MidiInput::automaticBackend() {
    return QFileInfo::exists(QStringLiteral("/dev/snd")) ? Backend::Alsa : Backend::Jack;
}

NotificationCenter& MidiInput::notifications() const {
    Q_ASSERT(environment_.notifications);
    return *environment_.notifications;
}

bool MidiInput::start() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (running_) return true;
    backend_ = environment_.backend == Backend::Automatic ? automaticBackend() : environment_.backend;
    if (backend_ == Backend::Jack) {
        if (!environment_.host) {
            qCWarning(lcMidi, "MIDI input not started: no JACK MIDI port");
            return false;
        }
        running_ = true;
        qCInfo(lcMidi, "MIDI input on JACK");
        pollPorts();
        pollTimer_.start();
        return true;
    }
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        qCWarning(lcMidi, "MIDI input not started: no eventfd (%s)", strerror(errno));
        return false;
    }
    try {
        lister_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, environment_.clientName.toStdString());
        lister_->setErrorCallback(&logError, nullptr);
    } catch (const RtMidiError& error) {
        qCWarning(lcMidi, "MIDI input not started: %s", error.what());
        ::close(wakeFd_);
        wakeFd_ = -1;
        return false;
    }
    wakeNotifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read, this);
    connect(wakeNotifier_, &QSocketNotifier::activated, this, [this] {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
        drain();
    });
    running_ = true;
    qCInfo(lcMidi, "MIDI input on the ALSA sequencer");
    pollPorts();
    pollTimer_.start();
    return true;
}

void MidiInput::stop() {
    pollTimer_.stop();
    // Closing a port joins RtMidi's thread for it, so no callback runs after this.
    for (auto& [name, port] : ports_) {
        port->in.reset();
        keepDrops(*port);
    }
    ports_.clear();
    lister_.reset();
    delete wakeNotifier_;
    wakeNotifier_ = nullptr;
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
    running_ = false;
}

void MidiInput::pollPorts() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!running_) return;
    if (backend_ == Backend::Jack) {
        pollHost();
    } else {
        pollAlsaPorts();
    }
}

void MidiInput::pollHost() {
    drain();  // what a source sent before it went still counts
    const MidiSourceHost::Changes changes = environment_.host->connectSources();
    for (const QString& name : changes.gone) qCInfo(lcMidi, "MIDI source gone: %s", qUtf8Printable(name));
    for (const QString& name : changes.connected) qCInfo(lcMidi, "connecting to %s", qUtf8Printable(name));
}

void MidiInput::pollAlsaPorts() {
    if (!lister_) return;
    std::vector<std::string> names;
    try {
        const unsigned count = lister_->getPortCount();
        for (unsigned i = 0; i < count; ++i) names.push_back(lister_->getPortName(i));
    } catch (const RtMidiError& error) {
        qCWarning(lcMidi, "MIDI ports not read: %s", error.what());
        return;
    }
    const std::set<std::string> present(names.begin(), names.end());
    for (auto it = ports_.begin(); it != ports_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        qCInfo(lcMidi, "MIDI source gone: %s", it->first.c_str());
        drain();  // what it sent before it went still counts
        it->second->in.reset();  // its callback thread ends here
        keepDrops(*it->second);
        it = ports_.erase(it);
    }
    for (unsigned i = 0; i < names.size(); ++i) {
        if (names[i].empty() || ports_.count(names[i])) continue;
        openPort(i, names[i]);
    }
}

void MidiInput::openPort(unsigned index, const std::string& name) {
    auto port = std::make_unique<Port>();
    port->wakeFd = wakeFd_;
    try {
        port->in = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, environment_.clientName.toStdString(),
                                              unsigned(kQueueMessages));
        port->in->setErrorCallback(&logError, nullptr);
        // RtMidi drops system-exclusive data, timing (clock and time code) and active sensing
        // itself; the callback and the filter drop them again for any path that lets them through.
        port->in->ignoreTypes(true, true, true);
        port->in->setCallback(&Port::received, port.get());
        port->in->openPort(index, "in");
        if (!port->in->isPortOpen()) {
            qCWarning(lcMidi, "MIDI source not connected: %s", name.c_str());
            return;
        }
    } catch (const RtMidiError& error) {
        qCWarning(lcMidi, "MIDI source %s not connected: %s", name.c_str(), error.what());
        return;
    }
    qCInfo(lcMidi, "connecting to %s", name.c_str());
    ports_.emplace(name, std::move(port));
}

QStringList MidiInput::connectedPorts() const {
    if (running_ && backend_ == Backend::Jack) return environment_.host->connectedSources();
    QStringList out;
    for (const auto& [name, port] : ports_) out << QString::fromStdString(name);
    return out;
}

void MidiInput::drain() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (running_ && backend_ == Backend::Jack) {
        MidiMessage batch[kTakeBatch];
        for (std::size_t n; (n = environment_.host->takeMessages(batch, kTakeBatch)) > 0;) {
            for (std::size_t i = 0; i < n; ++i) handleMessage(batch[i]);
        }
        reportDrops();
        return;
    }
    unsigned char record[kAlsaRecordBytes];
    for (auto& [name, port] : ports_) {
        while (port->queue.read(record, kAlsaRecordBytes) == kAlsaRecordBytes) {
            handleMessage(MidiMessage{record[0], record[1], record[2]});
        }
    }
    reportDrops();
}

void MidiInput::keepDrops(const Port& port) {
    closedDrops_.queueFull += port.queueFull.load(std::memory_order_relaxed);
    closedDrops_.malformed += port.malformed.load(std::memory_order_relaxed);
}

MidiSourceHost::Drops MidiInput::drops() const {
    if (running_ && backend_ == Backend::Jack) return environment_.host->drops();
    MidiSourceHost::Drops total = closedDrops_;
    for (const auto& [name, port] : ports_) {
        total.queueFull += port->queueFull.load(std::memory_order_relaxed);
        total.malformed += port->malformed.load(std::memory_order_relaxed);
    }
    return total;
}

void MidiInput::reportDrops() {
    KELMORA_ASSERT_MAIN_THREAD();
    const MidiSourceHost::Drops now = drops();
    // Counts only grow while one backend runs; a restart on the other one starts them anew.
    if (now.queueFull >= counted_.queueFull) unreported_.queueFull += now.queueFull - counted_.queueFull;
    if (now.malformed >= counted_.malformed) unreported_.malformed += now.malformed - counted_.malformed;
    counted_ = now;
    if (unreported_.queueFull == 0 && unreported_.malformed == 0) return;
    // At most one line a second: a flood of input costs one line with the count since the last.
    if (lastDropLine_.isValid() && !lastDropLine_.hasExpired(kDropReportIntervalMs)) {
        if (!dropReport_.isActive())
            dropReport_.start(int(std::max<qint64>(0, kDropReportIntervalMs - lastDropLine_.elapsed())));
        return;
    }
    qCWarning(lcMidi, "MIDI messages dropped since the last report: %llu (%llu not whole, %llu behind a full queue)",
              static_cast<unsigned long long>(unreported_.queueFull + unreported_.malformed),
              static_cast<unsigned long long>(unreported_.malformed),
              static_cast<unsigned long long>(unreported_.queueFull));
    unreported_ = {};
    lastDropLine_.start();
}

void MidiInput::handleMessage(const MidiMessage& message) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (environment_.bypassMIDI && environment_.bypassMIDI()) return;
    const std::optional<QVariantMap> info = snapshotReceivedInfo(message);
    if (!info) return;
    notifications().post(Notifications::kSnapshotReceived, *info);
}
