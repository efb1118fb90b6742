#pragma once

#include "receivers/SerialDevice.h"

#include <QByteArrayView>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

// A Lectrosonics receiver with two channels on a USB serial line (58800 baud, ASCII requests):
// the frequency reply makes the two records and reports the port; then battery types once,
// battery voltages every 5 s and RF levels every 0.1 s.
//
// Thread contract: main thread only.
class LectroSerialDevice : public SerialDeviceBase {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 2000;
    static constexpr int kMaxReplyLength = 64;
    static constexpr int kBatteryIntervalMs = 5000;
    static constexpr int kRfIntervalMs = 100;
    enum Tag { FrequencyTag = 1, BatteryTypeTag = 2, BatteryTag = 3, RfTag = 4, EmptyTag = 6 };

    explicit LectroSerialDevice(WirelessManager& registry, QObject* parent = nullptr);

    // --- reply grammar, for tests and fuzzing ---
    // Starts with "OK", longer than 4 characters, holds a space and ends with "\r\n".
    static bool generalResponse(QByteArrayView candidate);
    // The two comma-separated values between the first "{" and the first "}".
    static std::optional<std::pair<QString, QString>> parseDoubleParameter(const QString& reply);
    // Percent 0..100 from a battery voltage and the transmitter's battery type; -1 for unknown types.
    static int battVoltageToPercentage(qint64 voltage, int type);
    static int batteryMaxVoltage(int type);
    // RF value -> percent, truncated and not limited (13 gives 108).
    static int rfPercent(qint64 value);
    // Frequency text in MHz -> kHz.
    static int frequencyKHz(const QString& text);

    bool timersRunning() const { return rfTimer_ != nullptr; }

protected:
    SerialRequestPort::Settings portSettings() const override;
    void willOpen() override;
    void portOpened() override;
    void responseReceived(const QByteArray& response, int tag, const QByteArray& request) override;
    void requestTimedOut(int tag, const QByteArray& request) override;

private:
    void ask(const char* text, int tag);
    void askFrequency() { ask("\rmhz(*)?\r", FrequencyTag); }
    void askBatteryType() { ask("txbatt(*)?\r", BatteryTypeTag); }
    void askBattery() { ask("bvolts(*)?\r", BatteryTag); }
    void askRf() { ask("rpixel(*)?\r", RfTag); }
    void sendEmptyMessage();
    void startTimers();
    void handleFrequencies(const QString& first, const QString& second);

    std::unique_ptr<QTimer> batteryTimer_;
    std::unique_ptr<QTimer> rfTimer_;
};
