#pragma once

#include "receivers/SerialDevice.h"

#include <QByteArrayView>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

// A Sound Devices A10 receiver with two channels on a USB serial line (115200 baud, ASCII): slot 1
// is selected with "SUPERSLOT 1"; a receiver that confirms it makes the port a receiver port.
// Then GFREQ, STATUS, TXBATT and TXPARAM go round both channels every 0.1 s, and RSSIS every 0.3 s.
//
// Thread contract: main thread only.
class SoundDevicesDevice : public SerialDeviceBase {
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 500;
    static constexpr int kInfoIntervalMs = 100;
    static constexpr int kRssiIntervalMs = 300;
    enum Tag { SuperslotTag = 1, SingleTag = 3, DoubleTag = 4, QuadrumTag = 5, EmptyTag = 6 };

    explicit SoundDevicesDevice(WirelessManager& registry, QObject* parent = nullptr);

    // --- reply grammar, for tests and fuzzing ---
    // The slot number a superslot reply confirms ('1'), or nothing when the candidate is not one.
    static std::optional<char> superslotResponse(QByteArrayView candidate);
    // The words of a parameter reply to `command` (its lower-case name first, "OK" second), or
    // nothing when the candidate is not one.
    static std::optional<QStringList> parameterReply(QByteArrayView candidate, const QString& command);
    // Word 4 and every later word, without the final ">" (single-value replies).
    static std::optional<QString> singleValue(const QStringList& words);
    static QString nameForChannel(int kHz, int channel);

    bool isPolling() const { return rssiTimer_ != nullptr; }

protected:
    SerialRequestPort::Settings portSettings() const override;
    void willOpen() override;
    void portOpened() override;
    void responseReceived(const QByteArray& response, int tag, const QByteArray& request) override;
    void requestTimedOut(int tag, const QByteArray& request) override;

private:
    void askCommand();
    void askStatus();
    void askParameter(const QString& command, int channel, int tag);
    void handleParameter(const QString& command, const QStringList& words);
    std::shared_ptr<WirelessDevice> record(int channel) const;

    int commandCounter_ = 0;
    int channelNow_ = 1;
    int rssiCounter_ = 0;
    int frequencies_[2] = {0, 0};
    bool slotFound_ = false;
    std::unique_ptr<QTimer> rssiTimer_;
    std::unique_ptr<QTimer> statusTimer_;
};
