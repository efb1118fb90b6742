/*
 * Drives the solo rules through a test console of strips and a set of client slots: clicks and
 * long clicks, link groups, auto-solo marks, exclusive solo, group buttons and the two clears.
 * Each test builds a Console of n strips and sets their link groups, marks and states. Some tests
 * also attach Clients so that the commands sent to each address can be read back. The
 * hardSoloMutesAutoSolo and soloOn settings live in the shared UserSettingsManager instance and
 * carry over between tests. A test that depends on one of them sets it before acting.
 */
#include "StripRulesTestSupport.h"

#include "core/ChannelStripManager.h"
#include "core/ClientSlotRules.h"
#include "core/SoloRules.h"
#include "core/UserSettingsManager.h"

#include <gtest/gtest.h>

using namespace rulestest;

namespace {

// Short names for the channel solo states, so the tables read as state lists.
constexpr quint64 Off = ChannelSoloStateOff;
constexpr quint64 Solo = ChannelSoloStateSolo;
constexpr quint64 Hard = ChannelSoloStateHardSolo;
constexpr quint64 GroupHard = ChannelSoloStateHardSoloGroup;
constexpr quint64 Auto = ChannelSoloStateAutoSolo;

// Writes the shared setting, which stays in force for later tests until one of them sets it again.
void setHardSoloMutesAutoSolo(bool on) { UserSettingsManager::sharedInstance().setHardSoloMutesAutoSolo(on); }

// States of strips A, B and C before and after a click on A; longClick picks the gesture.
struct ClickCase {
    const char* name;
    QList<quint64> before;  // strips A, B (linked to A), C (not linked)
    bool longClick;
    QList<quint64> after;
};
// gtest prints this name, instead of the struct's raw bytes, for a failing parameter.
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class StripClick : public ::testing::TestWithParam<ClickCase> {};

// A click or long click on A carries its linked partner B to A's new state, whatever B's own state
// was, and leaves the unlinked C alone (no strip is marked for auto-solo here).
TEST_P(StripClick, MovesTheStripAndItsLinkedStrips) {
    // Fixes the shared flag for every row, since an earlier test may have changed it.
    setHardSoloMutesAutoSolo(true);
    Console console(3);
    // A and B share the link "Lead"; C's "Band" matches neither, so C must never move.
    console.strip(0).model().setLinkGroup(QStringLiteral("Lead"));
    console.strip(1).model().setLinkGroup(QStringLiteral("Lead"));
    console.strip(2).model().setLinkGroup(QStringLiteral("Band"));
    console.setStates(GetParam().before);
    // B's redraw count is taken before the click, so the check below proves the click on A redrew
    // its partner.
    const int redrawsBefore = console.logs[1]->redraws;
    if (GetParam().longClick) {
        console.strip(0).longClickedNotification(console.list());
    } else {
        console.strip(0).clickedNotification(console.list());
    }
    EXPECT_EQ(console.states(), GetParam().after);
    EXPECT_GT(console.logs[1]->redraws, redrawsBefore);
}

// A click turns Off or Auto into Solo and Solo into Off, and leaves Hard and GroupHard as they
// are. A long click turns Off, Solo or Auto into Hard, and Hard or GroupHard into Off. The last
// lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, StripClick,
    ::testing::Values(ClickCase{"ClickOffSolosWithHardPartner", {Off, Hard, Off}, false, {Solo, Solo, Off}},
                      ClickCase{"ClickSoloReleasesBoth", {Solo, Solo, Solo}, false, {Off, Off, Solo}},
                      ClickCase{"ClickOnHardChangesNothing", {Hard, Off, Solo}, false, {Hard, Off, Solo}},
                      ClickCase{
                          "ClickOnGroupHardChangesNothing", {GroupHard, Solo, Off}, false, {GroupHard, Solo, Off}},
                      ClickCase{"ClickOnAutoSolos", {Auto, Off, Off}, false, {Solo, Solo, Off}},
                      ClickCase{"LongClickOffHardSolos", {Off, Off, Off}, true, {Hard, Hard, Off}},
                      ClickCase{"LongClickSoloHardSolos", {Solo, GroupHard, Solo}, true, {Hard, Hard, Solo}},
                      ClickCase{"LongClickAutoHardSolos", {Auto, Off, Off}, true, {Hard, Hard, Off}},
                      ClickCase{"LongClickHardReleases", {Hard, Hard, Hard}, true, {Off, Off, Hard}},
                      ClickCase{"LongClickGroupHardReleases", {GroupHard, Solo, Off}, true, {Off, Off, Off}}),
    [](const auto& info) { return std::string(info.param.name); });

// "lead" differs from "Lead" only in case and is not linked. Neither "None" nor an empty name
// links strips to each other.
TEST(LinkedStrips, AreFoundByExactNameAndNeverThroughNoneOrNoName) {
    Console console(5);
    const QStringList names{"Lead", "lead", "Lead", "None", "None"};
    for (int i = 0; i < 5; ++i) console.strip(i).model().setLinkGroup(names[i]);
    // Only strip 2 is found: the strip itself is not in its own list.
    const ChannelStripList linked = SoloRules::findLinkedControllers(console.strip(0), console.list());
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(linked[0].get(), &console.strip(2));
    EXPECT_TRUE(SoloRules::findLinkedControllers(console.strip(3), console.list()).empty());
    console.strip(3).model().setLinkGroup(QString());
    console.strip(4).model().setLinkGroup(QString());
    EXPECT_TRUE(SoloRules::findLinkedControllers(console.strip(3), console.list()).empty());

    // A click on a strip of link "None" moves only that strip.
    console.strip(3).model().setLinkGroup(QStringLiteral("None"));
    console.strip(4).model().setLinkGroup(QStringLiteral("None"));
    // Strip 4 shares the name "None" but stays Off.
    console.strip(3).clickedNotification(console.list());
    EXPECT_EQ(console.state(3), Solo);
    EXPECT_EQ(console.state(4), Off);
}

// Per-strip auto-solo marks, states before and after, and the value updateAutoSolos must return.
struct AutoSoloCase {
    const char* name;
    bool hardSoloMutesAutoSolo;
    QList<bool> autoSolo;
    QList<quint64> before;
    QList<quint64> after;
    bool result;
};
void PrintTo(const AutoSoloCase& c, std::ostream* os) { *os << c.name; }

class AutoSoloRule : public ::testing::TestWithParam<AutoSoloCase> {};

TEST_P(AutoSoloRule, SetsAndClearsAutoSolo) {
    const AutoSoloCase& c = GetParam();
    // The console is sized from the marks, so marks and states index the same strips.
    Console console(int(c.autoSolo.size()));
    for (int i = 0; i < c.autoSolo.size(); ++i) console.strip(i).model().setAutoSolo(c.autoSolo[i]);
    console.setStates(c.before);
    // Under the hard form the table expects true only when some marked strip newly enters Auto;
    // under the plain form it expects true in every row, empty list included.
    EXPECT_EQ(SoloRules::updateAutoSolos(console.list(), c.hardSoloMutesAutoSolo), c.result);
    EXPECT_EQ(console.states(), c.after);
}

// With the hard form any Solo, Hard or GroupHard sends Auto strips to Off; with no solo, marked
// strips enter Auto and an unmarked Auto strip returns to Off. With the plain form only Solo
// mutes. A marked Hard strip then becomes Auto unless another strip is plainly soloed, and an
// unmarked Auto strip is left alone.
INSTANTIATE_TEST_SUITE_P(
    Table, AutoSoloRule,
    ::testing::Values(
        // A hard solo mutes auto-solo.
        AutoSoloCase{"HardMutesNoSoloEnters", true, {true, true, false}, {Off, Off, Off}, {Auto, Auto, Off}, true},
        AutoSoloCase{"HardMutesAlreadyAutoReportsNothing", true, {true, false}, {Auto, Off}, {Auto, Off}, false},
        AutoSoloCase{"HardMutesPlainSoloMutes", true, {true, false}, {Auto, Solo}, {Off, Solo}, false},
        AutoSoloCase{"HardMutesHardSoloMutes", true, {true, false}, {Auto, Hard}, {Off, Hard}, false},
        AutoSoloCase{"HardMutesGroupHardMutes", true, {true, false}, {Auto, GroupHard}, {Off, GroupHard}, false},
        AutoSoloCase{"HardMutesUnmarkedAutoReturnsToOff", true, {false, true}, {Auto, Off}, {Off, Auto}, true},
        AutoSoloCase{"HardMutesEmptyList", true, {}, {}, {}, false},
        // Only a plain solo mutes auto-solo.
        AutoSoloCase{"PlainMutesHardSoloDoesNotMute", false, {true, false}, {Off, Hard}, {Auto, Hard}, true},
        AutoSoloCase{"PlainMutesPlainSoloMutes", false, {true, false}, {Auto, Solo}, {Off, Solo}, true},
        AutoSoloCase{
            "PlainMutesHardSoloOfMarkedStripBecomesAuto", false, {true, false}, {Hard, Off}, {Auto, Off}, true},
        AutoSoloCase{"PlainMutesMarkedHardStaysWhileSoloed", false, {true, false}, {Hard, Solo}, {Hard, Solo}, true},
        AutoSoloCase{"PlainMutesUnmarkedLeftAlone", false, {false, false}, {Auto, Off}, {Auto, Off}, true},
        AutoSoloCase{"PlainMutesEmptyList", false, {}, {}, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A click on an auto-soloed strip makes it a plain solo and mutes the other auto-solos; a second
// click brings every marked strip, this one included, back to auto-solo. Same under both forms.
TEST(AutoSolo, ClickingAnAutoSoloedStripAndBackUnderBothForms) {
    // Runs the same sequence under each value of the flag; the trace names which one failed.
    for (bool hardMutes : {true, false}) {
        SCOPED_TRACE(hardMutes);
        setHardSoloMutesAutoSolo(hardMutes);
        Console console(3);
        for (int i = 0; i < 3; ++i) console.strip(i).model().setAutoSolo(i < 2);
        // Brings the two marked strips into Auto before the first click.
        console.manager->solo().updateAutoSolos(console.list());
        ASSERT_EQ(console.states(), (QList<quint64>{Auto, Auto, Off}));
        // The first click makes A a plain solo, and that mutes B's auto-solo.
        console.strip(0).clickedNotification(console.list());
        EXPECT_EQ(console.states(), (QList<quint64>{Solo, Off, Off}));
        // The second click releases A; with no solo left, both marked strips return to Auto.
        console.strip(0).clickedNotification(console.list());
        EXPECT_EQ(console.states(), (QList<quint64>{Auto, Auto, Off}));
    }
}

TEST(AutoSolo, LongClickOnAMarkedStripWithoutPlainSoloFallsBackToAutoWhenOnlyPlainSolosMute) {
    setHardSoloMutesAutoSolo(false);
    Console console(2);
    console.strip(0).model().setAutoSolo(true);
    // With the plain form and no other strip soloed, the long click's Hard on a marked strip falls
    // back to Auto, as in the table row for a marked Hard strip.
    console.strip(0).longClickedNotification(console.list());
    EXPECT_EQ(console.states(), (QList<quint64>{Auto, Off}));

    // With the hard form the same long click on the Auto strip now keeps Hard.
    setHardSoloMutesAutoSolo(true);
    console.strip(0).longClickedNotification(console.list());  // 4 -> 2, and a hard solo mutes
    EXPECT_EQ(console.states(), (QList<quint64>{Hard, Off}));
}

// Exclusive-solo switch, link of A and B, expected states of A to D, expected states of groups 1
// to 3, and the expected previous solo index.
struct ExclusiveCase {
    const char* name;
    bool soloOn;
    QString linkOfA;  // A and B carry it; C is soloed, D hard-soloed
    QList<quint64> after;
    QList<quint64> groupsAfter;
    int prevSoloIndex;
};
void PrintTo(const ExclusiveCase& c, std::ostream* os) { *os << c.name; }

class ExclusiveSolo : public ::testing::TestWithParam<ExclusiveCase> {};

// A console click under exclusive solo: A (and its link partner B) soloed, the other plain solo C
// released, hard solo D kept, groups that are on switched off and hard groups kept; the "Master"
// slot's clients then receive the states.
TEST_P(ExclusiveSolo, ConsoleClickReleasesOtherSolosOutsideTheLinkGroup) {
    const ExclusiveCase& c = GetParam();
    setHardSoloMutesAutoSolo(false);
    UserSettingsManager::sharedInstance().setSoloOn(c.soloOn);
    Console console(4);
    Clients clients(*console.manager);
    // The master slot's own flag follows the console's, and its one address receives the commands
    // checked below.
    clients.master().solo = c.soloOn;
    clients.master().addresses = QStringList{"127.0.0.9"};
    console.manager->setClients(&clients);
    console.strip(0).model().setLinkGroup(c.linkOfA);
    console.strip(1).model().setLinkGroup(c.linkOfA);
    console.setStates({Off, Off, Solo, Hard});
    // Group 1 on and group 2 hard; group 3 is never set and stays Off.
    console.manager->groups().groupButtons().setState(1, GroupStateOn);
    console.manager->groups().groupButtons().setState(2, GroupStateHard);
    // The master's group copy starts equal to the console's, so the comparison below shows it was
    // refreshed after the click.
    clients.master().groups = console.manager->groups().groupButtons().states();

    // 101 is the csID the rows expect to solo A.
    console.manager->solo().clicked(101, StripSender::console());

    EXPECT_EQ(console.states(), c.after);
    QList<quint64> groups;
    for (int g = 1; g <= 3; ++g) groups << console.manager->groups().groupButtons().state(g);
    EXPECT_EQ(groups, c.groupsAfter);
    EXPECT_EQ(clients.master().groups, console.manager->groups().groupButtons().states());
    // The previous solo index is checked only under exclusive solo; 0 is A's position.
    if (c.soloOn) { EXPECT_EQ(UserSettingsManager::sharedInstance().prevSoloIndex(), c.prevSoloIndex); }
    // The master's address receives these five commands, in this order, after the click.
    EXPECT_EQ(clients.commands("127.0.0.9"),
              (QStringList{"SoloedChannels", "ActiveChannels", "GroupStates", "AutoSoloedChannels", "WirelessInfo"}));
}

// LinkedPair releases C but keeps D, turns group 1 Off and keeps hard group 2. NoLink leaves B Off
// because "None" links nothing. ExclusiveOff keeps C soloed and group 1 on.
INSTANTIATE_TEST_SUITE_P(
    Table, ExclusiveSolo,
    ::testing::Values(
        ExclusiveCase{
            "LinkedPair", true, "Lead", {Solo, Solo, Off, Hard}, {GroupStateOff, GroupStateHard, GroupStateOff}, 0},
        ExclusiveCase{
            "NoLink", true, "None", {Solo, Off, Off, Hard}, {GroupStateOff, GroupStateHard, GroupStateOff}, 0},
        ExclusiveCase{
            "ExclusiveOff", false, "Lead", {Solo, Solo, Solo, Hard}, {GroupStateOn, GroupStateHard, GroupStateOff}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The click releases the only solo, so no previous solo is recorded and the index reads -1.
TEST(ExclusiveSolo, ClickThatUnsolosSetsNoPreviousSolo) {
    UserSettingsManager::sharedInstance().setSoloOn(true);
    Console console(2);
    console.setStates({Solo, Off});
    console.manager->solo().clicked(101, StripSender::console());
    EXPECT_EQ(console.states(), (QList<quint64>{Off, Off}));
    EXPECT_EQ(UserSettingsManager::sharedInstance().prevSoloIndex(), -1);
}

// A client's click acts on its slot's copies under the slot's own exclusive-solo flag and group
// states, and only that slot's clients hear of it.
TEST(ExclusiveSolo, ClientClickActsOnItsSlot) {
    setHardSoloMutesAutoSolo(true);
    UserSettingsManager::sharedInstance().setSoloOn(false);
    Console console(3);
    Clients clients(*console.manager);
    console.manager->setClients(&clients);
    Slot& slot = clients.slot(1);
    slot.addresses = QStringList{"127.0.0.3"};
    // The slot works on its own copies of the strips. Its exclusive flag is on while the console's
    // is off, and its solo sits on strip C while the console's sits on B.
    slot.strips = copiesOf(console.list());
    slot.solo = true;
    slot.groups.setState(4, GroupStateOn);
    slot.groups.setState(5, GroupStateHard);
    slot.strips[2]->state().setChannelState(Solo);
    console.setStates({Off, Solo, Off});

    // The sender's address resolves to slot 1, so the rules act on that slot and not on the
    // console.
    console.manager->solo().clicked(101, StripSender::fromAddress(&clients, QStringLiteral("127.0.0.3")));

    // The slot's flag makes the click exclusive: A is soloed and C is released, group 4 goes Off
    // and hard group 5 stays. The console's own states stay as they were.
    EXPECT_EQ(statesOf(slot.strips), (QList<quint64>{Solo, Off, Off}));
    EXPECT_EQ(slot.groups.state(4), quint64(GroupStateOff));
    EXPECT_EQ(slot.groups.state(5), quint64(GroupStateHard));
    EXPECT_EQ(console.states(), (QList<quint64>{Off, Solo, Off}));
    // commands() gathers every address, so five commands in total shows only the slot's one client
    // was told.
    EXPECT_EQ(clients.commands(),
              (QStringList{"SoloedChannels", "ActiveChannels", "GroupStates", "AutoSoloedChannels", "WirelessInfo"}));
    EXPECT_EQ(clients.last("ActiveChannels")->value(), ids({101}));
    EXPECT_EQ(clients.last("GroupStates")->value(), slot.groups.toVariantList());
}

TEST(ExclusiveSolo, UnknownAddressActsOnTheConsoleAndSendsNothing) {
    UserSettingsManager::sharedInstance().setSoloOn(true);
    Console console(2);
    Clients clients(*console.manager);
    clients.master().addresses = QStringList{"127.0.0.9"};
    console.manager->setClients(&clients);
    console.setStates({Off, Solo});
    // This address belongs to no slot, so the click falls back to the console under its exclusive
    // flag; nothing is sent, not even to the master's address.
    console.manager->solo().clicked(101, StripSender::fromAddress(&clients, QStringLiteral("127.0.0.77")));
    EXPECT_EQ(console.states(), (QList<quint64>{Solo, Off}));
    EXPECT_TRUE(clients.sent.empty());
}

// A csID that is in no list toggles nothing; under exclusive solo the other solos still go and
// the states are still sent.
TEST(ExclusiveSolo, UnknownStripTogglesNothingButStillReleasesAndReports) {
    UserSettingsManager::sharedInstance().setSoloOn(true);
    Console console(2);
    Clients clients(*console.manager);
    clients.master().addresses = QStringList{"127.0.0.9"};
    console.manager->setClients(&clients);
    console.setStates({Solo, Hard});
    // 999 matches no strip. The exclusive release still drops A's plain solo and keeps B's hard
    // solo, and each of the two gestures sends the full set of five commands.
    console.manager->solo().clicked(999, StripSender::console());
    console.manager->solo().longClicked(999, StripSender::console());
    EXPECT_EQ(console.states(), (QList<quint64>{Off, Hard}));
    // Both gestures report the slot's states, in order, with the hard solo kept.
    const QStringList states{"SoloedChannels", "ActiveChannels", "GroupStates", "AutoSoloedChannels", "WirelessInfo"};
    EXPECT_EQ(clients.commands(), states + states);
    // The last SoloedChannels lists only the kept hard solo, and no channel is active.
    EXPECT_EQ(clients.last("SoloedChannels")->value(), ids({102}));
    EXPECT_EQ(clients.last("ActiveChannels")->value(), ids({}));
}

TEST(SoloClears, ClearLeavesHardSolosAndHardGroupsHardClearClearsEverything) {
    setHardSoloMutesAutoSolo(true);
    Console console(5);
    Clients clients(*console.manager);
    clients.master().addresses = QStringList{"127.0.0.9"};
    console.manager->setClients(&clients);
    // Strip 4 is marked for auto-solo; with the hard form set above, it stays Off while any solo
    // remains.
    console.strip(4).model().setAutoSolo(true);
    console.setStates({Solo, Hard, GroupHard, Off, Off});
    GroupButtonsModel& buttons = console.manager->groups().groupButtons();
    buttons.setState(1, GroupStateOn);
    buttons.setState(2, GroupStateHard);
    clients.master().groups = buttons.states();

    // clear releases only plain solos and groups that are on; Hard, GroupHard and hard group 2
    // stay, so strip 4 remains muted.
    console.manager->solo().clear();
    EXPECT_EQ(console.states(), (QList<quint64>{Off, Hard, GroupHard, Off, Off}));
    EXPECT_EQ(buttons.state(1), quint64(GroupStateOff));
    EXPECT_EQ(buttons.state(2), quint64(GroupStateHard));
    EXPECT_EQ(console.manager->solo().hardSoloedChannels(), ids({1, 2}));
    EXPECT_EQ(clients.master().groups, buttons.states());

    // hardClear resets every strip and group; with no solo left, the marked strip 4 enters Auto.
    console.manager->solo().hardClear();
    EXPECT_EQ(console.states(), (QList<quint64>{Off, Off, Off, Off, Auto}));
    EXPECT_EQ(buttons.states(), GroupStates());
    EXPECT_EQ(clients.master().groups, GroupStates());
    EXPECT_EQ(console.manager->solo().autoSoloedChannels(), ids({4}));
    // Strip 4 in Auto does not count as an active channel.
    EXPECT_TRUE(console.manager->solo().activeChannels().isEmpty());
    // Neither clear sends anything.
    EXPECT_TRUE(clients.sent.empty());
}

TEST(SoloClears, SlotClearsKeepTheirOwnRules) {
    Console console(3);
    Slot slot;
    slot.strips = copiesOf(console.list());
    slot.strips[0]->state().setChannelState(Solo);
    slot.strips[1]->state().setChannelState(Hard);
    slot.strips[2]->state().setChannelState(Auto);
    slot.groups.setState(1, GroupStateOn);
    slot.groups.setState(8, GroupStateHard);
    // The slot's soloClear keeps Hard and Auto and clears group 1 but not hard group 8. Its
    // soloHardClear below also takes Auto to Off, unlike the console's hardClear, which re-enters
    // Auto.
    ClientSlotRules::soloClear(slot);
    EXPECT_EQ(statesOf(slot.strips), (QList<quint64>{Off, Hard, Auto}));
    EXPECT_EQ(slot.groups.state(1), quint64(GroupStateOff));
    EXPECT_EQ(slot.groups.state(8), quint64(GroupStateHard));
    ClientSlotRules::soloHardClear(slot);
    EXPECT_EQ(statesOf(slot.strips), (QList<quint64>{Off, Off, Off}));
    EXPECT_EQ(slot.groups, GroupStates());
}

TEST(SoloLists, ChatNameIsTheFirstStripSoloedInAnyWay) {
    Console console(3);
    // With no strip soloed, the chat name is this placeholder text.
    EXPECT_EQ(console.manager->solo().activeChannelNamesForChat(), "(No channel selected)");
    console.setStates({Off, Auto, Hard});
    // An Auto strip counts, so strip 2 of 3 is named ahead of the hard-soloed third.
    EXPECT_EQ(console.manager->solo().activeChannelNamesForChat(), "Ch 2(2)");
}

}  // namespace
