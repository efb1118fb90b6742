#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <functional>
#include <memory>
#include <vector>

// How a fake receiver's replies reach the wire, so tests can reproduce what real networks and
// receivers do to a byte stream.
struct WriteScript {
    int splitBytes = 0;  // > 0: every reply leaves in pieces of this many bytes, each its own write
    int splitGapMs = 30;  // pause between the pieces of a split reply
    int coalesce = 1;  // replies are held until this many have gathered, then leave in one write
    int delayMs = 0;  // every reply leaves this long after it was made
    bool silent = false;  // requests are recorded, nothing is answered
};

// A fake receiver speaking TCP: listens on one address and port, cuts every connection's
// incoming bytes into requests at `requestEnd`, asks answer() for the replies and writes them as
// the script says. Tests can also push bytes of their own, send garbage, and reset or close the
// connections.
class ScriptedTcpPeer : public QObject {
    Q_OBJECT
public:
    ScriptedTcpPeer(const QHostAddress& address, quint16 port, char requestEnd, QObject* parent = nullptr);
    ~ScriptedTcpPeer() override;

    bool listen();
    QString errorString() const { return server_.errorString(); }
    QHostAddress address() const { return address_; }

    void setScript(const WriteScript& script) { script_ = script; }
    const WriteScript& script() const { return script_; }

    // Bytes to every open connection, shaped by the script (unsolicited reports).
    void sendToAll(const QByteArray& bytes);
    // Bytes to every open connection in one write, ignoring the script (garbage, torn frames).
    void sendRawToAll(const QByteArray& bytes);
    // Aborts every connection with a TCP reset.
    void resetConnections();
    // Closes every connection in order (FIN).
    void closeConnections();

    int connectionCount() const;
    int acceptedCount() const { return accepted_; }
    // Every request received (without its end byte), in order.
    const QList<QByteArray>& received() const { return received_; }
    int receivedCount(const QByteArray& request) const { return int(received_.count(request)); }
    void clearReceived() { received_.clear(); }

signals:
    void requestReceived(const QByteArray& request);

protected:
    // The replies to one request, each a complete message as the receiver writes it.
    virtual QList<QByteArray> answer(const QByteArray& request) = 0;

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(Connection* connection);
    void queueReply(Connection* connection, const QByteArray& reply);
    void writeShaped(Connection* connection, const QByteArray& bytes);

    QHostAddress address_;
    quint16 port_;
    char requestEnd_;
    QTcpServer server_;
    WriteScript script_;
    std::vector<std::unique_ptr<Connection>> connections_;
    int accepted_ = 0;
    QList<QByteArray> received_;
};

// A fake receiver speaking UDP: one socket on one address and port; answer() gives the replies to
// each datagram, sent back to its sender as separate datagrams after the script's delay (splitting
// and coalescing have no meaning for datagrams; `silent` holds every answer back).
class ScriptedUdpPeer : public QObject {
    Q_OBJECT
public:
    ScriptedUdpPeer(const QHostAddress& address, quint16 port, QObject* parent = nullptr);

    bool listen();
    QString errorString() const { return socket_.errorString(); }
    QHostAddress address() const { return address_; }
    void setScript(const WriteScript& script) { script_ = script; }

    // A datagram from this receiver to any address (unsolicited reports, garbage).
    bool sendTo(const QByteArray& datagram, const QHostAddress& address, quint16 port);
    // A datagram to the sender of the last request.
    bool sendToLastSender(const QByteArray& datagram);

    const QList<QByteArray>& received() const { return received_; }
    int receivedCount(const QByteArray& datagram) const { return int(received_.count(datagram)); }
    void clearReceived() { received_.clear(); }
    QHostAddress lastSender() const { return lastSender_; }
    quint16 lastSenderPort() const { return lastSenderPort_; }

signals:
    void datagramReceived(const QByteArray& datagram);

protected:
    virtual QList<QByteArray> answer(const QByteArray& datagram) = 0;

private:
    void readPending();

    QHostAddress address_;
    quint16 port_;
    QUdpSocket socket_;
    WriteScript script_;
    QList<QByteArray> received_;
    QHostAddress lastSender_;
    quint16 lastSenderPort_ = 0;
};
