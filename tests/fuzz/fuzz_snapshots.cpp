// Stored snapshot lists (show files, client messages) read into the snapshot list.
#include "platform/PropertyList.h"
#include "scenes/SnapshotManager.h"

#include <cstddef>
#include <cstdint>

// Reads any bytes as a property list and loads it into the snapshot list. Inputs that either step
// refuses end early. Otherwise it reads every snapshot, adds one, reorders, and writes the list
// back to binary.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed =
        PropertyList::fromData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!parsed) return 0;
    SnapshotManager m;
    if (!m.updateFromPropertyArray(*parsed)) return 0;
    for (const auto& s : m.snapshots()) {
        // Every index below kGroupNameCount is read, so each loaded snapshot is expected to hold
        // that many group names.
        for (int g = 0; g < Snapshot::kGroupNameCount; ++g) (void)s->groupNames().at(g);
        for (const ChannelSettings& cs : s->channelSettings()) (void)cs.validGroup();
    }
    // A snapshot is added at the first one's order index only when something was loaded.
    if (!m.snapshots().empty()) m.addSnapshot(m.snapshots().front()->orderIndex());
    m.reorder();
    (void)m.snapshotNames();
    const QVariantList again = m.propertyArray();
    (void)PropertyList::toBinary(again);
    return 0;
}
