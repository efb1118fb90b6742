#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>

// Receivers on a serial line, for tests: each opens the far end of a pseudo-terminal pair (the
// console opens the other end) and answers like the receiver does. Every fake records what it
// received; setAnswering(false) makes it silent.
class FakeSerialLine : public QObject {
    Q_OBJECT
public:
    explicit FakeSerialLine(QObject* parent = nullptr);
    ~FakeSerialLine() override;
    bool open(const QString& path);
    void close();
    QString errorString() const { return port_.errorString(); }
    void setAnswering(bool on) { answering_ = on; }
    const QByteArray& received() const { return received_; }
    // Requests handled and left without an answer (silent, or nobody at the address asked).
    int unanswered() const { return unanswered_; }
    // Writes bytes the console did not ask for.
    void sendRaw(const QByteArray& bytes);

protected:
    // Consumes what it can of the pending input (handled bytes are removed from `pending`).
    virtual void handle(QByteArray& pending) = 0;
    bool answering() const { return answering_; }
    void leftUnanswered() { ++unanswered_; }

private:
    void readPending();
    QSerialPort port_;
    QByteArray pending_;
    QByteArray received_;
    bool answering_ = true;
    int unanswered_ = 0;
};

// Sennheiser 3532 receivers sharing one line, each at its own address 1..127.
class Fake3532Line : public FakeSerialLine {
    Q_OBJECT
public:
    struct Receiver {
        int kHz = 0;
        int rfA = 0;
        int rfB = 0;
        int audioA = 0;
        int audioB = 0;
        int batteryStep = 0;
    };
    using FakeSerialLine::FakeSerialLine;
    void setReceiver(int address, const Receiver& receiver) { receivers_[address] = receiver; }
    // Queries received per command byte (0x21 frequency, 0x95 levels, 0x8E battery).
    int queries(int command) const { return queries_.value(command); }
    // Queries received of any command, and the bytes of every reply written back so far; both
    // move together as each query is handled.
    int queryCount() const { return queryCount_; }
    qint64 replyBytes() const { return replyBytes_; }
    int showFrames() const { return showFrames_; }
    int hideFrames() const { return hideFrames_; }
    // A reply the way the receivers encode it: bit 0 of each data byte travels in the last byte.
    static QByteArray encode(const QByteArray& data);

protected:
    void handle(QByteArray& pending) override;

private:
    QMap<int, Receiver> receivers_;
    QMap<int, int> queries_;
    int queryCount_ = 0;
    qint64 replyBytes_ = 0;
    int showFrames_ = 0;
    int hideFrames_ = 0;
};

// Requests end with a carriage return; replies are text.
class FakeTextLine : public FakeSerialLine {
    Q_OBJECT
public:
    using FakeSerialLine::FakeSerialLine;
    QStringList commands() const { return commands_; }
    int count(const QString& command) const { return int(commands_.count(command)); }

protected:
    void handle(QByteArray& pending) override;
    // The reply to one request line (without its "\r"); empty: no reply.
    virtual QByteArray reply(const QString& line) = 0;

private:
    QStringList commands_;
};

// A Lectrosonics receiver with two channels ("mhz(*)?", "txbatt(*)?", "bvolts(*)?", "rpixel(*)?").
class FakeLectroSerial : public FakeTextLine {
    Q_OBJECT
public:
    using FakeTextLine::FakeTextLine;
    QString frequencies = QStringLiteral("518.250,520.125");
    QString batteryTypes = QStringLiteral("0,4");
    QString volts = QStringLiteral("68,136");
    QString rf = QStringLiteral("12,0");

protected:
    QByteArray reply(const QString& line) override;
};

// A Sound Devices A10 receiver with two channels; every line it is sent gets an answer.
class FakeA10 : public FakeTextLine {
    Q_OBJECT
public:
    using FakeTextLine::FakeTextLine;
    int slot = 1;
    int kHz[2] = {518125, 520500};
    QString status[2] = {QStringLiteral("TX"), QStringLiteral("NOTX")};
    int battery[2] = {80, 40};
    int rssiFirst[2] = {100, 150};
    int rssiSecond[2] = {200, 150};
    int quality[2] = {1, 2};

protected:
    QByteArray reply(const QString& line) override;
};

// Wisycom receivers on a serial line at addresses 0 and/or 1 (MRK frames).
class FakeWisycomSerial : public FakeSerialLine {
    Q_OBJECT
public:
    struct Receiver {
        quint32 frequencySteps = 0x201AE8;  // 250 Hz steps: 526010 kHz
        qint8 rssiA = 25;
        qint8 rssiB = 60;
        quint8 antennas = 0x02;
        quint8 battery = 0x72;  // valid, level 7
    };
    using FakeSerialLine::FakeSerialLine;
    void setReceiver(int address, const Receiver& r) { receivers_[address] = r; }
    // Frames received per (command, destination).
    int frames(int command, int destination) const { return frames_.value(command * 256 + destination); }
    static QByteArray escape(const QByteArray& frame);
    static QByteArray unescape(const QByteArray& bytes);
    // Takes every complete frame (through its 0xC1) out of `pending`, unescaped, in order.
    static QList<QByteArray> takeFrames(QByteArray& pending);
    // A reply frame from `source` (status byte 0x40) with a right checksum, escaped; the sequence
    // number is the request's, as the units echo it.
    static QByteArray replyFrame(quint8 source, quint8 command, const QByteArray& payload, quint8 sequence = 0x11);

protected:
    void handle(QByteArray& pending) override;

private:
    QMap<int, Receiver> receivers_;
    QMap<int, int> frames_;
};

// One receiver of each family the family scan looks for, each found by it and answering every
// request it is sent (the Wisycom line has receivers at both addresses, the one at address 0 on
// 526.010 MHz); of() picks one by the scan's launch setting (1 A10, 2 Lectrosonics, 3 Wisycom).
struct FakeSerialFamilies {
    FakeA10 a10;
    FakeLectroSerial lectro;
    FakeWisycomSerial wisycom;

    FakeSerialFamilies() {
        wisycom.setReceiver(0, {});
        FakeWisycomSerial::Receiver second;
        second.frequencySteps = 0x203230;  // 527500 kHz
        wisycom.setReceiver(1, second);
    }
    FakeSerialLine& of(int family) {
        if (family == 2) return lectro;
        if (family == 3) return wisycom;
        return a10;
    }
};
