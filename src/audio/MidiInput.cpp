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
    std::unique_ptr<RtMidiIn> in;

    // RtMidi's thread. Copies the message and wakes the main thread; nothing else. Messages of
    // more than three bytes (system-exclusive data) and the ones that run by themselves (clock,
    // time code) are no triggers and are not queued.
    static void received(double, std::vector<unsigned char>* message, void* user) {
        auto* port = static_cast<Port*>(user);
        if (!message || message->empty() || message->size() > 3) return;
        if (isMidiTimingMessage((*message)[0])) return;
        unsigned char record[kAlsaRecordBytes] = {};
        for (std::size_t i = 0; i < message->size(); ++i) record[i] = (*message)[i];
        if (!port->queue.write(record, kAlsaRecordBytes)) return;  // full: the newest message is lost
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(port->wakeFd, &one, sizeof one);
    }
};

MidiInput::MidiInput(Environment environment, QObject* parent) : QObject(parent), environment_(std::move(environment)) {
    pollTimer_.setInterval(environment_.pollIntervalMs);
    connect(&pollTimer_, &QTimer::timeout, this, &MidiInput::pollPorts);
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
        return;
    }
    unsigned char record[kAlsaRecordBytes];
    for (auto& [name, port] : ports_) {
        while (port->queue.read(record, kAlsaRecordBytes) == kAlsaRecordBytes) {
            handleMessage(MidiMessage{record[0], record[1], record[2]});
        }
    }
}

void MidiInput::handleMessage(const MidiMessage& message) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (environment_.bypassMIDI && environment_.bypassMIDI()) return;
    const std::optional<QVariantMap> info = snapshotReceivedInfo(message);
    if (!info) return;
    notifications().post(Notifications::kSnapshotReceived, *info);
}
