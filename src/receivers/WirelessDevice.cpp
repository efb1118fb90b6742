/*
 * Keeps one receiver channel's live values and fills them in three ways. setActive starts a 10 s
 * timer whose doRequest sends the G3 or UHF-R poll through the socket the record was given.
 * parseResponse turns that family's reply into RF, antenna and battery values and refreshes
 * lastSeen. setDemo runs a 0.5 s simulation that writes the same fields directly. Both timers
 * belong to the record and are destroyed when switched off, and the injected clock and random
 * source decide lastSeen and the demo values.
 */
#include "WirelessDevice.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"

#include <QHostAddress>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Saturates a 64-bit product at the int limits, so a huge reported battery count cannot wrap.
int clampToInt(qint64 v) {
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The UHF-R level scale: a level of 65 or less is full strength, 90 or more nothing, 4 % a step.
int uhfrPercent(int level) {
    // 64-bit arithmetic keeps extreme levels from overflowing. Example: level 70 gives 360 - 280 =
    // 80 %, level 60 gives 120 capped to 100, and level 95 gives -20, raised to 0.
    const qint64 percent = std::min<qint64>(360 - 4 * qint64(level), 100);
    return percent < 0 ? 0 : int(percent);
}

}  // namespace

WirelessDevice::WirelessDevice(AbsoluteClock clock, RandomSource random)
    : clock_(std::move(clock)), random_(std::move(random)) {}

WirelessDevice::~WirelessDevice() = default;

void WirelessDevice::setIp(const QString& ip) {
    ip_ = ip;
    // Text that is not IPv4, such as a serial port name, leaves hasIPv4_ false and the number 0,
    // so the record is then matched by exact text only.
    const auto parsed = ReceiverText::parseIPv4(ip);
    hasIPv4_ = parsed.has_value();
    ipv4_ = parsed.value_or(0);
}

bool WirelessDevice::hasAddress(const QString& address) const {
    if (hasIPv4_) {
        const auto parsed = ReceiverText::parseIPv4(address);
        return parsed && *parsed == ipv4_;
    }
    return !ip_.isEmpty() && ip_ == address;
}

int WirelessDevice::randomBelow(int bound) const {
    // A non-positive bound yields 0 without asking any source.
    if (bound <= 0) return 0;
    if (!random_) return systemRandomBelow(bound);
    // Whatever an injected source returns is clamped into 0..bound-1.
    return std::clamp(random_(bound), 0, bound - 1);
}

void WirelessDevice::setActive(bool on) {
    if (!on) {
        active_ = false;
        queryTimer_.reset();
        return;
    }
    // active_ must be set before the first doRequest, which returns at once while inactive.
    active_ = true;
    // A second YES while the timer runs changes nothing, so values are not cleared mid-session.
    if (queryTimer_) return;
    isA_active_ = isB_active_ = isC_active_ = isD_active_ = false;
    quality_ = 0;
    doRequest();
    queryTimer_ = std::make_unique<QTimer>();
    QTimer* timer = queryTimer_.get();
    // The timer is the connection's context, so destroying it also drops the connection and the
    // lambda never runs after the record is gone.
    QObject::connect(timer, &QTimer::timeout, timer, [this] { doRequest(); });
    timer->start(kRequestIntervalMs);
}

void WirelessDevice::doRequest() {
    if (!active_) return;
    switch (deviceType_) {
        case WirelessDeviceTypeSennheiserG3: sendUDPData(ip_, kG3Port, QStringLiteral("Push 20 100 3\r"), 0); break;
        case WirelessDeviceTypeShureUHFR:
            // The channel text goes into the UHF-R meter request as is; other families send
            // nothing from here.
            sendUDPData(ip_, kUHFRPort, QStringLiteral("* METER %1 ALL 005 *").arg(channel_), 0);
            break;
        default: break;
    }
}

void WirelessDevice::sendUDPData(const QString& address, quint16 port, const QString& message, long tag) {
    Q_UNUSED(tag);
    // Without a socket the request is dropped silently.
    if (!socket_) return;
    QHostAddress destination;
    // The cached number is used for the record's own address; any other text must parse as IPv4 or
    // nothing is sent.
    if (hasIPv4_ && address == ip_)
        destination = QHostAddress(ipv4_);
    else if (const auto parsed = ReceiverText::parseIPv4(address))
        destination = QHostAddress(*parsed);
    else
        return;
    if (socket_->writeDatagram(message.toUtf8(), destination, port) < 0) receiverLog("not sent");
}

void WirelessDevice::parseResponse(const QString& reply) {
    switch (deviceType_) {
        case WirelessDeviceTypeSennheiserG3: parseG3Response(reply); break;
        case WirelessDeviceTypeShureUHFR: parseUHFRResponse(reply); break;
        default: touch(); break;
    }
}

void WirelessDevice::parseG3Response(const QString& reply) {
    // lastSeen is refreshed even when no line matches.
    touch();
    const QStringList lines = reply.split(QLatin1Char('\r'));
    for (const QString& line : lines) {
        const QStringList t = line.split(QLatin1Char(' '));
        // In an RF line, a third token of 1 marks antenna A active and anything else B; values are
        // capped at 100 but not floored.
        if (t.size() == 4 && t[0] == QLatin1String("RF")) {
            setRf(std::min(ReceiverText::intValue(t[1]), 100));
            const bool onA = ReceiverText::intValue(t[2]) == 1;
            isA_active_ = onA;
            isB_active_ = !onA;
        } else if (t.size() == 4 && t[0] == QLatin1String("RF1")) {
            // RF1 and RF2 lines carry the per-antenna value in the third token, not the second.
            setRfA(std::min(ReceiverText::intValue(t[2]), 100));
        } else if (t.size() == 4 && t[0] == QLatin1String("RF2")) {
            setRfB(std::min(ReceiverText::intValue(t[2]), 100));
        } else if (t.size() == 2 && t[0] == QLatin1String("Bat")) {
            setBattery(t[1] == QLatin1String("?") ? kNotReported : ReceiverText::intValue(t[1]));
        }
    }
}

void WirelessDevice::parseUHFRResponse(const QString& reply) {
    touch();
    const QStringList t = reply.split(QLatin1Char(' '));
    // A sample with fewer than eight tokens is logged (first 200 characters) and changes nothing
    // but lastSeen.
    if (t.size() < 8) {
        receiverLog("INVALID RESPONSE FROM UHF %1", reply.left(200));
        return;
    }
    const QString& state = t[4];
    const int levelA = ReceiverText::intValue(t[5]);
    const int levelB = ReceiverText::intValue(t[6]);
    // The overall RF follows A unless only B is active; with both, the smaller level wins, since a
    // lower level means more signal. An unknown state keeps the previous flags and uses A.
    int path = levelA;
    if (state == QLatin1String("XX")) {
        isA_active_ = false;
        isB_active_ = false;
    } else if (state == QLatin1String("AX")) {
        isA_active_ = true;
        isB_active_ = false;
    } else if (state == QLatin1String("XB")) {
        isA_active_ = false;
        isB_active_ = true;
        path = levelB;
    } else if (state == QLatin1String("AB")) {
        isA_active_ = true;
        isB_active_ = true;
        path = std::min(levelA, levelB);
    }
    // Example: state AB with levels 70 and 80 gives path 70, so rf 80 %, rfA 80 % and rfB 40 %.
    setRf(uhfrPercent(path));
    setRfA(uhfrPercent(levelA));
    setRfB(uhfrPercent(levelB));
    // "U" means unknown; otherwise the count is scaled by 20, so 4 becomes 80 % and 6 becomes 120
    // %, kept as is.
    if (t[7] == QLatin1String("U"))
        setBattery(kNotReported);
    else
        setBattery(clampToInt(qint64(ReceiverText::intValue(t[7])) * 20));
}

void WirelessDevice::setDemo(bool on) {
    if (!on) {
        demo_ = false;
        demoTimer_.reset();
        return;
    }
    demo_ = true;
    // The timer is made once; a repeated YES only restarts the battery curve below.
    if (!demoTimer_) {
        demoTimer_ = std::make_unique<QTimer>();
        QTimer* timer = demoTimer_.get();
        QObject::connect(timer, &QTimer::timeout, timer, [this] { updateDemoValues(); });
        timer->start(kDemoIntervalMs);
    }
    battery_ = 100;
    batteryMinutes_ = 100;
    demoStarted_ = now();
}

void WirelessDevice::updateDemoValues() {
    const double current = now();
    lastSeen_ = current;
    float t = float(current - demoStarted_);
    // The range test is written negated so that NaN, which fails every comparison, also restarts.
    if (!(t >= -1.0e6f && t <= 1.0e6f)) {
        // The clock jumped far (or is not a number): start the simulation over.
        demoStarted_ = current;
        t = 0.0f;
    }

    // The battery drains 0.5 % a second: 100 at start, 50 after 100 s, 0 after 200 s. At 202 s it
    // reaches -1, shows 0 for that step and the curve starts over.
    const float remaining = 100.0f - 0.5f * t;
    if (remaining <= -1.0f) {
        battery_ = 0;
        demoStarted_ = current;
    } else {
        battery_ = int(std::min(remaining, 100.0f));
    }
    batteryMinutes_ = battery_;

    // Short drop-outs: a counter runs from 1 up to its duration, then stops at 0.
    if (randCounterA_ > 0) randCounterA_ = (randCounterA_ + 1 == randDurA_) ? 0 : randCounterA_ + 1;
    if (randCounterB_ > 0) randCounterB_ = (randCounterB_ + 1 == randDurB_) ? 0 : randCounterB_ + 1;

    // Whole seconds drive the pattern; with 0.5 s steps each value of b lasts two steps, so an
    // event chosen at second 10 is chosen again at 10.5.
    const int b = int(t);
    // Drop-outs to 80..99 % begin on A in seconds ending in 0 and on B in seconds ending in 1,
    // with a random duration of 1 to 3.
    if (b % 10 == 0) {
        randCounterA_ = 1;
        randDurA_ = 1 + randomBelow(3);
        randValueA_ = 80 + randomBelow(20);
    } else if (b % 10 == 1) {
        randCounterB_ = 1;
        randDurB_ = 1 + randomBelow(3);
        randValueB_ = 80 + randomBelow(20);
    }

    // Every multiple of 30 is also a multiple of 10, so this overrides the A drop-out just chosen;
    // B keeps its last duration.
    if (b % 30 == 0) {
        // A deep fade on both antennas every 30 s.
        randCounterA_ = 1;
        randValueA_ = 10;
        randDurA_ = 4;
        randCounterB_ = 1;
        randValueB_ = 5;
        rfA_ = 10;
    } else {
        // An antenna shows its drop value while its counter is nonzero and 100 otherwise.
        rfA_ = randCounterA_ != 0 ? randValueA_ : 100;
    }
    rfB_ = randCounterB_ != 0 ? randValueB_ : 100;
    // The stronger antenna gives the overall RF; a tie marks B active.
    rf_ = std::max(rfA_, rfB_);
    isA_active_ = rfA_ > rfB_;
    isB_active_ = rfA_ <= rfB_;

    quality_ = (b % 2 == 0) ? 5 : 4;

    int level = 0;
    // The audio level pattern repeats every 6 s; int() truncates toward zero, so sin(t) - 3 mostly
    // gives -3 or -2. Remainder 5, or a negative remainder after the clock ran back, gives -48.
    switch (b % 6) {
        case 0: level = int(std::sin(t) - 3.0f); break;
        case 1: level = int(2.0f * std::sin(5.0f * t) - 1.0f); break;
        case 2: level = int(2.0f * std::sin(2.0f * t) - 5.0f); break;
        case 3:
        case 4: level = int(3.0f * std::sin((t - float(int(t / 6.0f))) * 10.0f) + 2.0f); break;
        default: level = -48; break;
    }
    afA_ = level;
    afB_ = level;
}

int WirelessDevice::diversity() const {
    if (isA_active_ && isB_active_) return 3;
    if (isA_active_) return 1;
    if (isB_active_) return 2;
    return 0;
}

QString WirelessDevice::batteryString() const {
    // Also catches the -1 unknown marker, so an unknown run time shows as empty text.
    if (batteryMinutes_ < 1) return QString();
    return minsToString(batteryMinutes_);
}

QString WirelessDevice::minsToString(int minutes) {
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    // Example: 125 minutes gives 2 hours and 5, padded to "2:05".
    const QString restText = rest >= 10 ? QString::number(rest) : QStringLiteral("0%1").arg(rest);
    return QStringLiteral("%1:%2").arg(hours).arg(restText);
}
