// The level display feed: page cell order, stale receivers, receiver levels and their clamping,
// RF "not reported".

#include "StripViewsTestSupport.h"
#include "receivers/WirelessDevice.h"
#include "receivers/WirelessDeviceType.h"
#include "stripviews/LevelDisplayFeed.h"

#include <QMap>
#include <gtest/gtest.h>

#include <array>

namespace {

// Four strips on pages A, B, A, A, a 5000 s clock and one receiver registry by name. A strip's
// page cell is its count among earlier strips on the same page, so strip 1 is B's cell 0 and
// strips 0, 2, 3 are A's cells 0, 1, 2.
struct FeedFixture : ::testing::Test {
    std::unique_ptr<ChannelStripManager> manager = stripviewstest::makeManager(4, QStringLiteral("ABAA"));
    QMap<QString, std::shared_ptr<WirelessDevice>> receivers;
    double now = 5000.0;
    // Each page has a level grid and an RF grid of 128 cells, zeroed here. SetUp hands them to the
    // feed, which writes into them in place.
    std::array<std::uint8_t, 128> levelsA{}, rfA{}, levelsB{}, rfB{};
    // The feed reads everything through three callbacks: the strip list, a receiver lookup, and
    // the clock. The lookup yields null for an unknown name, because QMap::value returns an empty
    // shared_ptr.
    LevelDisplayFeed feed{{[this]() -> const ChannelStripList& { return manager->list().channelStripControllers(); },
                           [this](const QString& name) -> const WirelessDevice* { return receivers.value(name).get(); },
                           [this] { return now; }}};

    // Registers the device, marks it seen at the current time, and gives the strip at `position`
    // the same wireless name so the lookup finds it.
    WirelessDevice& addReceiver(int position, const QString& name, quint64 type) {
        auto device = std::make_shared<WirelessDevice>();
        device->setDeviceType(type);
        device->setLastSeen(now);
        receivers[name] = device;
        manager->list().channelStripControllers()[size_t(position)]->model().setWirelessName(name);
        return *device;
    }
    void SetUp() override { feed.setGrids({levelsA.data(), rfA.data()}, {levelsB.data(), rfB.data()}); }
};

}  // namespace

TEST_F(FeedFixture, PagesFillTheirOwnCells) {
    std::array<std::uint8_t, 128> column{};
    column = {11, 22, 33, 44};
    addReceiver(2, "RX C", WirelessDeviceTypeShureULXD).setRf(70);
    feed.updateLevels(column.data());
    EXPECT_EQ(levelsA[0], 11);
    EXPECT_EQ(levelsA[1], 33);
    EXPECT_EQ(levelsA[2], 44);
    EXPECT_EQ(levelsB[0], 22);
    EXPECT_EQ(rfA[1], 70);
    EXPECT_EQ(rfA[0], 0);  // no receiver: RF 0
}

// Silent for 3.0 s the RF still shows, but at 3.1 s it reads 0. An RF of -1 shows kNoValue, 250
// clamps to 100, and -20 clamps to 0.
TEST_F(FeedFixture, StaleReceiversAndRfNotReported) {
    std::array<std::uint8_t, 128> column{};
    WirelessDevice& rx = addReceiver(0, "RX A", WirelessDeviceTypeShureULXD);
    struct Case {
        double silentFor;
        int rf;
        std::uint8_t shown;
    } cases[] = {{3.0, 60, 60}, {3.1, 60, 0}, {0, -1, LevelDisplayFeed::kNoValue}, {0, 250, 100}, {0, -20, 0}};
    for (const Case& c : cases) {
        rx.setRf(c.rf);
        rx.setLastSeen(now - c.silentFor);
        feed.updateLevels(column.data());
        EXPECT_EQ(rfA[0], c.shown) << c.silentFor << " " << c.rf;
    }
}

TEST_F(FeedFixture, ReceiverLevelsClampedToLevelCodes) {
    struct Case {
        int dB;
        std::uint8_t code;
    } cases[] = {{-80, 0}, {-50, 0}, {-10, 68}, {0, 86}, {10, 103}, {20, 110}, {1000000, 110}, {INT32_MIN, 0}};
    for (const Case& c : cases) EXPECT_EQ(LevelDisplayFeed::receiverLevelCode(c.dB), c.code) << c.dB;

    // strips without an input on a 1046-family receiver take its level, path B's while B is active
    manager->list().channelStripControllers()[1]->model().setAudioInput(-1);
    manager->list().channelStripControllers()[2]->model().setAudioInput(-1);
    WirelessDevice& b = addReceiver(1, "RX B", WirelessDeviceTypeSennheiser1046);
    b.setAfA(-10);
    b.setAfB(0);
    b.setIsB_active(true);
    addReceiver(2, "RX C", WirelessDeviceTypeShureULXD).setAfA(0);  // not a level-giving family
    WirelessDevice& d = addReceiver(3, "RX D", WirelessDeviceTypeSerial3532);  // has an input: keeps it
    d.setAfA(0);
    std::array<std::uint8_t, 128> column{};
    column.fill(7);
    feed.replaceLevelsWithReceiverLevels(column.data(), manager->list().channelStripControllers());
    EXPECT_EQ(column[0], 7);
    EXPECT_EQ(column[1], 86);
    EXPECT_EQ(column[2], 7);
    EXPECT_EQ(column[3], 7);
    EXPECT_EQ(feed.channelsWithReceiverAudioLevel(), QList<int>({1}));
}

TEST_F(FeedFixture, NothingBeforeTheGrids) {
    // The receiver and clock callbacks are empty and no grids are set. updateLevels must then
    // return without writing or calling them.
    LevelDisplayFeed bare{
        {[this]() -> const ChannelStripList& { return manager->list().channelStripControllers(); }, {}, {}}};
    std::array<std::uint8_t, 128> column{};
    bare.updateLevels(column.data());  // no grids: nothing to fill, nothing touched
    SUCCEED();
}
