/*
 * Encodes float PCM from SpscRing buffers into raw AAC-LC packets with the FFmpeg libraries, using
 * one Encoder for each channel count. An Encoder pulls equal frame counts from its rings,
 * resamples them to 48 kHz when the input rate differs, and gathers them in per-channel pending
 * buffers. It feeds the codec one frame-size block at a time and collects the packets it releases.
 * AACConverter owns a stereo and a mono Encoder, built together by createConverter and rebuilt by
 * setInputRate, and returns each conversion's packets in one reused Packets record.
 */
#include "remote/AACConverter.h"

#include "core/SpscRing.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

Q_LOGGING_CATEGORY(lcAac, "kelmora.remote.aac")

// One encoder with its resampler and the 48 kHz frames waiting for the next packet.
class AACConverter::Encoder {
public:
    Encoder(int channels, long bitRate, double inputRate) : channels_(channels) {
        // The library's own statistics lines would go to standard error; its errors still do.
        static std::once_flag quiet;
        std::call_once(quiet, [] {
            if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
        });
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        // Each early return leaves ok_ false; the destructor still releases whatever was
        // allocated, since the free functions accept null members.
        if (!codec) return;
        ctx_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        if (!ctx_ || !frame_ || !packet_) return;
        ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        ctx_->sample_rate = kOutputRate;
        av_channel_layout_default(&ctx_->ch_layout, channels);
        ctx_->bit_rate = bitRate;
        ctx_->profile = FF_PROFILE_AAC_LOW;
        ctx_->time_base = AVRational{1, kOutputRate};
        // The fast quantiser search: the default trellis search costs several times more per
        // packet, and four stereo streams must stay a small share of the main thread.
        av_opt_set(ctx_->priv_data, "aac_coder", "fast", 0);
        if (avcodec_open2(ctx_, codec, nullptr) < 0) return;
        // The encoder states its block length in frames; 1024 is used when it gives none.
        frameSize_ = ctx_->frame_size > 0 ? ctx_->frame_size : kFramesPerPacket;
        frame_->nb_samples = frameSize_;
        frame_->format = ctx_->sample_fmt;
        frame_->sample_rate = kOutputRate;
        if (av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout) < 0) return;
        if (av_frame_get_buffer(frame_, 0) < 0) return;
        // Rates are compared after rounding, so 48000.2 needs no resampler. For 96000 the
        // resampler keeps the layout and planar float on both sides and changes only the rate.
        if (std::lround(inputRate) != kOutputRate) {
            AVChannelLayout layout;
            av_channel_layout_default(&layout, channels);
            const int made = swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_FLTP, kOutputRate, &layout,
                                                 AV_SAMPLE_FMT_FLTP, int(std::lround(inputRate)), 0, nullptr);
            av_channel_layout_uninit(&layout);
            if (made < 0 || !swr_ || swr_init(swr_) < 0) return;
        }
        // Waiting frames stay below one packet between pulls; one pull adds at most kInputFrames
        // (fewer after downsampling), plus what the resampler may release at once.
        const std::size_t capacity = std::size_t(frameSize_ + 2 * kInputFrames);
        for (int c = 0; c < channels_; ++c) {
            pending_[c].assign(capacity, 0.0f);
            input_[c].assign(kInputFrames, 0.0f);
        }
        ok_ = true;
    }

    ~Encoder() {
        swr_free(&swr_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&ctx_);
    }

    bool ok() const { return ok_; }

    // Fills `out` with up to kPacketsPerConversion packets, pulling from the rings as needed.
    void convert(SpscRing* const* rings, Packets& out) {
        out.count = 0;
        if (!ok_) return;
        // Packets past the second stay in the encoder and come out first in the next conversion.
        while (out.count < kPacketsPerConversion) {
            // Finished packets are drained first. EAGAIN means the encoder wants another block;
            // any other result ends the conversion.
            const int received = avcodec_receive_packet(ctx_, packet_);
            if (received == 0) {
                out.bytes[std::size_t(out.count++)] =
                    QByteArray(reinterpret_cast<const char*>(packet_->data), packet_->size);
                av_packet_unref(packet_);
                continue;
            }
            if (received != AVERROR(EAGAIN)) return;
            // A full block is sent before more input is pulled, which keeps pendingFrames_ under
            // one block whenever pull runs.
            if (pendingFrames_ >= frameSize_) {
                if (!sendPending()) return;
                continue;
            }
            if (!pull(rings)) return;  // no data now: the frames wait for the next conversion
        }
    }

private:
    // Takes up to kInputFrames frames (the same count from every ring) into the waiting frames.
    bool pull(SpscRing* const* rings) {
        // The least-filled ring sets the count, so every channel reads the same number of frames;
        // for example, 8000 and 6000 bytes give 1500 frames.
        std::size_t bytes = rings[0]->fillBytes();
        for (int c = 1; c < channels_; ++c) bytes = std::min(bytes, rings[c]->fillBytes());
        const std::size_t frames = std::min<std::size_t>(bytes / sizeof(float), kInputFrames);
        if (frames == 0) return false;
        for (int c = 0; c < channels_; ++c) rings[c]->read(input_[c].data(), frames * sizeof(float));
        const std::size_t room = pending_[0].size() - std::size_t(pendingFrames_);
        if (!swr_) {
            // Limited to the free room, so the copy stays inside pending_.
            const std::size_t n = std::min(frames, room);
            for (int c = 0; c < channels_; ++c)
                std::memcpy(pending_[c].data() + pendingFrames_, input_[c].data(), n * sizeof(float));
            pendingFrames_ += int(n);
            return true;
        }
        std::uint8_t* outPlanes[2] = {nullptr, nullptr};
        const std::uint8_t* inPlanes[2] = {nullptr, nullptr};
        for (int c = 0; c < channels_; ++c) {
            outPlanes[c] = reinterpret_cast<std::uint8_t*>(pending_[c].data() + pendingFrames_);
            inPlanes[c] = reinterpret_cast<const std::uint8_t*>(input_[c].data());
        }
        // The room is the output limit. The resampler may hold frames back as delay, so `made` can
        // be below `frames` (about half when halving 96000 to 48000), and held frames come out in
        // later calls.
        const int made = swr_convert(swr_, outPlanes, int(room), inPlanes, int(frames));
        if (made > 0) pendingFrames_ += made;
        return true;
    }

    // Hands one packet's worth of waiting frames to the encoder.
    bool sendPending() {
        // The encoder may still refer to the previously sent buffer; in that case a fresh buffer
        // is made, so the copy cannot alter data the encoder holds.
        if (av_frame_make_writable(frame_) < 0) return false;
        for (int c = 0; c < channels_; ++c) {
            std::memcpy(frame_->data[c], pending_[c].data(), std::size_t(frameSize_) * sizeof(float));
            // The remaining frames move to the front through overlapping memory, hence memmove;
            // for example, 1500 waiting with a 1024 block leaves 476 at index 0.
            std::memmove(pending_[c].data(), pending_[c].data() + frameSize_,
                         std::size_t(pendingFrames_ - frameSize_) * sizeof(float));
        }
        pendingFrames_ -= frameSize_;
        frame_->pts = pts_;
        // Timestamps count output frames in the 1/48000 time base, each block 1024 past the last.
        pts_ += frameSize_;
        return avcodec_send_frame(ctx_, frame_) >= 0;
    }

    int channels_;
    bool ok_ = false;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwrContext* swr_ = nullptr;
    int frameSize_ = kFramesPerPacket;
    std::int64_t pts_ = 0;
    std::array<std::vector<float>, 2> pending_;
    std::array<std::vector<float>, 2> input_;
    int pendingFrames_ = 0;
};

AACConverter::AACConverter() = default;
AACConverter::~AACConverter() = default;

void AACConverter::createConverter(double inputRate) {
    // A zero or negative rate falls back to 48000, which needs no resampler.
    inputRate_ = inputRate > 0.0 ? inputRate : double(kOutputRate);
    // Both encoders are replaced, so any waiting frames and encoder state are discarded.
    stereo_ = std::make_unique<Encoder>(2, kStereoBitRate, inputRate_);
    mono_ = std::make_unique<Encoder>(1, kMonoBitRate, inputRate_);
    if (!converterAvailable()) qCWarning(lcAac, "AAC encoders could not be built; clients get PCM streams");
}

bool AACConverter::converterAvailable() const { return stereo_ && stereo_->ok() && mono_ && mono_->ok(); }

void AACConverter::setInputRate(double inputRate) {
    // Non-positive rates and rates equal after rounding keep the encoders; for example, 96000
    // after 48000 rebuilds both.
    if (inputRate > 0.0 && std::lround(inputRate) != std::lround(inputRate_)) createConverter(inputRate);
}

const AACConverter::Packets& AACConverter::convertStereo(SpscRing& dataL, SpscRing& dataR) {
    // out_ is reused, so the returned packets hold only until the next conversion of either kind.
    // Resetting the count gives an empty result when no encoder exists.
    out_.count = 0;
    SpscRing* rings[2] = {&dataL, &dataR};
    if (stereo_) stereo_->convert(rings, out_);
    return out_;
}

const AACConverter::Packets& AACConverter::convertMono(SpscRing& data) {
    out_.count = 0;
    // The mono encoder has one channel and reads only rings[0]; the null entry is never touched.
    SpscRing* rings[2] = {&data, nullptr};
    if (mono_) mono_->convert(rings, out_);
    return out_;
}
