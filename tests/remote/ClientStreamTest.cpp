// The stream pass over real slots: PCM "StreamData" and AAC packets taken from the slots' stream
// rings, checked by what a station decodes (the test's own AAC decoder set-up).
#include "SlotsTestSupport.h"
#include "StreamDecoding.h"

#include "core/PerformanceManager.h"
#include "remote/ClientStreamSender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

using slotstest::Slots;

namespace {

constexpr int kBlock = 128;
const QString kStation = QStringLiteral("127.0.0.2");

// The slots, a sender over them at a chosen engine rate, and what it sent.
struct Streams {
    Slots s;
    float rate = 48000.0f;
    PerformanceManager performance;
    QList<std::pair<QString, QVariantMap>> sent;
    ClientStreamSender sender{*s.manager, collaborators()};

    ClientStreamSender::Collaborators collaborators() {
        ClientStreamSender::Collaborators c;
        c.sendStream = [this](const QVariantMap& message, const QString& host) { sent.append({host, message}); };
        c.sampleRate = [this] { return rate; };
        c.performance = &performance;
        return c;
    }

    RemoteClient& streaming(int channels, bool aac, int slot = 0) {
        s.manager->addClient(kStation, slot);
        s.slot(slot).setStreamingChannels(channels);
        s.slot(slot).setWantsCompressedAudio(aac);
        s.manager->startStreamTo(kStation);
        return s.slot(slot);
    }

    // Writes a block of a tone per side (as the engine does: the left ring only for a mono
    // stream), phase kept by `frame`.
    void writeTone(RemoteClient& slot, std::int64_t frame, int frames, double leftHz, double rightHz) {
        std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            const double t = double(frame + i) / rate;
            l[std::size_t(i)] = float(0.5 * std::sin(2.0 * std::numbers::pi * leftHz * t));
            r[std::size_t(i)] = float(0.5 * std::sin(2.0 * std::numbers::pi * rightHz * t));
        }
        if (slot.streamingChannels() == 1) {
            ASSERT_TRUE(slot.streamBuffer(0).writeSamples(l.data(), l.size()));
        } else {
            ASSERT_TRUE(writeStereoPair(slot.streamBuffer(0), slot.streamBuffer(1), l.data(), r.data(), l.size()));
        }
    }
};

std::vector<float> ramp(int n, float start) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[std::size_t(i)] = start + float(i);
    return v;
}

}  // namespace

// One pass takes what the rings hold: mono sends "LeftValue" only, stereo the smaller fill of
// both rings on each side; a 96000 Hz engine sends every second sample, whole pairs only.
TEST(ClientStream, PcmPassTakesTheRingsAsTheyAre) {
    struct Case {
        const char* name;
        float rate;
        int channels;
        int leftSamples, rightSamples;
        int sentSamples;  // per side
        int leftAfter, rightAfter;  // samples left in the rings after the pass
    };
    const Case cases[] = {
        {"mono 48k", 48000.0f, 1, 128, 0, 128, 0, 0},
        {"stereo 48k, right side shorter", 48000.0f, 2, 128, 96, 96, 32, 0},
        {"mono 96k halves", 96000.0f, 1, 128, 0, 64, 0, 0},
        {"stereo 96k, odd sample waits", 96000.0f, 2, 129, 131, 64, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Streams st;
        st.rate = c.rate;
        RemoteClient& slot = st.streaming(c.channels, false);
        const auto left = ramp(c.leftSamples, 1.0f);
        const auto right = ramp(c.rightSamples, 1000.0f);
        ASSERT_TRUE(slot.streamBuffer(0).writeSamples(left.data(), left.size()));
        ASSERT_TRUE(slot.streamBuffer(1).writeSamples(right.data(), right.size()));
        st.sender.sendStream();

        ASSERT_EQ(st.sent.size(), 1);
        EXPECT_EQ(st.sent[0].first, kStation);
        const QVariantMap& m = st.sent[0].second;
        EXPECT_EQ(m.value("Command").toString(), "StreamData");
        EXPECT_FALSE(m.contains("Value"));
        EXPECT_EQ(m.contains("RightValue"), c.channels == 2);
        const auto sentLeft = kelmora::test::floatsOf(m.value("LeftValue").toByteArray());
        EXPECT_EQ(m.value("LeftValue").toByteArray().size(), c.sentSamples * 4);
        if (c.channels == 2) { EXPECT_EQ(m.value("RightValue").toByteArray().size(), c.sentSamples * 4); }
        if (c.rate == 48000.0f) {
            // At the engine's own rate the samples go out untouched.
            ASSERT_EQ(int(sentLeft.size()), c.sentSamples);
            for (int i = 0; i < c.sentSamples; ++i) EXPECT_EQ(sentLeft[std::size_t(i)], left[std::size_t(i)]);
        }
        EXPECT_EQ(int(slot.streamBuffer(0).fillSamples()), c.leftAfter);
        EXPECT_EQ(int(slot.streamBuffer(1).fillSamples()), c.rightAfter);
        EXPECT_GT(st.performance.stream(), 0.0f);

        // Nothing more to take: the next pass sends nothing.
        st.sent.clear();
        if (c.leftAfter == 0 || (c.channels == 2 && c.rightAfter == 0) || c.rate > 49000.0f) {
            st.sender.sendStream();
            EXPECT_TRUE(st.sent.isEmpty());
        }
    }
}

// Slots without a station, or whose stations asked for no audio, are skipped and keep their
// samples; a slot streams to every address that asked.
TEST(ClientStream, OnlyStreamingSlotsAreEmptied) {
    Streams st;
    const auto samples = ramp(64, 0.0f);
    // Slot 1: a station attached, no stream. Slot 2: nobody attached.
    st.s.manager->addClient("127.0.0.3", 1);
    for (int slot : {1, 2}) ASSERT_TRUE(st.s.slot(slot).streamBuffer(0).writeSamples(samples.data(), samples.size()));
    // Slot 0: two stations stream it.
    RemoteClient& slot = st.streaming(1, false);
    st.s.manager->addClient("127.0.0.4", 0);
    st.s.manager->startStreamTo("127.0.0.4");
    ASSERT_TRUE(slot.streamBuffer(0).writeSamples(samples.data(), samples.size()));
    st.sender.sendStream();

    ASSERT_EQ(st.sent.size(), 2);
    EXPECT_EQ(st.sent[0].first, kStation);
    EXPECT_EQ(st.sent[1].first, "127.0.0.4");
    EXPECT_EQ(st.sent[0].second, st.sent[1].second);
    EXPECT_EQ(st.s.slot(1).streamBuffer(0).fillSamples(), 64u);
    EXPECT_EQ(st.s.slot(2).streamBuffer(0).fillSamples(), 64u);
    EXPECT_EQ(slot.streamBuffer(0).fillSamples(), 0u);
}

// A 96000 Hz tone stream is low-passed and halved into a 48000 Hz stream of the same tone, with
// the phase kept from pass to pass.
TEST(ClientStream, HalvedPcmKeepsTheTone) {
    Streams st;
    st.rate = 96000.0f;
    RemoteClient& slot = st.streaming(2, false);
    std::vector<float> left, right;
    for (std::int64_t frame = 0; frame < 96000; frame += kBlock) {
        st.writeTone(slot, frame, kBlock, 1000.0, 3000.0);
        st.sender.sendStream();
    }
    for (const auto& [host, m] : st.sent) {
        const auto l = kelmora::test::floatsOf(m.value("LeftValue").toByteArray());
        const auto r = kelmora::test::floatsOf(m.value("RightValue").toByteArray());
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    }
    ASSERT_EQ(left.size(), 48000u);
    EXPECT_NEAR(kelmora::test::toneFrequency(left, 48000.0, 480), 1000.0, 2.0);
    EXPECT_NEAR(kelmora::test::toneFrequency(right, 48000.0, 480), 3000.0, 6.0);
    EXPECT_NEAR(kelmora::test::rms(left, 480), 0.5 / std::sqrt(2.0), 0.02);
}

// AAC: each message holds one raw packet of the slot's mono or stereo encoder (at most two per
// pass); a station that decodes them hears the tones of each side at 48000 Hz, also from a
// 96000 Hz engine.
TEST(ClientStream, AacPacketsDecodeToTheTones) {
    struct Case {
        int channels;
        float rate;
    };
    for (const Case c : {Case{1, 48000.0f}, Case{2, 48000.0f}, Case{1, 96000.0f}, Case{2, 96000.0f}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        Streams st;
        st.rate = c.rate;
        RemoteClient& slot = st.streaming(c.channels, true);
        ASSERT_TRUE(slot.aacConverter().converterAvailable());
        QList<QByteArray> packets;
        int mostPerPass = 0;
        for (std::int64_t frame = 0; frame < std::int64_t(c.rate); frame += kBlock) {
            st.writeTone(slot, frame, kBlock, 1000.0, 1500.0);
            st.sent.clear();
            st.sender.sendStream();
            mostPerPass = std::max(mostPerPass, int(st.sent.size()));
            for (const auto& [host, m] : st.sent) {
                EXPECT_EQ(m.value("Command").toString(), c.channels == 2 ? "AACStreamDataStereo" : "AACStreamDataMono");
                EXPECT_FALSE(m.contains("RightValue"));
                packets << m.value("LeftValue").toByteArray();
            }
        }
        EXPECT_LE(mostPerPass, 2);
        // One second is 46.875 packets of 1024 frames; the encoder holds one or two back.
        EXPECT_GE(packets.size(), 44);
        EXPECT_LE(packets.size(), 47);

        QString error;
        const auto decoded = kelmora::test::decodeAac(packets, c.channels, &error);
        ASSERT_EQ(int(decoded.size()), c.channels) << error.toStdString();
        EXPECT_GE(decoded[0].size(), 44u * 1024u);
        EXPECT_NEAR(kelmora::test::toneFrequency(decoded[0], 48000.0, 4096), 1000.0, 2.0);
        EXPECT_NEAR(kelmora::test::rms(decoded[0], 4096), 0.5 / std::sqrt(2.0), 0.05);
        if (c.channels == 2) { EXPECT_NEAR(kelmora::test::toneFrequency(decoded[1], 48000.0, 4096), 1500.0, 3.0); }
    }
}
