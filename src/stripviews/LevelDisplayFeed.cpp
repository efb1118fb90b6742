/*
 * Fills the two page grids from each 0.1 s level column and, before the column is stored, patches
 * receiver audio levels into it. The collaborator functions supply the strip list, a receiver
 * lookup by wireless name and a clock; without a receiver function every RF byte stays 0 and no
 * strip counts as a receiver-level strip. updateLevels writes nothing until setGrids has been
 * called. Each tick walks the strip list once, sends panel "A" strips to page A and every other
 * strip to page B, and numbers each page's cells from 0 in list order.
 */
#include "stripviews/LevelDisplayFeed.h"

#include "core/ChannelStripManager.h"
#include "receivers/ReceiverEnvironment.h"
#include "receivers/WirelessDevice.h"
#include "receivers/WirelessDeviceType.h"
#include "receivers/WirelessManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

LevelDisplayFeed::Collaborators LevelDisplayFeed::standard(const ChannelStripManager& manager) {
    Collaborators c;
    // The lambda holds a reference, so manager must outlive the feed; receiver and now stay unset,
    // so receiverOf always yields nullptr and updateLevels falls back to systemAbsoluteTime.
    c.strips = [&manager]() -> const ChannelStripList& { return manager.list().channelStripControllers(); };
    return c;
}

LevelDisplayFeed::Collaborators LevelDisplayFeed::over(const ChannelStripManager& manager, WirelessManager& registry) {
    Collaborators c;
    c.strips = [&manager]() -> const ChannelStripList& { return manager.list().channelStripControllers(); };
    c.receiver = [&registry](const QString& name) -> const WirelessDevice* { return registry.deviceNamed(name).get(); };
    c.now = [&registry] { return registry.now(); };
    return c;
}

LevelDisplayFeed::LevelDisplayFeed(Collaborators collaborators) : collaborators_(std::move(collaborators)) {}

void LevelDisplayFeed::setGrids(LevelGridTarget pageA, LevelGridTarget pageB) {
    pageA_ = pageA;
    pageB_ = pageB;
}

std::uint8_t LevelDisplayFeed::receiverLevelCode(int dB) {
    const double v = std::clamp(double(dB), -50.0, 50.0);
    // Example: 0 dB gives x = 200, i = 100 and code trunc(86) = 86; -10 dB gives x = 160, i = 80
    // and code 68; +50 dB gives 172, clamped to 110.
    const float x = float((v + 50.0) / 50.0) * 2.0f * 100.0f;
    const double i = std::trunc(double(x) * 0.5);
    return std::uint8_t(std::clamp(std::trunc(i * 0.86), 0.0, double(kMaxLevelCode)));
}

std::uint8_t LevelDisplayFeed::rfByte(int rf) {
    if (rf == -1) return kNoValue;
    return std::uint8_t(std::clamp(rf, 0, 100));
}

bool LevelDisplayFeed::givesReceiverLevel(quint64 deviceType) {
    return deviceType == WirelessDeviceTypeSennheiser1046 || deviceType == WirelessDeviceTypeSerial3532;
}

bool LevelDisplayFeed::reportsQuality(const WirelessDevice& device) {
    switch (device.deviceType()) {
        case WirelessDeviceTypeSonyDWX:
        case WirelessDeviceTypeShureAxientDigital:
        case WirelessDeviceTypeSennheiser6000:
        case WirelessDeviceTypeSennheiser9000:
        case WirelessDeviceTypeWisycom980:
        case WirelessDeviceTypeSoundDevicesA10: return true;
        // Any other family reports quality only when the device is a demo.
        default: return device.demo();
    }
}

const WirelessDevice* LevelDisplayFeed::receiverOf(const ChannelStripController& strip) const {
    if (!collaborators_.receiver) return nullptr;
    const QString name = strip.model().wirelessName();
    if (name.isEmpty()) return nullptr;
    return collaborators_.receiver(name);
}

bool LevelDisplayFeed::isReceiverLevelStrip(const ChannelStripController& strip, const WirelessDevice** device) const {
    // Only a strip with no audio input (-1) whose receiver belongs to a receiver-level family
    // qualifies.
    if (strip.model().audioInput() != -1) return false;
    const WirelessDevice* r = receiverOf(strip);
    if (!r || !givesReceiverLevel(r->deviceType())) return false;
    if (device) *device = r;
    return true;
}

void LevelDisplayFeed::updateLevels(const std::uint8_t* column) {
    if (!pageA_.levels || !pageB_.levels || !column || !collaborators_.strips) return;
    // RF is cleared on every tick, so a strip without a receiver, and every cell past the page's
    // last strip, shows 0 and not an older value.
    std::memset(pageA_.rfLevels, 0, 128);
    std::memset(pageB_.rfLevels, 0, 128);
    const double now = collaborators_.now ? collaborators_.now() : systemAbsoluteTime();
    const ChannelStripList& strips = collaborators_.strips();
    int a = 0, b = 0;
    const int count = std::min<int>(int(strips.size()), 128);
    for (int p = 0; p < count; ++p) {
        const ChannelStripController& strip = *strips[size_t(p)];
        const WirelessDevice* r = receiverOf(strip);
        // A strip whose receiver reports no quality has its tile's bar hidden again on every tick.
        if ((!r || !reportsQuality(*r)) && strip.view()) strip.view()->setQuality(0);
        const bool onA = strip.model().panel() == QLatin1String("A");
        LevelGridTarget& grid = onA ? pageA_ : pageB_;
        int& cell = onA ? a : b;
        grid.levels[cell] = column[p];
        // A receiver silent for longer than kStaleSeconds on the now clock shows 0; otherwise -1
        // becomes kNoValue and any other value is clamped to 0..100.
        if (r) grid.rfLevels[cell] = now - r->lastSeen() > kStaleSeconds ? 0 : rfByte(r->rf());
        ++cell;
    }
}

void LevelDisplayFeed::replaceLevelsWithReceiverLevels(std::uint8_t* column, const ChannelStripList& strips) const {
    if (!column) return;
    const int count = std::min<int>(int(strips.size()), 128);
    for (int p = 0; p < count; ++p) {
        const WirelessDevice* r = nullptr;
        if (!isReceiverLevelStrip(*strips[size_t(p)], &r)) continue;
        // The audio level of whichever half of the receiver is active replaces the byte at the
        // strip's list position.
        column[p] = receiverLevelCode(r->isB_active() ? r->afB() : r->afA());
    }
}

QList<int> LevelDisplayFeed::channelsWithReceiverAudioLevel() const {
    QList<int> positions;
    if (!collaborators_.strips) return positions;
    const ChannelStripList& strips = collaborators_.strips();
    // Scans the whole list, without the 128-strip limit of the other two walks.
    for (int p = 0; p < int(strips.size()); ++p)
        if (isReceiverLevelStrip(*strips[size_t(p)], nullptr)) positions.append(p);
    return positions;
}
