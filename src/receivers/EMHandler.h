#pragma once

#include "receivers/ReceiverHandler.h"
#include "receivers/ReceiverUdpSockets.h"

#include <QObject>
#include <QTimer>

class WirelessManager;

// Sennheiser EM373-II receivers (type 5): fixed binary request datagrams from local port 8138 to
// the receiver's port 8137, two channels ("1" and "2") per receiver. Each discovery pass sends the
// name and level requests of both channels to every listed type-5 address; name replies make the
// records, level replies fill RF, antenna and battery.
//
// The level requests also go out on their own timer, every second: the records' readers call a
// receiver silent after 3 to 5 s, so levels only every 10 s (with the discovery pass) would show
// every EM373-II as silent most of the time.
//
// Only receivers listed as EM373-II may name a channel; level replies reach only existing records.
//
// Thread contract: main thread only.
class EMHandler : public QObject, public ReceiverHandler {
    Q_OBJECT
public:
    static constexpr quint16 kLocalPort = 8138;
    static constexpr quint16 kReceiverPort = 8137;
    static constexpr int kLevelPollIntervalMs = 1000;
    static constexpr qsizetype kMaxDatagram = 4096;
    static constexpr qsizetype kNameReplyLength = 334;
    static constexpr qsizetype kLevelReplyLength = 60;

    EMHandler(WirelessManager& registry, const ReceiverEnvironment& environment);
    ~EMHandler() override;

    static ReceiverHandlerFactory factory();

    void connectTo() override;
    // The 1 s level poll: both level requests to every listed receiver.
    void askLevels();

    // The four request images.
    static QByteArray askName0();
    static QByteArray askData0();
    static QByteArray askName1();
    static QByteArray askData1();

    // One datagram from `sender` on `socket` (null: no socket, for fuzzing).
    void processDatagram(const QByteArray& data, quint32 sender, QUdpSocket* socket);

    // Raw RF level as percent: log10(x) scaled so that 300 reads 100; 1 and below read 0.
    static int levelPercent(int raw);
    // Battery step as percent: 0 unknown (-1), 1..3 in 50 % steps from 0, 4 and up in 20 % steps from 0.
    static int batteryPercent(int step);

    const ReceiverUdpSockets& sockets() const { return sockets_; }

private:
    void sendToListed(const QList<QByteArray>& requests, bool logSearch);

    WirelessManager& registry_;
    ReceiverUdpSockets sockets_;
    QTimer levelTimer_;
};
