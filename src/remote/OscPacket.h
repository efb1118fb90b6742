#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

// Open Sound Control packets read from outside bytes.
//
// The reader checks every length against the packet before it reads: strings must end with a
// NUL inside the packet and be padded to four bytes, blobs must fit, bundles may nest only a few
// levels and hold a bounded number of elements. A packet that breaks any rule is refused whole.
namespace Osc {

// Largest packet read from a datagram or a stream.
inline constexpr std::size_t kMaxPacketBytes = 65536;
// Deepest nesting of bundles inside bundles.
inline constexpr int kMaxBundleDepth = 4;
// Most messages one packet may expand to (bundles included).
inline constexpr std::size_t kMaxMessagesPerPacket = 256;
// Most arguments of one message.
inline constexpr std::size_t kMaxArguments = 256;

struct Message {
    QString address;
    // The text form of each argument: strings as they are, numbers in decimal.
    QStringList arguments;
};

struct ParseResult {
    std::vector<Message> messages;
    QString error;  // empty when the packet was read
    bool ok() const { return error.isEmpty(); }
};

// Reads one packet: a message, or a bundle whose messages are returned in order.
ParseResult parsePacket(const char* data, std::size_t size);
inline ParseResult parsePacket(const QByteArray& bytes) {
    return parsePacket(bytes.constData(), std::size_t(bytes.size()));
}

// Builds a message (for test peers): arguments are strings ('s'), 32-bit integers ('i') or
// doubles written as 32-bit floats ('f').
QByteArray encodeMessage(const QString& address, const QVariantList& arguments);

// The parts of an OSC address between the slashes (the empty part before a leading '/' is not
// counted): "/klchat/FOH/All" -> ["klchat", "FOH", "All"].
QStringList addressParts(const QString& address);

// Cuts a TCP byte stream into packets. The stream's framing is told by its first byte: a SLIP
// END byte (0xC0) or the start of a packet ('/' or '#') means SLIP-framed packets (OSC 1.1),
// anything else a 32-bit big-endian size before each packet (OSC 1.0). A packet larger than the
// cap, a size of zero, or more undelimited bytes than the cap fail the stream for good.
class StreamReader {
public:
    enum class Framing { Unknown, Slip, LengthPrefixed };

    explicit StreamReader(std::size_t maxPacketBytes = kMaxPacketBytes) : maxPacketBytes_(maxPacketBytes) {}

    // Appends bytes; whole packets come out of takePackets(). Returns false once the stream failed.
    bool feed(const char* data, std::size_t size);
    bool feed(const QByteArray& bytes) { return feed(bytes.constData(), std::size_t(bytes.size())); }
    std::vector<QByteArray> takePackets();

    Framing framing() const { return framing_; }
    bool failed() const { return !error_.isEmpty(); }
    // True while a packet has begun and is not yet whole.
    bool hasPartialPacket() const { return !pending_.isEmpty() || escaped_; }
    const QString& error() const { return error_; }

private:
    void feedSlip(unsigned char byte);
    void fail(const QString& error);

    std::size_t maxPacketBytes_;
    Framing framing_ = Framing::Unknown;
    QByteArray pending_;  // length-prefixed: bytes not yet cut; SLIP: the packet being decoded
    bool escaped_ = false;
    std::vector<QByteArray> packets_;
    QString error_;
};

// SLIP-encodes one packet (END, escaped bytes, END), for test peers.
QByteArray slipEncode(const QByteArray& packet);

}  // namespace Osc
