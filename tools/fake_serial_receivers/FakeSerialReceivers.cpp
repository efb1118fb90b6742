/*
 * Fake serial-line devices. FakeSerialLine owns the port and appends every read both to a full log
 * (received_) and to a pending buffer. It then hands the pending buffer to the subclass's
 * handle(), which consumes the complete messages it finds and leaves any partial tail for the next
 * read. Each subclass parses one framing: the 3532 line's binary queries with a trailing flags
 * byte, carriage-return-ended text commands, or Wisycom frames delimited by C0/C1 with 7D escaping
 * and an XOR checksum. Replies leave through sendRaw(), and answering() decides whether a request
 * is answered at all.
 */
#include "FakeSerialReceivers.h"

#include <QStringList>

FakeSerialLine::FakeSerialLine(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &FakeSerialLine::readPending);
}

FakeSerialLine::~FakeSerialLine() { close(); }

bool FakeSerialLine::open(const QString& path) {
    port_.setPortName(path);
    return port_.open(QIODevice::ReadWrite);
}

void FakeSerialLine::close() {
    if (port_.isOpen()) port_.close();
}

void FakeSerialLine::sendRaw(const QByteArray& bytes) {
    // Bytes sent while the port is closed are dropped.
    if (port_.isOpen()) port_.write(bytes);
}

void FakeSerialLine::readPending() {
    const QByteArray bytes = port_.readAll();
    received_.append(bytes);
    // handle() gets the buffer by reference and removes what it consumed.
    pending_.append(bytes);
    handle(pending_);
}

// --- 3532 ---

QByteArray Fake3532Line::encode(const QByteArray& data) {
    // Clears bit 0 of each data byte and collects those bits in a trailing byte, the i-th byte's
    // bit at bit 7-i. Data 03 04 becomes 02 04 80.
    QByteArray out;
    quint8 flags = 0;
    for (int i = 0; i < data.size(); ++i) {
        const quint8 b = quint8(data[i]);
        if (b & 1) flags |= quint8(0x80 >> i);
        out.append(char(b & 0xFE));
    }
    out.append(char(flags));
    return out;
}

void Fake3532Line::handle(QByteArray& pending) {
    // Every message starts with an address byte and a code byte.
    while (pending.size() >= 2) {
        const quint8 address = quint8(pending[0]);
        const quint8 second = quint8(pending[1]);
        if (second == 0xE8) {  // show or hide frame: address, E8, three bytes
            // Waits until all five bytes of the frame have arrived.
            if (pending.size() < 5) return;
            if (quint8(pending[2]) == 0x0F) ++showFrames_;
            if (quint8(pending[2]) == 0x06) ++hideFrames_;
            pending.remove(0, 5);
            continue;
        }
        // Any other pair is a query and is counted even when it gets no answer.
        pending.remove(0, 2);
        queries_[second] += 1;
        ++queryCount_;
        // The address is shifted right once, so 0x04 and 0x05 both reach receiver 2.
        const auto it = receivers_.constFind(address >> 1);
        if (!answering() || it == receivers_.constEnd()) continue;
        const Receiver& r = it.value();
        QByteArray data;
        if (second == 0x21) {
            // kHz as three big-endian bytes plus a zero. 578350 gives 08 D3 2E 00, which encode()
            // turns into 08 D2 2E 00 40.
            data.append(char(r.kHz >> 16)).append(char(r.kHz >> 8)).append(char(r.kHz)).append(char(0));
        } else if (second == 0x95) {
            data.append(char(r.rfA)).append(char(r.rfB)).append(char(r.audioA)).append(char(r.audioB)).append(char(0));
        } else if (second == 0x8E) {
            data.append(char(r.batteryStep));
        } else {
            // Unknown query codes are counted but never answered.
            continue;
        }
        const QByteArray reply = encode(data);
        replyBytes_ += reply.size();
        sendRaw(reply);
    }
}

// --- text lines ---

void FakeTextLine::handle(QByteArray& pending) {
    // Each carriage return ends a command. An LF sent after it stays at the front of the next
    // line.
    for (qsizetype end = pending.indexOf('\r'); end >= 0; end = pending.indexOf('\r')) {
        const QString line = QString::fromLatin1(pending.left(end));
        pending.remove(0, end + 1);
        commands_.append(line);
        // Not answering and an empty reply() both lead to leftUnanswered().
        const QByteArray answer = answering() ? reply(line) : QByteArray();
        if (answer.isEmpty())
            leftUnanswered();
        else
            sendRaw(answer);
    }
}

// Only these four exact queries are known, and anything else returns empty. A known one wraps its
// stored string, so volts "7.2" answers "OK {7.2}\r\n".
QByteArray FakeLectroSerial::reply(const QString& line) {
    QString values;
    if (line == QLatin1String("mhz(*)?"))
        values = frequencies;
    else if (line == QLatin1String("txbatt(*)?"))
        values = batteryTypes;
    else if (line == QLatin1String("bvolts(*)?"))
        values = volts;
    else if (line == QLatin1String("rpixel(*)?"))
        values = rf;
    else
        return {};
    return QStringLiteral("OK {%1}\r\n").arg(values).toLatin1();
}

QByteArray FakeA10::reply(const QString& line) {
    // Its command line answers every line: a line it does not know (noise that came before an
    // empty line included) gets the bare prompt.
    const QByteArray prompt(">");
    if (line.isEmpty()) return prompt;
    const QStringList words = line.split(QLatin1Char(' '));
    const QString command = words.value(0);
    // SUPERSLOT is answered without looking at a channel.
    if (command == QLatin1String("SUPERSLOT")) return QStringLiteral("superslot OK %1>").arg(slot).toLatin1();
    const int channel = words.value(1).toInt();
    // A missing or non-numeric second word gives 0, which gets the bare prompt.
    if (channel != 1 && channel != 2) return prompt;
    const int i = channel - 1;
    QString values;
    if (command == QLatin1String("GFREQ"))
        values = QString::number(kHz[i]);
    else if (command == QLatin1String("STATUS"))
        values = status[i];
    else if (command == QLatin1String("TXBATT"))
        values = QString::number(battery[i]);
    else if (command == QLatin1String("TXPARAM"))
        values = QStringLiteral("0 0 %1 0").arg(quality[i]);
    else if (command == QLatin1String("RSSIS"))
        values = QStringLiteral("%1 %2").arg(rssiFirst[i]).arg(rssiSecond[i]);
    else
        return prompt;
    // "GFREQ 2" with kHz[1] 578350 answers "gfreq OK 2 578350>".
    return QStringLiteral("%1 OK %2 %3>").arg(command.toLower()).arg(channel).arg(values).toLatin1();
}

// --- Wisycom serial ---

QByteArray FakeWisycomSerial::escape(const QByteArray& frame) {
    QByteArray out;
    for (int i = 0; i < frame.size(); ++i) {
        const quint8 b = quint8(frame[i]);
        const bool inner = i != 0 && i != frame.size() - 1;
        // 7D is escaped anywhere, and C0/C1 only inside the frame, as 7D then the byte XOR 20: C0
        // becomes 7D E0, 7D becomes 7D 5D. The first and last bytes stay as the delimiters.
        if (b == 0x7D || (inner && (b == 0xC0 || b == 0xC1))) {
            out.append(char(0x7D)).append(char(b ^ 0x20));
        } else {
            out.append(char(b));
        }
    }
    return out;
}

QByteArray FakeWisycomSerial::unescape(const QByteArray& bytes) {
    QByteArray out;
    for (int i = 0; i < bytes.size(); ++i) {
        // A final 7D with nothing after it is kept as it is.
        if (quint8(bytes[i]) == 0x7D && i + 1 < bytes.size())
            out.append(char(quint8(bytes[++i]) ^ 0x20));
        else
            out.append(bytes[i]);
    }
    return out;
}

QList<QByteArray> FakeWisycomSerial::takeFrames(QByteArray& pending) {
    QList<QByteArray> frames;
    for (qsizetype end = pending.indexOf(char(0xC1)); end >= 0; end = pending.indexOf(char(0xC1))) {
        // A unit takes a frame from its last start byte: line noise before it (another
        // program's queries on the same line) is dropped, as is noise without a start byte.
        const qsizetype start = pending.lastIndexOf(char(0xC0), end);
        // Unescaping comes after cutting, so an escaped C0 or C1 inside a frame cannot act as a
        // delimiter.
        if (start >= 0) frames.append(unescape(pending.mid(start, end + 1 - start)));
        // Everything up to and including the end byte goes, frame or noise; a frame without its
        // end byte yet stays pending.
        pending.remove(0, end + 1);
    }
    return frames;
}

QByteArray FakeWisycomSerial::replyFrame(quint8 source, quint8 command, const QByteArray& payload, quint8 sequence) {
    QByteArray frame;
    // Layout: C0, source, 0, sequence, payload length, 40, command, payload, checksum, C1.
    frame.append(char(0xC0)).append(char(source)).append(char(0)).append(char(sequence));
    frame.append(char(payload.size())).append(char(0x40)).append(char(command)).append(payload);
    quint8 sum = 0;
    // XOR of every byte after the start byte through the payload, taken before escaping.
    for (int i = 1; i < frame.size(); ++i) sum ^= quint8(frame[i]);
    frame.append(char(sum)).append(char(0xC1));
    return escape(frame);
}

void FakeWisycomSerial::handle(QByteArray& pending) {
    for (const QByteArray& frame : takeFrames(pending)) {
        // Nine bytes is the least a frame can be: start, six header bytes, checksum and end.
        // Shorter frames are skipped without being counted.
        if (frame.size() < 9) continue;
        const quint8 destination = quint8(frame[2]);
        const quint8 command = quint8(frame[6]);
        // Keyed by command and destination together, so command 35 to unit 2 counts under 35*256+2
        // = 8962.
        frames_[command * 256 + destination] += 1;
        const auto it = receivers_.constFind(destination);
        if (!answering() || it == receivers_.constEnd()) {
            leftUnanswered();
            continue;
        }
        const Receiver& r = it.value();
        QByteArray payload;
        if (command == 0) {
            payload.append(char(0));
        } else if (command == 35) {
            // Frequency steps go lowest byte first, three bytes.
            payload.append(char(r.frequencySteps))
                .append(char(r.frequencySteps >> 8))
                .append(char(r.frequencySteps >> 16));
        } else if (command == 13) {
            payload.append(char(0x04)).append(char(r.rssiA)).append(char(r.rssiB)).append(char(r.antennas));
            payload.append(char(r.battery));
        } else {
            leftUnanswered();
            continue;
        }
        // The queried unit becomes the reply's source, and the request's sequence byte is sent
        // back with it.
        sendRaw(replyFrame(destination, command, payload, quint8(frame[3])));
    }
}
