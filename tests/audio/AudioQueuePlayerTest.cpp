// The stream player on a private dummy JACK server: a test device's playback ports hear what it
// plays once its jitter buffer has filled, and silence again when the buffer runs short.
#include "JackServer.h"
#include "JackTestDevice.h"
#include "TestSupport.h"
#include "audio/AudioQueuePlayer.h"

#include <gtest/gtest.h>

#include <vector>

using kelmora::test::waitUntil;

namespace {

// Waits, with the event loop running (the player refills its queue there), until playback
// channel k has played `level` for a few periods in a row.
bool hears(JackTestDevice& device, int k, float level, float tolerance) {
    device.armMeanWatch(k, level, tolerance);
    return waitUntil([&] { return device.waitForArmedMean(k, 4, 0); });
}

}  // namespace

TEST(AudioQueuePlayerOnJack, PlaysTheBufferedStreamThenSilence) {
    struct Case {
        int channels;
        std::vector<float> levels;
    };
    kelmora::test::JackServer server;
    ASSERT_TRUE(server.start({48000, 128, 2, 2})) << server.errorString().toStdString();
    JackTestDevice speaker("speaker", 1, 2);
    ASSERT_TRUE(speaker.isOpen());

    for (const Case& c : {Case{2, {0.25f, -0.5f}}, Case{1, {0.375f}}}) {
        SCOPED_TRACE(c.channels);
        AudioQueuePlayer player;
        player.setChannels(c.channels);
        player.setSampleRate(48000.0f);
        player.setBufferDuration(1.0f);  // 48000 samples before it plays
        player.setDestinationPorts({"speaker:playback_1", "speaker:playback_2"});
        player.startPlaying();
        ASSERT_TRUE(player.isInitialized());
        EXPECT_FALSE(player.isPlaying());

        // 1.25 s of constant levels: past the target, so the player starts.
        const int samples = 60000;
        std::vector<float> left(samples, c.levels[0]);
        std::vector<float> right(samples, c.levels.back());
        if (c.channels == 2) {
            player.fillStereoBuffer(left.data(), right.data(), samples * 4);
        } else {
            player.fillBuffer(left.data(), samples * 4, 0);
        }
        EXPECT_TRUE(player.isPlaying());
        for (int k = 0; k < c.channels; ++k) {
            EXPECT_TRUE(hears(speaker, k, c.levels[std::size_t(k)], 1e-6f)) << "channel " << k;
        }
        // Once bRing runs short of a whole buffer, it fills up again and the queue plays silence.
        // Silence alone does not tell it: a main loop that runs late leaves the queue empty for a
        // few periods while bRing still holds the stream.
        EXPECT_TRUE(waitUntil([&] { return !player.isPlaying(); }));
        EXPECT_TRUE(hears(speaker, 0, 0.0f, 0.0f));
        EXPECT_FALSE(player.isPlaying());
        player.destroy();
        EXPECT_FALSE(player.isInitialized());
    }
}
