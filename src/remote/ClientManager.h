#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "ClientMessageFrame.h"
#include "platform/LimitedLog.h"
#include "platform/MainThread.h"
#include "platform/ThreadAnnotations.h"
#include "platform/TimerClock.h"

class AvahiServicePublisher;
class QTcpServer;
class QTcpSocket;

// Why the server ended a connection. A peer that simply closed its end gives no error.
struct ClientCloseError {
    enum class Kind {
        NetworkError,  // the socket reported an error
        WriteTimedOut,  // a send with a time-out did not leave within it
        PartialFrameTimedOut,  // a frame was started and not finished in time
        FramingError,  // a header announced a body length of zero or less, or above the maximum
        UndecodableMessage,  // a body that is not a keyed archive of a dictionary
        WriteQueueOverflow,  // the peer does not take its data: queued bytes passed the hard cap
        MadeRoom,  // closed at a connection cap to admit a new one (the longest silent goes first)
    };
    Kind kind;
    QString description;
};

// One accepted client connection. Owned by the ClientManager; it is deleted (later) after its
// close has been reported, so keep it in a QPointer when holding on to it.
class ClientConnection : public QObject {
    Q_OBJECT
public:
    // The peer's numeric address as dotted IPv4 text (IPv4-mapped IPv6 addresses are converted).
    QString peerAddress() const { return peerAddress_; }
    quint16 peerPort() const { return peerPort_; }
    // False from the moment the server decided to close it.
    bool isOpen() const { return !closing_; }
    // The socket's descriptor; -1 once it is closed.
    qintptr socketDescriptor() const;
    // Bytes queued on this connection and not yet handed to the network.
    qint64 bytesQueued() const;
    // Level and stream frames skipped because the queue was past the soft cap.
    qint64 droppedFrames() const { return droppedFrames_; }
    // True while the last "ClientID" the station sent named a slot (0..4); a "ClientID" with no
    // valid slot number identifies nothing.
    bool hasClientID() const { return identified_; }
    // The body of the message being handed to the delegate, as the station sent it; empty
    // outside messageReceived().
    const QByteArray& currentMessageBody() const { return currentBody_; }

private:
    friend class ClientManager;
    explicit ClientConnection(QTcpSocket* socket, qint32 maxBodyLength, QObject* parent);

    struct TimedWrite {
        qint64 endOffset;  // the write is done once this many bytes have been written in total
        double deadline;  // on the server's clock
    };

    QTcpSocket* socket_;
    ClientMessageFrameReader reader_;
    // Timers on the server's clock; 0 while none runs.
    TimerClock::TimerId frameTimer_ = 0;
    TimerClock::TimerId writeTimer_ = 0;
    QString peerAddress_;
    quint16 peerPort_ = 0;
    qint64 queuedTotal_ = 0;
    qint64 writtenTotal_ = 0;
    std::deque<TimedWrite> timedWrites_;
    QByteArray currentBody_;
    qint64 droppedFrames_ = 0;
    // Order of the last bytes received (or of the accept): the smallest is the longest silent.
    quint64 lastHeard_ = 0;
    bool identified_ = false;
    bool dropping_ = false;
    bool closing_ = false;
    bool closed_ = false;
};

// Told of accepted and closed connections and of every decoded message. Main thread.
class ClientManagerDelegate {
public:
    virtual ~ClientManagerDelegate() = default;
    // A connection was accepted (before its greeting is sent).
    virtual void connected(ClientConnection* connection) = 0;
    // A connection closed: the error (none when the peer closed cleanly) and the address it was
    // registered under, or none when a newer connection from that address had replaced it.
    virtual void disconnected(const std::optional<ClientCloseError>& error, const std::optional<QString>& ip) = 0;
    // A whole frame was read and decoded to a dictionary.
    virtual void messageReceived(const QVariantMap& message, ClientConnection* from) = 0;
};

// The client link server: a TCP listener with DNS-SD publication; frames every outgoing message,
// reads incoming frames and hands the decoded dictionaries, accepted and closed connections to
// its delegate.
//
// Every read and write is bounded: a header announcing more than the maximum body length closes
// the connection, a started frame must finish within a time limit, a connection whose queue of
// unsent bytes passes a soft cap loses its level and stream frames and past a hard cap is closed,
// and the number of open connections is capped. A frame that does not decode closes its
// connection and nothing else.
//
// Nobody can hold the link against a station: every socket has TCP keepalive, so a peer that
// is gone (a tablet switched off, a cable pulled) is closed once it stops answering; at the total
// cap the longest silent connection makes room, those without a slot first; and a new connection
// from an address that holds its quota replaces that address's longest silent one.
//
// Thread contract: main thread only (sockets, Avahi and the delegate all run on it).
class ClientManager : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 57576;
    // The port named in the streaming log lines.
    static constexpr quint16 kStreamLogPort = 57575;
    static constexpr qint32 kBodyTag = ClientMessageFrame::kBodyTag;

    struct Limits {
        qint32 maxBodyLength = ClientMessageFrameReader::kDefaultMaxBodyLength;
        int maxConnections = 32;
        // Open connections from one peer address (a station needs one; a reconnect briefly two).
        int maxConnectionsPerAddress = 4;
        // TCP keepalive on every connection: the first probe after this much silence, then one
        // probe every interval; a peer that answers none of `keepAliveProbes` is closed.
        std::chrono::seconds keepAliveIdle = std::chrono::seconds(20);
        std::chrono::seconds keepAliveInterval = std::chrono::seconds(5);
        int keepAliveProbes = 4;
        // A frame must be complete this long after its first byte arrived.
        std::chrono::milliseconds partialFrameTimeout = std::chrono::seconds(30);
        // The write time-out of sendDictionaryTo(connection, ...).
        std::chrono::milliseconds directSendTimeout = std::chrono::milliseconds(5000);
        // Past the soft cap, level and stream frames to that connection are dropped; past the hard
        // cap the connection is closed. The hard cap admits a whole initial data burst.
        qint64 softQueueCap = 1 * 1024 * 1024;
        qint64 hardQueueCap = 32 * 1024 * 1024;
    };

    struct Config {
        quint16 port = kPort;  // 0: any free port (tests)
        QHostAddress listenAddress = QHostAddress::Any;
        bool publish = true;
        // Read when listening starts; empty functions mean "not a client" and "kelmora".
        std::function<bool()> actAsClient;
        std::function<QString()> serviceIdentifier;
        Limits limits;
        // Time and timers of the write and frame time-outs; the system clock when unset.
        std::shared_ptr<TimerClock> clock;
    };

    // The one server of the console, reading its settings from UserSettingsManager.
    static ClientManager& sharedInstance();

    explicit ClientManager(QObject* parent = nullptr);
    explicit ClientManager(Config config, QObject* parent = nullptr);
    ~ClientManager() override;

    // Opens the listener and publishes the service, unless the console acts as a client of another
    // console. Returns whether the server listens.
    bool startListening();
    bool isListening() const;
    // The port the listener is bound to (0 when not listening).
    quint16 listeningPort() const;
    bool isPublished() const;

    // Frames the dictionary once and queues it on every open connection; returns on how many.
    int sendDictionaryToEveryone(const QVariantMap& dictionary);
    // Queues the dictionary on the connection registered for the address; nothing when none.
    bool sendDictionaryTo(const QVariantMap& dictionary, const QString& ip);
    // Queues the dictionary on one connection with the write time-out (directSendTimeout).
    bool sendDictionaryTo(ClientConnection* connection, const QVariantMap& dictionary);
    // Frames a body a station sent, byte for byte as it came, and queues it on every open
    // connection; returns on how many.
    int relayToEveryone(const QByteArray& body);
    // Queues an audio-stream message on every open connection from that host; returns on how many.
    int sendStream(const QVariantMap& dictionary, const QString& host);

    void startStreamTo(ClientConnection* connection);
    void stopStreamTo(ClientConnection* connection);
    QString streamHost() const {
        KELMORA_ASSERT_MAIN_THREAD();
        return streamHost_;
    }

    // Logs the host's non-loopback IPv4 interfaces and returns "port %d".
    QString localDescription() const;

    QList<ClientConnection*> connectedSockets() const;
    QHash<QString, ClientConnection*> socketIPs() const;
    ClientManagerDelegate* delegate() const {
        KELMORA_ASSERT_MAIN_THREAD();
        return delegate_;
    }
    // Not owned; clear it (nullptr) before the delegate goes away.
    void setDelegate(ClientManagerDelegate* delegate) {
        KELMORA_ASSERT_MAIN_THREAD();
        delegate_ = delegate;
    }

    // The slot names sent in the greeting "ClientNames"; "Client 1" to "Client 4" until set.
    void setClientNamesProvider(std::function<QStringList()> provider);

    const Limits& limits() const { return config_.limits; }

    // Dotted IPv4 text for IPv4 and IPv4-mapped IPv6 addresses; other IPv6 addresses as text.
    static QString addressText(const QHostAddress& address);
    // Level-history and audio-stream messages: dropped, not queued, for a connection past the
    // soft cap (the next one carries newer data anyway).
    static bool isDroppableMessage(const QVariantMap& dictionary);

signals:
    void servicePublished(const QString& name);
    void servicePublishFailed(const QString& error);

private:
    enum class Priority { Normal, Droppable };

    void acceptPending();
    void onReadyRead(ClientConnection* connection);
    void onBytesWritten(ClientConnection* connection, qint64 bytes);
    void onSocketGone(ClientConnection* connection);
    void onFrameTimeout(ClientConnection* connection);
    void onWriteTimeout(ClientConnection* connection);
    void armWriteTimer(ClientConnection* connection) REQUIRES(kelmora::mainThread);
    void startFrameTimer(ClientConnection* connection) REQUIRES(kelmora::mainThread);
    void stopTimers(ClientConnection* connection) REQUIRES(kelmora::mainThread);
    QByteArray archive(const QVariantMap& dictionary) const;
    bool queueFrame(ClientConnection* connection, const QByteArray& header, const QByteArray& body, Priority priority)
        REQUIRES(kelmora::mainThread);
    // Ends the connection now (from event callbacks) or after the current call (from sends).
    void closeConnection(ClientConnection* connection, const std::optional<ClientCloseError>& error)
        REQUIRES(kelmora::mainThread);
    void scheduleClose(ClientConnection* connection, const ClientCloseError& error) REQUIRES(kelmora::mainThread);
    void startPublishing() REQUIRES(kelmora::mainThread);
    QList<ClientConnection*> openConnections() const REQUIRES(kelmora::mainThread);
    // Closes the longest silent of the connections (those without a slot first) to admit a new
    // one; false when the list is empty.
    bool makeRoom(const QList<ClientConnection*>& candidates, const QString& why) REQUIRES(kelmora::mainThread);
    void enableKeepAlive(QTcpSocket* socket) const;

    Config config_;
    QTcpServer* server_;
    AvahiServicePublisher* publisher_ = nullptr;
    // The main thread's alone: accepted and closed connections, the address registry, the delegate
    // and the streamed host change only in its event handlers and public calls.
    QList<ClientConnection*> connectedSockets_ GUARDED_BY(kelmora::mainThread);
    QHash<QString, ClientConnection*> socketIPs_ GUARDED_BY(kelmora::mainThread);
    ClientManagerDelegate* delegate_ GUARDED_BY(kelmora::mainThread) = nullptr;
    QString streamHost_ GUARDED_BY(kelmora::mainThread);
    std::function<QStringList()> clientNames_;
    quint64 heardCounter_ GUARDED_BY(kelmora::mainThread) = 0;
    // Refused and closed connections: a peer that floods the port gives a few lines with a count.
    LimitedLog peerLog_;
};
