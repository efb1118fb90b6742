/*
 * Checks ChannelStripState and the per-act MicCheckState records it holds. A state built with a
 * count starts with that many fresh records, and the kWithoutMicState form holds none.
 * readFromMicCheckArray applies stored dictionaries to the existing records by position, and
 * micCheckStateArray writes them back as dictionaries of needsChecking and note. reset clears
 * warning counts and flags but keeps solo state, mute, groups and mic checks. The helpers build
 * stored entries and reduce records to the two stored fields for comparison.
 */
#include "core/ChannelStripKeys.h"
#include "core/ChannelStripState.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

namespace K = ChannelStripKeys;

namespace {

// An invalid QVariant leaves its key out, so cases can test a missing needsChecking or note.
QVariantMap entry(const QVariant& needs, const QVariant& note) {
    QVariantMap d;
    if (needs.isValid()) d[K::kNeedsChecking] = needs;
    if (note.isValid()) d[K::kNote] = note;
    return d;
}

// Only the two stored fields are compared, so checked, user and time play no part in the reading
// cases.
struct Record {
    bool needs;
    QString note;
    bool operator==(const Record&) const = default;
};

std::vector<Record> records(const ChannelStripState& s) {
    std::vector<Record> out;
    for (const MicCheckState& m : s.micChecks()) out.push_back({m.needsChecking(), m.note()});
    return out;
}

}  // namespace

TEST(ChannelStripState, ConsoleStateHasOneFreshMicCheckPerActAndCopiesHaveNone) {
    const QDateTime before = QDateTime::currentDateTime();
    // Each record's time is taken at construction, so it is not earlier than before.
    ChannelStripState s(4);
    ASSERT_EQ(s.micChecks().size(), 4u);
    for (const MicCheckState& m : s.micChecks()) {
        EXPECT_FALSE(m.checked());
        EXPECT_TRUE(m.needsChecking());
        EXPECT_EQ(m.user(), "");
        EXPECT_EQ(m.note(), "");
        EXPECT_GE(m.time(), before);
    }
    // A stored entry holds needsChecking and note only, with an empty string for no note.
    const QVariantList stored = s.micCheckStateArray();
    ASSERT_EQ(stored.size(), 4);
    for (const QVariant& v : stored) { EXPECT_EQ(v.toMap(), entry(true, QStringLiteral(""))); }
    EXPECT_EQ(s.channelState(), 0u);
    EXPECT_FALSE(s.hardMuted());
    EXPECT_TRUE(s.assignedGroups().isEmpty());

    ChannelStripState copy(ChannelStripState::kWithoutMicState);
    EXPECT_TRUE(copy.micChecks().empty());
    EXPECT_EQ(copy.getMicCheckState(0), nullptr);
    EXPECT_TRUE(copy.micCheckStateArray().isEmpty());
    // Indexes outside 0 to size-1 give nullptr. An index in range gives the address of the record
    // inside micChecks itself.
    EXPECT_EQ(s.getMicCheckState(4), nullptr);
    EXPECT_EQ(s.getMicCheckState(-1), nullptr);
    EXPECT_EQ(s.getMicCheckState(3), &s.micChecks()[3]);
}

TEST(ChannelStripState, ReadingStoredMicChecks) {
    const Record fresh{true, ""};
    struct Case {
        const char* what;
        QVariantList array;
        std::vector<Record> expected;
    };
    // Reading never adds or removes records. Missing positions stay fresh and entries past the
    // fourth are ignored. An entry without a usable needsChecking is skipped as a whole, so its
    // note is not applied.
    const std::vector<Case> cases = {
        {"one entry changes record 0 only", {entry(false, "spare pack")}, {{false, "spare pack"}, fresh, fresh, fresh}},
        {"an entry without needsChecking leaves its record, note included",
         {entry(QVariant(), "ignored"), entry(false, "x")},
         {fresh, {false, "x"}, fresh, fresh}},
        {"a missing note reads as empty", {entry(false, QVariant())}, {{false, ""}, fresh, fresh, fresh}},
        {"surplus entries are ignored",
         {entry(false, "a"), entry(false, "b"), entry(false, "c"), entry(false, "d"), entry(false, "e"),
          entry(false, "f")},
         {{false, "a"}, {false, "b"}, {false, "c"}, {false, "d"}}},
        {"needsChecking as a number is converted", {entry(0, "n")}, {{false, "n"}, fresh, fresh, fresh}},
        {"wrong types read as missing",
         {entry(QStringLiteral("NO"), "a"), QVariant(QStringLiteral("not a record")), entry(false, 5)},
         {fresh, fresh, {false, ""}, fresh}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for each case keeps one case's changes from reaching the next.
        ChannelStripState s(4);
        s.readFromMicCheckArray(c.array);
        EXPECT_EQ(records(s), c.expected);
    }

    // The stored form round-trips through a binary property list.
    ChannelStripState s(4);
    s.readFromMicCheckArray({entry(false, "one"), entry(true, "two")});
    // The whole list is encoded as a binary property list, so nested dictionaries must survive as
    // well.
    const auto back = PropertyList::fromData(PropertyList::toBinary(s.micCheckStateArray()));
    ASSERT_TRUE(back.has_value());
    ChannelStripState r(4);
    r.readFromMicCheckArray(back->toList());
    EXPECT_EQ(records(r), records(s));
}

TEST(ChannelStripState, MicCheckRecordReadsItsOwnDictionary) {
    MicCheckState m;
    m.setNeedsChecking(false);
    // A null string is written as the empty string, not left out.
    m.setNote(QString());  // no note at all is written as ""
    EXPECT_EQ(m.propertyDic(), entry(false, QStringLiteral("")));

    m.setNote("old");
    // Unlike the array reader, the record's own reader sets needsChecking to true when that key is
    // missing. A missing note keeps the old one.
    m.readFromPropertyDic(entry(QVariant(), QVariant()));
    EXPECT_TRUE(m.needsChecking());  // missing: YES
    EXPECT_EQ(m.note(), "old");  // missing: unchanged
    m.readFromPropertyDic(entry(false, "new"));
    EXPECT_FALSE(m.needsChecking());
    EXPECT_EQ(m.note(), "new");
}

// reset touches only the warning counters, warning flags, warningAddedToBuffer and rms.
TEST(ChannelStripState, ResetClearsAlertsOnly) {
    ChannelStripState s(4);
    s.setChannelState(ChannelSoloStateHardSolo);
    s.setHardMuted(true);
    s.addAssignedGroup(3);
    s.addAssignedGroup(1);
    // A duplicate group is not added again, and the first-added order 3, 1 is kept.
    s.addAssignedGroup(3);  // held once
    s.getMicCheckState(1)->setChecked(true);
    s.setClipWarnings(1);
    s.setSymmetryWarnings(2);
    s.setMeanWarnings(3);
    s.setHfWarnings(4);
    s.setLpfWarnings(5);
    s.setPeakWarnings(6);
    s.setRfWarningOn(true);
    s.setWarningOn(true);
    s.setBatWarningOn(true);
    s.setWarningAck(true);
    s.setWarningAddedToBuffer(false);
    s.setRms(-12.0f);

    s.reset();
    EXPECT_EQ(s.clipWarnings() + s.symmetryWarnings() + s.meanWarnings() + s.hfWarnings() + s.lpfWarnings() +
                  s.peakWarnings(),
              0);
    EXPECT_FALSE(s.rfWarningOn() || s.warningOn() || s.batWarningOn() || s.warningAck());
    // After reset, warningAddedToBuffer is true and rms is -200.
    EXPECT_TRUE(s.warningAddedToBuffer());
    EXPECT_EQ(s.rms(), -200.0f);
    EXPECT_EQ(s.channelState(), quint64(ChannelSoloStateHardSolo));
    EXPECT_TRUE(s.hardMuted());
    EXPECT_EQ(s.assignedGroups(), (QList<qint64>{3, 1}));
    EXPECT_TRUE(s.getMicCheckState(1)->checked());
}
