#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <deque>

// One TCP connection with the time-outs that receiver drivers and link servers need: a connect
// time-out, read requests (an exact length, or whatever has arrived up to a maximum length) each
// with its own time-out, and writes with a time-out until the bytes have left. A time-out that
// expires closes the connection and says why.
//
// Reads are answered in the order they were asked for; bytes that arrive while no read is asked
// for wait in a bounded buffer (kMaxBufferedBytes), after which the peer is held back by TCP flow
// control, so a peer that sends without end cannot grow memory.
//
// One object serves one connection: connectToHost() once, or wrap an accepted socket. The
// disconnected() signal comes exactly once, whatever the reason (also after abort()). The object
// may be deleted (deleteLater) from any of its own signals.
//
// Thread contract: main thread only (or the thread the object lives in).
class TcpConnection : public QObject {
    Q_OBJECT
public:
    enum class Error {
        None,  // closed on our own request
        ConnectTimeout,  // the connection was not up within the connect time-out
        ReadTimeout,  // a read was not answered within its time-out
        WriteTimeout,  // a write had not left within its time-out
        ReadTooLong,  // a read asked for more than kMaxReadLength bytes
        ClosedByPeer,  // the other side closed the connection
        SocketError,  // refused, unreachable, reset and the like (see the message)
    };
    Q_ENUM(Error)

    static constexpr int kNoTimeout = -1;
    static constexpr qint64 kMaxReadLength = 1024 * 1024;
    static constexpr qint64 kMaxBufferedBytes = 1024 * 1024;
    static constexpr qint64 kDefaultReadChunk = 64 * 1024;

    explicit TcpConnection(QObject* parent = nullptr);
    // Takes over an accepted, connected socket (it becomes a child of this object).
    explicit TcpConnection(QTcpSocket* accepted, QObject* parent = nullptr);
    ~TcpConnection() override;

    // Starts connecting; false when this object was already used. The host is a dotted IPv4
    // address or a host name. A time-out of kNoTimeout waits as long as the system does.
    bool connectToHost(const QString& host, quint16 port, int timeoutMs = kNoTimeout);

    // Asks for exactly `length` bytes (1..kMaxReadLength); dataRead() brings them with the tag.
    void readData(qint64 length, int timeoutMs, long tag);
    // Asks for whatever has arrived, at least one byte and at most maxLength bytes.
    void readAvailable(int timeoutMs, long tag, qint64 maxLength = kDefaultReadChunk);
    // Queues bytes for sending; dataWritten() comes with the tag once they have left. Writes made
    // while still connecting go out when the connection is up.
    void write(const QByteArray& data, int timeoutMs, long tag);

    // Closes after the queued writes have left.
    void disconnectFromHost();
    // Closes at once; disconnected() comes with Error::None unless the connection had closed already.
    void abort();

    bool isConnected() const { return connected_ && !closed_; }
    bool isClosed() const { return closed_; }
    // The peer address as dotted IPv4 text when the peer is IPv4 (also for IPv4-mapped addresses).
    QString peerHost() const { return peerHost_; }
    quint16 peerPort() const { return peerPort_; }
    QString localHost() const;
    quint16 localPort() const;
    int pendingReadCount() const { return int(reads_.size()); }

signals:
    void connected(const QString& host, quint16 port);
    void dataRead(const QByteArray& data, long tag);
    void dataWritten(long tag);
    void disconnected(TcpConnection::Error error, const QString& message);

private:
    struct Read {
        qint64 length;  // > 0: exactly this many bytes; 0: whatever has arrived
        qint64 maxLength;  // for length 0
        int timeoutMs;
        long tag;
    };
    struct Write {
        qint64 endOffset;  // bytes issued in total once this write is out
        long tag;
        QDeadlineTimer deadline;
    };

    void attachSocket();
    void onConnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketDisconnected();
    void onBytesWritten(qint64 bytes);
    void pumpReads();
    void armReadTimer();
    void armWriteTimer();
    void checkWriteTimeouts();
    void finish(Error error, const QString& message);
    void rememberPeer();

    QTcpSocket* socket_ = nullptr;
    QTimer connectTimer_;
    QTimer readTimer_;
    QTimer writeTimer_;
    std::deque<Read> reads_;
    std::deque<Write> writes_;
    QByteArray outgoing_;  // written before the connection was up
    qint64 bytesIssued_ = 0;
    qint64 bytesFlushed_ = 0;
    bool used_ = false;
    bool connected_ = false;
    bool closed_ = false;
    bool readArmed_ = false;
    bool closingOnRequest_ = false;
    QString peerHost_;
    quint16 peerPort_ = 0;
};
