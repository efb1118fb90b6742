/*
 * Holds one strip's settings and converts them to and from a property dictionary. A new strip gets
 * fixed defaults and a csID drawn from the given IdSource, or from the system random generator
 * when that source is empty. Loading reads each key with its own fallback, and every integer is
 * clamped to the 32-bit range before its setter sees it. property() writes back under the same
 * keys that initFromDictionary reads.
 */
#include "core/ChannelStripModel.h"

#include "core/ChannelStripKeys.h"
#include "platform/PropertyList.h"

#include <QRandomGenerator>

#include <algorithm>
#include <limits>

namespace {

qint32 int32Or(const QVariant& v, qint32 fallback) {
    // Values outside the 32-bit range are clamped, not wrapped: 5000000000 becomes 2147483647.
    const qint64 wide = PropertyList::integerOr(v, fallback);
    return static_cast<qint32>(
        std::clamp<qint64>(wide, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

}  // namespace

// An empty IdSource makes drawCsID use the system random generator.
ChannelStripModel::ChannelStripModel() : ChannelStripModel(IdSource()) {}

ChannelStripModel::ChannelStripModel(const IdSource& idSource) {
    setNewStripDefaults();
    setCsID(drawCsID(idSource));
}

ChannelStripModel::ChannelStripModel(const QVariantMap& dictionary) { initFromDictionary(dictionary); }

void ChannelStripModel::setNewStripDefaults() {
    using namespace ChannelStripKeys;
    name_ = kDefaultStripName;
    wirelessName_ = kNoDevice;
    playerName_ = kNoPlayer;
    panel_ = kPanelA;
    setAudioInput(0);
    setPan(0);
    setGain(0);
    // A new strip's index in the input stream is -1, while a dictionary without that key gives 0.
    setIndexInInputStream(-1);
    linkGroup_ = kNoLinkGroup;
    scpEnabled_ = true;
    rfWarnEnabled_ = true;
    channelEnabled_ = true;
    autoSolo_ = false;
    audioHistory_ = false;
    playerVisible_ = true;
}

qint64 ChannelStripModel::drawCsID() { return drawCsID(IdSource()); }

qint64 ChannelStripModel::drawCsID(const IdSource& idSource) {
    const quint32 raw = idSource ? idSource() : QRandomGenerator::system()->generate();
    // Widening through quint64 keeps the id non-negative: any 32-bit draw becomes a csID in
    // 0..4294967295.
    return static_cast<qint64>(static_cast<quint64>(raw));
}

void ChannelStripModel::initFromDictionary(const QVariantMap& d) {
    using namespace ChannelStripKeys;
    using PropertyList::boolOr;
    using PropertyList::stringOr;
    name_ = stringOr(d.value(kName), kDefaultStripName);
    setIndexInInputStream(int32Or(d.value(kIndexInInputStream), 0));
    wirelessName_ = stringOr(d.value(kWirelessName), kNoDevice);
    playerName_ = stringOr(d.value(kPlayerName), kNoPlayer);
    panel_ = stringOr(d.value(kPanel), kPanelA);
    setAudioInput(int32Or(d.value(kAudioInput), 0));
    setPan(int32Or(d.value(kPan), 0));
    setGain(int32Or(d.value(kGain), 0));
    // Missing booleans use these fallbacks, not the new-strip defaults: SCP and RF warnings fall
    // back to false although a new strip has them on.
    scpEnabled_ = boolOr(d.value(kScpEnabled), false);
    autoSolo_ = boolOr(d.value(kAutoSolo), false);
    rfWarnEnabled_ = boolOr(d.value(kRfWarnEnabled), false);
    channelEnabled_ = boolOr(d.value(kChannelEnabled), true);
    // A dictionary without a csID gives 0; no id is drawn.
    setCsID(PropertyList::integerOr(d.value(kCsID), 0));
    linkGroup_ = stringOr(d.value(kLinkGroup), kNoLinkGroup);
    audioHistory_ = boolOr(d.value(kAudioHistory), false);
    playerVisible_ = boolOr(d.value(kPlayerVisible), true);
}

// Writes every field under the key that initFromDictionary reads it from; integers go through
// their getters.
QVariantMap ChannelStripModel::property() const {
    using namespace ChannelStripKeys;
    QVariantMap d;
    d.insert(kName, name_);
    d.insert(kIndexInInputStream, indexInInputStream());
    d.insert(kWirelessName, wirelessName_);
    d.insert(kPlayerName, playerName_);
    d.insert(kPanel, panel_);
    d.insert(kAudioInput, audioInput());
    d.insert(kPan, pan());
    d.insert(kGain, gain());
    d.insert(kScpEnabled, scpEnabled_);
    d.insert(kAutoSolo, autoSolo_);
    d.insert(kRfWarnEnabled, rfWarnEnabled_);
    d.insert(kChannelEnabled, channelEnabled_);
    d.insert(kCsID, csID());
    d.insert(kLinkGroup, linkGroup_);
    d.insert(kAudioHistory, audioHistory_);
    d.insert(kPlayerVisible, playerVisible_);
    return d;
}
