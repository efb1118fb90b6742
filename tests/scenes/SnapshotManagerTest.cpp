/*
 * Exercises SnapshotManager: adding a snapshot and the renumbering it causes, stable reordering,
 * how the current snapshot follows removals and list replacement, and reading snapshots from
 * property lists, whether this code wrote them or they are foreign or damaged. Most tests build
 * snapshots with fill, which gives them recognisable group names and makes the first one current,
 * then compare order indexes, list identity or stored values. The round trip runs once for the XML
 * and once for the binary property-list encoding.
 */
#include "platform/PropertyList.h"
#include "scenes/SnapshotManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <vector>

namespace {

using SnapshotPtr = SnapshotManager::SnapshotPtr;

// Group names that tell which snapshot they came from.
QStringList namesOf(int i) {
    // Builds kGroupNameCount names such as "s2-g0" for snapshot 2, so a copied list shows which
    // snapshot it came from.
    QStringList names;
    for (int g = 0; g < Snapshot::kGroupNameCount; ++g) names << QStringLiteral("s%1-g%2").arg(i).arg(g);
    return names;
}

// Replaces the manager's snapshots with one for each order index, in the given order, and selects
// the first, so tests can see whether the selection moves.
void fill(SnapshotManager& m, const std::vector<qint32>& orderIndexes) {
    std::vector<SnapshotPtr> list;
    for (size_t i = 0; i < orderIndexes.size(); ++i) {
        auto s = std::make_shared<Snapshot>();
        s->setOrderIndex(orderIndexes[i]);
        s->setGroupNames(namesOf(static_cast<int>(i)));
        list.push_back(s);
    }
    m.setSnapshots(list);
    if (!list.empty()) m.setCurrentSnapshot(list.front());
}

// Collects the order indexes in list order, which is how the renumbering tests compare whole
// lists.
std::vector<qint32> orderIndexes(const SnapshotManager& m) {
    std::vector<qint32> out;
    for (const auto& s : m.snapshots()) out.push_back(s->orderIndex());
    return out;
}

// One addSnapshot case: the indexes before, the index passed in, the old snapshots' indexes
// afterwards, the new snapshot's index and whose group names it copies.
struct AddCase {
    const char* what;
    std::vector<qint32> before;
    qint32 after;
    std::vector<qint32> renumbered;  // the old snapshots after adding, in list order
    qint32 newIndex;
    int sourcePosition;  // whose group names the new snapshot copies; -1 for the defaults
};

void PrintTo(const AddCase& c, std::ostream* os) { *os << c.what; }

class AddSnapshot : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddSnapshot, RenumbersLaterSnapshotsAndCopiesTheSource) {
    const AddCase& c = GetParam();
    SnapshotManager m;
    fill(m, c.before);
    const SnapshotPtr previousCurrent = m.currentSnapshot();

    // The new snapshot gets after + 1 and each snapshot listed after its source rises by one: {1,
    // 2, 3, 4} with after 3 copies position 2 and gives {1, 2, 3, 5} plus 4; in {5, 2, 9} the 2
    // rises too, since list position decides.
    const SnapshotPtr added = m.addSnapshot(c.after);

    ASSERT_EQ(m.snapshots().size(), c.before.size() + 1);
    EXPECT_EQ(m.snapshots().back(), added) << "appended, not sorted in";
    std::vector<qint32> expected = c.renumbered;
    expected.push_back(c.newIndex);
    EXPECT_EQ(orderIndexes(m), expected);
    EXPECT_EQ(added->title(), "Snapshot title");
    EXPECT_EQ(added->groupNames(), c.sourcePosition < 0 ? Snapshot::defaultGroupNames() : namesOf(c.sourcePosition));
    EXPECT_TRUE(added->channelSettings().isEmpty());
    // A new snapshot's MIDI fields default to B1 16, command 176 and channel 16, while B2 follows
    // its order index.
    EXPECT_EQ(added->midiB1(), 16);
    EXPECT_EQ(added->midiB2(), c.newIndex);
    EXPECT_EQ(added->midiCommand(), 176);
    EXPECT_EQ(added->midiChannel(), 16);
    // Adding to an empty list makes the new snapshot current; otherwise the selection stays where
    // it was.
    if (c.before.empty()) {
        EXPECT_EQ(m.currentSnapshot(), added);
        EXPECT_EQ(m.indexOfSelectedSnapshot(), 0);
    } else {
        EXPECT_EQ(m.currentSnapshot(), previousCurrent);
    }
}

// The last case shows the arithmetic saturates: with every index at the qint32 maximum, neither
// the old snapshots nor the new one go higher, and none wraps to a negative value.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddSnapshot,
    ::testing::Values(AddCase{"first of an empty list", {}, 0, {}, 1, -1},
                      AddCase{"behind the selected one", {1, 2, 3, 4}, 3, {1, 2, 3, 5}, 4, 2},
                      AddCase{"order index nobody has", {1, 2}, 7, {1, 2}, 8, 1},
                      AddCase{"two with the same order index", {1, 3, 3, 5}, 3, {1, 3, 4, 6}, 4, 1},
                      AddCase{"later snapshots with smaller indexes still move", {5, 2, 9}, 5, {5, 3, 10}, 6, 0},
                      AddCase{"largest order index does not overflow",
                              {std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max()},
                              std::numeric_limits<qint32>::max(),
                              {std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max()},
                              std::numeric_limits<qint32>::max(),
                              0}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return "case" + std::to_string(info.index); });

TEST(SnapshotManager, ReorderPlacesTheAddedSnapshotBehindItsSource) {
    SnapshotManager m;
    fill(m, {1, 2, 3, 4});
    const SnapshotPtr third = m.snapshots()[2];
    const SnapshotPtr added = m.addSnapshot(3);
    // reorder sorts by order index, moving the snapshot appended at the end to position 3, just
    // behind the source it was numbered after.
    m.reorder();
    EXPECT_EQ(orderIndexes(m), (std::vector<qint32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(m.snapshots()[2], third);
    EXPECT_EQ(m.snapshots()[3], added);

    // Equal order indexes (possible in a stored show) keep their list order.
    SnapshotManager equal;
    // {2, 1, 2, 1} must sort to the two 1s and then the two 2s, each pair in its old list order,
    // so the sort has to be stable.
    fill(equal, {2, 1, 2, 1});
    const auto before = equal.snapshots();
    equal.reorder();
    EXPECT_EQ(equal.snapshots(), (std::vector<SnapshotPtr>{before[1], before[3], before[0], before[2]}));
}

TEST(SnapshotManager, CurrentSnapshotIsDroppedWithItsSnapshot) {
    SnapshotManager m;
    // With no snapshots there is no selected index and no fallback snapshot.
    EXPECT_EQ(m.indexOfSelectedSnapshot(), -1);
    EXPECT_EQ(m.currentOrFirstSnapshot(), nullptr);

    fill(m, {1, 2, 3});
    const auto list = m.snapshots();
    m.setCurrentSnapshot(list[1]);
    EXPECT_EQ(m.indexOfSelectedSnapshot(), 1);

    // Someone else (an editor row) may still hold the snapshot: it is no longer current anyway.
    const SnapshotPtr heldElsewhere = list[1];
    // Removing the current snapshot clears the selection, and currentOrFirstSnapshot falls back to
    // the first listed one.
    EXPECT_TRUE(m.removeSnapshot(list[1]));
    EXPECT_EQ(m.currentSnapshot(), nullptr);
    EXPECT_EQ(m.indexOfSelectedSnapshot(), -1);
    EXPECT_EQ(m.currentOrFirstSnapshot(), list[0]);
    // The snapshot is no longer listed, so a second removal returns false.
    EXPECT_FALSE(m.removeSnapshot(heldElsewhere));

    m.setCurrentSnapshot(list[2]);
    // setSnapshots keeps the current snapshot while the new list still holds it, and its index
    // follows, here to 0.
    m.setSnapshots({list[2], list[0]});
    EXPECT_EQ(m.indexOfSelectedSnapshot(), 0) << "kept: still listed";
    m.setSnapshots({list[0]});
    // Once the current snapshot is left out of the list, it is cleared.
    EXPECT_EQ(m.currentSnapshot(), nullptr);
}

enum class Encoding { Xml, Binary };
void PrintTo(Encoding e, std::ostream* os) { *os << (e == Encoding::Xml ? "XML" : "binary"); }

class SnapshotRoundTrip : public ::testing::TestWithParam<Encoding> {};

TEST_P(SnapshotRoundTrip, PropertyArrayReadsBackUnchanged) {
    SnapshotManager m;
    const SnapshotPtr a = m.addSnapshot(0);
    a->setTitle(QStringLiteral("Act 1 – Ouvertüre"));
    a->setMidiCommand(144);
    a->setMidiChannel(3);
    a->setMidiB1(60);
    a->setMidiB2(127);
    a->setGroupName(3, QStringLiteral("None"));
    // 4294967295 is the largest unsigned 32-bit value, so IDs beyond qint32 must survive both
    // encodings.
    a->addChannelSettings(ChannelSettings(4294967295LL, 1));
    a->addChannelSettings(ChannelSettings(4294967295LL, 8));
    a->addChannelSettings(ChannelSettings(-7, 12));  // kept as read, even out of range
    const SnapshotPtr b = m.addSnapshot(0);
    b->setOrderIndex(-3);  // stored order is kept, not sorted
    b->setTitle(QStringLiteral("Finale"));

    // The stored form is written in the chosen encoding and parsed back; the reloaded manager must
    // produce an equal array.
    const QVariantList stored = m.propertyArray();
    const QByteArray bytes = GetParam() == Encoding::Xml ? PropertyList::toXml(stored) : PropertyList::toBinary(stored);
    ASSERT_FALSE(bytes.isEmpty());
    const auto parsed = PropertyList::fromData(bytes);
    ASSERT_TRUE(parsed);

    SnapshotManager loaded;
    ASSERT_TRUE(loaded.updateFromPropertyArray(*parsed));
    ASSERT_EQ(loaded.snapshots().size(), 2u);
    EXPECT_EQ(loaded.propertyArray(), stored);
    // Loading selects the first snapshot as current.
    EXPECT_EQ(loaded.currentSnapshot(), loaded.snapshots().front());
    // snapshotNames pairs each title with its order index in list order, so -3 stays last even
    // though it is the smallest.
    EXPECT_EQ(loaded.snapshotNames(), (QVariantList{QVariant(QVariantList{QStringLiteral("Act 1 – Ouvertüre"), 1}),
                                                    QVariant(QVariantList{QStringLiteral("Finale"), -3})}));
    const auto& cs = loaded.snapshots().front()->channelSettings();
    ASSERT_EQ(cs.size(), 3);
    EXPECT_EQ(cs[0], ChannelSettings(4294967295LL, 1));
    EXPECT_EQ(cs[2].groupIndex(), 12);
    // Group 12 is kept as read but is not a valid group, since valid groups run from 1 to 8.
    EXPECT_FALSE(cs[2].validGroup());
}

INSTANTIATE_TEST_SUITE_P(Encodings, SnapshotRoundTrip, ::testing::Values(Encoding::Xml, Encoding::Binary),
                         [](const ::testing::TestParamInfo<Encoding>& info) {
                             return std::string(info.param == Encoding::Xml ? "Xml" : "Binary");
                         });

// A show written elsewhere: numbers as <integer>, <real> or <true/>, missing and mistyped keys,
// short group-name lists.
constexpr char kForeignSnapshots[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<array>
  <dict>
    <key>title</key><string>Mixed numbers</string>
    <key>orderIndex</key><real>4.0</real>
    <key>midiB1</key><integer>16</integer>
    <key>midiB2</key><real>2.9</real>
    <key>midiCommand</key><integer>176</integer>
    <key>midiChannel</key><true/>
    <key>groupNames</key><array><string>Gr 0</string><string>Lead</string><string>None</string></array>
    <key>channelSettings</key>
    <array>
      <dict><key>csID</key><real>123456.0</real><key>groupIndex</key><integer>2</integer></dict>
      <string>not a membership</string>
      <dict><key>csID</key><integer>99</integer><key>groupIndex</key><integer>0</integer></dict>
    </array>
  </dict>
  <dict>
    <key>title</key><integer>5</integer>
    <key>orderIndex</key><string>3</string>
    <key>midiB1</key><integer>1099511627776</integer>
    <key>groupNames</key><array><string>Gr 0</string><integer>7</integer></array>
    <key>channelSettings</key><string>none</string>
  </dict>
  <string>a snapshot that is not a dictionary</string>
  <dict/>
</array>
</plist>
)";

TEST(SnapshotManager, ReadsForeignAndDamagedSnapshotsSafely) {
    const auto parsed = PropertyList::fromData(QByteArray(kForeignSnapshots));
    ASSERT_TRUE(parsed);
    SnapshotManager m;
    ASSERT_TRUE(m.updateFromPropertyArray(*parsed));
    ASSERT_EQ(m.snapshots().size(), 4u) << "every stored position is kept";

    const Snapshot& mixed = *m.snapshots()[0];
    EXPECT_EQ(mixed.title(), "Mixed numbers");
    // Numbers are taken from any numeric type: real 4.0 gives 4, real 2.9 truncates to 2 and true
    // gives 1.
    EXPECT_EQ(mixed.orderIndex(), 4);
    EXPECT_EQ(mixed.midiB2(), 2);
    EXPECT_EQ(mixed.midiChannel(), 1);
    // Padded to nine: every reader takes entries 0 to 8.
    EXPECT_EQ(mixed.groupNames(),
              (QStringList{"Gr 0", "Lead", "None", "Gr 3", "Gr 4", "Gr 5", "Gr 6", "Gr 7", "Gr 8"}));
    // The string entry is skipped, leaving two memberships; the real ID 123456.0 reads as 123456.
    ASSERT_EQ(mixed.channelSettings().size(), 2);
    EXPECT_EQ(mixed.channelSettings()[0], ChannelSettings(123456, 2));
    EXPECT_EQ(mixed.channelSettings()[1], ChannelSettings(99, 0));

    const Snapshot& mistyped = *m.snapshots()[1];
    // A mistyped value falls back to its default: an integer title gives the default title and the
    // string "3" gives order index 0.
    EXPECT_EQ(mistyped.title(), "Snapshot title");
    EXPECT_EQ(mistyped.orderIndex(), 0);
    EXPECT_EQ(mistyped.midiB1(), 0) << "does not fit 32 bits";
    EXPECT_EQ(mistyped.groupNames().size(), Snapshot::kGroupNameCount);
    // The integer 7 among the group names is replaced by the default name for position 1, and the
    // short list is padded to the full count.
    EXPECT_EQ(mistyped.groupName(1), "Gr 1");
    EXPECT_TRUE(mistyped.channelSettings().isEmpty());

    // A non-dictionary entry and an empty dictionary both become default snapshots, keeping
    // positions aligned with the stored list.
    for (size_t i : {2u, 3u}) {
        const Snapshot& empty = *m.snapshots()[i];
        EXPECT_EQ(empty.title(), "Snapshot title");
        EXPECT_EQ(empty.orderIndex(), 0);
        EXPECT_EQ(empty.midiCommand(), 0);
        EXPECT_EQ(empty.groupNames(), Snapshot::defaultGroupNames());
        EXPECT_TRUE(empty.channelSettings().isEmpty());
    }
    EXPECT_EQ(m.snapshots()[0]->groupName(9), QString()) << "out of range reads as empty";
    EXPECT_EQ(m.snapshots()[0]->groupName(-1), QString());
}

TEST(SnapshotManager, TitleWithNulBytesReads) {
    // The explicit length of 117 keeps the bytes after the embedded NUL; without it the literal
    // would end at the NUL and the XML would be cut short.
    const QByteArray xml("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>title</key>"
                         "<string>Act\0 1</string></dict></array></plist>",
                         117);
    const auto parsed = PropertyList::fromData(xml);
    ASSERT_TRUE(parsed);
    SnapshotManager m;
    ASSERT_TRUE(m.updateFromPropertyArray(*parsed));
    ASSERT_EQ(m.snapshots().size(), 1u);
    // What follows the NUL depends on the parser; the title must read, not abort.
    EXPECT_TRUE(m.snapshots()[0]->title().startsWith(QStringLiteral("Act")));
}

TEST(SnapshotManager, UpdateFromPropertyArrayNeedsAnArray) {
    SnapshotManager m;
    fill(m, {1, 2});
    const auto list = m.snapshots();
    m.setCurrentSnapshot(list[1]);

    // Each value that is not a list is refused, leaving both the list and the current snapshot
    // unchanged.
    for (const QVariant& notAnArray :
         {QVariant(), QVariant(QVariantMap{{"title", "x"}}), QVariant(QStringLiteral("x"))}) {
        EXPECT_FALSE(m.updateFromPropertyArray(notAnArray));
        EXPECT_EQ(m.snapshots(), list);
        EXPECT_EQ(m.currentSnapshot(), list[1]);
    }

    // An empty list is accepted: it clears the snapshots and with them the current snapshot.
    EXPECT_TRUE(m.updateFromPropertyArray(QVariantList{}));
    EXPECT_TRUE(m.snapshots().empty());
    EXPECT_EQ(m.currentSnapshot(), nullptr);
    EXPECT_EQ(m.indexOfSelectedSnapshot(), -1);
}

TEST(ChannelSettings, ValidGroupOnlyForGroupsOneToEight) {
    const std::vector<std::pair<qint32, bool>> cases = {
        {0, false}, {1, true}, {8, true}, {9, false}, {-1, false}, {std::numeric_limits<qint32>::min(), false}};
    // Only 1 to 8 are valid; 0, 9, negatives and the qint32 minimum keep their raw value but have
    // no valid group.
    for (const auto& [index, valid] : cases) {
        const ChannelSettings cs(42, index);
        EXPECT_EQ(cs.groupIndex(), index);
        EXPECT_EQ(cs.hasValidGroup(), valid) << index;
        // validGroup is read only for valid indexes, where it returns the index itself.
        if (valid) { EXPECT_EQ(cs.validGroup(), index); }
    }
}

}  // namespace
