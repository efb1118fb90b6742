/*
 * Parses OSC packets into messages whose arguments are rendered as text, writes simple messages,
 * and splits TCP byte streams into packets. parsePacket hands the bytes to parseElement, which
 * goes on to parseBundle or parseMessage, all reading through a bounds-checked Cursor. Bundles
 * recurse through parseElement with a depth count, and every message lands in one shared vector.
 * StreamReader picks SLIP or 4-byte length framing from the first byte it sees and holds an
 * unfinished packet in pending_ until takePackets can hand it out.
 */
#include "remote/OscPacket.h"

#include <QVariant>
#include <QtEndian>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>

namespace Osc {
namespace {

// These are SLIP's END and ESC bytes; inside a packet, END and ESC travel as ESC followed by
// ESC_END or ESC_ESC.
constexpr unsigned char kSlipEnd = 0xC0;
constexpr unsigned char kSlipEsc = 0xDB;
constexpr unsigned char kSlipEscEnd = 0xDC;
constexpr unsigned char kSlipEscEsc = 0xDD;

// OSC aligns every field to four bytes, so n rounds up to a multiple of four: 0 stays 0, 5 becomes
// 8, 8 stays 8.
std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// A bounded cursor over one packet (or one bundle element).
class Cursor {
public:
    Cursor(const char* data, std::size_t size) : data_(data), size_(size) {}

    // Every read checks remaining() first, so pos_ stays within size_; skip relies on its caller
    // having checked.
    std::size_t remaining() const { return size_ - pos_; }
    bool atEnd() const { return pos_ == size_; }

    // A NUL-terminated, 4-byte padded string.
    std::optional<QByteArray> string() {
        // The search stops at the element's end, so an unterminated string is refused instead of
        // read past.
        const void* nul = std::memchr(data_ + pos_, 0, remaining());
        if (!nul) return std::nullopt;
        const std::size_t length = std::size_t(static_cast<const char*>(nul) - (data_ + pos_));
        // The NUL counts toward the padding, so "abc" takes 4 bytes and "abcd" takes 8.
        const std::size_t total = padded(length + 1);
        if (total > remaining()) return std::nullopt;
        QByteArray s(data_ + pos_, qsizetype(length));
        pos_ += total;
        return s;
    }
    std::optional<quint32> u32() {
        if (remaining() < 4) return std::nullopt;
        const quint32 v = qFromBigEndian<quint32>(data_ + pos_);
        pos_ += 4;
        return v;
    }
    std::optional<quint64> u64() {
        if (remaining() < 8) return std::nullopt;
        const quint64 v = qFromBigEndian<quint64>(data_ + pos_);
        pos_ += 8;
        return v;
    }
    // A blob: a 32-bit size, the bytes, padding.
    std::optional<QByteArray> blob() {
        const auto size = u32();
        // The size is compared with what remains before it is padded, which also keeps padded()
        // from wrapping on a huge size. A 5-byte blob needs 8 bytes.
        if (!size || *size > remaining() || padded(*size) > remaining()) return std::nullopt;
        QByteArray b(data_ + pos_, qsizetype(*size));
        pos_ += padded(*size);
        return b;
    }
    const char* here() const { return data_ + pos_; }
    void skip(std::size_t n) { pos_ += n; }

private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

QString decimal(double v) {
    if (std::isnan(v)) return QStringLiteral("nan");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::number(v, 'g', 15);
}

bool parseMessage(Cursor& c, std::vector<Message>& out, QString& error) {
    const auto address = c.string();
    if (!address) {
        error = QStringLiteral("address is not a terminated string");
        return false;
    }
    Message m;
    m.address = QString::fromUtf8(*address);
    // This applies only when the address ends the element exactly.
    if (c.atEnd()) {  // OSC 1.0 allows a message without a type tag string
        out.push_back(std::move(m));
        return true;
    }
    const auto tags = c.string();
    if (!tags || tags->isEmpty() || tags->at(0) != ',') {
        error = QStringLiteral("type tags missing");
        return false;
    }
    // The limit counts tag characters, including brackets and the data-less tags T, F, N and I.
    if (std::size_t(tags->size() - 1) > kMaxArguments) {
        error = QStringLiteral("too many arguments");
        return false;
    }
    // A case that reads its data continues the loop. One that runs out of bytes breaks out of the
    // switch to the shared error below, where i is the tag's 1-based position.
    for (qsizetype i = 1; i < tags->size(); ++i) {
        const char tag = tags->at(i);
        switch (tag) {
            case 'i': {
                const auto v = c.u32();
                if (!v) break;
                m.arguments.append(QString::number(qint32(*v)));
                continue;
            }
            case 'f': {
                const auto v = c.u32();
                if (!v) break;
                float f;
                const quint32 bits = *v;
                std::memcpy(&f, &bits, sizeof f);
                m.arguments.append(decimal(double(f)));
                continue;
            }
            case 'h': {
                const auto v = c.u64();
                if (!v) break;
                // The 'h' tag reads the 64 bits as signed; 't', a time tag, prints them unsigned.
                m.arguments.append(QString::number(qint64(*v)));
                continue;
            }
            case 't': {
                const auto v = c.u64();
                if (!v) break;
                m.arguments.append(QString::number(*v));
                continue;
            }
            case 'd': {
                const auto v = c.u64();
                if (!v) break;
                double d;
                const quint64 bits = *v;
                std::memcpy(&d, &bits, sizeof d);
                m.arguments.append(decimal(d));
                continue;
            }
            case 's':
            case 'S': {
                const auto v = c.string();
                if (!v) break;
                m.arguments.append(QString::fromUtf8(*v));
                continue;
            }
            case 'c': {
                const auto v = c.u32();
                if (!v) break;
                // Only the low byte of the 32-bit field becomes the character.
                m.arguments.append(QString(QChar(char32_t(*v & 0xFF))));
                continue;
            }
            case 'r':
            case 'm': {
                const auto v = c.u32();
                if (!v) break;
                m.arguments.append(QString::number(*v));
                continue;
            }
            case 'b': {
                const auto v = c.blob();
                if (!v) break;
                m.arguments.append(QString::fromLatin1(v->toHex()));
                continue;
            }
            case 'T': m.arguments.append(QStringLiteral("1")); continue;
            case 'F': m.arguments.append(QStringLiteral("0")); continue;
            case 'N': m.arguments.append(QString()); continue;
            case 'I': m.arguments.append(QStringLiteral("inf")); continue;
            case '[':
            case ']': continue;  // array brackets: the elements are read as plain arguments
            // An unknown tag refuses the whole packet, because the size of its data cannot be
            // known.
            default: error = QStringLiteral("unknown type tag '%1'").arg(QChar::fromLatin1(tag)); return false;
        }
        error = QStringLiteral("argument %1 runs past the packet").arg(i);
        return false;
    }
    out.push_back(std::move(m));
    return true;
}

bool parseElement(const char* data, std::size_t size, int depth, std::vector<Message>& out, QString& error);

bool parseBundle(Cursor& c, int depth, std::vector<Message>& out, QString& error) {
    // The top-level bundle arrives with depth 1, so kMaxBundleDepth levels of nesting pass and one
    // more is refused.
    if (depth > kMaxBundleDepth) {
        error = QStringLiteral("bundles nested too deeply");
        return false;
    }
    if (!c.u64()) {  // time tag: messages are handled as they arrive
        error = QStringLiteral("bundle without time tag");
        return false;
    }
    while (!c.atEnd()) {
        const auto size = c.u32();
        // Each element must be non-empty, 4-aligned and inside what remains; this keeps the skip
        // below in bounds.
        if (!size || *size == 0 || *size % 4 != 0 || *size > c.remaining()) {
            error = QStringLiteral("bundle element size does not fit");
            return false;
        }
        if (!parseElement(c.here(), *size, depth, out, error)) return false;
        c.skip(*size);
    }
    return true;
}

bool parseElement(const char* data, std::size_t size, int depth, std::vector<Message>& out, QString& error) {
    // This check also guarantees that data[0] exists.
    if (size == 0 || size % 4 != 0) {
        error = QStringLiteral("packet size is not a multiple of four");
        return false;
    }
    Cursor c(data, size);
    if (data[0] == '#') {
        const auto head = c.string();
        if (!head || *head != "#bundle") {
            error = QStringLiteral("not a bundle");
            return false;
        }
        return parseBundle(c, depth + 1, out, error);
    }
    if (data[0] != '/') {
        error = QStringLiteral("not an OSC message");
        return false;
    }
    // out collects the messages of every nested bundle, so this limit applies to the whole packet.
    if (out.size() >= kMaxMessagesPerPacket) {
        error = QStringLiteral("too many messages in one packet");
        return false;
    }
    return parseMessage(c, out, error);
}

void appendPadded(QByteArray& out, const QByteArray& s) {
    out.append(s);
    out.append(char(0));
    while (out.size() % 4) out.append(char(0));
}

}  // namespace

ParseResult parsePacket(const char* data, std::size_t size) {
    ParseResult result;
    if (size > kMaxPacketBytes) {
        result.error = QStringLiteral("packet larger than %1 bytes").arg(kMaxPacketBytes);
        return result;
    }
    // On failure, partly parsed messages are dropped, so a packet yields either all its messages
    // or none.
    if (!parseElement(data, size, 0, result.messages, result.error)) result.messages.clear();
    return result;
}

QByteArray encodeMessage(const QString& address, const QVariantList& arguments) {
    QByteArray out;
    appendPadded(out, address.toUtf8());
    QByteArray tags(",");
    QByteArray data;
    for (const QVariant& a : arguments) {
        char be[4];
        // Only Int, Double and Float get numeric tags, and a double is narrowed to a 32-bit float.
        // Any other type is sent as its toString() text, so a bool goes as "true".
        switch (a.typeId()) {
            case QMetaType::Int:
                tags.append('i');
                qToBigEndian<qint32>(a.toInt(), be);
                data.append(be, 4);
                break;
            case QMetaType::Double:
            case QMetaType::Float: {
                tags.append('f');
                const float f = a.toFloat();
                quint32 bits;
                std::memcpy(&bits, &f, sizeof bits);
                qToBigEndian<quint32>(bits, be);
                data.append(be, 4);
                break;
            }
            default:
                tags.append('s');
                appendPadded(data, a.toString().toUtf8());
                break;
        }
    }
    appendPadded(out, tags);
    // For example, ("/a", [1]) gives "/a" padded to 4 bytes, ",i" padded to 4, then 00 00 00 01:
    // 12 bytes in all.
    out.append(data);
    return out;
}

QStringList addressParts(const QString& address) {
    // "/klchat/a/b" gives klchat, a and b. Only a leading empty part is removed, so a trailing
    // slash leaves an empty last part.
    QStringList parts = address.split(QLatin1Char('/'));
    if (!parts.isEmpty() && parts.first().isEmpty()) parts.removeFirst();
    return parts;
}

bool StreamReader::feed(const char* data, std::size_t size) {
    // A failure is permanent: every later call returns false.
    if (failed()) return false;
    for (std::size_t i = 0; i < size && !failed(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (framing_ == Framing::Unknown)
            framing_ = (byte == kSlipEnd || byte == '/' || byte == '#') ? Framing::Slip : Framing::LengthPrefixed;
        if (framing_ == Framing::Slip) {
            feedSlip(byte);
            continue;
        }
        // Bytes arrive one at a time until the 4 size bytes are in; after that, the size is reread
        // from pending_ at each feed.
        pending_.append(char(byte));
        if (pending_.size() < 4) continue;
        const quint32 length = qFromBigEndian<quint32>(pending_.constData());
        if (length == 0 || length > maxPacketBytes_) {
            fail(QStringLiteral("packet size %1 outside 1..%2").arg(length).arg(maxPacketBytes_));
            break;
        }
        // Copy the rest of this packet in one go when it is there.
        const std::size_t wanted = std::size_t(length) + 4 - std::size_t(pending_.size());
        // For example, with a size of 8 and only the 4 size bytes held, 8 more bytes are wanted.
        // The take stops at the end of this chunk, and the loop's ++i steps past what was copied.
        const std::size_t take = std::min(wanted, size - i - 1);
        pending_.append(data + i + 1, qsizetype(take));
        i += take;
        if (std::size_t(pending_.size()) == std::size_t(length) + 4) {
            // The packet is passed on without its size bytes.
            packets_.push_back(pending_.mid(4));
            pending_.clear();
        }
    }
    return !failed();
}

void StreamReader::feedSlip(unsigned char byte) {
    if (byte == kSlipEnd) {
        if (escaped_) return fail(QStringLiteral("SLIP escape before END"));
        // Empty frames, such as those between two back-to-back END bytes, are skipped.
        if (!pending_.isEmpty()) packets_.push_back(pending_);
        pending_.clear();
        return;
    }
    if (escaped_) {
        escaped_ = false;
        if (byte == kSlipEscEnd)
            byte = kSlipEnd;
        else if (byte == kSlipEscEsc)
            byte = kSlipEsc;
        else
            return fail(QStringLiteral("bad SLIP escape"));
    } else if (byte == kSlipEsc) {
        escaped_ = true;
        return;
    }
    // The size is checked before appending, so pending_ never grows past maxPacketBytes_.
    if (std::size_t(pending_.size()) >= maxPacketBytes_)
        return fail(QStringLiteral("SLIP packet larger than %1 bytes").arg(maxPacketBytes_));
    pending_.append(char(byte));
}

void StreamReader::fail(const QString& error) {
    error_ = error;
    // Only the partial packet is dropped; finished packets stay in packets_ until taken.
    pending_.clear();
}

// The exchange leaves the list empty, so each packet is handed out once.
std::vector<QByteArray> StreamReader::takePackets() { return std::exchange(packets_, {}); }

QByteArray slipEncode(const QByteArray& packet) {
    QByteArray out;
    // END bytes on both sides frame the packet; the receiver skips the empty frame that the
    // leading END can produce.
    out.append(char(kSlipEnd));
    for (char ch : packet) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == kSlipEnd) {
            out.append(char(kSlipEsc));
            out.append(char(kSlipEscEnd));
        } else if (b == kSlipEsc) {
            out.append(char(kSlipEsc));
            out.append(char(kSlipEscEsc));
        } else {
            out.append(ch);
        }
    }
    out.append(char(kSlipEnd));
    return out;
}

}  // namespace Osc
