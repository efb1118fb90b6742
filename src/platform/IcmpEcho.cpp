/*
 * Pings IPv4 hosts with one non-blocking ICMP socket per request and turns each reply, or its
 * absence, into exactly one result() signal. ping() parses the address, opens a socket, builds and
 * sends the packet, then stores a Request in requests_ under the socket's descriptor, with a read
 * notifier and a one-shot timer attached. Whichever comes first, a matching reply found by
 * onReadable() or the timer, calls finish(). finish() removes the entry, closes the descriptor and
 * emits the signal, and any later call for that descriptor finds nothing. Failures before sending
 * are reported through a zero-delay timer, so result() is never emitted from inside ping().
 */
#include "IcmpEcho.h"

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// This many pattern bytes follow the ICMP header in every request.
constexpr int kPayloadBytes = 16;

// Computes the Internet checksum: it adds big-endian 16-bit words, pads an odd last byte with a
// zero low byte, folds carries back into 16 bits and complements the total. For example, a sum of
// 0x1FFFE folds to 0xFFFF and is returned as 0x0000.
quint16 checksum(const unsigned char* data, size_t length) {
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) sum += quint32(data[i] << 8 | data[i + 1]);
    if (length & 1) sum += quint32(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

// Only text that QHostAddress reads as IPv4 is accepted. The address comes back in host byte
// order.
std::optional<quint32> parseAddress(const QString& text) {
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol) return std::nullopt;
    return address.toIPv4Address();
}

}  // namespace

struct IcmpEcho::Request {
    QString address;
    quint32 destination = 0;  // host order
    quint16 identifier = 0;
    quint16 sequence = 0;
    bool raw = false;
    // Both may be the sender of the signal that ends the request: released with deleteLater.
    QSocketNotifier* notifier = nullptr;
    QTimer* timeout = nullptr;
    // Disabling the notifier and stopping the timer first means neither can call back into this
    // object for an entry that is already gone, even though deletion itself is deferred.
    void release() {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        if (timeout) {
            timeout->stop();
            timeout->deleteLater();
        }
    }
};

IcmpEcho::IcmpEcho(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {}

// Requests still pending end without any result(). Their notifiers and timers are children of this
// object.
IcmpEcho::~IcmpEcho() {
    for (auto& [fd, request] : requests_) {
        request->release();
        ::close(fd);
    }
}

// Automatic mode tries the unprivileged datagram socket and falls back to a raw socket. Datagram
// mode returns the datagram attempt as it is, even -1. Raw mode goes straight to the raw socket.
// *raw later tells onReadable() whether replies begin with an IP header.
int IcmpEcho::openSocket(bool* raw) const {
    if (mode_ != Mode::Raw) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0 || mode_ == Mode::Datagram) {
            *raw = false;
            return fd;
        }
    }
    *raw = true;
    return ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
}

void IcmpEcho::ping(const QString& address) {
    const auto destination = parseAddress(address);
    bool raw = false;
    // An address that does not parse skips the socket entirely and takes the failure path with fd
    // -1.
    const int fd = destination ? openSocket(&raw) : -1;
    // The emission is queued to the next event-loop turn, so callers never receive result() while
    // ping() is still on the stack. The QPointer drops the emission if the object has been
    // destroyed in the meantime.
    const auto fail = [this, address] {
        QPointer<IcmpEcho> self(this);
        QTimer::singleShot(0, this, [self, address] {
            if (self) emit self->result(address, false);
        });
    };
    if (fd < 0) {
        fail();
        return;
    }

    auto request = std::make_unique<Request>();
    request->address = address;
    request->destination = *destination;
    request->raw = raw;
    // Sequence numbers start at 1 and, being 16-bit, wrap from 65535 to 0.
    request->sequence = nextSequence_++;
    // Raw sockets see every echo reply of the machine: the identifier tells ours. Datagram
    // sockets get only their own (the kernel puts the socket's port in the identifier).
    request->identifier = quint16((quintptr(this) >> 4) ^ quint16(fd) ^ quint16(::getpid()));

    unsigned char packet[sizeof(icmphdr) + kPayloadBytes] = {};
    auto* header = reinterpret_cast<icmphdr*>(packet);
    header->type = ICMP_ECHO;
    header->code = 0;
    header->un.echo.id = htons(request->identifier);
    header->un.echo.sequence = htons(request->sequence);
    for (int i = 0; i < kPayloadBytes; ++i) packet[sizeof(icmphdr) + i] = static_cast<unsigned char>('K' + i);
    // The packet array was zero-initialised, so the checksum field is still zero while the
    // checksum is computed over the whole packet, as the algorithm requires.
    header->checksum = htons(checksum(packet, sizeof packet));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(*destination);
    // No Request has been stored yet, so the descriptor must be closed here. The Request itself is
    // freed when the unique_ptr goes out of scope.
    if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        ::close(fd);
        fail();
        return;
    }

    request->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    // Both lambdas capture the descriptor rather than the Request, so each lookup goes through
    // requests_, and a request that has already finished is simply not found.
    connect(request->notifier, &QSocketNotifier::activated, this, [this, fd] { onReadable(fd); });
    request->timeout = new QTimer(this);
    request->timeout->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; a host is reported silent only after the full time.
    request->timeout->setTimerType(Qt::PreciseTimer);
    connect(request->timeout, &QTimer::timeout, this, [this, fd] { finish(fd, false); });
    request->timeout->start(kTimeoutMs);
    requests_.emplace(fd, std::move(request));
}

// Reads every datagram that is waiting until recvfrom() fails. Packets from other hosts, truncated
// packets and non-matching packets are skipped, and only a matching echo reply ends the request.
void IcmpEcho::onReadable(int fd) {
    const auto it = requests_.find(fd);
    if (it == requests_.end()) return;
    const Request& request = *it->second;
    unsigned char buffer[1500];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) return;  // nothing more now (EAGAIN) or a transient error: wait for the time-out
        if (ntohl(from.sin_addr.s_addr) != request.destination) continue;
        size_t offset = 0;
        if (request.raw) {
            // Raw sockets deliver the IP header too.
            if (size_t(n) < sizeof(iphdr)) continue;
            // ihl counts 32-bit words, so an IP header without options (ihl 5) puts the ICMP
            // header at offset 20.
            offset = size_t(reinterpret_cast<const iphdr*>(buffer)->ihl) * 4;
        }
        if (size_t(n) < offset + sizeof(icmphdr)) continue;
        icmphdr reply;
        std::memcpy(&reply, buffer + offset, sizeof reply);
        // The sequence number is checked on both kinds of socket. Only raw sockets compare the
        // identifier, because datagram sockets carry the kernel's identifier instead of ours.
        if (reply.type != ICMP_ECHOREPLY || ntohs(reply.un.echo.sequence) != request.sequence) continue;
        if (request.raw && ntohs(reply.un.echo.id) != request.identifier) continue;
        finish(fd, true);
        return;
    }
}

// The address is copied before erase() destroys the Request. The signal is emitted last, so a slot
// that calls ping() again sees requests_ already updated.
void IcmpEcho::finish(int fd, bool success) {
    const auto it = requests_.find(fd);
    if (it == requests_.end()) return;
    const QString address = it->second->address;
    it->second->release();
    ::close(fd);
    requests_.erase(it);
    emit result(address, success);
}
