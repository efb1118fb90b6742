#pragma once

#include "FakeReplyShaper.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUdpSocket>

// A Sennheiser receiver that speaks JSON over UDP, on one address at its family's port: the 6000
// series (port 6970, channels rx1 and rx2) or the Digital 9000 (port 45, channels rx1..rx8; the
// port is privileged, so the fake needs root or a network namespace of its own).
//
// It answers each request it knows with the reply of that kind (settable, with defaults made from
// its channel names), followed by the terminator, shaped by its FakeReplyShaper. Kinds:
//   6000: "names" (per asked channel, made from the names), "meters" (mm), "battery1", "battery2"
//   9000: "names", "sources", "lifetime", "frequency", "meters" (m), "gauge", "bars"
class FakeSennheiserJsonReceiver : public QObject {
    Q_OBJECT
public:
    enum class Family { S6000, S9000 };
    static constexpr quint16 k6000Port = 6970;
    static constexpr quint16 k9000Port = 45;

    FakeSennheiserJsonReceiver(Family family, const QHostAddress& address, const QStringList& names,
                               QObject* parent = nullptr);

    bool listen();
    QString errorString() const { return socket_.errorString(); }
    quint16 port() const { return family_ == Family::S6000 ? k6000Port : k9000Port; }

    void setNames(const QStringList& names) { names_ = names; }
    // The reply (JSON without terminator) of one kind; an empty one is not sent.
    void setReply(const QString& kind, const QByteArray& json) { replies_.insert(kind, json); }
    void setTerminator(const QByteArray& terminator) { terminator_ = terminator; }
    FakeReplyShaper& shaper() { return shaper_; }

    const QList<QByteArray>& received() const { return received_; }
    int receivedCount(const QByteArray& datagram) const { return int(received_.count(datagram)); }
    QHostAddress lastSender() const { return lastSender_; }
    quint16 lastSenderPort() const { return lastSenderPort_; }

    // Sends bytes as they are, unshaped, to the last asker (or the given address and port).
    bool sendRaw(const QByteArray& datagram);
    bool sendRawTo(const QByteArray& datagram, const QHostAddress& address, quint16 port);

signals:
    void datagramReceived(const QByteArray& datagram);

private:
    void readPending();
    void answer(const QByteArray& request);
    void reply(const QString& kind, const QByteArray& fallback = QByteArray());
    QByteArray namesReply(int onlyChannel) const;

    Family family_;
    QHostAddress address_;
    QStringList names_;
    QHash<QString, QByteArray> replies_;
    QByteArray terminator_ = "\n";
    QUdpSocket socket_;
    FakeReplyShaper shaper_;
    QList<QByteArray> received_;
    QHostAddress lastSender_;
    quint16 lastSenderPort_ = 0;
};
