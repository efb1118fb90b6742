// The console makes its strips' tiles with the factory the application hands it: strips that
// exist get theirs at once, new strips as they are made, and the hook goes with the console.

#include "TestSupport.h"
#include "app/Console.h"
#include "core/ChannelStripManager.h"
#include "core/SettingsSlices.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/StripTiles.h"

#include <gtest/gtest.h>

TEST(ConsoleStripViews, ExistingAndNewStripsGetTilesUntilTheConsoleGoes) {
    ChannelStripManager& strips = ChannelStripManager::sharedInstance();
    {
        Console console;
        ASSERT_TRUE(strips.list().createChannelStrip());
        const auto early = strips.list().channelStripControllers().back();
        EXPECT_EQ(early->view(), nullptr);  // a headless console makes no widgets

        console.setStripViews(StripTiles::factory(strips, console.displaySettings()));
        auto* tile = dynamic_cast<ChannelStrip*>(early->view());
        ASSERT_NE(tile, nullptr);
        ASSERT_TRUE(strips.list().createChannelStrip());
        auto* later = dynamic_cast<ChannelStrip*>(strips.list().channelStripControllers().back()->view());
        ASSERT_NE(later, nullptr);
        EXPECT_NE(later, tile);

        console.setStripViews(nullptr);  // no more tiles; those made stay
        EXPECT_FALSE(strips.list().environment()->makeView);
        EXPECT_EQ(early->view(), tile);
        console.setStripViews(StripTiles::factory(strips, console.displaySettings()));
    }
    EXPECT_FALSE(strips.list().environment()->makeView);
    strips.list().setChannelStripControllers({});
}
