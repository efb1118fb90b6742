#pragma once

#include "receivers/ReceiverConnections.h"
#include "receivers/ReceiverHandler.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <map>

class WirelessManager;

// Beyerdynamic receivers (type 11) on TCP port 6001, two channels numbered 0 and 1, speaking
// lines "OK&key=value". One connection per listed address, polled every 0.2 s for the status of
// both channels and, alternating every second, for the information (name, frequency, battery) of
// channel 0 or 1. A receiver silent for 5 s loses its connection; the next pass opens a new one.
//
// An information reply does not say which channel it describes. Each connection keeps the
// channels of its own outstanding information requests in order, and a reply belongs to the
// oldest of them: replies on one connection come in the order of its requests, whatever the
// other receivers do. A request unanswered after kInfoReplyTimeoutMs is dropped (before the next
// one leaves), so a lost reply costs only its own channel's update and shifts no later one.
//
// Thread contract: main thread only.
class BeyerHandler : public QObject, public ReceiverHandler {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 6001;
    static constexpr int kPollIntervalMs = 200;
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kReadTimeoutMs = 5000;
    static constexpr qsizetype kMaxLineBytes = 1024;
    // Information requests a connection remembers; older ones are taken as unanswered.
    static constexpr size_t kMaxPendingInfo = 8;
    // How long an information request waits for its reply; shorter than the 1 s between two
    // requests on a connection.
    static constexpr int kInfoReplyTimeoutMs = 800;

    BeyerHandler(WirelessManager& registry, const ReceiverEnvironment& environment);
    ~BeyerHandler() override;

    static ReceiverHandlerFactory factory();

    void connectTo() override;
    // One 0.2 s tick of the poll.
    void askData();

    // Information requests of a connection, oldest first (tests and fuzzing drive this directly).
    void noteInfoRequest(const void* connection, int channel);
    // One line (without its line feed) from the receiver at `host` on `connection`.
    void processLine(const QString& host, QByteArrayView line, const void* connection);

    // RSSI in dBm as percent: below -82 dBm 0, 5 % per dB, -62 dBm and above 100.
    static int rssiToPercent(int dBm);
    // "606.125" -> 606125 kHz; 0 unless the text has exactly one ".".
    static int frequencyKHz(const QString& field);

    const ReceiverConnections& connections() const { return connections_; }
    int counter() const { return counter_; }

private:
    void sendInfoRequest(int channel);
    void readInfo(const QString& host, const QStringList& fields, int channel);
    void readStatus(const QString& host, const QStringList& fields);

    WirelessManager& registry_;
    ReceiverConnections connections_;
    QTimer pollTimer_;
    int counter_ = 0;
    struct PendingInfo {
        int channel;
        double deadline;  // on the environment's clock, in seconds
    };
    // Drops the connection's requests whose reply is overdue.
    void dropOverdue(std::deque<PendingInfo>& pending) const;

    AbsoluteClock clock_;
    std::map<const void*, std::deque<PendingInfo>> pendingInfo_;
};
