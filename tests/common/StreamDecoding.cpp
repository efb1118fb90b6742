/*
 * Decodes and measures audio the way a client station would, independently of the console's
 * encoder. aacLcConfig builds the two-byte AAC-LC decoder configuration, and decodeAac uses it to
 * open libavcodec's AAC decoder. decodeAac then feeds the packets in order, drains every frame
 * after each one, flushes at the end and gathers planar float samples per channel. floatsOf turns
 * raw stream bytes into floats. toneFrequency and rms measure the result, with both skipping a
 * leading stretch so the signal can settle first.
 */
#include "StreamDecoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace kelmora::test {

QByteArray aacLcConfig(int channels) {
    // 5 bits object type (2: AAC-LC), 4 bits sampling index (3: 48000 Hz), 4 bits channel
    // configuration, 3 bits of zero (frame length 1024, no core coder, no extension).
    const unsigned bits = (2u << 11) | (3u << 7) | (unsigned(channels) << 3);
    // Worked example for 2 channels: (2<<11)|(3<<7)|(2<<3) = 0x1000|0x180|0x10 = 0x1190, so the
    // two bytes are 0x11 then 0x90. The channel count is shifted in without a range check, so only
    // values that fit in four bits keep the other fields intact.
    QByteArray config;
    config.append(char((bits >> 8) & 0xFF));
    config.append(char(bits & 0xFF));
    return config;
}

std::vector<std::vector<float>> decodeAac(const QList<QByteArray>& packets, int channels, QString* error) {
    // Every failure path goes through here: it stores the reason when a destination was given and
    // returns an empty result, so callers can tell failure by emptiness alone.
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::vector<std::vector<float>>{};
    };
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec) return fail(QStringLiteral("no AAC decoder"));
    // The custom deleters call libavcodec's free functions, which take a pointer to the pointer,
    // so every early return through fail releases the context, packet and frame.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(avcodec_alloc_context3(codec),
                                                                   [](AVCodecContext* c) { avcodec_free_context(&c); });
    const QByteArray config = aacLcConfig(channels);
    // The extradata gets AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes past its end, as libavcodec
    // requires for buffers it parses. It lives in the context and is released with it by
    // avcodec_free_context.
    ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(std::size_t(config.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, config.constData(), std::size_t(config.size()));
    ctx->extradata_size = int(config.size());
    ctx->sample_rate = 48000;
    // The layout must match the channel count in the configuration; drain later refuses frames
    // whose channel count differs.
    av_channel_layout_default(&ctx->ch_layout, channels);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return fail(QStringLiteral("decoder did not open"));
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    std::vector<std::vector<float>> out{std::size_t(channels)};
    // Pulls every frame the decoder has ready. EAGAIN (needs more input) and EOF (fully flushed)
    // both end the loop as success. Any other error, or a frame that is not planar float with the
    // expected channel count, returns false so the caller fails.
    auto drain = [&]() -> bool {
        while (true) {
            const int r = avcodec_receive_frame(ctx.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            if (frame->format != AV_SAMPLE_FMT_FLTP || frame->ch_layout.nb_channels != channels) return false;
            for (int c = 0; c < channels; ++c) {
                const float* samples = reinterpret_cast<const float*>(frame->extended_data[c]);
                out[std::size_t(c)].insert(out[std::size_t(c)].end(), samples, samples + frame->nb_samples);
            }
            // The frame is reused for the next receive, so its buffers are released before the
            // loop asks again.
            av_frame_unref(frame.get());
        }
    };
    for (const QByteArray& bytes : packets) {
        // Each packet is copied into a zero-padded buffer. The padding is not counted in the size
        // given to the decoder.
        std::vector<std::uint8_t> padded(std::size_t(bytes.size()) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(padded.data(), bytes.constData(), std::size_t(bytes.size()));
        packet->data = padded.data();
        packet->size = int(bytes.size());
        if (avcodec_send_packet(ctx.get(), packet.get()) < 0) return fail(QStringLiteral("packet refused"));
        if (!drain()) return fail(QStringLiteral("frame refused"));
    }
    // A null packet enters draining mode, so the decoder's last buffered frames come out in the
    // final drain; its return value is not checked.
    avcodec_send_packet(ctx.get(), nullptr);
    if (!drain()) return fail(QStringLiteral("frame refused"));
    return out;
}

std::vector<float> floatsOf(const QByteArray& bytes) {
    // Integer division drops a trailing partial sample; for 10 bytes, two floats are read and 2
    // bytes are ignored. The bytes are copied as they are, so they are read in the host's byte
    // order.
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

double toneFrequency(const std::vector<float>& samples, double rate, std::size_t skip) {
    // The median distance of successive rising zero crossings (interpolated): a block lost on
    // the way (a late process cycle of the sound server, a full ring) disturbs a period or two
    // and leaves the median alone.
    std::vector<double> periods;
    double previous = -1.0;
    // The start is at least 1 because each step looks back one sample; with skip = 0 the first
    // pair is samples 0 and 1.
    for (std::size_t i = std::max<std::size_t>(skip, 1); i < samples.size(); ++i) {
        const float a = samples[i - 1], b = samples[i];
        if (a < 0.0f && b >= 0.0f) {
            // Linear interpolation of where the signal crosses zero. For example, a = -0.5 and b =
            // 1.5 at i = 10 give 9 + 0.5/2.0 = 9.25.
            const double at = double(i - 1) + double(-a) / double(b - a);
            if (previous >= 0.0) periods.push_back(at - previous);
            previous = at;
        }
    }
    if (periods.empty()) return 0.0;
    // nth_element only partly orders the periods, which is enough to place the middle element.
    // With an even count it takes the upper of the two middle values; for 4 periods that is index
    // 2.
    std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2), periods.end());
    const double period = periods[periods.size() / 2];
    // A zero period would divide by zero, so it reports 0 Hz, the same value as having no
    // crossings at all.
    return period > 0.0 ? rate / period : 0.0;
}

double rms(const std::vector<float>& samples, std::size_t skip) {
    // An empty range returns 0 instead of dividing by zero; this also covers skip beyond the end.
    if (samples.size() <= skip) return 0.0;
    double sum = 0.0;
    for (std::size_t i = skip; i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(samples.size() - skip));
}

}  // namespace kelmora::test
