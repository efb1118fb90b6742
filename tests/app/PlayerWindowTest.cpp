// The player window as the player tool opens it: the strip's title and player, the receiver
// line, its lock veil, and that a closed window says so.

#include "TestSupport.h"
#include "app/ui/PlayerWindowView.h"
#include "core/ChannelStripManager.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"
#include "stripviews/SmallControls.h"

#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

TEST(PlayerWindow, ShowsTheStripAndItsPlayerTheReceiverLineAndTheLock) {
    auto env = ChannelStripEnvironment::standalone();
    ChannelStripManager strips({}, env);
    ChannelStripList list;
    for (int i = 0; i < 2; ++i) {
        auto strip = ChannelStripController::init(env, [i] { return quint32(4000 + i); });
        strip->model().setName(QStringLiteral("Lead %1").arg(i));
        strip->model().setAudioInput(i + 6);
        list.push_back(strip);
    }
    strips.setChannelStripControllers(list);
    PlayerManager& players = PlayerManager::sharedInstance();
    auto player = std::make_shared<Player>();
    player->setName("Anna");
    player->setRoleName("Eliza");
    players.players().push_back(player);
    const int index = int(players.players().size()) - 1;

    PlayerWindowView window(strips, players);
    window.updatePlayer(index, 1);
    window.show();
    EXPECT_EQ(window.windowTitle(), "Lead 1 - Input 8");
    EXPECT_EQ(window.playerName()->text(), "Anna");
    EXPECT_EQ(window.roleName()->text(), "Eliza");
    EXPECT_EQ(window.channelIndex(), 1);
    EXPECT_EQ(window.playerIndex(), index);
    EXPECT_EQ(window.traceSwitches().size(), 4);
    window.setBatteryText("Receiver RX1 BAT: 70%  ");
    EXPECT_EQ(window.battery()->text(), "Receiver RX1 BAT: 70%  ");

    window.updatePlayer(-1, 5);  // no player, a position outside the list: the title stays
    EXPECT_EQ(window.windowTitle(), "Lead 1 - Input 8");
    EXPECT_TRUE(window.playerName()->text().isEmpty());
    window.updatePlayer(index, 0);

    window.lock(true);
    EXPECT_TRUE(window.lockView()->isVisible());
    EXPECT_EQ(window.lockView()->geometry(), window.rect());
    QDir().mkpath(KELMORA_BINARY_DIR "/artifacts/app");
    EXPECT_TRUE(window.grab().save(KELMORA_BINARY_DIR "/artifacts/app/player-window-locked.png"));
    window.lock(false);
    EXPECT_FALSE(window.lockView()->isVisible());
    EXPECT_TRUE(window.grab().save(KELMORA_BINARY_DIR "/artifacts/app/player-window.png"));

    EXPECT_FALSE(window.isClosed());
    window.close();
    EXPECT_TRUE(window.isClosed());
    players.players().pop_back();
}
