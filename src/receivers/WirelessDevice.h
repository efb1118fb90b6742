#pragma once

#include "platform/TcpConnection.h"
#include "receivers/ReceiverEnvironment.h"
#include "receivers/WirelessDeviceType.h"

#include <QPointer>
#include <QString>
#include <QUdpSocket>

#include <memory>

class QTimer;

// The live values of one receiver channel, whatever its family. Drivers write what their
// receivers report; strips, the level history, the status line and the client link only read.
// A strip finds its record in WirelessManager by the strip's receiver name.
//
// Percent fields (rf, rfA, rfB, battery) mostly hold 0..100, with the markers -1 (not reported /
// unknown) and -2 (no current data). They keep whatever the family's driver computes, even outside
// that range (an RF of 102 %, a battery of 116 %, a negative RSSI percent): the level history and
// the client stations get the value as reported, and only the drawing code limits it.
//
// Besides the values, a record runs the periodic request of the two families that are polled per
// channel (Sennheiser G3 and Shure UHF-R, every 10 s once active), reads their replies
// (parseResponse), and runs the simulation of the built-in demo receiver (every 0.5 s).
//
// Thread contract: main thread only.
class WirelessDevice {
public:
    static constexpr int kRequestIntervalMs = 10000;
    static constexpr int kDemoIntervalMs = 500;
    static constexpr quint16 kG3Port = 53212;
    static constexpr quint16 kUHFRPort = 2202;
    static constexpr int kNotReported = -1;
    static constexpr int kNoCurrentData = -2;

    // The clock and the random source drive lastSeen and the demo simulation; empty means the
    // system's. Records made through WirelessManager share the registry's.
    explicit WirelessDevice(AbsoluteClock clock = {}, RandomSource random = {});
    ~WirelessDevice();
    WirelessDevice(const WirelessDevice&) = delete;
    WirelessDevice& operator=(const WirelessDevice&) = delete;

    // Identity.
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    // Dotted IPv4 text for network receivers, the serial port's name for serial ones.
    const QString& ip() const { return ip_; }
    void setIp(const QString& ip);
    // The address as a number, when ip() is an IPv4 address.
    bool hasIPv4Address() const { return hasIPv4_; }
    quint32 ipv4Address() const { return ipv4_; }
    // Whether the address text means this record's address (numerically for IPv4 addresses, so
    // "192.168.001.010" matches "192.168.1.10"; exactly for port names).
    bool hasAddress(const QString& address) const;
    const QString& channel() const { return channel_; }
    void setChannel(const QString& channel) { channel_ = channel; }
    quint64 deviceType() const { return deviceType_; }
    void setDeviceType(quint64 type) { deviceType_ = type; }

    // Where the record's own requests go; both are owned elsewhere.
    QUdpSocket* socket() const { return socket_.data(); }
    void setSocket(QUdpSocket* socket) { socket_ = socket; }
    TcpConnection* tcpSocket() const { return tcpSocket_.data(); }
    void setTcpSocket(TcpConnection* connection) { tcpSocket_ = connection; }

    // Live values.
    int rf() const { return rf_; }
    void setRf(int v) { rf_ = v; }
    int rfA() const { return rfA_; }
    void setRfA(int v) { rfA_ = v; }
    int rfB() const { return rfB_; }
    void setRfB(int v) { rfB_ = v; }
    bool isA_active() const { return isA_active_; }
    void setIsA_active(bool on) { isA_active_ = on; }
    bool isB_active() const { return isB_active_; }
    void setIsB_active(bool on) { isB_active_ = on; }
    bool isC_active() const { return isC_active_; }
    void setIsC_active(bool on) { isC_active_ = on; }
    bool isD_active() const { return isD_active_; }
    void setIsD_active(bool on) { isD_active_ = on; }
    // Audio-link quality 0..5 (0..10 for the Wisycom 980; the recording flag for the A10).
    int quality() const { return quality_; }
    void setQuality(int v) { quality_ = v; }
    // Audio level reported by the receiver, dB (0 and below).
    int afA() const { return afA_; }
    void setAfA(int v) { afA_ = v; }
    int afB() const { return afB_; }
    void setAfB(int v) { afB_ = v; }
    int battery() const { return battery_; }
    void setBattery(int v) { battery_ = v; }
    // Remaining transmitter run time in minutes; -1 unknown.
    int batteryMinutes() const { return batteryMinutes_; }
    void setBatteryMinutes(int v) { batteryMinutes_ = v; }
    int batteryMaxVoltage() const { return batteryMaxVoltage_; }
    void setBatteryMaxVoltage(int v) { batteryMaxVoltage_ = v; }
    int batteryType() const { return batteryType_; }
    void setBatteryType(int v) { batteryType_ = v; }
    // Carrier frequency in kHz; -1 unknown.
    int freq() const { return freq_; }
    void setFreq(int v) { freq_ = v; }
    // Absolute time (seconds since 2001-01-01) of the last reply attributed to this record.
    double lastSeen() const { return lastSeen_; }
    void setLastSeen(double t) { lastSeen_ = t; }
    // Sets lastSeen to now.
    void touch() { lastSeen_ = now(); }
    double lastInterferenceWarning() const { return lastInterferenceWarning_; }
    void setLastInterferenceWarning(double t) { lastInterferenceWarning_ = t; }
    const QString& interferenceStatus() const { return interferenceStatus_; }
    void setInterferenceStatus(const QString& s) { interferenceStatus_ = s; }
    int rejectedValues() const { return rejectedValues_; }
    void setRejectedValues(int v) { rejectedValues_ = v; }

    // YES starts the per-channel request timer (once: the first time it also clears the antenna
    // flags and the quality and sends the first request at once); NO stops and drops it.
    bool active() const { return active_; }
    void setActive(bool on);
    bool hasRequestTimer() const { return queryTimer_ != nullptr; }
    // Sends the family's periodic request (G3 and UHF-R; nothing for the others).
    void doRequest();
    void sendUDPData(const QString& address, quint16 port, const QString& message, long tag);

    // YES makes this the demo receiver and starts its simulation; NO stops the simulation.
    bool demo() const { return demo_; }
    void setDemo(bool on);
    bool isDemoRunning() const { return demoTimer_ != nullptr; }
    // One step of the demo simulation (run by the demo timer).
    void updateDemoValues();

    // Reads a G3 reply (the whole text, carriage returns included) or a UHF-R sample (carriage
    // returns removed, blanks trimmed) into the record; other families only refresh lastSeen.
    void parseResponse(const QString& reply);

    // Active branches: 0 neither, 1 A only, 2 B only, 3 both.
    int diversity() const;
    // Remaining run time as "h:mm"; empty below one minute.
    QString batteryString() const;
    static QString minsToString(int minutes);

    double now() const { return clock_ ? clock_() : systemAbsoluteTime(); }

private:
    void parseG3Response(const QString& reply);
    void parseUHFRResponse(const QString& reply);
    int randomBelow(int bound) const;

    AbsoluteClock clock_;
    RandomSource random_;

    QString name_;
    QString ip_;
    quint32 ipv4_ = 0;
    bool hasIPv4_ = false;
    QString channel_;
    quint64 deviceType_ = 0;
    QPointer<QUdpSocket> socket_;
    QPointer<TcpConnection> tcpSocket_;
    int rf_ = 0;
    int rfA_ = 0;
    int rfB_ = 0;
    bool isA_active_ = false;
    bool isB_active_ = false;
    bool isC_active_ = false;
    bool isD_active_ = false;
    int quality_ = 0;
    int afA_ = 0;
    int afB_ = 0;
    int battery_ = -1;
    int batteryMinutes_ = -1;
    int batteryMaxVoltage_ = 0;
    int batteryType_ = -1;
    int freq_ = -1;
    double lastSeen_ = 0;
    double lastInterferenceWarning_ = 0.0;
    QString interferenceStatus_ = QStringLiteral("NONE");
    bool active_ = false;
    bool demo_ = false;
    int rejectedValues_ = 0;

    std::unique_ptr<QTimer> queryTimer_;
    std::unique_ptr<QTimer> demoTimer_;
    double demoStarted_ = 0;
    int randCounterA_ = 0;
    int randValueA_ = 0;
    int randDurA_ = 0;
    int randCounterB_ = 0;
    int randValueB_ = 0;
    int randDurB_ = 0;
};
