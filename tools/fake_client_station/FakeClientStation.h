#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>

#include "remote/ClientMessageFrame.h"

class QTcpSocket;

// A client station on the client link: connects to the console (optionally from a chosen local
// address such as 127.0.0.2), reads its frames with the project's frame reader and codec, records
// every frame and message in arrival order, and sends messages, hand-made frames or raw bytes.
//
// It can stop reading, so that the console's writes back up as with a station that hangs.
// The wait helpers run the calling thread's event loop for at most the given time.
class FakeClientStation : public QObject {
    Q_OBJECT
public:
    // Default bound of the waits below: far beyond what a working console needs on a loaded
    // machine, so it only matters when something is really broken (the waits return as soon as
    // what they wait for has happened).
    static constexpr std::chrono::milliseconds kWait{30000};

    struct Frame {
        qint32 bodyTag = 0;
        QByteArray body;
        std::optional<QVariantMap> message;  // none when the body did not decode
        QString decodeError;
    };

    explicit FakeClientStation(QObject* parent = nullptr);
    ~FakeClientStation() override;

    // Kernel receive buffer of the socket, applied at the next connect (0: the system's default).
    // A small buffer makes a station that stops reading back up the console's writes quickly.
    void setReceiveBufferSize(int bytes) { receiveBufferSize_ = bytes; }

    // Connects from localAddress (any address when null) and waits for the connection.
    bool connectToConsole(const QHostAddress& host, quint16 port, const QHostAddress& localAddress = {},
                          std::chrono::milliseconds timeout = kWait);
    // Closes this end cleanly (queued bytes are sent first).
    void disconnectFromConsole();
    bool isConnected() const;
    // True once the connection has gone (closed by either side).
    bool isDisconnected() const { return disconnected_; }
    bool waitForDisconnected(std::chrono::milliseconds timeout = kWait);

    QString localAddress() const;
    quint16 localPort() const;

    // Sends one message as a frame with tag 123.
    bool send(const QVariantMap& message);
    bool sendCommand(const QString& command, const QVariant& value = {});
    // Sends a frame around an already encoded body, with any tag.
    bool sendFrame(const QByteArray& body, qint32 bodyTag = ClientMessageFrame::kBodyTag);
    // Sends bytes as they are.
    bool sendRaw(const QByteArray& bytes);

    // Stops (false) or resumes (true) taking data from the network.
    void setReading(bool reading);

    QList<Frame> frames() const { return frames_; }
    // The decoded messages, in arrival order.
    QList<QVariantMap> messages() const;
    // The "Command" of every decoded message, in arrival order.
    QStringList commands() const;
    QList<QVariantMap> messagesWithCommand(const QString& command) const;
    int decodeErrors() const;
    // The console's frames broke the framing rules (the station stops reading then).
    bool framingFailed() const { return reader_.state() == ClientMessageFrameReader::State::Failed; }
    void clearReceived() { frames_.clear(); }

    // Waits until at least count messages with this command have arrived; returns the last one.
    std::optional<QVariantMap> waitForCommand(const QString& command, int count = 1,
                                              std::chrono::milliseconds timeout = kWait);
    // Waits until at least count frames have arrived.
    bool waitForFrames(int count, std::chrono::milliseconds timeout = kWait);

signals:
    void messageReceived(const QVariantMap& message);
    void frameReceived();
    void disconnected();

private:
    void onReadyRead();
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    QTcpSocket* socket_ = nullptr;
    ClientMessageFrameReader reader_;
    QList<Frame> frames_;
    int receiveBufferSize_ = 0;
    bool reading_ = true;
    bool disconnected_ = false;
};
