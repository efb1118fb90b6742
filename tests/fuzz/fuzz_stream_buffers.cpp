// The received-stream sample stores driven by stream data of any length: byte counts and sample
// counts come from the peer, so every write and read must stay inside the stores, whatever the
// order of writes and reads and however long or short the data.
#include "audio/StreamBuffers.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int length = 2 + (data[0] | (data[1] << 8)) % 4096;
    data += 2;
    size -= 2;
    RingBuffer ring(2, length);
    StreamRingBuffer stream(2, length);
    stream.setBufferDur(0.001f * float(length % 97));
    MonoRingBuffer mono(length);
    BlockRingBuffer blocks(1 + length % 64, length % 120);
    std::vector<float> payload(8192 + 64), outL(8192), outR(8192);
    while (size >= 3) {
        const std::uint8_t op = data[0];
        const int n = (data[1] | (data[2] << 8)) % 8192;
        data += 3;
        size -= 3;
        // The payload: as many of the following bytes as there are, as floats.
        const std::size_t bytes = std::min(size, std::size_t(n) * sizeof(float));
        std::memset(payload.data(), 0, std::size_t(n) * sizeof(float));
        std::memcpy(payload.data(), data, bytes);
        const float* in[2] = {payload.data(), payload.data()};
        float* out[2] = {outL.data(), outR.data()};
        int got = 0, start = 0, len = 0;
        switch (op % 8) {
            case 0: ring.produce(in, n, 1 + op / 8 % 3); break;
            case 1:
                // The locked store's reader waits for data; with one thread, read only what is there.
                if (ring.dataInBuffer() > 0) ring.consume(out, n, &got, 1 + op / 8 % 3);
                break;
            case 2: stream.produce(in, n, 1 + op / 8 % 3); break;
            case 3: stream.consume(out, n, &got, 1 + op / 8 % 3); break;
            case 4: mono.produce(payload.data(), n); break;
            case 5: mono.consume(outL.data(), n, &got); break;
            case 6: {
                blocks.produce(payload.data(), payload.data(), n);
                const float* l = nullptr;
                const float* r = nullptr;
                // Touch both blocks so a pointer outside the store is caught; the samples are the
                // peer's bytes, so they may be any float and are not converted.
                if (blocks.consume(&l, &r)) outL[0] = l[0] + r[0];
                break;
            }
            default: {
                const auto& arrays = stream.consume2(n, &got, &start, &len);
                for (int i = 0; i < got; ++i) outL[std::size_t(i)] = arrays[0][std::size_t((start + i) % len)];
                break;
            }
        }
    }
    return 0;
}
