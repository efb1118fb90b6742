#include "ReceiverTestSupport.h"

#include "TestSupport.h"

#include <QMutex>

namespace receivers_test {

namespace {
QMutex gMutex;
QStringList gLines;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (qstrcmp(context.category, "kelmora.receivers") != 0) return;
    QMutexLocker lock(&gMutex);
    gLines.append(message);
}
}  // namespace

LogCapture::LogCapture() {
    QMutexLocker lock(&gMutex);
    gLines.clear();
    previous_ = qInstallMessageHandler(capture);
}

LogCapture::~LogCapture() { qInstallMessageHandler(previous_); }

QStringList LogCapture::lines() const {
    QMutexLocker lock(&gMutex);
    return gLines;
}

bool LogCapture::contains(const QString& text) const {
    const QStringList all = lines();
    return std::any_of(all.begin(), all.end(), [&](const QString& l) { return l.contains(text); });
}

TestRegistry::TestRegistry(const QVariantList& ipList, QList<NetworkInterfaceDescription> interfaces,
                           std::vector<ReceiverHandlerFactory> handlers)
    : defaults(kelmora::test::testHome() + QStringLiteral("/receivers-defaults.plist")) {
    if (!ipList.isEmpty()) defaults.setValue(QString::fromLatin1(WirelessManager::kUserIPsKey), ipList);
    ReceiverEnvironment env;
    env.interfaces = [interfaces] { return interfaces; };
    env.clock = [this] { return now; };
    env.random = [](int) { return 0; };
    env.skipLoopbackAddress = false;
    env.defaults = &defaults;
    registry = std::make_unique<WirelessManager>(env, std::move(handlers));
}

QVariant ipRow(const char* address, int type) { return QVariant(QVariantList{QString::fromUtf8(address), type}); }

NetworkInterfaceDescription loopbackInterface(const char* address) {
    return {QStringLiteral("lo"), QString::fromUtf8(address), QStringLiteral("255.0.0.0")};
}

}  // namespace receivers_test
