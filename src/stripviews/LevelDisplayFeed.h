#pragma once

#include "core/ChannelStripController.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>

class ChannelStripManager;
class WirelessDevice;
class WirelessManager;

// Where the feed writes one page's values: the grid view's 128-byte level and RF arrays (cell c
// belongs to the c-th strip of the page, in list order).
struct LevelGridTarget {
    std::uint8_t* levels = nullptr;
    std::uint8_t* rfLevels = nullptr;
};

// Connects the level history to the two page grids: ten times a second the store hands over the
// newest audio column and the feed fills each page's level and RF arrays in the page's cell
// order; before the column is stored, strips that take their level from their receiver get it
// patched in.
//
// Value ranges: levels are LevelCodes 0..110; RF is a percentage 0..100, with 255 meaning "no
// value" (a receiver that does not report RF, -1). Receiver levels are clamped into the level
// code range before they become a byte, so an out-of-range receiver value cannot wrap around.
//
// Thread contract: main thread only. The column pointers are the store's main-thread copies.
class LevelDisplayFeed {
public:
    // RF byte of a receiver that reports no value.
    static constexpr std::uint8_t kNoValue = 255;
    // A receiver not heard from for longer than this shows RF 0.
    static constexpr double kStaleSeconds = 3.0;
    static constexpr std::uint8_t kMaxLevelCode = 110;

    struct Collaborators {
        // The console's strip list (list position = column byte).
        std::function<const ChannelStripList&()> strips;
        // The registry's record of a receiver name; nullptr when none.
        std::function<const WirelessDevice*(const QString&)> receiver;
        // Absolute time in seconds, on the clock of the receivers' lastSeen.
        std::function<double()> now;
    };

    // The strip list of `manager` alone, without a receiver registry (no RF values, no receiver
    // levels): a window built without the console's registry (tests, tools).
    static Collaborators standard(const ChannelStripManager& manager);
    // The strip list of `manager`, the receiver registry `registry` and its clock (both outlive
    // the feed).
    static Collaborators over(const ChannelStripManager& manager, WirelessManager& registry);

    // Without strips (empty collaborators) the feed fills nothing.
    explicit LevelDisplayFeed(Collaborators collaborators = {});

    // The page grids; until both are set the feed fills nothing.
    void setGrids(LevelGridTarget pageA, LevelGridTarget pageB);

    // The store's 0.1 s tick: fills both grids from the column (128 LevelCodes by list position).
    void updateLevels(const std::uint8_t* column);
    // Overwrites the bytes of receiver-level strips with their receivers' audio levels.
    void replaceLevelsWithReceiverLevels(std::uint8_t* column, const ChannelStripList& strips) const;
    // Positions of the receiver-level strips, ascending.
    QList<int> channelsWithReceiverAudioLevel() const;

    // A receiver's audio level (integer dB) as a LevelCode: -50 dB or less 0, 0 dB 86, clamped
    // to 0..110.
    static std::uint8_t receiverLevelCode(int dB);
    // What a receiver's RF percentage shows: -1 (not reported) is kNoValue, anything else is
    // clamped to 0..100.
    static std::uint8_t rfByte(int rf);
    // Receiver families whose strips take their level from the receiver, and those that report
    // a link quality.
    static bool givesReceiverLevel(quint64 deviceType);
    static bool reportsQuality(const WirelessDevice& device);

private:
    Collaborators collaborators_;
    LevelGridTarget pageA_;
    LevelGridTarget pageB_;

    const WirelessDevice* receiverOf(const ChannelStripController& strip) const;
    bool isReceiverLevelStrip(const ChannelStripController& strip, const WirelessDevice** device) const;
};
