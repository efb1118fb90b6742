#pragma once

#include "platform/TcpConnection.h"
#include "receivers/ReceiverHandler.h"
#include "receivers/WirelessManager.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>

// The state of one receiver slot of an EM 1046 rack system, as read from its frames.
struct S1046Device {
    bool present = false;
    bool chain_broken = false;
    int rf_a = 0, rf_b = 0;  // raw 0..255
    float af_a = 0, af_b = 0;  // dB, at least -50
    int status = 0;
    int squelch = 0;
    // Side channel: two bytes a frame, from which battery, frequency and name are assembled.
    std::array<uint8_t, 64> b{};
    int count = 0;
    int batt = 0;
    int freq_khz = 0, prevFreq = 0;
    QString text = QStringLiteral("Unknown");
    QString prevName;

    // Confirm by repeat: a name or frequency is taken on its second identical reading in a row.
    void setName(const QString& name);
    void setFreq(int freq);
};

// One EM 1046 rack system: the TCP connection to its port 9001 (read only), the ring that cuts
// the byte stream into frames at their 00 00 C2 terminators, the frame checks, and one slot state
// per rack and receiver. Every named, present slot of a good frame is published as a record named
// "<name> (Rack: <rack> - Receiver <n>)".
//
// The ring starts empty on every connection, so bytes of an earlier connection never become part
// of a frame; a frame longer than 1024 bytes is rejected however far the ring has wrapped.
//
// Thread contract: main thread only.
class S1046Box : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 9001;
    static constexpr int kRingSize = 2048;
    static constexpr int kMaxPacket = 1024;
    static constexpr int kMinPacket = 100;
    static constexpr int kReadTimeoutMs = 5000;

    S1046Box(WirelessManager& registry, QObject* parent = nullptr);
    ~S1046Box() override;

    // Starts a new connection unless the current one is up.
    void tryToConnect(const QString& address);

    // The connection callbacks (public so the frame path can be driven without a socket).
    void connectedTo(const QString& host);
    void disconnected();
    // Feeds received bytes through the ring.
    void addToRingBuf(QByteArrayView data);

    bool isConnected() const { return !connectedHost_.isEmpty(); }
    // Slot states by "rack|receiver".
    const std::map<QString, S1046Device>& devices() const { return devices_; }
    static QString keyForRack(int rack, int slotIndex);

private:
    void checkPacket(int start, int length);
    bool parsePacket(int length);
    void breakChain();
    void updateDevices();
    S1046Device& deviceForRack(int rack, int slotIndex);
    void readSlot(S1046Device& device, const uint8_t* slot);
    void appendSideChannel(S1046Device& device, uint8_t byte);
    static QString displayName(const S1046Device& device, const QString& key);
    void resetRing();

    WirelessManager& registry_;
    QPointer<TcpConnection> connection_;
    QString connectedHost_;
    std::array<uint8_t, kRingSize> ringBuf_{};
    std::array<uint8_t, kMaxPacket> packet_{};
    int ringBufPos_ = 0;
    int prevBufStart_ = -1;
    int sinceTerminator_ = 0;  // bytes written since the last terminator's C2
    std::map<QString, S1046Device> devices_;
};

// Sennheiser EM 1046 rack systems (type 9): one box per listed address, connected at every
// discovery pass unless its connection is up.
//
// Thread contract: main thread only.
class S1046Handler : public ReceiverHandler {
public:
    S1046Handler(WirelessManager& registry, const ReceiverEnvironment& environment);
    ~S1046Handler() override;
    void connectTo() override;
    S1046Box* box(const QString& address) const;

private:
    WirelessManager& registry_;
    std::map<QString, std::unique_ptr<S1046Box>> boxes_;
};
