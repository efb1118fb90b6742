// Encoding and decoding of the two client link messages that matter for speed: the strip list
// ("Channels", 128 strips) sent with the initial data and on every strip edit, and the PCM
// stream packet ("StreamData", 128 frames per channel) sent every 2.67 ms per streaming client.
// "bytes" is the size of one message body.

#include "remote/KeyedArchiver.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

QVariantMap channelsMessage() {
    QVariantList strips;
    for (int i = 0; i < 128; ++i) {
        strips << QVariantMap{
            {QStringLiteral("name"), QStringLiteral("Strip %1").arg(i + 1)},
            {QStringLiteral("receiverName"), QStringLiteral("RX %1").arg(i + 1)},
            {QStringLiteral("playerName"), QStringLiteral("Player %1 as Role %1").arg(i + 1)},
            {QStringLiteral("page"), i < 64 ? QStringLiteral("A") : QStringLiteral("B")},
            {QStringLiteral("audioInput"), i},
            {QStringLiteral("indexInInputStream"), i},
            {QStringLiteral("pan"), (i % 9) / 8.0 - 0.5},
            {QStringLiteral("gain"), 1.0 + i / 256.0},
            {QStringLiteral("scpAlerts"), true},
            {QStringLiteral("rfAlerts"), i % 2 == 0},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("autoSolo"), false},
            {QStringLiteral("audioHistory"), i % 3 == 0},
            {QStringLiteral("playerVisible"), true},
            {QStringLiteral("linkGroup"), QStringLiteral("None")},
            {QStringLiteral("csID"), qint64(1000003) * (i + 1)},
        };
    }
    return {{QStringLiteral("Command"), QStringLiteral("Channels")}, {QStringLiteral("Value"), strips}};
}

QVariantMap streamDataMessage() {
    constexpr int kFrames = 128;
    QByteArray left(kFrames * static_cast<int>(sizeof(float)), Qt::Uninitialized);
    QByteArray right(left.size(), Qt::Uninitialized);
    auto* l = reinterpret_cast<float*>(left.data());
    auto* r = reinterpret_cast<float*>(right.data());
    for (int i = 0; i < kFrames; ++i) {
        l[i] = static_cast<float>(std::sin(i * 0.0573));
        r[i] = static_cast<float>(std::cos(i * 0.0573));
    }
    return {{QStringLiteral("Command"), QStringLiteral("StreamData")},
            {QStringLiteral("LeftValue"), left},
            {QStringLiteral("RightValue"), right}};
}

void encode(benchmark::State& state, const QVariantMap& message) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray body = KeyedArchiver::encodeMessage(message);
        bytes = body.size();
        benchmark::DoNotOptimize(body.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void decode(benchmark::State& state, const QVariantMap& message) {
    const QByteArray body = KeyedArchiver::encodeMessage(message);
    for (auto _ : state) {
        auto decoded = KeyedArchiver::decodeMessage(body);
        if (!decoded) state.SkipWithError("message did not decode");
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["bytes"] = static_cast<double>(body.size());
}

void BM_KeyedArchiveEncodeChannels128(benchmark::State& state) { encode(state, channelsMessage()); }
void BM_KeyedArchiveDecodeChannels128(benchmark::State& state) { decode(state, channelsMessage()); }
void BM_KeyedArchiveEncodeStreamData128(benchmark::State& state) { encode(state, streamDataMessage()); }
void BM_KeyedArchiveDecodeStreamData128(benchmark::State& state) { decode(state, streamDataMessage()); }

}  // namespace

BENCHMARK(BM_KeyedArchiveEncodeChannels128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyedArchiveDecodeChannels128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyedArchiveEncodeStreamData128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyedArchiveDecodeStreamData128)->Unit(benchmark::kMicrosecond);
