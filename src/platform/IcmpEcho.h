#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>

// ICMP echo ("ping"): sends one echo request to an IPv4 address and reports whether an echo reply
// came back within 1.0 s. Uses an unprivileged ICMP datagram socket (SOCK_DGRAM/IPPROTO_ICMP,
// allowed by net.ipv4.ping_group_range) and falls back to a raw ICMP socket when that is refused
// and the process is privileged. Every request has its own socket, identifier and sequence
// number, so concurrent pings never take each other's replies.
//
// result() comes exactly once per ping(): YES on a matching echo reply; NO after the time-out,
// or (on the next event-loop turn) when the address is no IPv4 address or the request could not
// be sent.
//
// Thread contract: the thread the object lives in (the main thread in the console).
class IcmpEcho : public QObject {
    Q_OBJECT
public:
    enum class Mode { Automatic, Datagram, Raw };
    static constexpr int kTimeoutMs = 1000;

    explicit IcmpEcho(Mode mode = Mode::Automatic, QObject* parent = nullptr);
    ~IcmpEcho() override;

    void ping(const QString& address);
    int pendingCount() const { return int(requests_.size()); }

signals:
    void result(const QString& address, bool success);

private:
    struct Request;
    int openSocket(bool* raw) const;
    void onReadable(int fd);
    void finish(int fd, bool success);

    Mode mode_;
    quint16 nextSequence_ = 1;
    std::map<int, std::unique_ptr<Request>> requests_;
};
