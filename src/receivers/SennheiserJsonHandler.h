#pragma once

#include "receivers/ReceiverHandler.h"
#include "receivers/WirelessManager.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUdpSocket>

#include <memory>
#include <optional>
#include <vector>

// What the Sennheiser receivers that speak JSON over UDP (the 6000 and the Digital 9000 series)
// share: one UDP socket per IPv4 interface bound to the family's local port, name queries to the
// listed receivers at every discovery pass, periodic requests to every known channel through the
// socket its name came in on, and the reading of one datagram (UTF-8 text, one JSON object, the
// last character a terminator). The families differ in their texts and in what they read from a
// reply.
//
// Only receivers on the IP list under the handler's family are listened to: a datagram from any
// other sender is dropped before it is read.
//
// Thread contract: main thread only.
class SennheiserJsonHandler : public ReceiverHandler {
public:
    struct Family {
        quint64 type;
        quint16 localPort;
        quint16 devicePort;
        int keepAliveIntervalMs;
        QString label;  // "6000", "9000": the family in log lines
        QString sendFailedMemoryLine;  // in-memory log line of a failed send; empty: none
    };
    static constexpr qsizetype kMaxDatagram = 65536;

    SennheiserJsonHandler(WirelessManager& registry, const ReceiverEnvironment& environment, Family family);
    ~SennheiserJsonHandler() override;

    // Name queries to every listed receiver of the family through each socket on its subnet.
    void connectTo() override;
    // The periodic requests to every record of the family (the timer runs this too).
    void keepAlive();

    // One datagram from `sender`, received on `socket` (the socket callback; public for tests and
    // fuzzing, where the socket may be null).
    void handleDatagram(const QByteArray& data, const QHostAddress& sender, QUdpSocket* socket);

    const Family& family() const { return family_; }
    // The local addresses of the open sockets, in interface order.
    QStringList socketAddresses() const;

    // A JSON number truncated toward zero (saturating), or the leading integer of a JSON text;
    // nothing for any other kind of value.
    static std::optional<int> intOf(const QJsonValue& value);

protected:
    // The name queries of one pass, in sending order.
    virtual QStringList nameQueries() const = 0;
    // The periodic requests, in sending order.
    virtual QStringList keepAliveMessages() const = 0;
    // Reads one reply (a JSON object) from a listed receiver at `address` (dotted).
    virtual void parseReply(const QJsonObject& reply, const QString& address, QUdpSocket* socket) = 0;
    // The console line of a "device" reply and the in-memory line of a new channel record.
    virtual QString deviceFoundLine(const QString& name) const = 0;
    virtual QString channelFoundLogLine(const QString& address, const QString& name, QUdpSocket* socket) const = 0;
    // The in-memory line of a new "device" record; empty: none.
    virtual QString deviceRecordLogLine() const { return QString(); }
    // Called for datagrams that are empty, not UTF-8 or not JSON (in-memory log lines).
    virtual void undecodable(const QString& /*text*/, bool /*notJson*/) {}

    // The record of a channel of a listed receiver: the one at this address and channel, else a new
    // one under the name (logged, made active, followed by keepAlive). Null when the name is empty
    // or is taken by another receiver channel (the clash is logged and the existing record kept).
    std::shared_ptr<WirelessDevice> channelRecord(const QString& address, const QString& channel, const QString& name,
                                                  QUdpSocket* socket, const QString& inMemoryLine);
    void sendTo(QUdpSocket* socket, const QString& address, const QString& message);
    static QString socketText(QUdpSocket* socket);

    WirelessManager& registry_;

private:
    void openSockets(const ReceiverEnvironment& environment);
    void readPending(QUdpSocket* socket);

    Family family_;
    std::vector<std::unique_ptr<QUdpSocket>> sockets_;
    QTimer keepAliveTimer_;
};
