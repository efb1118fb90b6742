// The modes a long press works in show on the console's tile at once: the mic-check bar follows
// the current act's record (red while it needs checking, green once checked), the hard-mute veil
// follows the strip's hard mute.
#include <gtest/gtest.h>

#include "app/Console.h"
#include "platform/NotificationCenter.h"
#include "app/shell/ConsoleOperations.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "stripviews/ChannelStrip.h"

namespace {
const QColor kRed = QColor::fromRgbF(1, 0, 0, 0.5);
const QColor kGreen = QColor::fromRgbF(0, 1, 0, 0.5);
}  // namespace

TEST(StripModesOnTiles, MicCheckBarAndHardMuteVeilFollowTheLongPresses) {
    Console console;
    ConsoleOperationsOnConsole operations(console);
    UserSettingsManager& settings = console.settings();
    ASSERT_TRUE(console.strips().list().createChannelStrip());
    const auto strip = console.strips().list().channelStripControllers().back();
    strip->setView(std::make_unique<ChannelStrip>(nullptr, GestureClock::system(), DisplaySettings::standard(),
                                                  NotificationCenter::defaultCenter()));
    auto* tile = dynamic_cast<ChannelStrip*>(strip->view());
    ASSERT_NE(tile, nullptr);
    const qint64 csID = strip->model().csID();

    // Entering the mode: every record that needs checking shows red.
    settings.setMicCheckMode(true);
    operations.micChecksChanged();
    EXPECT_EQ(tile->micCheckColor(), kRed);
    // Each long press turns the record over: green, red, green.
    for (const QColor& expected : {kGreen, kRed, kGreen}) {
        ASSERT_TRUE(operations.stripActions().toggleCheck(csID, QStringLiteral("op"), true).has_value());
        EXPECT_EQ(tile->micCheckColor(), expected);
    }
    settings.setMicCheckMode(false);
    operations.micChecksChanged();
    EXPECT_EQ(tile->micCheckColor().alpha(), 0);

    // Hard muting: the veil comes and goes with each console long press.
    tile->updateAppearance(strip->state());
    for (const bool veiled : {true, false, true}) {
        operations.stripActions().hardMuteClick(csID, StripSender::console());
        EXPECT_EQ(tile->hardMuteShown(), veiled);
    }
    strip->setView(nullptr);
}
