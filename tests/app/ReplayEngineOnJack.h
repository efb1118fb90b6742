#pragma once

#include "JackServer.h"
#include "JackTestDevice.h"
#include "audio/JackConsoleClient.h"
#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "audio/VXMicrophone.h"
#include "core/ChannelStripManager.h"
#include "core/PerformanceManager.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

// The dummy server's rate and period (tests/common/JackServer).
inline constexpr int kReplayRate = 48000;
inline constexpr int kReplayPeriod = 128;
inline constexpr int kReplayPeriodsPerSecond = kReplayRate / kReplayPeriod;

// The frequency heard on the device's playback channel over `seconds` (rising zero crossings per
// second of processed periods).
inline double frequencyOn(JackTestDevice& device, int channel, double seconds) {
    const std::uint64_t r0 = device.rises(channel), p0 = device.periods();
    EXPECT_TRUE(device.waitPeriods(std::uint64_t(seconds * kReplayPeriodsPerSecond)));
    const std::uint64_t r1 = device.rises(channel), p1 = device.periods();
    return double(r1 - r0) / (double(p1 - p0) * kReplayPeriod / kReplayRate);
}

// The audio engine over strips of their own on a private dummy JACK server with a two-in,
// two-out test device "testdev": the strips record from its inputs and the replay reaches the
// monitor pair, as the player window's replay tests need. start() brings it up; the caller then
// makes its strips and calls initializeEngineWithCurrentDevices(). Members go in reverse order:
// the engine first, the server last.
struct ReplayEngineOnJack {
    kelmora::test::JackServer server;
    std::unique_ptr<JackTestDevice> device;
    JackConsoleClient client;
    std::unique_ptr<VXMicrophone> microphone;
    ChannelStripManager strips{NotificationCenter::defaultCenter(), {}, ChannelStripEnvironment::standalone()};
    StandaloneClientSlots clientSlots{128};
    PlaybackManager playback;
    PerformanceManager performance;
    std::unique_ptr<ORVAudioEngine> engine;

    testing::AssertionResult start() {
        if (!server.start()) return testing::AssertionFailure() << server.errorString().toStdString();
        device = std::make_unique<JackTestDevice>("testdev", 2, 2);
        if (!device->isOpen()) return testing::AssertionFailure() << "the test device did not open";
        if (!client.open()) return testing::AssertionFailure() << client.errorString().toStdString();
        microphone = std::make_unique<VXMicrophone>(client, NotificationCenter::defaultCenter());
        ORVAudioEngine::Collaborators c;
        c.client = &client;
        c.microphone = microphone.get();
        c.strips = &strips;
        c.clientSlots = &clientSlots;
        c.playback = &playback;
        c.performance = &performance;
        engine = std::make_unique<ORVAudioEngine>(std::move(c));
        engine->attachStripManager();
        engine->setCurrentInputDeviceUID("testdev");
        engine->setCurrentOutputDeviceUID("testdev");
        return testing::AssertionSuccess();
    }
};
