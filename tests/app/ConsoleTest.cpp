// The composition root: the managers it builds are joined to each other and become the shared
// instances while it lives; afterwards nothing points at them any more.

#include "TestSupport.h"
#include "app/Console.h"
#include "audio/LongBufferManager.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "receivers/WirelessManager.h"
#include "remote/RemoteClientManager.h"

#include <gtest/gtest.h>

TEST(Console, JoinsTheManagersWhileItLives) {
    ChannelStripManager& strips = ChannelStripManager::sharedInstance();
    {
        Console console;
        RemoteClientManager& clientSlots = console.clientSlots();
        EXPECT_EQ(&RemoteClientManager::sharedInstance(), &clientSlots);
        EXPECT_EQ(&LongBufferManager::sharedInstance(), &console.history());
        EXPECT_EQ(&ORVAudioEngine::sharedInstance(), &console.engine());

        // The strip list reports to the clientSlots and reads receivers and snapshots.
        EXPECT_EQ(strips.list().clientSlotSink(), &clientSlots);
        EXPECT_EQ(strips.clients(), &clientSlots);
        EXPECT_NE(strips.receivers(), nullptr);
        EXPECT_NE(strips.snapshots(), nullptr);
        // Slots and engine meet; the history sends through the clientSlots.
        EXPECT_EQ(console.engine().clientSlots(), &clientSlots);
        EXPECT_EQ(console.history().clients(), &clientSlots);
        ASSERT_TRUE(strips.hooks().availableChannels);
        EXPECT_EQ(strips.hooks().availableChannels(), console.engine().availableChannels());

        // The history and the clientSlots read the receiver registry (the demo receiver is always there).
        ASSERT_TRUE(console.history().collaborators().receiver);
        EXPECT_TRUE(console.history().collaborators().receiver(WirelessManager::kDemoName).has_value());
        EXPECT_FALSE(console.history().collaborators().receiver(QStringLiteral("no such receiver")).has_value());
        ASSERT_TRUE(clientSlots.environment().receiverFrequency);
        EXPECT_TRUE(clientSlots.environment().receiverFrequency(WirelessManager::kDemoName).has_value());
    }
    // Gone: nothing points at the freed managers.
    EXPECT_EQ(strips.list().clientSlotSink(), nullptr);
    EXPECT_EQ(strips.clients(), nullptr);
    EXPECT_EQ(strips.receivers(), nullptr);
    EXPECT_NE(&RemoteClientManager::sharedInstance(), nullptr);
}
