#pragma once

#include "core/Biquad.h"
#include "remote/ClientSlot.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <vector>

class PerformanceManager;
class RemoteClient;
class RemoteClientManager;

// The stream pass: empties each streaming slot's stream rings and sends what it took to the
// slot's stream addresses, as 32-bit float PCM ("StreamData", at most 48000 Hz: a faster engine
// sends every second low-passed sample) or as AAC packets of the slot's AACConverter
// ("AACStreamDataStereo" / "AACStreamDataMono", one message per packet).
//
// The audio callback only writes the rings; everything here (copying, filtering, encoding,
// archiving) runs on the main thread, fired by the engine's stream timer.
//
// Thread contract: main thread only; the consumer side of every slot's stream rings.
class ClientStreamSender {
public:
    // Rates above this are halved for PCM.
    static constexpr float kHalvingAbove = 49000.0f;
    // Largest PCM take of one ring in one pass at a halved rate.
    static constexpr std::size_t kMaxHalvedBytes = 98304;
    // The pass's period as the load meter counts it (128 frames at 48000 Hz, single precision).
    static constexpr float kPassSeconds = 0.0026666666381061077f;
    // The low-pass in front of the halving: set up for 96000 Hz, corner 24000 Hz, Q 8.
    static constexpr double kLowPassRate = 96000.0;
    static constexpr double kLowPassCorner = 24000.0;
    static constexpr double kLowPassQ = 8.0;

    struct Collaborators {
        // Sends one stream message to every open connection from the host (the link server's
        // sendStream).
        std::function<void(const QVariantMap& message, const QString& host)> sendStream;
        // The engine's sample rate (48000 when unset).
        std::function<float()> sampleRate;
        // Receives the pass's load figure; none when null.
        PerformanceManager* performance = nullptr;
    };

    ClientStreamSender(RemoteClientManager& clientSlots, Collaborators collaborators);
    ClientStreamSender(const ClientStreamSender&) = delete;
    ClientStreamSender& operator=(const ClientStreamSender&) = delete;

    // One stream pass over every slot, in slot order.
    void sendStream();

    // Low-passes `n` samples of `channel` (0 left, 1 right) of the slot in place, then keeps every
    // second one at the front (sample i := sample 2i for i < n / 2). Each slot and channel keeps
    // its own filter state, so one slot's signal never leaks into another's.
    void downsample(ClientSlot slot, float* samples, std::size_t n, int channel);

private:
    void sendAac(RemoteClient& slot, int channels);
    void sendPcm(RemoteClient& slot, int channels, float rate);
    // Takes n bytes from the ring into a byte array (halved through the slot's filter when asked).
    QByteArray take(RemoteClient& slot, int channel, std::size_t n, bool halve);
    void send(const RemoteClient& slot, const QVariantMap& message);

    RemoteClientManager& slots_;
    Collaborators c_;
    std::array<std::array<Biquad, 2>, ClientSlots::kSlotCount> streamLPF_;
    std::vector<float> scratch_;
};
