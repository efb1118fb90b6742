/*
 * Times PerformanceManager's per-block mix update and its load read with reset, one full round
 * trip of the settings dictionary through UserSettingsManager, and the parsing of one 128-strip
 * property list stored in binary and in XML form. The two parse benchmarks build the same
 * dictionary, so their throughput figures compare the two formats directly.
 */
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"
#include "platform/PropertyList.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Once per audio block on the input thread: must stay a handful of relaxed atomic operations.
static void BM_PerformanceSetMixValue(benchmark::State& state) {
    PerformanceManager pm;
    float v = 0.0f;
    for (auto _ : state) {
        pm.setMixValue(v);
        // The value climbs in steps of 0.001 until it passes 1.0 and then wraps to 0, so each call
        // stores a different value.
        v = v > 1.0f ? 0.0f : v + 0.001f;
    }
    benchmark::DoNotOptimize(pm.mix());
}
BENCHMARK(BM_PerformanceSetMixValue);

static void BM_PerformanceGetLoadAndReset(benchmark::State& state) {
    PerformanceManager pm;
    for (auto _ : state) {
        // A fresh value is set after every reset, so each load read sees exactly one sample.
        pm.setMixValue(0.4f);
        benchmark::DoNotOptimize(pm.getLoad());
        pm.reset();
    }
}
BENCHMARK(BM_PerformanceGetLoadAndReset);

// Start-up and import: the 40 settings out of and back into their dictionary.
static void BM_SettingsGetAndSet(benchmark::State& state) {
    // Defaults and the signing key live in a temporary folder that is removed with `dir`, so the
    // benchmark never touches the real settings.
    QTemporaryDir dir;
    UserDefaults defaults(dir.path() + "/defaults.plist");
    UserSettingsManager settings(defaults, dir.path() + "/signing.key");
    for (auto _ : state) {
        const QVariantMap m = settings.getSettings();
        // The settings are fed back exactly as they were read, so every pass writes the same 40
        // values.
        settings.setSettings(m);
        benchmark::DoNotOptimize(m.size());
    }
}
BENCHMARK(BM_SettingsGetAndSet);

static void BM_PropertyListBinaryRead(benchmark::State& state) {
    QVariantList strips;
    for (int i = 0; i < 128; ++i)
        strips.append(QVariantMap{{"name", QString("Ch %1").arg(i + 1)}, {"audioInput", i}, {"gain", 0.5}});
    const QByteArray bytes = PropertyList::toBinary(QVariantMap{{"chanList", strips}});
    for (auto _ : state) benchmark::DoNotOptimize(PropertyList::fromData(bytes));
    // The parsed bytes are reported as throughput per second, which lets the binary and XML forms
    // be compared even though their sizes differ.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_PropertyListBinaryRead);

static void BM_PropertyListXmlRead(benchmark::State& state) {
    QVariantList strips;
    for (int i = 0; i < 128; ++i)
        strips.append(QVariantMap{{"name", QString("Ch %1").arg(i + 1)}, {"audioInput", i}, {"gain", 0.5}});
    const QByteArray bytes = PropertyList::toXml(QVariantMap{{"chanList", strips}});
    for (auto _ : state) benchmark::DoNotOptimize(PropertyList::fromData(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}
BENCHMARK(BM_PropertyListXmlRead);
