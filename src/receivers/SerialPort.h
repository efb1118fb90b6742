#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

class TimerClock;

// One serial port as the console knows it: the display name that identifies it (records of serial
// receivers carry it as their address) and the device path that opens it.
struct SerialPortDescription {
    QString name;
    QString path;
    bool operator==(const SerialPortDescription& other) const { return name == other.name && path == other.path; }
};

// The serial ports of the machine, in the system's order. Tests give pseudo-terminals instead:
// the system's port list never holds them.
using SerialPortLister = std::function<QList<SerialPortDescription>()>;
QList<SerialPortDescription> systemSerialPorts();
// "a, b" of the port names, for log lines.
QString serialPortNames(const QList<SerialPortDescription>& ports);

// Watches the port list by polling it (every second by default) and tells which ports came and
// went since the last look. The first look only takes the list in.
//
// Thread contract: main thread only.
class SerialPortWatcher : public QObject {
    Q_OBJECT
public:
    explicit SerialPortWatcher(SerialPortLister lister, int intervalMs = 1000, QObject* parent = nullptr);
    void poll();

signals:
    void portsConnected(const QList<SerialPortDescription>& ports);
    void portsDisconnected(const QList<SerialPortDescription>& ports);

private:
    SerialPortLister lister_;
    QList<SerialPortDescription> known_;
    QTimer timer_;
};

// A serial port with the request layer the receiver drivers need: raw writes, and requests that go
// out one at a time in the order given, each with a tag, a time-out, a maximum reply length and a
// reply test. While a request is pending, the bytes received since it went out (at most its
// maximum length; older ones are dropped) are offered to the test after every byte, the last 1,
// 2, 3 ... of them, shortest first; the first accepted candidate is the reply. Without a reply in
// time the request times out. Then the next request goes out.
//
// Bounded: at most kMaxQueuedRequests requests wait; a request equal to one already waiting (same
// bytes and tag) is not queued again, and one beyond the limit is refused. Bytes received while no
// request is pending are handed out as they arrive (bytesReceived) and not kept.
//
// The time-outs run on Qt timers, or on a TimerClock when one is set (tests drive it, so a reply
// that a loaded machine delays is never taken for a silent line).
//
// Thread contract: main thread only; the reply tests run there too.
class SerialRequestPort : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueuedRequests = 16;
    static constexpr int kMaxReplyLength = 256;
    using Evaluator = std::function<bool(QByteArrayView candidate)>;

    struct Settings {
        qint32 baudRate = 115200;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    explicit SerialRequestPort(SerialPortDescription port, QObject* parent = nullptr);
    ~SerialRequestPort() override;

    const QString& name() const { return port_.name; }
    const SerialPortDescription& description() const { return port_; }

    // Opens with 8 data bits and the given settings. opened() or errorOccurred() follows from the
    // event loop (never from inside this call).
    void open(const Settings& settings);
    // Closes the port and drops every waiting request; closed() follows when it was open.
    void close();
    bool isOpen() const { return serial_.isOpen(); }
    // The clock of the request time-outs; null: Qt timers. Set before the first request.
    void setClock(std::shared_ptr<TimerClock> clock);

    // Writes bytes without reply tracking; false when the port is not open.
    bool sendRaw(const QByteArray& bytes);
    // Takes in, now, whatever the line has delivered, so a caller working on a clock sees a reply
    // that arrived before its tick even when the tick's event came first after a stall.
    void readArrived();
    // Queues a request; false when the port is not open, the same request is already waiting or
    // the queue is full.
    bool request(const QByteArray& bytes, int tag, int timeoutMs, int maxLength, Evaluator accept);
    int queuedRequestCount() const { return int(queue_.size()) + (pending_ ? 1 : 0); }

signals:
    void opened();
    void closed();
    void errorOccurred(const QString& message);
    void bytesReceived(const QByteArray& bytes);
    void responseReceived(const QByteArray& response, int tag, const QByteArray& request);
    void requestTimedOut(int tag, const QByteArray& request);

private:
    struct Request {
        QByteArray bytes;
        int tag = 0;
        int timeoutMs = 0;
        int maxLength = 0;
        Evaluator accept;
    };

    void readPending();
    void sendNext();
    void timedOut();
    void startTimeout(int ms);
    void stopTimeout();
    void fail(const QString& message);
    void offer(char byte);

    SerialPortDescription port_;
    QSerialPort serial_;
    std::deque<Request> queue_;
    bool pending_ = false;
    Request current_;
    QByteArray collected_;
    QTimer timeout_;
    std::shared_ptr<TimerClock> clock_;
    int clockTimeout_ = 0;  // the scheduled time-out on clock_, 0: none
    bool failed_ = false;
    bool opening_ = false;
};
