/*
 * Converts snapshots to and from their dictionary form and guards group-name access by index.
 * fromProperty reads each field on its own, so one missing or mistyped value never spoils the
 * others, and it pads the group names to kGroupNameCount so positional readers stay in range.
 * property() writes each membership as a csID and groupIndex pair, the form fromProperty reads
 * back.
 */
#include "scenes/Snapshot.h"

#include "platform/PropertyList.h"
#include "scenes/SnapshotKeys.h"

#include <limits>

namespace {

// A 32-bit field of a stored snapshot: numbers of any kind (reals are truncated), anything else
// or a number that does not fit reads as 0.
qint32 int32Or0(const QVariant& v) {
    const auto n = PropertyList::toInteger(v);
    // Example: 2147483648, one above the qint32 maximum, reads 0 rather than wrapping to a
    // negative number.
    if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max()) return 0;
    return static_cast<qint32>(*n);
}

}  // namespace

QString Snapshot::defaultTitle() { return QStringLiteral("Snapshot title"); }

QString Snapshot::defaultGroupName(int index) { return QStringLiteral("Gr %1").arg(index); }

QStringList Snapshot::defaultGroupNames() {
    QStringList names;
    // Counts from 0, so the list starts with "Gr 0", the entry that stands for no group.
    for (int i = 0; i < kGroupNameCount; ++i) names.append(defaultGroupName(i));
    return names;
}

void Snapshot::setGroupName(int index, const QString& name) {
    // An index outside the list is ignored; the list never grows here.
    if (index < 0 || index >= groupNames_.size()) return;
    groupNames_[index] = name;
}

QString Snapshot::groupName(int index) const {
    if (index < 0 || index >= groupNames_.size()) return QString();
    return groupNames_.at(index);
}

QVariantMap Snapshot::property() const {
    QVariantList entries;
    entries.reserve(channelSettings_.size());
    for (const ChannelSettings& cs : channelSettings_) {
        entries.append(QVariantMap{{SnapshotKeys::kCsID, cs.csID()}, {SnapshotKeys::kGroupIndex, cs.groupIndex()}});
    }
    return QVariantMap{
        {SnapshotKeys::kTitle, title_},
        {SnapshotKeys::kOrderIndex, orderIndex_},
        {SnapshotKeys::kMidiB1, midiB1_},
        {SnapshotKeys::kMidiB2, midiB2_},
        {SnapshotKeys::kMidiCommand, midiCommand_},
        {SnapshotKeys::kMidiChannel, midiChannel_},
        {SnapshotKeys::kGroupNames, groupNames_},
        {SnapshotKeys::kChannelSettings, entries},
    };
}

std::shared_ptr<Snapshot> Snapshot::fromProperty(const QVariant& dictionary) {
    // A value that is not a dictionary becomes an empty map, so each lookup below misses and its
    // default applies.
    const QVariantMap d = dictionary.typeId() == QMetaType::QVariantMap ? dictionary.toMap() : QVariantMap();
    auto s = std::make_shared<Snapshot>();
    s->title_ = PropertyList::stringOr(d.value(SnapshotKeys::kTitle), defaultTitle());
    s->orderIndex_ = int32Or0(d.value(SnapshotKeys::kOrderIndex));
    s->midiB1_ = int32Or0(d.value(SnapshotKeys::kMidiB1));
    s->midiB2_ = int32Or0(d.value(SnapshotKeys::kMidiB2));
    s->midiChannel_ = int32Or0(d.value(SnapshotKeys::kMidiChannel));
    s->midiCommand_ = int32Or0(d.value(SnapshotKeys::kMidiCommand));

    const QVariant names = d.value(SnapshotKeys::kGroupNames);
    // Both list types are accepted, since a list of names may arrive as either.
    if (names.typeId() == QMetaType::QVariantList || names.typeId() == QMetaType::QStringList) {
        const QVariantList list = names.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Each name defaults by its own position: ["A", 7] gives "A" and "Gr 1"; a list longer
            // than nine is kept whole.
            s->groupNames_.append(PropertyList::stringOr(list.at(i), defaultGroupName(static_cast<int>(i))));
        }
    }
    // Every reader of a snapshot takes entries 0 to 8 by position: a short list from a file or
    // a client would be read past its end.
    for (qsizetype i = s->groupNames_.size(); i < kGroupNameCount; ++i) {
        s->groupNames_.append(defaultGroupName(static_cast<int>(i)));
    }

    const QVariant entries = d.value(SnapshotKeys::kChannelSettings);
    if (entries.typeId() == QMetaType::QVariantList) {
        for (const QVariant& e : entries.toList()) {
            if (e.typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap m = e.toMap();
            // csID is read by integerOr, without the 32-bit range check applied to groupIndex.
            s->channelSettings_.append(ChannelSettings(PropertyList::integerOr(m.value(SnapshotKeys::kCsID), 0),
                                                       int32Or0(m.value(SnapshotKeys::kGroupIndex))));
        }
    }
    return s;
}
