/*
 * Checks how group buttons change strip solo states on the console and in client slots, and what
 * each change sends to which client. The Groups fixture wires a four-strip console, two client
 * slots and a snapshot list into one channel strip manager. Its groups() object receives clicks,
 * long clicks, notifications and snapshot recalls. Table-driven cases give group and strip states
 * before and after each action. Every test also checks the commands recorded by the fake clients,
 * both the names and the addresses they went to.
 */
#include "StripRulesTestSupport.h"
#include "core/NotificationNames.h"

#include "core/ChannelStripManager.h"
#include "core/ClientSlotRules.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace rulestest;

namespace {

// Short names for the strip solo states used in the tables below; in the group columns, 0 is off,
// 1 is on and 2 is hard.
constexpr quint64 Off = ChannelSoloStateOff;
constexpr quint64 Solo = ChannelSoloStateSolo;
constexpr quint64 Hard = ChannelSoloStateHardSolo;
constexpr quint64 GroupHard = ChannelSoloStateHardSoloGroup;
constexpr quint64 Auto = ChannelSoloStateAutoSolo;

// The state commands a client gets after any group change, in this order; tests compare whole
// lists, so any added, dropped or reordered command fails them.
const QStringList kStates{"SoloedChannels", "ActiveChannels", "GroupStates", "AutoSoloedChannels", "WirelessInfo"};

// Four console strips 101..104 and a current snapshot: 101 in group 1, 102 in groups 1 and 2,
// 103 in group 3, 104 in none. The "Master" slot has a client at 127.0.0.9; slot 1 ("Client 2")
// has a client at 127.0.0.3 and copies of the strips.
struct Groups {
    // The members are initialised in declaration order, and later members use earlier ones:
    // clients needs the console's manager, buttons reads the manager's groups, and slot refers
    // into clients. Reordering these members would bind to objects that are not yet constructed.
    Console console{4};
    Clients clients{*console.manager};
    Snapshots snapshots;
    GroupButtonsModel& buttons = console.manager->groups().groupButtons();
    Slot& slot = clients.slot(1);

    // The user settings are a shared instance that outlives each test, and some tests change them,
    // so every fixture sets the two it depends on again.
    Groups() {
        UserSettingsManager::sharedInstance().setHardSoloMutesAutoSolo(true);
        UserSettingsManager::sharedInstance().setPersistSelectedChannels(false);
        // Each pair is a strip id and a group number; 102 appears twice because it belongs to two
        // groups.
        snapshots.list << makeSnapshot({{101, 1}, {102, 1}, {102, 2}, {103, 3}});
        snapshots.current = 0;
        clients.master().addresses = QStringList{"127.0.0.9"};
        slot.addresses = QStringList{"127.0.0.3"};
        // The slot gets its own copies of the console strips, so changes made for the slot can be
        // told apart from changes to the console.
        slot.strips = copiesOf(console.list());
        console.manager->setClients(&clients);
        console.manager->setSnapshots(&snapshots);
    }
    // The exclusive solo behaviour follows this flag. It is set in the user settings and in both
    // slots, so console and client paths see the same mode.
    void soloOn(bool on) {
        UserSettingsManager::sharedInstance().setSoloOn(on);
        clients.master().solo = on;
        slot.solo = on;
    }
    // Group numbers are 1-based; by default only groups 1 to 3 are read, matching the three-entry
    // lists in the tables.
    QList<quint64> buttonStates(int upTo = 3) {
        QList<quint64> out;
        for (int g = 1; g <= upTo; ++g) out << buttons.state(g);
        return out;
    }
    // The master slot's group list is copied from the buttons after setting them, so the master
    // slot starts in step with the console, as the tests expect afterwards.
    void setButtons(const QList<quint64>& states) {
        for (int g = 1; g <= states.size(); ++g) buttons.setState(g, states[g - 1]);
        clients.master().groups = buttons.states();
    }
};

// One row of the console table: exclusive mode, the states of groups 1 to 3 and of strips 101 to
// 104 before the action, which group is clicked and how, and the expected states after it.
struct ConsoleGroupCase {
    const char* name;
    bool soloOn;
    QList<quint64> groupsBefore;  // groups 1..3
    QList<quint64> stripsBefore;
    int group;
    bool longClick;
    QList<quint64> groupsAfter;
    QList<quint64> stripsAfter;
};
// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const ConsoleGroupCase& c, std::ostream* os) { *os << c.name; }

class ConsoleGroupClick : public ::testing::TestWithParam<ConsoleGroupCase> {};

TEST_P(ConsoleGroupClick, ChangesGroupAndMembersThenReportsTheMasterSlot) {
    const ConsoleGroupCase& c = GetParam();
    Groups f;
    f.soloOn(c.soloOn);
    f.setButtons(c.groupsBefore);
    f.console.setStates(c.stripsBefore);
    if (c.longClick) {
        f.console.manager->groups().groupLongClicked(c.group);
    } else {
        f.console.manager->groups().groupClicked(c.group);
    }
    EXPECT_EQ(f.buttonStates(), c.groupsAfter);
    EXPECT_EQ(f.console.states(), c.stripsAfter);
    EXPECT_EQ(f.clients.master().groups, f.buttons.states());
    EXPECT_EQ(f.clients.commands("127.0.0.9"), kStates);
    EXPECT_EQ(f.clients.last("GroupStates")->value(), f.buttons.states().toVariantList());
    EXPECT_TRUE(f.clients.commands("127.0.0.3").isEmpty());
}

// The test-name generator uses each case's name, so names must be unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleGroupClick,
    ::testing::Values(
        ConsoleGroupCase{
            "ClickOnSolosMembers", false, {0, 0, 0}, {Off, Off, Off, Off}, 1, false, {1, 0, 0}, {Solo, Solo, Off, Off}},
        // Switching a group off returns each member to 0, even one in hard solo.
        ConsoleGroupCase{"ClickOffReleasesMembersEvenHard",
                         false,
                         {1, 0, 0},
                         {Solo, Hard, Off, Solo},
                         1,
                         false,
                         {0, 0, 0},
                         {Off, Off, Off, Solo}},
        // A hard group ignores a console click; exclusive solo still clears plain solos and
        // switches the other groups that are on off.
        ConsoleGroupCase{"ClickOnHardGroupOnlyExclusiveStepRuns",
                         true,
                         {1, 2, 0},
                         {Solo, GroupHard, Off, Solo},
                         2,
                         false,
                         {0, 2, 0},
                         {Off, GroupHard, Off, Off}},
        ConsoleGroupCase{"ClickOnHardGroupWithoutExclusiveDoesNothing",
                         false,
                         {1, 2, 0},
                         {Solo, GroupHard, Off, Off},
                         2,
                         false,
                         {1, 2, 0},
                         {Solo, GroupHard, Off, Off}},
        // Exclusive: group 3 on while group 1 is on: group 1's members were cleared by the first
        // step and group 1 goes off without stepping its members.
        ConsoleGroupCase{"ExclusiveSwitchesOtherGroupOff",
                         true,
                         {1, 0, 0},
                         {Solo, Solo, Off, Solo},
                         3,
                         false,
                         {0, 0, 1},
                         {Off, Off, Solo, Off}},
        ConsoleGroupCase{"LongClickOffMakesMembersGroupHard",
                         false,
                         {0, 0, 0},
                         {Off, Solo, Off, Off},
                         2,
                         true,
                         {0, 2, 0},
                         {Off, GroupHard, Off, Off}},
        ConsoleGroupCase{"LongClickOnMakesMembersGroupHard",
                         true,
                         {1, 0, 1},
                         {Solo, Solo, Solo, Off},
                         1,
                         true,
                         {2, 0, 1},
                         {GroupHard, GroupHard, Solo, Off}},
        ConsoleGroupCase{"LongClickHardReleasesMembers",
                         false,
                         {0, 2, 0},
                         {Off, GroupHard, Off, Off},
                         2,
                         true,
                         {0, 0, 0},
                         {Off, Off, Off, Off}}),
    [](const auto& info) { return std::string(info.param.name); });

// Strip index 1 is 102, which is in groups 1 and 2; each step below checks that its state comes
// from the group action alone.
TEST(GroupMembers, FollowTheirGroupWhateverTheirOwnState) {
    Groups f;
    f.soloOn(false);
    f.console.manager->groups().applySnapshot(*f.snapshots.list[0]);
    f.console.strip(1).state().setChannelState(Hard);
    f.console.manager->groups().groupClicked(2);
    EXPECT_EQ(f.console.state(1), Solo);
    f.console.manager->groups().groupLongClicked(2);
    EXPECT_EQ(f.console.state(1), GroupHard);
    f.console.manager->groups().groupLongClicked(2);
    EXPECT_EQ(f.console.state(1), Off);

    // A member of group 1 (on) and group 2 (hard): switching group 1 off sets it to 0; the next
    // group assignments put it back into group hard solo.
    f.console.manager->groups().groupClicked(1);
    // Trace: clicking group 1 on makes 102 Solo, the long click on group 2 makes it group hard,
    // and clicking group 1 off returns it to Off even though group 2 is still hard.
    f.console.manager->groups().groupLongClicked(2);
    f.console.manager->groups().groupClicked(1);
    EXPECT_EQ(f.console.state(1), Off);
    // Reading the assignments has a side effect: it puts 102 back into group hard solo because
    // group 2 is hard, as the next check shows.
    const QVariantList assignments = f.console.manager->groups().groupAssignments();
    EXPECT_EQ(f.console.state(1), GroupHard);
    ASSERT_EQ(assignments.size(), 4);
    // One entry per strip; 102's entry holds both its groups and 104's entry is empty.
    EXPECT_EQ(assignments[1], f.clients.orderedSet({1, 2}));
    EXPECT_EQ(assignments[3], f.clients.orderedSet({}));
}

// Group clicks take their members from the first snapshot when none is current.
TEST(GroupMembers, ComeFromTheFirstSnapshotWhenNoneIsCurrent) {
    Groups f;
    f.soloOn(false);
    // With no current snapshot, group 3's member comes from list[0], where 103 (strip index 2) is
    // in group 3.
    f.snapshots.current = -1;
    f.console.manager->groups().groupClicked(3);
    EXPECT_EQ(f.console.state(2), Solo);
}

// One row of the slot table: the same columns as the console table, but for slot 1's group states
// and strip copies.
struct SlotGroupCase {
    const char* name;
    bool soloOn;
    QList<quint64> groupsBefore;
    QList<quint64> copiesBefore;
    int group;
    bool longClick;
    QList<quint64> groupsAfter;
    QList<quint64> copiesAfter;
};
void PrintTo(const SlotGroupCase& c, std::ostream* os) { *os << c.name; }

class SlotGroupClick : public ::testing::TestWithParam<SlotGroupCase> {};

TEST_P(SlotGroupClick, ChangesTheSlotsGroupsAndCopiesAndReportsTheSlot) {
    const SlotGroupCase& c = GetParam();
    Groups f;
    f.soloOn(c.soloOn);
    for (int g = 1; g <= c.groupsBefore.size(); ++g) f.slot.groups.setState(g, c.groupsBefore[g - 1]);
    for (int i = 0; i < c.copiesBefore.size(); ++i)
        f.slot.strips[size_t(i)]->state().setChannelState(c.copiesBefore[i]);
    // The console gets states that differ from the slot's, so the later checks can show that a
    // slot click left the console alone.
    f.console.setStates({Solo, Off, Off, Off});
    f.buttons.setState(1, GroupStateOn);

    // The sender's address is slot 1's client, so the click acts on that slot and not on the
    // console.
    const StripSender sender = StripSender::fromAddress(&f.clients, QStringLiteral("127.0.0.3"));
    if (c.longClick) {
        f.console.manager->groups().groupLongClicked(c.group, sender);
    } else {
        f.console.manager->groups().groupClicked(c.group, sender);
    }
    QList<quint64> groups;
    for (int g = 1; g <= 3; ++g) groups << f.slot.groups.state(g);
    EXPECT_EQ(groups, c.groupsAfter);
    EXPECT_EQ(statesOf(f.slot.strips), c.copiesAfter);
    // The console is untouched and only the slot's client hears of it.
    EXPECT_EQ(f.console.states(), (QList<quint64>{Solo, Off, Off, Off}));
    EXPECT_EQ(f.buttons.state(1), quint64(GroupStateOn));
    // Without an address the check covers every command sent, so nothing was broadcast or sent to
    // another client.
    EXPECT_EQ(f.clients.commands(), kStates);
    EXPECT_EQ(f.clients.commands("127.0.0.3"), kStates);
    EXPECT_EQ(f.clients.last("GroupStates")->value(), f.slot.groups.toVariantList());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SlotGroupClick,
    ::testing::Values(
        SlotGroupCase{"ClickOn", false, {0, 0, 0}, {Off, Off, Off, Off}, 1, false, {1, 0, 0}, {Solo, Solo, Off, Off}},
        SlotGroupCase{"ExclusiveClearsSolosAutoSolosAndOtherGroups",
                      true,
                      {1, 2, 0},
                      {Solo, GroupHard, Off, Auto},
                      3,
                      false,
                      {0, 2, 1},
                      {Off, GroupHard, Solo, Off}},
        // A client's click on a hard group keeps it hard and puts its members into 3 again.
        SlotGroupCase{"ClickOnHardGroupReappliesIt",
                      false,
                      {0, 2, 0},
                      {Off, Off, Off, Off},
                      2,
                      false,
                      {0, 2, 0},
                      {Off, GroupHard, Off, Off}},
        SlotGroupCase{"LongClickHard",
                      true,
                      {1, 0, 0},
                      {Solo, Solo, Off, Off},
                      1,
                      true,
                      {2, 0, 0},
                      {GroupHard, GroupHard, Off, Off}},
        SlotGroupCase{"LongClickRelease",
                      false,
                      {0, 2, 0},
                      {Off, GroupHard, Off, Off},
                      2,
                      true,
                      {0, 0, 0},
                      {Off, Off, Off, Off}}),
    [](const auto& info) { return std::string(info.param.name); });

// A group number from a client is checked before anything changes: no exclusive-solo clearing,
// no group change, nothing sent.
TEST(SlotGroupClick, BadGroupNumberChangesNothing) {
    Groups f;
    f.soloOn(true);
    f.slot.strips[0]->state().setChannelState(Solo);
    f.slot.strips[3]->state().setChannelState(Auto);
    f.slot.groups.setState(2, GroupStateOn);
    // The values cover both sides of the valid range 1 to 8 and the extremes of qint64. Exclusive
    // mode is on, so a clearing step that ran would have changed the slot's Solo and Auto copies
    // checked below.
    for (qint64 bad : {qint64(0), qint64(9), qint64(-1), qint64(1) << 40, std::numeric_limits<qint64>::min()}) {
        SCOPED_TRACE(bad);
        f.console.manager->groups().groupClicked(bad,
                                                 StripSender::fromAddress(&f.clients, QStringLiteral("127.0.0.3")));
        f.console.manager->groups().groupLongClicked(bad,
                                                     StripSender::fromAddress(&f.clients, QStringLiteral("127.0.0.3")));
        f.console.manager->groups().groupClicked(bad);
        f.console.manager->groups().groupLongClicked(bad);
    }
    EXPECT_EQ(statesOf(f.slot.strips), (QList<quint64>{Solo, Off, Off, Auto}));
    EXPECT_EQ(f.slot.groups.state(2), quint64(GroupStateOn));
    EXPECT_TRUE(f.clients.sent.empty());
}

TEST(SlotGroupClick, NotificationsFromTheButtonsAndFromClients) {
    Groups f;
    f.soloOn(false);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // With no sender the click acts on the console's group 3; with a sender address it acts on
    // that address's slot.
    center.post(Notifications::kGroupClicked, {{"index", 3}});
    EXPECT_EQ(f.buttons.state(3), quint64(GroupStateOn));
    center.post(Notifications::kGroupLongClicked, {{"index", 1}, {"sender", "127.0.0.3"}});
    EXPECT_EQ(f.slot.groups.state(1), quint64(GroupStateHard));
    // An address that belongs to no slot, a sender that is not text and an index that is not a
    // number change nothing.
    center.post(Notifications::kGroupClicked, {{"index", 2}, {"sender", "127.0.0.66"}});
    center.post(Notifications::kGroupClicked, {{"index", 2}, {"sender", 42}});
    center.post(Notifications::kGroupClicked, {{"index", "two"}, {"sender", "127.0.0.3"}});
    // The last post has no index at all.
    center.post(Notifications::kGroupClicked, {{"sender", "127.0.0.3"}});
    EXPECT_EQ(f.slot.groups.state(2), quint64(GroupStateOff));
    // Ten commands are the five state commands for each of the two valid posts, so the four
    // invalid posts sent nothing.
    EXPECT_EQ(f.clients.sent.size(), 10u);
}

// A client attached to the "Master" slot acts on the console's buttons and strips.
TEST(SlotGroupClick, ClientOfTheMasterSlotActsOnTheConsole) {
    Groups f;
    f.soloOn(true);
    f.setButtons({0, 1, 0});
    f.console.manager->groups().groupClicked(1, StripSender::fromAddress(&f.clients, QStringLiteral("127.0.0.9")));
    EXPECT_EQ(f.buttonStates(), (QList<quint64>{1, 0, 0}));
    EXPECT_EQ(f.console.states(), (QList<quint64>{Solo, Solo, Off, Off}));
    EXPECT_EQ(f.clients.master().groups, f.buttons.states());
    EXPECT_EQ(f.clients.commands("127.0.0.9"), kStates);
}

// One recall case: whether selected channels persist, and the strip states before and after the
// recall.
struct RecallCase {
    const char* name;
    bool persist;
    QList<quint64> stripsBefore;
    QList<quint64> stripsAfter;
};
void PrintTo(const RecallCase& c, std::ostream* os) { *os << c.name; }

class SnapshotRecall : public ::testing::TestWithParam<RecallCase> {};

// Groups 1 on and 2 hard before the recall of a snapshot with 101 in 1, 102 in 1 and 2, 103 in 3,
// and 104 marked for auto-solo.
TEST_P(SnapshotRecall, RebuildsGroupsAndStates) {
    const RecallCase& c = GetParam();
    Groups f;
    UserSettingsManager::sharedInstance().setPersistSelectedChannels(c.persist);
    // Here only plain solos mute auto-solo, unlike the fixture's default, and strip 104 (index 3)
    // is marked for auto-solo.
    UserSettingsManager::sharedInstance().setHardSoloMutesAutoSolo(false);
    f.console.strip(3).model().setAutoSolo(true);
    f.setButtons({1, 2, 0});
    f.console.setStates(c.stripsBefore);
    f.console.manager->groups().applySnapshot(*f.snapshots.list[0]);
    EXPECT_EQ(f.console.states(), c.stripsAfter);
    // The recall switches group 1 off but keeps group 2 hard.
    EXPECT_EQ(f.buttonStates(), (QList<quint64>{0, 2, 0}));
    EXPECT_EQ(f.console.strip(1).state().assignedGroups(), (QList<qint64>{1, 2}));
    EXPECT_TRUE(f.console.strip(3).state().assignedGroups().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, SnapshotRecall,
                         ::testing::Values(
                             // Hard solos survive; 1, 3 and 4 go to 0, then members of hard groups go to 3 and the
                             // auto-solo rule runs (with only plain solos muting, even 104's hard solo becomes auto).
                             RecallCase{"Plain", false, {Solo, Off, GroupHard, Hard}, {Off, GroupHard, Off, Auto}},
                             RecallCase{
                                 "PlainAutoSoloReturns", false, {Solo, Solo, Hard, Auto}, {Off, GroupHard, Hard, Auto}},
                             RecallCase{"PersistKeepsStatesAndStillSetsHardMembers",
                                        true,
                                        {Solo, Off, GroupHard, Solo},
                                        {Solo, GroupHard, GroupHard, Solo}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SnapshotRecall, ButtonsTakeColoursNamesAndVisibilityFromTheSnapshot) {
    Groups f;
    // Only groups 4 and 2 have members in this snapshot; group 5 gets a name but no member.
    auto snapshot = makeSnapshot({{101, 4}, {103, 2}});
    snapshot->groupNames[4] = QStringLiteral("Choir");
    snapshot->groupNames[5] = QStringLiteral("Unused");
    f.buttons.setGroupName(5, QStringLiteral("Old five"));
    f.console.manager->groups().applySnapshot(*snapshot);
    const ColorHelper& palette = ColorHelper::sharedInstance();
    EXPECT_EQ(f.buttons.groupName(4), "Choir");
    EXPECT_TRUE(f.buttons.isVisible(4));
    EXPECT_TRUE(f.buttons.isVisible(2));
    // A group without members is hidden and keeps its old name.
    EXPECT_FALSE(f.buttons.isVisible(5));
    EXPECT_EQ(f.buttons.groupName(5), "Old five");
    // Every one of the eight buttons takes its palette colour, whether it has members or not.
    for (int g = 1; g <= 8; ++g) EXPECT_EQ(f.buttons.color(g), palette.colorForGroup(g));
    // Strips take group 0's colour, then their group's.
    EXPECT_EQ(f.console.logs[0]->colors, (QList<RgbaColor>{palette.colorForGroup(0), palette.colorForGroup(4)}));
    // Strip 104 has no group in this snapshot, so it only receives group 0's colour.
    EXPECT_EQ(f.console.logs[3]->colors, (QList<RgbaColor>{palette.colorForGroup(0)}));
}

// Group numbers from show files and clients may be anything: an entry outside 1..8 reaches
// neither the colours, nor the group lists, nor the buttons; entries for missing strips are
// skipped.
TEST(SnapshotRecall, MembershipsOutsideTheGroupsOrTheStripsAreSkipped) {
    Groups f;
    f.setButtons({0, 2, 0});
    // Only 103's membership of group 2 is valid. 999 names no strip, and the other numbers lie
    // outside 1 to 8 or at the limits of qint64.
    auto snapshot = makeSnapshot({{101, 0},
                                  {101, 9},
                                  {102, -3},
                                  {102, std::numeric_limits<qint64>::max()},
                                  {103, 2},
                                  {999, 2},
                                  {104, std::numeric_limits<qint64>::min()}});
    f.console.manager->groups().applySnapshot(*snapshot);
    EXPECT_TRUE(f.console.strip(0).state().assignedGroups().isEmpty());
    EXPECT_TRUE(f.console.strip(1).state().assignedGroups().isEmpty());
    EXPECT_EQ(f.console.strip(2).state().assignedGroups(), (QList<qint64>{2}));
    EXPECT_EQ(f.console.logs[0]->colors.size(), 1);
    // 103 becomes group hard because group 2 is hard on the buttons; no other strip is touched.
    EXPECT_EQ(f.console.states(), (QList<quint64>{Off, Off, GroupHard, Off}));
    const auto assignments = f.clients.last("GroupAssignments");
    ASSERT_TRUE(assignments);
    EXPECT_EQ(assignments->value().toList(), (QVariantList{f.clients.orderedSet({}), f.clients.orderedSet({}),
                                                           f.clients.orderedSet({2}), f.clients.orderedSet({})}));
    // The slot's recall skips them too.
    EXPECT_TRUE(f.slot.strips[0]->state().assignedGroups().isEmpty());
    EXPECT_EQ(f.slot.strips[2]->state().assignedGroups(), (QList<qint64>{2}));
}

// The other slots take the memberships over under their own group states; their auto-solos go
// out when the rule reports a change.
TEST(SnapshotRecall, ReachesTheClientSlotsAndSendsInOrder) {
    Groups f;
    // Slot 1 makes its own group 3 hard and marks its copy of 104 for auto-solo before the new
    // snapshot is selected.
    f.slot.groups.setState(3, GroupStateHard);
    f.slot.strips[3]->model().setAutoSolo(true);
    f.slot.strips[0]->state().setChannelState(Solo);
    f.slot.strips[1]->state().setChannelState(Hard);
    // Slot 0 gets an address so it is also sent states, although it has no strip copies.
    f.clients.slot(0).addresses = QStringList{"127.0.0.2"};  // a slot with no copies
    // The second snapshot puts 101 in group 3 and 104 in group 1; selecting it by index 1 recalls
    // it.
    f.snapshots.list << makeSnapshot({{101, 3}, {104, 1}}, QStringLiteral("Act two"));

    f.console.manager->groups().snapshotSelected(1);

    EXPECT_EQ(f.slot.strips[0]->state().assignedGroups(), (QList<qint64>{3}));
    // 101 in the slot's hard group 3; 102 keeps its hard solo; the hard solo mutes 104's
    // auto-solo.
    EXPECT_EQ(statesOf(f.slot.strips), (QList<quint64>{GroupHard, Hard, Off, Off}));
    EXPECT_EQ(f.slot.groups.state(3), quint64(GroupStateHard));

    // The broadcast snapshot title, group names and assignments come first. Then each client gets
    // the five state commands, in the order slot 0, slot 1, master.
    QStringList expected{"Snapshot", "GroupNames", "GroupAssignments"};
    for (int n = 0; n < 3; ++n) expected << kStates;  // 127.0.0.2, .3, then .9
    EXPECT_EQ(f.clients.commands(), expected);
    EXPECT_EQ(f.clients.sent[0].address, "*");
    EXPECT_EQ(f.clients.sent[0].value().toMap().value("title"), "Act two");
    // The group names list sent here has nine entries.
    EXPECT_EQ(f.clients.sent[1].value().toList().size(), 9);
    EXPECT_EQ(f.clients.sent[3].address, "127.0.0.2");
    EXPECT_EQ(f.clients.sent[8].address, "127.0.0.3");
    EXPECT_EQ(f.clients.sent[8].value(), ids({101, 102}));  // SoloedChannels of slot 1
}

TEST(SnapshotRecall, SlotAutoSolosAreSentWhenTheyChange) {
    Groups f;
    f.slot.strips[3]->model().setAutoSolo(true);
    f.console.manager->groups().applySnapshot(*f.snapshots.list[0]);
    // Slot copies start Off, so no hard solo mutes 104's auto-solo. The changed auto-solo is sent
    // to the slot's client before the usual state commands.
    QStringList toSlot = f.clients.commands("127.0.0.3");
    EXPECT_EQ(toSlot.first(), "AutoSoloedChannels");
    EXPECT_EQ(f.clients.last("AutoSoloedChannels", "127.0.0.3")->value(), ids({104}));
}

TEST(SnapshotRecall, SelectionOutsideTheListAndUpdatesWithoutCurrentDoNothing) {
    Groups f;
    // The list holds one snapshot, so 5 and -1 select nothing.
    f.console.manager->groups().snapshotSelected(5);
    f.console.manager->groups().snapshotSelected(-1);
    f.snapshots.current = -1;
    f.console.manager->groups().updateSnapshots();
    EXPECT_TRUE(f.clients.sent.empty());
    f.snapshots.current = 0;
    NotificationCenter::defaultCenter().post(Notifications::kSnapshotsUpdated);
    // An update notification resends the group names of the current snapshot without a Snapshot
    // command first, unlike a selection.
    EXPECT_EQ(f.clients.commands().first(), "GroupNames");
}

}  // namespace
