/*
 * Lists serial ports, watches them for plug and unplug events, and runs a one-request-at-a-time
 * exchange over QSerialPort. SerialPortWatcher polls a lister and emits the ports that were added
 * or removed since the last poll. SerialRequestPort queues requests and writes one at a time. It
 * feeds each incoming byte to the current request's evaluator until a tail of the collected bytes
 * is accepted, which emits responseReceived, or until the time-out emits requestTimedOut. Then the
 * next queued request is sent. Bytes arriving while nothing is pending go out as bytesReceived.
 * Open results and failures are delivered as signals, never as return values.
 */
#include "SerialPort.h"

#include "platform/TimerClock.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace {
// A pseudo-terminal carries bytes, not bits on a line: it has no parity to set (Linux refuses
// it), so a parity setting it refuses is no error there.
bool isPseudoTerminal(const QString& path) {
    // canonicalFilePath resolves symbolic links. A path that does not exist gives an empty string
    // and therefore false.
    return QFileInfo(path).canonicalFilePath().startsWith(QLatin1String("/dev/pts/"));
}
}  // namespace

QList<SerialPortDescription> systemSerialPorts() {
    QList<SerialPortDescription> list;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) list.append({info.portName(), info.systemLocation()});
    return list;
}

QString serialPortNames(const QList<SerialPortDescription>& ports) {
    QStringList names;
    for (const SerialPortDescription& p : ports) names.append(p.name);
    return names.join(QStringLiteral(", "));
}

// The first listing is taken here, so ports present at construction are never reported as
// connected.
SerialPortWatcher::SerialPortWatcher(SerialPortLister lister, int intervalMs, QObject* parent)
    : QObject(parent), lister_(lister ? std::move(lister) : SerialPortLister(systemSerialPorts)) {
    known_ = lister_();
    connect(&timer_, &QTimer::timeout, this, &SerialPortWatcher::poll);
    timer_.start(intervalMs);
}

// Known {A, B} and now {B, C} emit connected {C}, then disconnected {A}. Additions are always
// emitted first.
void SerialPortWatcher::poll() {
    const QList<SerialPortDescription> now = lister_();
    QList<SerialPortDescription> added;
    QList<SerialPortDescription> gone;
    for (const SerialPortDescription& p : now)
        if (!known_.contains(p)) added.append(p);
    for (const SerialPortDescription& p : std::as_const(known_))
        if (!now.contains(p)) gone.append(p);
    known_ = now;
    if (!added.isEmpty()) emit portsConnected(added);
    if (!gone.isEmpty()) emit portsDisconnected(gone);
}

SerialRequestPort::SerialRequestPort(SerialPortDescription port, QObject* parent)
    : QObject(parent), port_(std::move(port)) {
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, &SerialRequestPort::timedOut);
    connect(&serial_, &QSerialPort::readyRead, this, &SerialRequestPort::readPending);
    connect(&serial_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Errors while opening are answered by open() itself.
        if (opening_ || error == QSerialPort::NoError || error == QSerialPort::TimeoutError) return;
        // An unplugged adapter (or a closed pseudo-terminal) reports a resource error: the port
        // is gone, close our end.
        fail(serial_.errorString());
    });
}

// Disconnecting first keeps errors raised while closing from reaching fail during destruction.
SerialRequestPort::~SerialRequestPort() {
    stopTimeout();
    disconnect(&serial_, nullptr, this, nullptr);
    if (serial_.isOpen()) serial_.close();
}

void SerialRequestPort::setClock(std::shared_ptr<TimerClock> clock) {
    stopTimeout();
    clock_ = std::move(clock);
}

// With a clock the delay is given in seconds: 250 ms becomes 0.25. The callback clears the id
// before timedOut, so a later stopTimeout never cancels an id that has already fired.
void SerialRequestPort::startTimeout(int ms) {
    stopTimeout();
    if (!clock_) {
        timeout_.start(ms);
        return;
    }
    clockTimeout_ = clock_->schedule(ms / 1000.0, [this] {
        clockTimeout_ = 0;
        timedOut();
    });
}

void SerialRequestPort::stopTimeout() {
    timeout_.stop();
    if (clock_ && clockTimeout_ != 0) clock_->cancel(clockTimeout_);
    clockTimeout_ = 0;
}

// The chain stops at the first failing step. A parity failure is let through only on a
// pseudo-terminal. opening_ keeps the error handler quiet meanwhile.
void SerialRequestPort::open(const Settings& settings) {
    if (serial_.isOpen()) serial_.close();
    failed_ = false;
    serial_.setPortName(port_.path);
    opening_ = true;
    const bool ok = serial_.open(QIODevice::ReadWrite) && serial_.setBaudRate(settings.baudRate) &&
                    serial_.setDataBits(QSerialPort::Data8) &&
                    (serial_.setParity(settings.parity) || isPseudoTerminal(port_.path)) &&
                    serial_.setStopBits(settings.stopBits) && serial_.setFlowControl(QSerialPort::NoFlowControl);
    opening_ = false;
    if (!ok) {
        const QString message = serial_.errorString();
        if (serial_.isOpen()) serial_.close();
        // Both outcomes are signalled on a later event-loop turn, after open has returned. opened
        // is emitted only if the port is still open by then.
        QTimer::singleShot(0, this, [this, message] { emit errorOccurred(message); });
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (serial_.isOpen()) emit opened();
    });
}

// Queued and pending requests are dropped without time-out signals. closed is emitted only when
// the port was open.
void SerialRequestPort::close() {
    queue_.clear();
    pending_ = false;
    collected_.clear();
    stopTimeout();
    if (!serial_.isOpen()) return;
    serial_.close();
    emit closed();
}

// failed_ allows one report per open and is reset in open. errorOccurred always comes before
// closed.
void SerialRequestPort::fail(const QString& message) {
    if (failed_) return;
    failed_ = true;
    const bool wasOpen = serial_.isOpen();
    queue_.clear();
    pending_ = false;
    stopTimeout();
    if (wasOpen) serial_.close();
    emit errorOccurred(message);
    if (wasOpen) emit closed();
}

// Bypasses the queue. Returns true only when all bytes were accepted for writing.
bool SerialRequestPort::sendRaw(const QByteArray& bytes) {
    if (!serial_.isOpen()) return false;
    return serial_.write(bytes) == bytes.size();
}

void SerialRequestPort::readArrived() {
    if (!serial_.isOpen()) return;
    serial_.waitForReadyRead(0);  // reads what the line holds; readyRead hands it out
    readPending();
}

// Refuses a request when the port is closed, the evaluator is empty, the queue is full, or an
// identical tag-and-bytes request is already queued. The request in flight is not in queue_, so a
// duplicate of it is accepted. maxLength is clamped: 0 becomes 1.
bool SerialRequestPort::request(const QByteArray& bytes, int tag, int timeoutMs, int maxLength, Evaluator accept) {
    if (!serial_.isOpen() || !accept) return false;
    for (const Request& r : queue_)
        if (r.tag == tag && r.bytes == bytes) return false;
    if (int(queue_.size()) >= kMaxQueuedRequests) return false;
    queue_.push_back({bytes, tag, timeoutMs, qBound(1, maxLength, kMaxReplyLength), std::move(accept)});
    if (!pending_) sendNext();
    return true;
}

// Sends at most one request per call, because pending_ ends the loop. The write result is not
// checked, so a failed write ends by time-out.
void SerialRequestPort::sendNext() {
    while (!pending_ && !queue_.empty() && serial_.isOpen()) {
        current_ = std::move(queue_.front());
        queue_.pop_front();
        pending_ = true;
        collected_.clear();
        serial_.write(current_.bytes);
        startTimeout(current_.timeoutMs);
    }
}

// Ignores a time-out that fires after the request has already been answered or closed.
void SerialRequestPort::timedOut() {
    if (!pending_) return;
    pending_ = false;
    const Request done = std::move(current_);
    collected_.clear();
    emit requestTimedOut(done.tag, done.bytes);
    sendNext();
}

// Keeps only the last maxLength bytes and tries their tails shortest first. With collected
// "xxOK\r" and an evaluator that accepts only "OK\r", the tails "\r" and "K\r" fail and "OK\r"
// wins. The leading "xx" is discarded.
void SerialRequestPort::offer(char byte) {
    collected_.append(byte);
    if (collected_.size() > current_.maxLength) collected_.remove(0, collected_.size() - current_.maxLength);
    const QByteArrayView all(collected_);
    for (qsizetype n = 1; n <= all.size(); ++n) {
        const QByteArrayView candidate = all.last(n);
        if (!current_.accept(candidate)) continue;
        const QByteArray response = candidate.toByteArray();
        const Request done = std::move(current_);
        pending_ = false;
        collected_.clear();
        stopTimeout();
        emit responseReceived(response, done.tag, done.bytes);
        return;
    }
}

// responseReceived is emitted in the middle of this loop. If its handler queues a request, the
// rest of the chunk is offered to that new request; otherwise it goes to bytesReceived. The final
// sendNext starts the next queued request.
void SerialRequestPort::readPending() {
    const QByteArray bytes = serial_.readAll();
    if (bytes.isEmpty()) return;
    QByteArray unclaimed;
    for (char byte : bytes) {
        if (pending_)
            offer(byte);
        else
            unclaimed.append(byte);
    }
    if (!unclaimed.isEmpty()) emit bytesReceived(unclaimed);
    sendNext();
}
