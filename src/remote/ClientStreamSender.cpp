/*
 * Runs the stream pass that empties each streaming slot's rings toward its hosts. sendStream walks
 * the slots and sends AAC packets when the slot asks for compressed audio and its converter is
 * available; otherwise it sends PCM. It then reports the pass's duration as a fraction of
 * kPassSeconds. On the PCM path, sendPcm picks one byte count for all channels, take copies that
 * much out of each ring (through downsample when halving) and consumes it, and send fans the
 * message out to every host in streamTo. Per-slot, per-channel filter state and one scratch buffer
 * persist across passes.
 */
#include "remote/ClientStreamSender.h"

#include "core/ClientCommands.h"
#include "core/PerformanceManager.h"
#include "remote/RemoteClientManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>

ClientStreamSender::ClientStreamSender(RemoteClientManager& clientSlots, Collaborators collaborators)
    : slots_(clientSlots), c_(std::move(collaborators)) {
    for (auto& pair : streamLPF_) {
        for (Biquad& filter : pair) filter.configure(Biquad::Type::LowPass, kLowPassRate, kLowPassCorner, kLowPassQ);
    }
    // Sized for the largest halved take: 98304 bytes is 24576 floats. sendPcm caps n at
    // kMaxHalvedBytes before take copies into it.
    scratch_.resize(kMaxHalvedBytes / sizeof(float));
}

void ClientStreamSender::sendStream() {
    const auto t0 = std::chrono::steady_clock::now();
    const float rate = c_.sampleRate ? c_.sampleRate() : 48000.0f;
    for (RemoteClient* slot : slots_.clients()) {
        if (!slot || slot->isFree() || slot->streamTo().isEmpty()) continue;
        const int channels = slot->streamingChannels();
        AACConverter& aac = slot->aacConverter();
        if (slot->wantsCompressedAudio() && aac.converterAvailable()) {
            // The encoders follow the engine's rate (slots are made before the devices open).
            if (rate > 0.0f) aac.setInputRate(rate);
            // Checked again after setInputRate; if the converter is then unavailable, the slot
            // falls through to PCM.
            if (aac.converterAvailable()) {
                sendAac(*slot, channels);
                continue;
            }
        }
        sendPcm(*slot, channels, rate);
    }
    if (c_.performance) {
        const std::chrono::duration<float> took = std::chrono::steady_clock::now() - t0;
        // For example, a pass taking 1.3 ms reports 0.0013 / 0.0026667 ≈ 0.49.
        c_.performance->setStream(took.count() / kPassSeconds);
    }
}

void ClientStreamSender::sendAac(RemoteClient& slot, int channels) {
    AACConverter& aac = slot.aacConverter();
    const bool stereo = channels == 2;
    const AACConverter::Packets& packets =
        stereo ? aac.convertStereo(slot.streamBuffer(0), slot.streamBuffer(1)) : aac.convertMono(slot.streamBuffer(0));
    const QString& name = stereo ? ClientCommand::kAACStreamDataStereo : ClientCommand::kAACStreamDataMono;
    for (int i = 0; i < packets.count; ++i) {
        send(slot,
             QVariantMap{{ClientCommand::kCommand, name}, {ClientCommand::kLeftValue, packets.bytes[std::size_t(i)]}});
    }
}

void ClientStreamSender::sendPcm(RemoteClient& slot, int channels, float rate) {
    const bool stereo = channels == 2;
    std::size_t n = slot.streamBuffer(0).fillBytes();
    // Stereo sends the smaller fill of the two rings, so both channels carry the same number of
    // samples.
    if (stereo) n = std::min(n, slot.streamBuffer(1).fillBytes());
    const bool halve = rate > kHalvingAbove;
    // Whole samples only; halving takes sample pairs, so an odd sample waits for the next pass
    // and every pass keeps the same phase.
    const std::size_t unit = halve ? 2 * sizeof(float) : sizeof(float);
    if (halve) n = std::min(n, kMaxHalvedBytes);
    // For example, 100 bytes when halving (unit 8) become 96, which is 24 samples; 12 are sent and
    // the leftover 4 bytes stay in the ring.
    n -= n % unit;
    if (n == 0) return;
    QVariantMap message{{ClientCommand::kCommand, ClientCommand::kStreamData},
                        {ClientCommand::kLeftValue, take(slot, 0, n, halve)}};
    if (stereo) message.insert(ClientCommand::kRightValue, take(slot, 1, n, halve));
    send(slot, message);
}

QByteArray ClientStreamSender::take(RemoteClient& slot, int channel, std::size_t n, bool halve) {
    SpscRing& ring = slot.streamBuffer(channel);
    std::size_t available = 0;
    const void* tail = ring.tail(&available);
    // With no tail, n becomes 0: the result is empty and nothing is consumed.
    n = std::min(n, tail ? available : 0);
    QByteArray data;
    if (!halve) {
        data = QByteArray(static_cast<const char*>(tail), qsizetype(n));
    } else {
        const std::size_t samples = n / sizeof(float);
        std::memcpy(scratch_.data(), tail, n);
        downsample(slot.slot(), scratch_.data(), samples, channel);
        // Half the samples survive: 24 samples in give 12 floats (48 bytes) out.
        data = QByteArray(reinterpret_cast<const char*>(scratch_.data()), qsizetype(samples / 2 * sizeof(float)));
    }
    // The ring is consumed only after its bytes have been copied out, since this is the ring's
    // consumer side.
    if (n > 0) ring.consume(n);
    return data;
}

void ClientStreamSender::downsample(ClientSlot slot, float* samples, std::size_t n, int channel) {
    if (!ClientSlots::isValid(slot)) return;
    // channel & 1 keeps the index within the two filters of the slot.
    streamLPF_[std::size_t(slot)][std::size_t(channel & 1)].process(samples, n);
    if (n < 2) return;
    // Works in place because the read index 2i is never behind the write index i.
    for (std::size_t i = 0; i < n / 2; ++i) samples[i] = samples[2 * i];
}

void ClientStreamSender::send(const RemoteClient& slot, const QVariantMap& message) {
    // Without a sendStream collaborator the message is dropped, though take has already consumed
    // the rings.
    if (!c_.sendStream) return;
    for (const QString& host : slot.streamTo()) c_.sendStream(message, host);
}
