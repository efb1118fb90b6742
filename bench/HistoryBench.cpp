// Cost of the level history: one 0.1 s tick with 128 strips on receivers and five occupied client
// slots showing all 128 strips (every column archived as a client message, as the client link
// does before it writes), against the tick's period (share_of_period = tick time / 0.1 s); and
// the audio-thread side, one produceOne() per 0.1 s of audio.
//
// Args of the tick: occupied client slots (0 = the store alone).

#include "audio/LongBufferManager.h"
#include "core/ChannelStripController.h"
#include "core/ChannelStripEnvironment.h"
#include "remote/KeyedArchiver.h"

#include <benchmark/benchmark.h>

#include <QMap>

#include <chrono>

namespace {

constexpr int kStrips = 128;

class ArchivingClients : public LevelHistoryClients {
public:
    explicit ArchivingClients(int occupied) : occupied_(occupied) {}
    int slotCount() const override { return 5; }
    QStringList slotAddresses(int slot) const override {
        // Slots at or above the occupied count get no address. With 0 occupied, every slot is
        // empty and the tick measures the store alone; with 5, slot 0 gets host 2 and slot 4 gets
        // host 6.
        if (slot >= occupied_) return {};
        return {QStringLiteral("127.0.0.%1").arg(slot + 2)};
    }
    // Copies the column in order, padding past length with zero bytes and dropping anything beyond
    // the first 128.
    QByteArray rearrangeLevels(int, const std::uint8_t* column, int length) override {
        QByteArray out(kStrips, Qt::Uninitialized);
        for (int k = 0; k < kStrips; ++k) out[k] = char(k < length ? column[k] : 0);
        return out;
    }
    void sendDictionaryTo(const QVariantMap& message, const QString&) override {
        // Each message is archived as the client link would before writing, so the encoding cost
        // falls inside the timed update(); its size and count feed the per-tick counters.
        bytes += KeyedArchiver::encodeMessage(message).size();
        ++messages;
    }
    qint64 bytes = 0;
    qint64 messages = 0;

private:
    int occupied_;
};

struct Console {
    ChannelStripList strips;
    QMap<QString, ReceiverReading> receivers;
    LongBufferManager store;

    // strips and receivers are declared before store, so they are built before the collaborators'
    // lambdas can reach them. runTimer is off, and the benchmark drives each tick through
    // update().
    Console()
        : store([this] {
              LongBufferManager::Collaborators c;
              c.strips = [this]() -> const ChannelStripList& { return strips; };
              c.receiver = [this](const QString& name) -> std::optional<ReceiverReading> {
                  auto it = receivers.constFind(name);
                  // A strip whose wireless name has no reading gets no value rather than a default
                  // one.
                  if (it == receivers.constEnd()) return std::nullopt;
                  return *it;
              };
              c.runTimer = false;
              return c;
          }()) {
        for (int s = 0; s < kStrips; ++s) {
            const quint32 id = quint32(s + 1);
            strips.push_back(ChannelStripController::init(ChannelStripEnvironment::standalone(), [id] { return id; }));
            const QString name = QStringLiteral("Receiver %1").arg(s + 1);
            strips.back()->model().setAudioInput(s);
            strips.back()->model().setWirelessName(name);
            // Readings vary with the strip index; strip 55 gets 45, 85, 75, 3, 1.
            receivers.insert(name, ReceiverReading{40 + s % 50, 30 + s % 60, 20 + s % 70, s % 4, s % 6});
        }
    }
};

void BM_HistoryTick128Strips(benchmark::State& state) {
    Console console;
    ArchivingClients clients(int(state.range(0)));
    console.store.setClients(&clients);
    HistoryColumn column;
    double seconds = 0.0;
    int n = 0;
    for (auto _ : state) {
        // The fill value steps 0 to 109 and wraps, so consecutive columns differ. Only update() is
        // timed; produceOne() runs outside the manual time.
        column.fill(std::uint8_t(n++ % 110));
        console.store.produceOne(column.data(), kHistoryColumnBytes);
        const auto t0 = std::chrono::steady_clock::now();
        console.store.update();
        const auto t1 = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(t1 - t0).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    // Mean tick time divided by the tick period in seconds.
    state.counters["share_of_period"] =
        seconds / double(state.iterations()) / (LongBufferManager::kTickMilliseconds / 1000.0);
    state.counters["messages_per_tick"] = double(clients.messages) / double(state.iterations());
    state.counters["bytes_per_tick"] = double(clients.bytes) / double(state.iterations());
}
BENCHMARK(BM_HistoryTick128Strips)->ArgName("slots")->Arg(5)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The audio-thread side alone; the queues are drained outside the timing.
void BM_HistoryProduceOne(benchmark::State& state) {
    Console console;
    HistoryColumn column{};
    int n = 0;
    for (auto _ : state) {
        console.store.produceOne(column.data(), kHistoryColumnBytes);
        // Every 16 columns, each of the kLevelHistoryKinds buffers is updated with timing paused,
        // so the nanoseconds reported cover produceOne() alone.
        if (++n == 16) {
            state.PauseTiming();
            for (int k = 0; k < kLevelHistoryKinds; ++k) console.store.updateBuffer(LevelHistoryKind(k));
            n = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_HistoryProduceOne)->Unit(benchmark::kNanosecond);

}  // namespace
