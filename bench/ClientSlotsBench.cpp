// Cost of the client slots' level work: rearranging one 128-byte level column into a slot's order
// (every 0.1 s for every occupied slot and each of six level kinds) and rebuilding the channel
// orders of all five slots (after every strip list edit).

#include "SlotsBenchConsole.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

namespace {

// A slot in reverse order with every fourth strip hidden.
struct Console : SlotsBenchConsole {
    Console() {
        reversedToSlot0();
        for (size_t i = 0; i < 128; i += 4) {
            clients->client(0).channelStripControllers()[i]->model().setChannelEnabled(false);
        }
        clients->channelStripsEdited();
    }
};

void BM_RearrangeOneLevelColumn(benchmark::State& state) {
    Console console;
    std::array<std::uint8_t, 128> column{};
    for (int p = 0; p < 128; ++p) column[size_t(p)] = std::uint8_t(p);
    RemoteClient& slot = console.clients->client(0);
    for (auto _ : state) {
        int count = 0;
        benchmark::DoNotOptimize(slot.rearrangeLevels(column.data(), &count));
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_RearrangeOneLevelColumn);

void BM_RebuildChannelOrdersOfAllSlots(benchmark::State& state) {
    Console console;
    for (auto _ : state) {
        for (RemoteClient* slot : console.clients->clients()) slot->updateChannelOrder();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RebuildChannelOrdersOfAllSlots);

}  // namespace
