// Bytes from a Shure network receiver: cut into messages by the per-connection framing buffer and
// read by the handler (names, values, samples of every layout, interference reports).
#include "platform/UserDefaults.h"
#include "receivers/PeerFrameBuffer.h"
#include "receivers/ShureHandler.h"
#include "receivers/WirelessManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

namespace {
UserDefaults* gDefaults = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    new QCoreApplication(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.receivers=false"));
    gDefaults = new UserDefaults(QDir::tempPath() + QStringLiteral("/kelmora-fuzz-shure.plist"));
    gDefaults->setValue(QString::fromLatin1(WirelessManager::kUserIPsKey),
                        QVariantList{QVariant(QVariantList{QStringLiteral("10.0.0.2"), 0}),
                                     QVariant(QVariantList{QStringLiteral("10.0.0.3"), 8})});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ReceiverEnvironment env;
    env.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
    env.clock = [] { return 1000.0; };
    env.defaults = gDefaults;
    WirelessManager registry(env, {ShureHandler::factory()});
    auto& shure = dynamic_cast<ShureHandler&>(*registry.handlers().front());
    shure.setStripLookup([](const QString& name) { return ShureHandler::BoundStrip{name, 3}; });
    shure.setChatUserName([] { return QStringLiteral("fuzz"); });
    // Named channels on both receivers, so values and samples have records to reach.
    shure.processMessage(QStringLiteral("10.0.0.2"), "< REP 1 CHAN_NAME {U1} >", nullptr);
    shure.processMessage(QStringLiteral("10.0.0.2"), "< REP 2 CHAN_NAME {U2} >", nullptr);
    shure.processMessage(QStringLiteral("10.0.0.3"), "< REP 1 CHAN_NAME {D1} >", nullptr);
    shure.processMessage(QStringLiteral("10.0.0.3"), "< REP 2 CHAN_NAME {D2} >", nullptr);
    // The first byte picks the receiver; the rest is its byte stream.
    const QString host = (data[0] & 1) ? QStringLiteral("10.0.0.3") : QStringLiteral("10.0.0.2");
    auto buffer = PeerFrameBuffer::delimited('<', '>', ShureHandler::kMaxMessageBytes);
    buffer.append(QByteArrayView(data + 1, qsizetype(size - 1)),
                  [&](QByteArrayView frame) { shure.processMessage(host, frame, nullptr); });
    if (buffer.bufferedBytes() > ShureHandler::kMaxMessageBytes) __builtin_trap();
    for (const auto& device : registry.devices()) {
        if (device->rf() < -2 || device->rf() > 100 || device->battery() < -2 || device->battery() > 100)
            __builtin_trap();
        (void)device->batteryString();
    }
    return 0;
}
