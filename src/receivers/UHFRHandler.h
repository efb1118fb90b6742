#pragma once

#include "receivers/ReceiverHandler.h"
#include "receivers/ReceiverUdpSockets.h"

#include <QObject>

class WirelessManager;

// Shure UHF-R receivers (type 2): text datagrams "* word ... *" on UDP port 2202, two channels
// per receiver. Each discovery pass asks every listed type-2 address for the names of channels 1
// and 2; a name report makes the channel's record, which then asks for level samples itself every
// 10 s (WirelessDevice) and reads the samples this handler hands it.
//
// Only receivers listed as UHF-R may name a channel; samples reach only existing records.
//
// Thread contract: main thread only.
class UHFRHandler : public QObject, public ReceiverHandler {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 2202;
    static constexpr qsizetype kMaxDatagram = 2048;
    static constexpr int kNameWidth = 12;

    UHFRHandler(WirelessManager& registry, const ReceiverEnvironment& environment);
    ~UHFRHandler() override;

    static ReceiverHandlerFactory factory();

    void connectTo() override;
    // One datagram from `sender` on `socket` (null: no socket, for fuzzing).
    void processDatagram(const QByteArray& data, quint32 sender, QUdpSocket* socket);

    const ReceiverUdpSockets& sockets() const { return sockets_; }

private:
    WirelessManager& registry_;
    ReceiverUdpSockets sockets_;
};
