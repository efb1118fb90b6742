#pragma once

#include "receivers/ReceiverConnections.h"
#include "receivers/ReceiverHandler.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class NotificationCenter;
class WirelessDevice;
class WirelessManager;

// Shure network receivers on TCP port 2202: ULX-D and QLX-D (type 0), Axient (1) and Axient
// Digital (8). One connection per listed address; on connect and at every discovery pass it asks
// for the channel names, every second for battery, run time, interference and frequency of all
// channels, and after each channel name for level samples at the meter rate 00200.
//
// Messages are "< word word ... >" without line ends; each connection cuts its own byte stream at
// "<" and ">" (PeerFrameBuffer), and a message is decoded as UTF-8 only once it is complete.
// A channel reporting RF interference raises one chat alert per 10 s to everyone, when a strip is
// bound to it.
//
// Thread contract: main thread only.
class ShureHandler : public QObject, public ReceiverHandler {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 2202;
    static constexpr int kPollIntervalMs = 1000;
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr qsizetype kMaxMessageBytes = 1024;
    static constexpr double kInterferenceHoldOffSeconds = 10.0;

    // What an interference alert needs of the strip bound to a receiver name.
    struct BoundStrip {
        QString name;
        int audioInput = 0;
    };
    using StripLookup = std::function<std::optional<BoundStrip>(const QString& wirelessName)>;

    ShureHandler(WirelessManager& registry, const ReceiverEnvironment& environment);
    ~ShureHandler() override;

    static ReceiverHandlerFactory factory();

    void connectTo() override;
    // The 1 s poll: the eight GET requests to every open connection.
    void askData();

    // One complete message from the receiver at `host` (the bytes from "<" to ">"). `connection`
    // gets the meter-rate request after a channel name; null sends nothing (fuzzing).
    void processMessage(const QString& host, QByteArrayView message, TcpConnection* connection);

    // Axient Digital sample levels in percent: 30 and below 0, 5 % a step, 50 and above 100.
    static int scaleRFAD(int level);
    // Sample readers; `tokens` is the whole message split at single blanks ("<" is token 0).
    static void parseAD4D(const QStringList& tokens, WirelessDevice& device);
    static void parseAxientULXD(const QStringList& tokens, WirelessDevice& device, double now);

    // The strip bound to a receiver channel (the composition root gives the console's strip list;
    // none: no channel is bound), the console's chat user name (none: an empty sender) and the
    // centre the interference alerts are posted to (none: not posted).
    void setStripLookup(StripLookup lookup) { stripLookup_ = std::move(lookup); }
    void setChatUserName(std::function<QString()> name) { chatUserName_ = std::move(name); }
    void setNotifications(NotificationCenter* notifications) { notifications_ = notifications; }

    const ReceiverConnections& connections() const { return connections_; }

private:
    void onConnected(TcpConnection* connection);
    void interferenceReport(const QString& host, const QStringList& tokens);
    void send(TcpConnection* connection, const QString& text);

    WirelessManager& registry_;
    ReceiverConnections connections_;
    QTimer pollTimer_;
    StripLookup stripLookup_;
    std::function<QString()> chatUserName_;
    NotificationCenter* notifications_ = nullptr;
};
