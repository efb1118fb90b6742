/*
 * Converts one strip's mic-check record to and from its stored map of needsChecking and note; the
 * constructor stamps the current time and starts with an empty user and note.
 */
#include "core/MicCheckState.h"

#include "core/ChannelStripKeys.h"
#include "platform/PropertyList.h"

MicCheckState::MicCheckState()
    : time_(QDateTime::currentDateTime()), user_(QStringLiteral("")), note_(QStringLiteral("")) {}

QVariantMap MicCheckState::propertyDic() const {
    QVariantMap d;
    d.insert(ChannelStripKeys::kNeedsChecking, needsChecking_);
    d.insert(ChannelStripKeys::kNote, note_.isNull() ? QStringLiteral("") : note_);
    return d;
}

void MicCheckState::readFromPropertyDic(const QVariantMap& d) {
    // A missing needsChecking falls back to true, not to the current value, while a missing note
    // keeps the current note.
    needsChecking_ = PropertyList::boolOr(d.value(ChannelStripKeys::kNeedsChecking), true);
    note_ = PropertyList::stringOr(d.value(ChannelStripKeys::kNote), note_);
}
