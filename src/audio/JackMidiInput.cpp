#include "audio/JackMidiInput.h"

#include "core/SpscRing.h"

#include <jack/midiport.h>

namespace {

// One queued message: status, two data bytes, one byte of padding.
constexpr std::size_t kRecordBytes = 4;
// How often a pending graph change checks whether the client has run its period.
constexpr int kSettleCheckMs = 5;

}  // namespace

JackMidiInput::JackMidiInput(JackConsoleClient& client, QObject* parent) : QObject(parent), client_(client) {
    settle_.setInterval(kSettleCheckMs);
    connect(&settle_, &QTimer::timeout, this, &JackMidiInput::settleTick);
    poll_.setTimerType(Qt::PreciseTimer);
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &JackMidiInput::poll);
}

JackMidiInput::~JackMidiInput() {
    if (port_) {
        client_.setMidiRenderer(nullptr);
        // The queue and the port stay until no callback that could have loaded this renderer
        // is still running.
        const std::uint64_t mark = client_.epoch().mark();
        while (client_.isOpen() && !client_.epoch().hasMovedOnSince(mark)) {
            if (!client_.waitForCallbacks(100)) break;
        }
    }
}

bool JackMidiInput::open() {
    if (port_) return true;
    if (!client_.isOpen()) return false;
    if (!queue_) queue_ = std::make_unique<SpscRing>(kQueueMessages * kRecordBytes);
    jack_port_t* port = client_.midiInputPort(QString::fromLatin1(kPortName));
    if (!port) return false;
    port_ = port;
    connect(&client_, &JackConsoleClient::graphChanged, this, &JackMidiInput::graphChanged);
    client_.setMidiRenderer(this);
    poll_.start();
    return true;
}

QString JackMidiInput::portName() const { return client_.fullPortName(port_); }

void JackMidiInput::render(std::uint32_t frames) {
    void* buffer = jack_port_get_buffer(port_, frames);
    if (!buffer) return;
    const std::uint32_t count = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        MidiMessage message;
        const MidiEvent kind = readMidiEvent(event.buffer, event.size, message);
        if (kind == MidiEvent::Ignored) continue;
        if (kind == MidiEvent::Malformed) {
            malformed_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        const std::uint8_t record[kRecordBytes] = {message.status, message.byte1, message.byte2, 0};
        if (!queue_->write(record, kRecordBytes)) dropped_.fetch_add(1, std::memory_order_relaxed);
    }
}

void JackMidiInput::poll() {
    if (queue_ && queue_->fillBytes() > 0) emit messagesWaiting();
}

void JackMidiInput::graphChanged() {
    // A full period after now: the next callback to begin, and one running now to end.
    const std::uint64_t now = client_.epoch().count();
    settledAt_ = now + ((now & 1u) ? 3 : 2);
    if (!settle_.isActive()) settle_.start();
}

void JackMidiInput::settleTick() {
    if (!client_.isOpen()) {
        settle_.stop();
        return;
    }
    if (client_.epoch().count() < settledAt_) return;
    settle_.stop();
    emit sourcesChanged();
}

MidiSourceHost::Changes JackMidiInput::connectSources() {
    Changes changes;
    if (!port_ || !client_.isOpen()) return changes;
    const QStringList sources = client_.midiSourcePorts();
    for (auto it = connected_.begin(); it != connected_.end();) {
        if (sources.contains(*it)) {
            ++it;
            continue;
        }
        changes.gone << *it;
        it = connected_.erase(it);
    }
    const QString own = portName();
    for (const QString& source : sources) {
        // The live connection decides: a port registered again under a known name carries no
        // connection, whatever this object remembers of its name.
        if (client_.isConnected(port_, source)) {
            connected_.insert(source);
            continue;
        }
        const int status = client_.connectPorts(source, own);
        if (status == 0) {
            connected_.insert(source);
            changes.connected << source;
        } else if (status == EEXIST) {
            connected_.insert(source);  // made a moment ago; the graph shows it from the next period on
        } else {
            connected_.erase(source);
        }
    }
    return changes;
}

MidiSourceHost::Drops JackMidiInput::drops() const {
    return Drops{dropped_.load(std::memory_order_relaxed), malformed_.load(std::memory_order_relaxed)};
}

QStringList JackMidiInput::connectedSources() const { return {connected_.begin(), connected_.end()}; }

std::size_t JackMidiInput::takeMessages(MidiMessage* out, std::size_t capacity) {
    if (!queue_) return 0;
    std::size_t n = 0;
    std::uint8_t record[kRecordBytes];
    while (n < capacity && queue_->read(record, kRecordBytes) == kRecordBytes) {
        out[n++] = MidiMessage{record[0], record[1], record[2]};
    }
    return n;
}
