/*
 * Tests the float converter and the status-check helpers. Building a converter announces on the
 * notification center whether its capture format differs from plain float. Conversion turns
 * interleaved 16-bit integers into per-channel floats scaled by 1/32768, and frames past the
 * supplied data become zero. The utilities render status codes as text and report a nonzero status
 * with a warning plus one call to a replaceable failure handler.
 */
#include "LogCapture.h"
#include "audio/VXAudioFloatConverter.h"
#include "audio/VXAudioUtilities.h"
#include "core/NotificationNames.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
// Packed, signed, interleaved 16-bit at 48 kHz with one frame per packet, so a stereo frame takes
// 4 bytes.
AudioStreamFormat int16Interleaved(std::uint32_t channels) {
    AudioStreamFormat f;
    f.sampleRate = 48000;
    f.formatFlags = AudioStreamFormat::kIsSignedInteger | AudioStreamFormat::kIsPacked;
    f.bytesPerPacket = 2 * channels;
    f.framesPerPacket = 1;
    f.bytesPerFrame = 2 * channels;
    f.channelsPerFrame = channels;
    f.bitsPerChannel = 16;
    return f;
}
}  // namespace

TEST(FloatConverter, AnnouncesWhetherTheCaptureFormatDiffers) {
    QList<bool> seen;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(
        Notifications::kAudioDescriptionDiffer,
        [&](const Notification& n) { seen << n.userInfo.value(NotificationKey::kIsDifferent).toBool(); }, &owner);
    VXAudioFloatConverter same(AudioStreamFormat::floatFormat(2, 96000), NotificationCenter::defaultCenter());
    VXAudioFloatConverter other(int16Interleaved(2), NotificationCenter::defaultCenter());
    // The observer is registered before either converter exists, so both announcements arrive in
    // construction order: false for the float format, true for the integer one.
    EXPECT_EQ(seen, (QList<bool>{false, true}));
    EXPECT_EQ(same.packetsPerBuffer(), 1024u);
    EXPECT_EQ(other.packetsPerBuffer(), 1024u);
    AudioStreamFormat variable = int16Interleaved(2);
    variable.bytesPerPacket = 0;
    // With bytesPerPacket zero the buffer holds 2 packets instead of 1024.
    EXPECT_EQ(VXAudioFloatConverter(variable, NotificationCenter::defaultCenter()).packetsPerBuffer(), 2u);
}

TEST(FloatConverter, ConvertsIntegersAndShortBuffersGiveSilence) {
    // Three interleaved stereo frames: left gets 0, -32768 and 8192 (0, -1, 0.25), right gets
    // 32767, 16384 and -8192 (just under 1, 0.5, -0.25).
    const std::int16_t frames[] = {0, 32767, -32768, 16384, 8192, -8192};
    VXAudioFloatConverter converter(int16Interleaved(2), NotificationCenter::defaultCenter());
    std::vector<float> left(4, 9.0f), right(4, 9.0f);
    float* out[] = {left.data(), right.data()};
    // 12 bytes cover three frames while four are requested.
    const AudioBufferRef buffer{2, sizeof frames, frames};
    converter.convertDataFromAudioBufferList(&buffer, 1, 4, out);
    // Three frames present, the fourth missing: silence, not the old contents.
    EXPECT_EQ(left, (std::vector<float>{0.0f, -1.0f, 0.25f, 0.0f}));
    EXPECT_NEAR(right[0], 32767.0f / 32768.0f, 1e-7);
    EXPECT_EQ(right[1], 0.5f);
    EXPECT_EQ(right[2], -0.25f);
    EXPECT_EQ(right[3], 0.0f);

    // Non-interleaved floats pass through unchanged.
    const float a[] = {0.5f, -0.5f}, b[] = {0.25f, 1.0f};
    VXAudioFloatConverter floats(AudioStreamFormat::floatFormat(2, 48000), NotificationCenter::defaultCenter());
    const AudioBufferRef buffers[] = {{1, sizeof a, a}, {1, sizeof b, b}};
    // One single-channel buffer per output channel, two frames each.
    floats.convertDataFromAudioBufferList(buffers, 2, 2, out);
    EXPECT_EQ(left[0], 0.5f);
    EXPECT_EQ(left[1], -0.5f);
    EXPECT_EQ(right[1], 1.0f);
}

TEST(StatusCheck, CodeTextAndFailureHandler) {
    struct Case {
        std::int32_t status;
        const char* text;
    };
    for (const Case c : {Case{0x7768743F, "'wht?'"}, Case{-50, "-50"}, Case{-1, "-1"}, Case{17, "17"},
                         Case{0x21646174, "'!dat'"}, Case{0x00FFFFFF, "16777215"}}) {
        EXPECT_EQ(VXAudioUtilities::codeText(c.status), QString::fromLatin1(c.text)) << c.status;
    }
    int failures = 0;
    // The handler captures a local counter, which is why it is cleared again at the end of the
    // test.
    VXAudioUtilities::setFailureHandler([&] { ++failures; });
    VXAudioUtilities::checkResult(0, "nothing wrong");
    EXPECT_EQ(failures, 0);
    {
        // Only messages in this category are captured, and only for this scope.
        kelmora::test::LogCapture log("kelmora.audio");
        VXAudioUtilities::checkResult(-50, "Failed to start graph");
        EXPECT_EQ(log.lines(), QStringList{"Error: Failed to start graph (-50)"});
        EXPECT_EQ(log.types(), QList<QtMsgType>{QtWarningMsg});
    }
    EXPECT_EQ(failures, 1);
    VXAudioUtilities::setFailureHandler({});
}
