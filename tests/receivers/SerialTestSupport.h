#pragma once

#include "SocatPair.h"
#include "receivers/SerialDevice.h"
#include "receivers/SerialScanManager.h"

#include <QFileInfo>
#include <QList>
#include <QStringList>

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

}  // namespace receivers_test
