/*
 * Builds and keeps the run-time state of one strip. The constructor clears the alert fields
 * through reset and sizes the mic-check records once from the act count; later calls only change
 * records that already exist. micCheckStateArray and readFromMicCheckArray turn those records into
 * the stored list form and back, matching them by position. Group membership stays free of
 * duplicates because setAssignedGroups adds each group through addAssignedGroup.
 */
#include "core/ChannelStripState.h"

#include "core/ChannelStripKeys.h"
#include "platform/PropertyList.h"

ChannelStripState::ChannelStripState(int actCount) {
    reset();
    // A count of zero or below, such as kWithoutMicState, leaves no records, so getMicCheckState
    // returns nullptr for every act.
    if (actCount > 0) micChecks_.resize(static_cast<size_t>(actCount));
}

void ChannelStripState::reset() {
    symmetryWarnings_ = 0;
    hfWarnings_ = 0;
    clipWarnings_ = 0;
    lpfWarnings_ = 0;
    meanWarnings_ = 0;
    peakWarnings_ = 0;
    batWarningOn_ = false;
    warningOn_ = false;
    setWarningAck(false);
    setWarningAddedToBuffer(true);
    rfWarningOn_ = false;
    rms_ = -200.0f;
}

MicCheckState* ChannelStripState::getMicCheckState(int act) {
    if (act < 0 || static_cast<size_t>(act) >= micChecks_.size()) return nullptr;
    return &micChecks_[static_cast<size_t>(act)];
}

QVariantList ChannelStripState::micCheckStateArray() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(micChecks_.size()));
    for (const MicCheckState& record : micChecks_) list.append(record.propertyDic());
    return list;
}

void ChannelStripState::readFromMicCheckArray(const QVariantList& array) {
    // Only positions that have both an entry and a record are read: 5 entries and 3 records read
    // entries 0 to 2.
    const qsizetype count = std::min<qsizetype>(array.size(), static_cast<qsizetype>(micChecks_.size()));
    for (qsizetype i = 0; i < count; ++i) {
        if (array[i].typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap entry = array[i].toMap();
        const std::optional<bool> needs = PropertyList::toBool(entry.value(ChannelStripKeys::kNeedsChecking));
        // An entry without a boolean "needsChecking" leaves its record's note unchanged as well.
        if (!needs) continue;
        MicCheckState& record = micChecks_[static_cast<size_t>(i)];
        record.setNeedsChecking(*needs);
        record.setNote(PropertyList::stringOr(entry.value(ChannelStripKeys::kNote), QStringLiteral("")));
    }
}

void ChannelStripState::setAssignedGroups(const QList<qint64>& groups) {
    assignedGroups_.clear();
    // Duplicates in the input collapse to the first one: [2, 5, 2] gives [2, 5].
    for (qint64 g : groups) addAssignedGroup(g);
}

void ChannelStripState::addAssignedGroup(qint64 group) {
    if (!assignedGroups_.contains(group)) assignedGroups_.append(group);
}
