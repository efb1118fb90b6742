#pragma once

#include "platform/TimerClock.h"
#include "receivers/SerialDevice.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QTimer>

#include <memory>

// One serial line of Sennheiser 3532 receivers (addresses 1..127 share the line): probes every
// address for a receiver frequency, makes a record per receiver found, then polls them in turn
// for RF and audio levels (one query per 50 ms tick), with a battery round every 80 RF queries.
// Queries are written raw; a reply must be complete before the next tick.
//
// Thread contract: main thread only.
class S3532Device : public SerialDeviceBase {
    Q_OBJECT
public:
    static constexpr int kTickMs = 50;
    static constexpr int kMaxAddress = 127;
    static constexpr int kBatteryEvery = 80;
    static constexpr int kMinFrequency = 300001;
    static constexpr int kMaxFrequency = 999999;
    // Audio level of a silent channel (raw value 0), below every level the receivers report.
    static constexpr int kSilenceDb = -100;
    // The receive buffer never holds more than this; a longer reply is refused anyway.
    static constexpr qsizetype kMaxBuffered = 64;

    enum Command : quint8 { Frequency = 0x21, Levels = 0x95, Battery = 0x8E };

    explicit S3532Device(WirelessManager& registry, QObject* parent = nullptr);
    ~S3532Device() override;

    void stop() override;
    // The time between two queries (tests on a loaded machine lengthen it); takes effect at the
    // next probe.
    void setTickMs(int ms) { tickMs_ = ms; }
    // The clock the probe's and the polling's ticks run on; unset: Qt timers. A test clock lets a
    // test move one tick at a time once the line has answered. Takes effect at the next probe.
    void setClock(std::shared_ptr<TimerClock> clock) { clock_ = std::move(clock); }
    void showAddresses();
    void hideAddresses();

    // --- the wire format, for tests and fuzzing ---
    // The address shifted left with an odd-parity bit 0 (1 -> 0x02, 3 -> 0x07, 127 -> 0xFE).
    static quint8 addressByte(int address);
    // The reply's data bytes (all but the last), each with bit 0 inverted where the last byte's
    // bit (7 - i) is set. Empty for an empty reply.
    static QByteArray decodeReply(QByteArrayView raw);
    // RF raw value -> percent (not yet limited) and the value the antennas are compared by.
    static int rfPercent(int raw);
    static float rfValue(int raw);
    // Audio raw value -> dB; 0 is silence (kSilenceDb).
    static int audioDb(int raw);
    // Battery step -> (20 - step) x 20, -1 above step 20. Steps below 15 read above 100 and are
    // kept as they are (step 0 reads 400).
    static int batteryPercent(int step);
    static QString nameFromFreq(int kHz, int addressByte, const QString& portName);

    const QList<QPair<int, int>>& detectedIDs() const { return detectedIDs_; }
    bool isProbing() const { return freqTimer_.isActive() || probeTick_ != 0; }
    bool isPolling() const { return contTimer_ != nullptr || pollTick_ != 0; }
    // Every byte the line has delivered so far (tests wait for a reply to arrive by it).
    qint64 bytesReceivedTotal() const { return bytesReceivedTotal_; }

protected:
    SerialRequestPort::Settings portSettings() const override;
    void willOpen() override;
    void portClosed() override {}
    void portError(const QString& message) override;
    void bytesReceived(const QByteArray& bytes) override;

private:
    void startProbe();
    void stopProbe();
    void startPolling();
    void stopPolling();
    void pollNextDevice();
    void pollContinuous();
    void pollFrequency(quint8 address);
    void pollRF(quint8 address);
    void pollBattery(quint8 address);
    void parsePreviousResponse();
    void parse(const QByteArray& raw);
    std::shared_ptr<WirelessDevice> polledRecord() const;

    int iidee_ = 1;
    int polledID_ = 0;
    QPair<int, int> polledDevice_{0, 0};
    int counter_ = 0;
    int batteryCounter_ = 0;
    int expectedBytes_ = 0;
    QByteArray recBuffer_;
    QList<QPair<int, int>> detectedIDs_;  // [address byte, kHz] in the order found
    int tickMs_ = kTickMs;
    qint64 bytesReceivedTotal_ = 0;
    QTimer freqTimer_;
    std::unique_ptr<QTimer> contTimer_;
    // With a clock set, the ticks run as one-shot actions on it instead of the timers above.
    std::shared_ptr<TimerClock> clock_;
    TimerClock::TimerId probeTick_ = 0;
    TimerClock::TimerId pollTick_ = 0;
};
