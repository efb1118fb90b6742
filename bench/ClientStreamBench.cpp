// Cost of one stream pass against the stream timer's period of 128 frames at 48000 Hz (2.67 ms):
// share_of_period = pass time / period. Each pass takes one 128-frame stereo block per slot (what
// the audio callback leaves between two passes) and archives every message it sends, one per
// station, as the client link does before it writes.
//
// - BM_StreamPassAacStereo: the four remote slots stream stereo AAC, one station each (a packet
//   about every eighth pass, the encoder's input taken on every pass).
// - BM_StreamPassPcmStations: sixteen stations take stereo PCM, four on each remote slot.

#include "SlotsBenchConsole.h"

#include "remote/ClientStreamSender.h"
#include "remote/KeyedArchiver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int kBlock = 128;
constexpr double kPeriod = ClientStreamSender::kPassSeconds;

struct StreamConsole : SlotsBenchConsole {
    qint64 archivedBytes = 0;
    std::unique_ptr<ClientStreamSender> sender;
    std::vector<float> left, right;

    StreamConsole(bool aac, int stationsPerSlot) {
        ClientStreamSender::Collaborators c;
        c.sendStream = [this](const QVariantMap& message, const QString&) {
            archivedBytes += KeyedArchiver::encodeMessage(message).size();
        };
        c.sampleRate = [] { return 48000.0f; };
        sender = std::make_unique<ClientStreamSender>(*clients, std::move(c));
        int host = 2;
        for (int s = 0; s < ClientSlots::kRemoteSlotCount; ++s) {
            RemoteClient& slot = clients->client(s);
            for (int k = 0; k < stationsPerSlot; ++k) {
                const QString address = QStringLiteral("127.0.0.%1").arg(host++);
                clients->addClient(address, s);
                clients->startStreamTo(address);
            }
            slot.setStreamingChannels(2);
            slot.setWantsCompressedAudio(aac);
        }
        left.resize(kBlock);
        right.resize(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            left[size_t(i)] = float(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
            right[size_t(i)] = -left[size_t(i)];
        }
    }

    // What the audio callback writes between two passes.
    void feed() {
        for (int s = 0; s < ClientSlots::kRemoteSlotCount; ++s) {
            RemoteClient& slot = clients->client(s);
            writeStereoPair(slot.streamBuffer(0), slot.streamBuffer(1), left.data(), right.data(), kBlock);
        }
    }
};

void runPasses(benchmark::State& state, StreamConsole& console) {
    double seconds = 0.0;
    for (auto _ : state) {
        console.feed();
        const auto t0 = std::chrono::steady_clock::now();
        console.sender->sendStream();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double passes = double(state.iterations());
    state.counters["share_of_period"] = seconds / passes / kPeriod;
    state.counters["us_per_pass"] = seconds / passes * 1e6;
    state.counters["bytes_per_pass"] = double(console.archivedBytes) / passes;
}

void BM_StreamPassAacStereo(benchmark::State& state) {
    StreamConsole console(true, 1);
    runPasses(state, console);
}
BENCHMARK(BM_StreamPassAacStereo)->Unit(benchmark::kMicrosecond);

void BM_StreamPassPcmStations(benchmark::State& state) {
    StreamConsole console(false, 4);
    runPasses(state, console);
}
BENCHMARK(BM_StreamPassPcmStations)->Unit(benchmark::kMicrosecond);

}  // namespace
