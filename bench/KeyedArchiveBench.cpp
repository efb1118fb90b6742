// Encoding and decoding of the two client link messages that matter for speed: the strip list
// ("Channels", 128 strips) sent with the initial data and on every strip edit, and the PCM
// stream packet ("StreamData", 128 frames per channel) sent every 2.67 ms per streaming client.
// "bytes" is the size of one message body.

#include "platform/BinaryPlistWriter.h"
#include "remote/KeyedArchiver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

// Builds one strip dictionary per strip, 128 in all, each with the same 16 keys, so the message
// mixes strings, integers, doubles, booleans and 64-bit ids as a real strip list would; the values
// change with the index so no two strips are identical.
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
    // 128 floats of 4 bytes each make each channel buffer 512 bytes; leaving it uninitialized is
    // fine because the loop below writes every element.
    QByteArray left(kFrames * static_cast<int>(sizeof(float)), Qt::Uninitialized);
    QByteArray right(left.size(), Qt::Uninitialized);
    auto* l = reinterpret_cast<float*>(left.data());
    auto* r = reinterpret_cast<float*>(right.data());
    for (int i = 0; i < kFrames; ++i) {
        // Sine and cosine at the same step give the two channels different contents, so neither
        // buffer can be stored as a copy of the other.
        l[i] = static_cast<float>(std::sin(i * 0.0573));
        r[i] = static_cast<float>(std::cos(i * 0.0573));
    }
    return {{QStringLiteral("Command"), QStringLiteral("StreamData")},
            {QStringLiteral("LeftValue"), left},
            {QStringLiteral("RightValue"), right}};
}

// Encodes the same map on every iteration; `bytes` keeps only the last body size, which is the
// same each time because the input never changes.
void encode(benchmark::State& state, const QVariantMap& message) {
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray body = KeyedArchiver::encodeMessage(message);
        bytes = body.size();
        benchmark::DoNotOptimize(body.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The body is encoded once before the loop, so only decoding is timed. A decode that returns
// nothing marks the run as an error rather than timing a failure.
void decode(benchmark::State& state, const QVariantMap& message) {
    const QByteArray body = KeyedArchiver::encodeMessage(message);
    for (auto _ : state) {
        auto decoded = KeyedArchiver::decodeMessage(body);
        if (!decoded) state.SkipWithError("message did not decode");
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["bytes"] = static_cast<double>(body.size());
}

// A message under a kilobyte whose arrays share each other 29 levels deep (2^29 values once
// expanded): the refusal is counted before the work.
QByteArray sharedObjectBomb() {
    BinaryPlistWriter w;
    // Entry 0 of the object table is the "$null" string; every UID written below is an index into
    // this table, and `add` returns the index at which it stored the reference.
    std::vector<BinaryPlistWriter::Ref> objects{w.addString(u"$null")};
    const auto add = [&](BinaryPlistWriter::Ref r) {
        objects.push_back(r);
        return static_cast<std::uint64_t>(objects.size() - 1);
    };
    const std::uint64_t cls = add(w.addDict(
        {{w.key("$classname"), w.addString(u"NSArray")}, {w.key("$classes"), w.addArray({w.addString(u"NSArray")})}}));
    // The leaf sits at index 2, after "$null" and the NSArray class dictionary.
    std::uint64_t level = add(w.addString(u"leaf"));
    // Each level is an array whose two elements both point at the level below, so level k expands
    // to 2^k leaves. After the first pass, index 3 holds two leaves, and after 29 passes the top
    // level holds 2^29 leaves. Only 32 objects are stored in the table.
    for (int i = 0; i < 29; ++i) {
        level = add(w.addDict(
            {{w.key("NS.objects"), w.addArray({w.addUid(level), w.addUid(level)})}, {w.key("$class"), w.addUid(cls)}}));
    }
    // The root points at the last level added, so a decoder that follows UIDs without sharing or
    // depth limits would expand the whole tree.
    const auto top = w.addDict({{w.key("root"), w.addUid(level)}});
    return w.finish(w.addDict({{w.key("$version"), w.addInteger(100000)},
                               {w.key("$archiver"), w.addString(u"NSKeyedArchiver")},
                               {w.key("$top"), top},
                               {w.key("$objects"), w.addArray(objects)}}));
}

// ratio_to_honest: time to refuse the bomb / time to decode an honest message of about its size
// (a group assignment), both in this run.
void BM_KeyedArchiveRefuseSharedObjectBomb(benchmark::State& state) {
    const QByteArray bomb = sharedObjectBomb();
    QVariantList groups;
    // Each of the 24 values is a two-element ordered set, for example i = 9 gives {1, 12}, which
    // keeps the honest message small like the bomb.
    for (int i = 0; i < 24; ++i) groups << QVariant::fromValue(KeyedOrderedSet{{qint64(i % 8), qint64(i % 5 + 8)}});
    const QByteArray honest = KeyedArchiver::encodeMessage(
        {{QStringLiteral("Command"), QStringLiteral("GroupAssignments")}, {QStringLiteral("Value"), groups}});
    // The honest decode is timed by hand, outside the benchmark loop, and averaged over 2000 runs
    // so that a single run of a few microseconds does not dominate the baseline.
    constexpr int kHonest = 2000;
    const auto h0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kHonest; ++i) benchmark::DoNotOptimize(KeyedArchiver::decodeMessage(honest));
    const double honestSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count() / kHonest;

    double refuseSeconds = 0;
    std::int64_t refusals = 0;
    for (auto _ : state) {
        // Each refusal is timed on its own, so the ratio compares per-message times of the two
        // decoders within the same run.
        const auto t0 = std::chrono::steady_clock::now();
        auto decoded = KeyedArchiver::decodeMessage(bomb);
        refuseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++refusals;
        if (decoded) state.SkipWithError("the bomb decoded");
        benchmark::DoNotOptimize(decoded);
    }
    // Both divisions are guarded, so a run with no iterations or a zero honest time reports 0
    // instead of dividing by zero.
    const double perRefusal = refusals ? refuseSeconds / double(refusals) : 0.0;
    state.counters["bytes"] = static_cast<double>(bomb.size());
    state.counters["honest_bytes"] = static_cast<double>(honest.size());
    state.counters["us_per_refusal"] = perRefusal * 1e6;
    state.counters["ratio_to_honest"] = honestSeconds > 0 ? perRefusal / honestSeconds : 0.0;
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
BENCHMARK(BM_KeyedArchiveRefuseSharedObjectBomb)->Unit(benchmark::kMicrosecond);
