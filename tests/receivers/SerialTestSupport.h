#pragma once

#include "FakeSerialReceivers.h"
#include "SocatPair.h"
#include "TestSupport.h"
#include "platform/TimerClock.h"
#include "receivers/S3532Device.h"
#include "receivers/SerialDevice.h"
#include "receivers/SerialScanManager.h"

#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace receivers_test {

// Follows a device object or a scan: every status line, the last progress, the results.
struct ScanRecorder : SerialDeviceDelegate, SerialScanDelegate {
    QStringList lines;
    QList<int> counts;
    double lastProgress = -1;
    int completions = 0;
    void status(const QString& text) override { lines.append(text); }
    void progress(double share) override { lastProgress = share; }
    void completedWithDevices(int count, SerialDeviceBase*) override { counts.append(count); }
    void completed() override { ++completions; }
};

// The serial ports of a test: socat pairs (listed while their console end exists) and names
// without a device behind them.
struct TestPorts {
    std::vector<std::unique_ptr<kelmora::test::SocatPair>> pairs;
    QList<SerialPortDescription> phantoms;

    kelmora::test::SocatPair& add(const QString& name) {
        pairs.push_back(std::make_unique<kelmora::test::SocatPair>(name));
        return *pairs.back();
    }
    static SerialPortDescription describe(const kelmora::test::SocatPair& pair) {
        return {pair.name(), pair.consoleEnd()};
    }
    SerialPortLister lister() {
        return [this] {
            QList<SerialPortDescription> list;
            for (const auto& p : pairs)
                if (QFileInfo::exists(p->consoleEnd())) list.append(describe(*p));
            return list + phantoms;
        };
    }
};

// The request clock of a scan: a driven clock on the ports whose fakes answer every request it is
// sent, so a reply that a loaded machine delays is waited for instead of timing out; Qt timers on
// every other port (nothing answers there, so the time-out ends the port's scan whenever it comes).
inline std::function<std::shared_ptr<TimerClock>(const QString&)> drivenOn(std::shared_ptr<ManualTimerClock> clock,
                                                                           QStringList ports) {
    return [clock = std::move(clock), ports = std::move(ports)](const QString& port) {
        return ports.contains(port) ? std::shared_ptr<TimerClock>(clock) : std::shared_ptr<TimerClock>();
    };
}

// Request time-outs on a driven clock where the fakes leave some requests unanswered by design
// (a silent line, an address with nobody at it): pump() moves the clock on by one time-out for
// each request a fake has handled without answering, once for each. Requests go out one at a time,
// so the one pending then is that request: it ends by its time-out, and no answered one ever does.
struct DrivenRequests {
    DrivenRequests(QList<const FakeSerialLine*> lines, double timeoutSeconds)
        : fakes(std::move(lines)), timeout(timeoutSeconds) {}

    std::shared_ptr<ManualTimerClock> clock = std::make_shared<ManualTimerClock>();
    QList<const FakeSerialLine*> fakes;
    double timeout;
    int ended = 0;

    void pump() {
        int unanswered = 0;
        for (const FakeSerialLine* f : std::as_const(fakes)) unanswered += f->unanswered();
        for (; ended < unanswered; ++ended) clock->advance(timeout);
    }
    // Waits for `done`, ending unanswered requests meanwhile.
    bool waitUntil(const std::function<bool()>& done) {
        return kelmora::test::waitUntil([&] {
            pump();
            return done();
        });
    }
};

// 3532 lines on a driven clock, moved one tick at a time. A tick sends one query per line (none
// on the probe's closing tick); the next tick reads the reply to it. So before each next tick the
// test waits until every fake has handled the queries just sent and every reply written has
// reached the device objects, whatever the machine's speed.
struct Driven3532 {
    // `onPorts`: the ports the fakes are on, when a scan also probes ports with other lines
    // behind them (their device objects tick on the clock too, but are not waited for).
    explicit Driven3532(QList<Fake3532Line*> lines, QStringList onPorts = {})
        : fakes(std::move(lines)), ports(std::move(onPorts)) {}

    std::shared_ptr<ManualTimerClock> clock = std::make_shared<ManualTimerClock>();
    QList<Fake3532Line*> fakes;
    QStringList ports;
    QList<const S3532Device*> devices;
    double tickSeconds = 0.1;
    qint64 replyBase = 0;  // reply bytes written to device objects before the current ones

    // Moves the clock by one tick and waits for `queries` more queries on each fake and for
    // every reply; false when they never come.
    bool tick(int queries = 1) {
        const int expected = queryCount() + queries * int(fakes.size());
        clock->advance(tickSeconds);
        return kelmora::test::waitUntil([&] {
            qint64 delivered = 0;
            for (const S3532Device* d : std::as_const(devices)) delivered += d->bytesReceivedTotal();
            return queryCount() == expected && delivered == replyBytes() - replyBase;
        });
    }
    // The probe of every address, then its closing tick that decides.
    bool probe() {
        for (int address = 1; address <= S3532Device::kMaxAddress; ++address)
            if (!tick()) return false;
        return tick(0);
    }
    int queryCount() const {
        int n = 0;
        for (const Fake3532Line* f : std::as_const(fakes)) n += f->queryCount();
        return n;
    }
    qint64 replyBytes() const {
        qint64 n = 0;
        for (const Fake3532Line* f : std::as_const(fakes)) n += f->replyBytes();
        return n;
    }
    // The manager's device objects, once each has started its probe.
    bool takeDevices(const SerialScanManager& manager, int count) {
        const bool started = kelmora::test::waitUntil([&] {
            if (manager.serialDevices().size() != count) return false;
            for (SerialDeviceBase* d : manager.serialDevices()) {
                const auto* s = qobject_cast<const S3532Device*>(d);
                if (!s || !s->isProbing()) return false;
            }
            return true;
        });
        if (!started) return false;
        devices.clear();
        replyBase = replyBytes();
        for (SerialDeviceBase* d : manager.serialDevices())
            if (ports.isEmpty() || ports.contains(d->portName())) devices.append(qobject_cast<const S3532Device*>(d));
        return true;
    }
};

}  // namespace receivers_test
