// Receiver reply handling with a full registry: what one G3 datagram costs from arrival to the
// record, and the per-strip record lookup the level displays make ten times a second.
#include "core/StoredKeys.h"
#include "platform/UserDefaults.h"
#include "receivers/WirelessManager.h"

#include <QDir>
#include <QHostAddress>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRecords = 256;

struct FullRegistry {
    FullRegistry() : defaults(QDir::tempPath() + QStringLiteral("/kelmora-bench-no-defaults.plist")) {
        QLoggingCategory::setFilterRules(QStringLiteral("kelmora.receivers.info=false"));
        QVariantList rows;
        for (int i = 0; i < kRecords; ++i) rows.append(QVariant(QVariantList{address(i), 3}));
        defaults.setValue(DefaultsKey::userIPs, rows);
        ReceiverEnvironment env;
        env.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
        env.defaults = &defaults;
        registry = std::make_unique<WirelessManager>(env, std::vector<ReceiverHandlerFactory>{});
        for (int i = 0; i < kRecords; ++i)
            registry->handleG3Datagram(QStringLiteral("Name %1\r").arg(name(i)).toUtf8(), QHostAddress(address(i)),
                                       nullptr);
    }
    ~FullRegistry() { QLoggingCategory::setFilterRules(QString()); }
    static QString address(int i) { return QStringLiteral("10.0.%1.%2").arg(i / 200).arg(1 + i % 200); }
    static QString name(int i) { return QStringLiteral("Mic %1").arg(i, 3, 10, QLatin1Char('0')); }

    UserDefaults defaults;
    std::unique_ptr<WirelessManager> registry;
};

void BM_G3LevelReplyDispatch(benchmark::State& state) {
    FullRegistry full;
    // The record last in key order: the dispatch walks past every other record.
    const QHostAddress sender(FullRegistry::address(kRecords - 1));
    const QByteArray reply = "RF1 1 45 0\rRF2 2 60 0\rRF 60 2 0\rBat 3\r";
    for (auto _ : state) full.registry->handleG3Datagram(reply, sender, nullptr);
    if (full.registry->deviceNamed(FullRegistry::name(kRecords - 1))->rf() != 60) state.SkipWithError("not dispatched");
    state.counters["records"] = double(full.registry->devices().size());
}
BENCHMARK(BM_G3LevelReplyDispatch);

void BM_G3NameReply(benchmark::State& state) {
    FullRegistry full;
    const QHostAddress sender(FullRegistry::address(kRecords / 2));
    const QByteArray reply = QStringLiteral("Name %1\r").arg(FullRegistry::name(kRecords / 2)).toUtf8();
    for (auto _ : state) full.registry->handleG3Datagram(reply, sender, nullptr);
}
BENCHMARK(BM_G3NameReply);

// 128 strips each looking up their receiver by name, as one level-display refresh does.
void BM_StripLookups128(benchmark::State& state) {
    FullRegistry full;
    QStringList names;
    for (int i = 0; i < 128; ++i) names.append(FullRegistry::name(i * 2));
    for (auto _ : state) {
        int sum = 0;
        for (const QString& n : names)
            if (const auto d = full.registry->deviceNamed(n)) sum += d->rf();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_StripLookups128);

}  // namespace
