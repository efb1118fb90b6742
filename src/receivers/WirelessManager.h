#pragma once

#include "receivers/DeviceIPEntry.h"
#include "receivers/ReceiverEnvironment.h"
#include "receivers/ReceiverHandler.h"
#include "receivers/WirelessDevice.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUdpSocket>

#include <memory>
#include <vector>

// The receiver registry: every receiver channel the console knows, keyed by the channel's name.
// A strip binds to a receiver channel by that name (its wirelessName) and reads the record with
// deviceNamed(); drivers put records in with findOrCreateDevice().
//
// It also holds the receiver IP list ("UserIPS"), runs the discovery cycle (a pass at once, then
// every 10 s: drop records silent for more than 15 s, probe the Sennheiser G3 addresses, call
// every receiver handler), serves the Sennheiser G3 receivers itself on UDP port 53212, and keeps
// the built-in demo receiver.
//
// A name belongs to one receiver channel (address and channel): a naming reply from another
// receiver that reports a name already taken is logged and ignored, never merged or swapped in.
//
// Thread contract: main thread only (socket callbacks and timers run there too).
class WirelessManager : public QObject {
    Q_OBJECT
public:
    using DeviceMap = QMap<QString, std::shared_ptr<WirelessDevice>>;

    static constexpr quint16 kG3Port = 53212;
    static constexpr int kDiscoveryIntervalMs = 10000;
    static constexpr double kTimeoutSeconds = 15.0;
    static constexpr qsizetype kMaxG3Datagram = 2048;
    static inline const QString kDemoName = QStringLiteral("Virtual demo receiver 1");

    // Makes the registry: the handlers (in factory order), the IP list from the defaults, one G3
    // socket per usable interface, the demo receiver.
    explicit WirelessManager(ReceiverEnvironment environment = {},
                             std::vector<ReceiverHandlerFactory> handlers = standardHandlerFactories());
    ~WirelessManager() override;

    static WirelessManager& sharedInstance();
    // The receiver handlers of the console, in the order they are made and cycled.
    static std::vector<ReceiverHandlerFactory> standardHandlerFactories();

    // --- records ---
    const DeviceMap& devices() const { return devices_; }
    // The record registered under exactly this name (a strip's wirelessName), or null.
    std::shared_ptr<WirelessDevice> deviceNamed(const QString& name) const { return devices_.value(name); }
    // Every record name, sorted case-insensitively in the user's locale (receiver pick lists).
    QStringList deviceNames() const;
    // The last record (in key order) with this address and channel, or null. Addresses compare
    // as IPv4 numbers; a record without a channel never matches.
    std::shared_ptr<WirelessDevice> getDevice(const QString& address, const QString& channel) const;

    // A new record sharing the registry's clock and random source.
    std::shared_ptr<WirelessDevice> makeDevice() const;

    // What a naming reply says about a receiver channel.
    struct ChannelIdentity {
        QString name;
        QString ip;  // dotted IPv4 text (a port name for serial receivers)
        QString channel;  // the family's channel text; empty for one-channel receivers
        quint64 deviceType = 0;
        QUdpSocket* socket = nullptr;  // for records that send their own requests
    };
    enum class Attribution { Created, Existing, NameClash };
    struct FindResult {
        std::shared_ptr<WirelessDevice> device;  // null on a name clash
        Attribution attribution = Attribution::NameClash;
    };
    // The find-or-create procedure of every driver: a free name gets a new record (logged with
    // `creationLogLine`, default "Found new device <name>"); a name held by the same receiver
    // channel (address and channel) gives that record; a name held by another receiver channel
    // is a clash: logged, nothing changes. Created and existing records get lastSeen = now.
    FindResult findOrCreateDevice(const ChannelIdentity& identity, const QString& creationLogLine = QString());
    // Puts a record made elsewhere (serial receivers) under its name. A record of the same
    // receiver channel is replaced (and stopped); one of another receiver channel stays, the
    // clash is logged and false returned.
    bool insertDevice(const std::shared_ptr<WirelessDevice>& device);

    // --- the receiver IP list ---
    QList<DeviceIPEntry>& deviceIPs() { return deviceIPs_; }
    const QList<DeviceIPEntry>& deviceIPs() const { return deviceIPs_; }
    // Rows of "UserIPS" that were left out when the list was read, with the reason.
    const QStringList& ipListProblems() const { return ipListProblems_; }
    // Whether the IP list holds this address with this family.
    bool isListed(quint32 address, quint64 type) const;

    // --- discovery ---
    void startDiscovery();
    bool isDiscoveryStarted() const { return discoverTimer_ != nullptr; }
    void doDiscovery();
    // The 10 s tick: a pass, unless a modal dialog or a popup is up (then the next tick runs it).
    void discoveryTimerFired();
    // Installs the "a modal dialog or a popup is up" test (the widgets layer knows; this one does not).
    void setDiscoveryBlocked(std::function<bool()> blocked) { environment_.discoveryBlocked = std::move(blocked); }

    // --- network ---
    // The machine's IPv4 interfaces (loopback included).
    static QList<NetworkInterfaceDescription> enumerateAndGetDetailsOfAllNetworkInterfaces();
    // The interfaces found when the registry was made.
    const QList<NetworkInterfaceDescription>& interfaces() const { return interfaces_; }
    // Sends the text as UTF-8 through every G3 socket whose interface address shares its first 7
    // characters with the destination (all sockets for 224.0.0.251) and whose port is `port`.
    void sendUDPData(const QString& address, quint16 port, const QString& message);
    // Keys "address:53212" of the G3 sockets that are open, in interface order.
    QStringList g3SocketKeys() const;
    int runningTag() const { return runningTag_; }

    // One datagram from a G3 receiver (the socket callback; public for benchmarks and fuzzing).
    void handleG3Datagram(const QByteArray& data, const QHostAddress& sender, QUdpSocket* socket);

    const ReceiverEnvironment& environment() const { return environment_; }
    double now() const { return environment_.now(); }
    const std::vector<std::unique_ptr<ReceiverHandler>>& handlers() const { return handlers_; }

private:
    struct G3Socket {
        QString key;
        QString address;
        quint16 port;
        std::unique_ptr<QUdpSocket> socket;
    };

    void loadIPList();
    void openG3Sockets();
    void addDemoReceiver();
    void readG3Socket(QUdpSocket* socket);
    void removeExpiredDevices(double now);
    bool sameChannel(const WirelessDevice& device, const ChannelIdentity& identity) const;
    void retire(const std::shared_ptr<WirelessDevice>& device);

    ReceiverEnvironment environment_;
    DeviceMap devices_;
    QList<DeviceIPEntry> deviceIPs_;
    QStringList ipListProblems_;
    std::vector<G3Socket> sockets_;
    QList<NetworkInterfaceDescription> interfaces_;
    std::unique_ptr<QTimer> discoverTimer_;
    int runningTag_ = 0;
    std::vector<std::unique_ptr<ReceiverHandler>> handlers_;
};
