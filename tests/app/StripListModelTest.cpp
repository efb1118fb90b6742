// The strip list editor's table model, headless: the item-model contract, the name rule, the
// clamps, multi-row and linked switches, the receiver, input and player menus after their lists
// changed, output pairs, client layouts and names, and the memory estimate.
#include <gtest/gtest.h>

#include "StripListEditorFixture.h"
#include "app/strips/ui/StripListModel.h"
#include "scenes/Player.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <functional>
#include <thread>

namespace {

using Fixture = StripListEditorFixture;

// Builds each index through the model's own index(), with no parent index, so the tests address
// cells as the view does.
QModelIndex cell(const StripListModel& model, int row, int column) { return model.index(row, column); }

}  // namespace

// Takes the model through a name edit, a multi-row switch, a strip added behind its back and pan
// edits in three segments, checking row and column counts on the way.
TEST(StripListModel, KeepsTheItemModelContractThroughSegmentsAndEdits) {
    Fixture f(6);
    StripListModel model(f.sources());
    // In fatal mode the Qt model tester aborts the test at the first breach of the item-model
    // contract during any of the edits, segment changes or the reload below, rather than only
    // logging it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.columnCount(), 13);
    model.setData(cell(model, 0, StripListModel::kName), QStringLiteral("Kick"));
    model.toggle(StripListModel::kScp, 1, {1, 2});
    // The strip is created on the list directly, so the model only shows it after reload(); the
    // row count goes from 6 to 7.
    f.strips.list().createChannelStrip();
    model.reload();
    EXPECT_EQ(model.rowCount(), 7);
    // Segments 2, 4 and 0 are visited in that order, so a pan edit is made in two client layouts
    // and then in the console's, each with the tester watching.
    for (int k : {2, 4, 0}) {
        model.setSegment(k);
        EXPECT_EQ(model.segment(), k);
        model.setData(cell(model, 3, StripListModel::kPan), QStringLiteral("20"));
    }
    // Every column must have a non-empty identifier; the audio history column's is also checked by
    // value.
    for (int column = 0; column < model.columnCount(); ++column)
        EXPECT_FALSE(StripListModel::columnIdentifier(column).isEmpty());
    EXPECT_EQ(StripListModel::columnIdentifier(StripListModel::kAudioHistory), "audioHistory");
}

// The cases show the rule: the part before "--" keeps at most 10 characters and the part after it
// at most 3, so "Lead Vocal Left--1234" becomes "Lead Vocal--123"; with two "--" the whole text is
// plain and is cut to 10 characters.
TEST(StripListModel, NameRuleAndCopiesInTheClientSlots) {
    const struct {
        QString typed, stored;
    } cases[] = {
        {"Lead Vocal Left--1234", "Lead Vocal--123"},
        {"Drums", "Drums"},
        {"Overhead Left", "Overhead L"},
        {"ab--cd--efgh", "ab--cd--ef"},  // three parts: plain text
        {"--1234", "--123"},
        {"Bass DI Box--", "Bass DI Bo--"},
    };
    Fixture f(3);
    StripListModel model(f.sources());
    // Each stored name must reach the console strip, the model's display value and the copy in
    // each of the four client slots.
    for (const auto& c : cases) {
        EXPECT_TRUE(model.setData(cell(model, 1, StripListModel::kName), c.typed)) << c.typed.toStdString();
        EXPECT_EQ(f.console(1).model().name(), c.stored) << c.typed.toStdString();
        EXPECT_EQ(model.data(cell(model, 1, StripListModel::kName)).toString(), c.stored);
        for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(f.copy(slot, 1).model().name(), c.stored) << slot;
    }
    // A client layout shows the console's names but does not edit them.
    model.setSegment(1);
    // In segment 1, a client layout, the name cell loses its editable flag and setData refuses the
    // change.
    EXPECT_FALSE(model.flags(cell(model, 0, StripListModel::kName)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(cell(model, 0, StripListModel::kName), QStringLiteral("Other")));
}

// Pan is kept in -100..100 and gain in -18..28. A leading space or plus sign is accepted, trailing
// letters are dropped ("12abc" gives 12), text with no number gives 0, and digit strings too long
// for an int still land on the nearest bound.
TEST(StripListModel, PanAndGainAreClampedInTheTableAndTheGainField) {
    const struct {
        int column;
        QString typed;
        int stored;
    } cases[] = {
        {StripListModel::kPan, "150", 100},
        {StripListModel::kPan, "-300", -100},
        {StripListModel::kPan, " 42", 42},
        {StripListModel::kPan, "12abc", 12},
        {StripListModel::kPan, "abc", 0},
        {StripListModel::kGain, "40", 28},
        {StripListModel::kGain, "-30", -18},
        {StripListModel::kGain, "+7", 7},
        {StripListModel::kGain, "99999999999999", 28},
        {StripListModel::kGain, "-99999999999999", -18},
    };
    Fixture f(4);
    StripListModel model(f.sources());
    for (const auto& c : cases) {
        ASSERT_TRUE(model.setData(cell(model, 2, c.column), c.typed));
        const auto& m = f.console(2).model();
        EXPECT_EQ(c.column == StripListModel::kPan ? m.pan() : m.gain(), c.stored) << c.typed.toStdString();
        // EditRole returns the stored number as text, so the cell shows the clamped value, not
        // what was typed.
        EXPECT_EQ(model.data(cell(model, 2, c.column), Qt::EditRole).toString(), QString::number(c.stored));
    }
    const struct {
        QString typed;
        int stored;
    } field[] = {{"40", 28}, {"-30", -18}, {"5", 5}};
    // setGains applies the same clamp to the listed rows only: rows 0 and 3 take 28, then -18,
    // then 5.
    for (const auto& c : field) {
        model.setGains({0, 3}, c.typed);
        EXPECT_EQ(f.console(0).model().gain(), c.stored);
        EXPECT_EQ(f.console(3).model().gain(), c.stored);
    }
    // Row 1 was never listed, so the last value, 5, must not reach it.
    EXPECT_NE(f.console(1).model().gain(), 5);  // not selected
}

TEST(StripListModel, SwitchClicksSetEverySelectedRow) {
    Fixture f(6);
    StripListModel model(f.sources());
    // "scp" of rows 1..3: row 2 (clicked) off, the others mixed: all three end on.
    f.console(1).model().setScpEnabled(true);
    f.console(2).model().setScpEnabled(false);
    f.console(3).model().setScpEnabled(false);
    f.console(4).model().setScpEnabled(false);
    // The clicked row decides: row 2 is off, so its negation, on, is written to every selected row
    // whatever its own state; row 4 is outside the selection and stays off.
    model.toggle(StripListModel::kScp, 2, {1, 2, 3});
    for (int row : {1, 2, 3}) EXPECT_TRUE(f.console(row).model().scpEnabled()) << row;
    EXPECT_FALSE(f.console(4).model().scpEnabled());
    // Clicked row on: the negation (off) goes to all selected rows.
    const struct {
        int column;
        bool (ChannelStripModel::*get)() const;
    } columns[] = {{StripListModel::kRf, &ChannelStripModel::rfWarnEnabled},
                   {StripListModel::kScp, &ChannelStripModel::scpEnabled}};
    // Member-function pointers let one loop check both the RF warning and the scp switch; whatever
    // row 0 held before, rows 0 and 5 both end on its negation.
    for (const auto& c : columns) {
        const bool before = (f.console(0).model().*c.get)();
        model.toggle(c.column, 0, {0, 5});
        EXPECT_EQ((f.console(0).model().*c.get)(), !before);
        EXPECT_EQ((f.console(5).model().*c.get)(), !before);
    }
    // A click outside the list changes nothing.
    const bool scp = f.console(0).model().scpEnabled();
    // Row 6 is one past the last of six rows and -1 is before the first, so both clicks are
    // ignored even though row 0 is selected.
    model.toggle(StripListModel::kScp, 6, {0});
    model.toggle(StripListModel::kScp, -1, {0});
    EXPECT_EQ(f.console(0).model().scpEnabled(), scp);
}

TEST(StripListModel, AutoSoloAndAudioHistoryReachTheLinkedStrips) {
    const struct {
        int column;
        QString clickedGroup;
        bool linkedFollow;
    } cases[] = {
        {StripListModel::kAutoSolo, "3", true},     {StripListModel::kAutoSolo, "None", false},
        {StripListModel::kAudioHistory, "3", true}, {StripListModel::kAudioHistory, "None", false},
        {StripListModel::kRf, "3", false},  // other switches never follow links
    };
    for (const auto& c : cases) {
        // A fresh fixture and model per case keep one case's switch states and signal counts out
        // of the next.
        Fixture f(6);
        StripListModel model(f.sources());
        QSignalSpy memory(&model, &StripListModel::memoryChanged);
        // Rows 1, 4 and 5 share group 3, then row 1 is moved to the case's group; with "None" the
        // clicked row has no links, so rows 4 and 5 must stay off.
        for (int row : {1, 4, 5}) f.console(row).model().setLinkGroup(QStringLiteral("3"));
        f.console(1).model().setLinkGroup(c.clickedGroup);
        // Every switch starts off, so the expectations depend only on the toggle.
        for (int row = 0; row < 6; ++row) {
            f.console(row).model().setAutoSolo(false);
            f.console(row).model().setAudioHistory(false);
            f.console(row).model().setRfWarnEnabled(false);
        }
        // Only rows 0 and 1 are selected and row 1 is clicked; rows 4 and 5 can turn on only
        // through the link, and row 2 is a control that nothing should reach.
        model.toggle(c.column, 1, {0, 1});
        auto value = [&](int row) {
            const auto& m = f.console(row).model();
            return c.column == StripListModel::kAutoSolo       ? m.autoSolo()
                   : c.column == StripListModel::kAudioHistory ? m.audioHistory()
                                                               : m.rfWarnEnabled();
        };
        EXPECT_TRUE(value(0));
        EXPECT_TRUE(value(1));
        EXPECT_EQ(value(4), c.linkedFollow) << c.clickedGroup.toStdString();
        EXPECT_EQ(value(5), c.linkedFollow);
        EXPECT_FALSE(value(2));
        // Audio history is also copied to each client slot, and a toggle emits memoryChanged once,
        // however many rows it touched.
        if (c.column == StripListModel::kAudioHistory) {
            // The clients' copies follow the console's switch.
            for (int slot = 0; slot < 4; ++slot) {
                EXPECT_TRUE(f.copy(slot, 0).model().audioHistory());
                EXPECT_EQ(f.copy(slot, 5).model().audioHistory(), c.linkedFollow);
                EXPECT_FALSE(f.copy(slot, 2).model().audioHistory());
            }
            EXPECT_EQ(memory.count(), 1);
        }
    }
}

TEST(StripListModel, ReceiverMenuAssignsTheReceiverChosenAfterTheListChanged) {
    Fixture f(4);
    f.receivers = {"R1", "R2", "R3"};
    StripListModel model(f.sources());
    f.console(0).model().setWirelessName(QStringLiteral("R2"));
    // "Gone" is not in the registry, so row 3 displays "No device".
    f.console(3).model().setWirelessName(QStringLiteral("Gone"));
    // The menu is "No device" followed by one item per receiver; R2's item is disabled because
    // strip 0 holds it.
    auto items = model.menuItems(StripListModel::kWireless);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].title, "No device");
    EXPECT_TRUE(items[0].enabled);
    EXPECT_FALSE(items[2].enabled);  // bound to strip 0
    EXPECT_TRUE(items[3].enabled);
    EXPECT_EQ(model.data(cell(model, 3, StripListModel::kWireless)).toString(), "No device");
    // The registry now knows one more receiver ahead of the others; the menu the operator opened
    // still holds R1..R3, and its third item is R3, whatever its place in the new list.
    f.receivers = {"R0", "R1", "R2", "R3"};
    // With kChoiceRole setData takes the menu item's identity, not its text or position; the
    // receiver is stored on the console strip and on every client copy.
    EXPECT_TRUE(
        model.setData(cell(model, 1, StripListModel::kWireless), items[3].identity, StripListModel::kChoiceRole));
    EXPECT_EQ(f.console(1).model().wirelessName(), "R3");
    EXPECT_EQ(model.data(cell(model, 1, StripListModel::kWireless)).toString(), "R3");
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(f.copy(slot, 1).model().wirelessName(), "R3");
    // A receiver bound to another strip is refused.
    EXPECT_FALSE(
        model.setData(cell(model, 2, StripListModel::kWireless), QStringLiteral("R2"), StripListModel::kChoiceRole));
    // A refusal raises this alert and leaves row 2 as it was.
    EXPECT_EQ(f.alerts.messages.value(0), "Wireless device is already assigned to another channel strip.");
    EXPECT_EQ(f.console(2).model().wirelessName(), "No device");
    // "No device" is always accepted.
    EXPECT_TRUE(
        model.setData(cell(model, 0, StripListModel::kWireless), items[0].identity, StripListModel::kChoiceRole));
    EXPECT_EQ(f.console(0).model().wirelessName(), "No device");
    // Once strip 0 lets go of R2, a freshly built menu enables its item again.
    EXPECT_TRUE(model.menuItems(StripListModel::kWireless)[2].enabled);
}

TEST(StripListModel, PlayerMenuAssignsThePlayerChosenAfterTheCastChanged) {
    Fixture f(3);
    f.addPlayer("Ann");
    f.addPlayer("Bob");
    f.addPlayer("Cid");
    StripListModel model(f.sources());
    // Counts menu rebuilds over all four choices below; only the choice of a player who has left
    // should cause one.
    QSignalSpy rebuilt(&model, &StripListModel::menusRebuilt);
    const auto items = model.menuItems(StripListModel::kPlayer);
    ASSERT_EQ(items.size(), 4);
    // Player titles are numbered from 1 by position in the cast.
    EXPECT_EQ(items[3].title, "3: Cid");
    // Bob leaves the cast and Dan joins at its head: positions move, identities do not.
    f.players.players().erase(f.players.players().begin() + 1);
    // The cast is now Dan, Ann, Cid, while the menu taken above still lists Ann, Bob, Cid.
    f.addPlayer("Dan", 0);
    const struct {
        int item;
        bool accepted;
        QString stored;
        int newPlayerMessages;
    } cases[] = {
        {3, true, "Cid", 1},  // the player seen in the menu, now at another position
        {2, false, "Cid", 0},  // Bob is gone: refused, the menus are built again
        {0, true, "No player", 0},  // "No player" sends nothing
        {1, true, "Ann", 1},
    };
    // Sent messages are cleared per case, so each case counts only what its own choice sent: one
    // NewPlayer for an accepted player, none for "No player" or a refusal.
    for (const auto& c : cases) {
        f.sent.clear();
        EXPECT_EQ(
            model.setData(cell(model, 1, StripListModel::kPlayer), items[c.item].identity, StripListModel::kChoiceRole),
            c.accepted)
            << c.item;
        // A refused choice keeps the previous value, so after the Bob case the strip still holds
        // Cid.
        EXPECT_EQ(f.console(1).model().playerName(), c.stored);
        for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(f.copy(slot, 1).model().playerName(), c.stored);
        ASSERT_EQ(f.sent.size(), c.newPlayerMessages);
        if (c.newPlayerMessages) {
            EXPECT_EQ(f.sent[0].value("Command").toString(), "NewPlayer");
            EXPECT_EQ(f.sent[0].value("Value").toMap().value("Name").toString(), c.stored);
        }
    }
    EXPECT_EQ(rebuilt.count(), 1);
    // A fresh menu follows the new cast: Dan is first, and row 1's Ann shows her new position, 2.
    const auto fresh = model.menuItems(StripListModel::kPlayer);
    ASSERT_EQ(fresh.size(), 4);
    EXPECT_EQ(fresh[1].title, "1: Dan");
    EXPECT_EQ(model.data(cell(model, 1, StripListModel::kPlayer)).toString(), "2: Ann");
}

TEST(StripListModel, InputMenuRefusesInputsInUse) {
    Fixture f(3);  // inputs 0, 1, 2 of 8
    StripListModel model(f.sources());
    // Titles are one-based, "1".."8" after "None", while setData takes zero-based inputs, with -1
    // for none; so Fixture(3)'s strips hold inputs 0, 1 and 2.
    const auto items = model.menuItems(StripListModel::kInputChannel);
    ASSERT_EQ(items.size(), 9);
    EXPECT_EQ(items[0].title, "None");
    EXPECT_EQ(items[8].title, "8");
    const struct {
        int input;
        bool accepted;
        int stored;
    } cases[] = {
        {1, false, 1},  // its own input is in use too
        {0, false, 1},  // strip 0's
        {5, true, 5},    {-1, true, -1},  // none always
        {8, false, -1},  // not a device input
        {-2, false, -1},
    };
    // Alerts are cleared per case; only the refusal of an in-range input that is in use alerts,
    // while 8 and -2 are refused silently.
    for (const auto& c : cases) {
        f.alerts.messages.clear();
        EXPECT_EQ(model.setData(cell(model, 1, StripListModel::kInputChannel), c.input, StripListModel::kChoiceRole),
                  c.accepted)
            << c.input;
        EXPECT_EQ(f.console(1).model().audioInput(), c.stored);
        EXPECT_EQ(f.copy(0, 1).model().audioInput(), c.stored);
        const bool inUse = !c.accepted && c.input >= 0 && c.input < 8;
        EXPECT_EQ(f.alerts.messages, inUse ? QStringList{"Audio input is already in use"} : QStringList{});
    }
    // After -1 is stored the cell reads "None".
    EXPECT_EQ(model.data(cell(model, 1, StripListModel::kInputChannel)).toString(), "None");
}

TEST(StripListModel, LinkAndPageChoices) {
    Fixture f(3);
    StripListModel model(f.sources());
    const auto links = model.menuItems(StripListModel::kLink);
    // 25 items: "None" plus one per link group; item 7 stores "7" and item 0 stores "None".
    ASSERT_EQ(links.size(), 25);
    EXPECT_TRUE(model.setData(cell(model, 2, StripListModel::kLink), links[7].identity, StripListModel::kChoiceRole));
    EXPECT_EQ(f.console(2).model().linkGroup(), "7");
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(f.copy(slot, 2).model().linkGroup(), "7");
    // The background of a cell in group 7 must differ from the colour shown for "None".
    const QColor seven = model.data(cell(model, 2, StripListModel::kLink), Qt::BackgroundRole).value<QColor>();
    EXPECT_TRUE(model.setData(cell(model, 2, StripListModel::kLink), links[0].identity, StripListModel::kChoiceRole));
    EXPECT_EQ(f.console(2).model().linkGroup(), "None");
    EXPECT_NE(model.data(cell(model, 2, StripListModel::kLink), Qt::BackgroundRole).value<QColor>(), seven);
    // panelChanged sets only the listed rows 0 and 2, so row 1 keeps "A"; the panel's EditRole is
    // its index, 1 for "B".
    model.panelChanged({0, 2}, QStringLiteral("B"));
    EXPECT_EQ(f.console(0).model().panel(), "B");
    EXPECT_EQ(f.console(1).model().panel(), "A");
    EXPECT_EQ(model.data(cell(model, 2, StripListModel::kPanel), Qt::EditRole).toInt(), 1);
}

TEST(StripListModel, OutputPairsPerDeviceAndTheConsoleRefusal) {
    const struct {
        int outputs;
        QStringList items;
    } devices[] = {
        {8, {"None", "1-2", "3-4", "5-6", "7-8"}},
        {5, {"None", "1-2", "3-4"}},
        {1, {"None"}},
    };
    // Outputs are offered in pairs after "None" and a lone last output is dropped: 5 outputs give
    // two pairs and 1 gives none.
    for (const auto& d : devices) {
        Fixture f(1);
        f.outputs = d.outputs;
        StripListModel model(f.sources());
        EXPECT_EQ(model.outputItems(), d.items) << d.outputs;
    }
    Fixture f(2);
    StripListModel model(f.sources());
    // In the console segment choosing item 2, "3-4", stores 2 as the monitor value.
    EXPECT_TRUE(model.outputChanged(2));  // 3-4
    EXPECT_EQ(f.monitor, 2);
    // "None" is refused for the console with an alert, and the monitor keeps 2.
    EXPECT_FALSE(model.outputChanged(0));
    EXPECT_EQ(f.alerts.messages, QStringList{"Master has to be assigned to output channels!"});
    EXPECT_EQ(f.monitor, 2);
    EXPECT_EQ(model.outputItem(), 2);
    // Each segment keeps its own choice: slot 2 starts at item 0, item 3 stores 5 as the slot's
    // output, and switching back and forth shows 2 for the console and 3 for the slot.
    model.setSegment(3);  // slot 2
    EXPECT_EQ(model.outputItem(), 0);
    EXPECT_TRUE(model.outputChanged(3));  // 5-6
    EXPECT_EQ(f.clientSlots->client(2).audioOutput(), 5);
    model.setSegment(0);
    EXPECT_EQ(model.outputItem(), 2);
    model.setSegment(3);
    EXPECT_EQ(model.outputItem(), 3);
    // For a client slot "None" is accepted and stored as -1.
    EXPECT_TRUE(model.outputChanged(0));
    EXPECT_EQ(f.clientSlots->client(2).audioOutput(), -1);
}

TEST(StripListModel, ClientLayoutEditsChangeOnlyThatSlotsCopies) {
    Fixture f(4);
    StripListModel model(f.sources());
    // Segment k shows client slot k-1, so segment 2 edits slot 1's copies; channelEnabled is a
    // column there, the wireless receiver is not.
    model.setSegment(2);  // slot 1
    EXPECT_TRUE(StripListModel::columnShown(StripListModel::kChannelEnabled, 2));
    EXPECT_FALSE(StripListModel::columnShown(StripListModel::kWireless, 2));
    const int row = 1;
    // The csID finds the same strip in the console list and in each slot, whatever its row.
    const qint64 csID = model.controllerAt(row)->model().csID();
    model.setData(cell(model, row, StripListModel::kPan), QStringLiteral("-40"));
    model.setData(cell(model, row, StripListModel::kGain), QStringLiteral("9"));
    model.toggle(StripListModel::kChannelEnabled, row, {row});
    model.toggle(StripListModel::kAutoSolo, row, {row});
    model.panelChanged({row}, QStringLiteral("B"));
    // Slot 1's copy must carry every one of the five edits.
    const auto copy = f.clientSlots->client(1).controllerByID(csID);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->model().pan(), -40);
    EXPECT_EQ(copy->model().gain(), 9);
    EXPECT_FALSE(copy->model().channelEnabled());
    EXPECT_TRUE(copy->model().autoSolo());
    EXPECT_EQ(copy->model().panel(), "B");
    const auto console = f.strips.list().controllerByID(csID);
    const auto other = f.clientSlots->client(0).controllerByID(csID);
    // The console strip and slot 0's copy keep the starting values: pan 0, gain 0, channel
    // enabled, auto solo off, page "A".
    for (const auto& strip : {console.get(), other.get()}) {
        EXPECT_EQ(strip->model().pan(), 0);
        EXPECT_EQ(strip->model().gain(), 0);
        EXPECT_TRUE(strip->model().channelEnabled());
        EXPECT_FALSE(strip->model().autoSolo());
        EXPECT_EQ(strip->model().panel(), "A");
    }
}

TEST(StripListModel, ClientNamesAreCutTo16AndLabelTheirSegments) {
    Fixture f(1);
    StripListModel model(f.sources());
    QSignalSpy labels(&model, &StripListModel::segmentLabelsChanged);
    // Unnamed slots are labelled "Client 1".."Client 4" after "Master".
    EXPECT_EQ(model.segmentLabels(), (QStringList{"Master", "Client 1", "Client 2", "Client 3", "Client 4"}));
    // In segment 0 setClientName does nothing and emits no label change.
    model.setClientName(QStringLiteral("ignored in the console's segment"));
    EXPECT_EQ(labels.count(), 0);
    model.setSegment(4);
    // Segment 4 is slot 3; the name keeps its first 16 characters, and the label, the model's name
    // and one segmentLabelsChanged follow.
    model.setClientName(QStringLiteral("Monitor engineer 2"));  // 18 characters
    EXPECT_EQ(f.clientSlots->client(3).clientName(), "Monitor engineer");
    EXPECT_EQ(model.segmentLabels().value(4), "Monitor engineer");
    EXPECT_EQ(model.clientName(), "Monitor engineer");
    EXPECT_EQ(labels.count(), 1);
}

TEST(StripListModel, MemoryEstimateOfTheAudioHistories) {
    const struct {
        int strips;
        double physical;
        QString text;
        bool red;
    } cases[] = {
        {10, 1e9, "Audio memory usage 0.58GB", true},
        {10, 16e9, "Audio memory usage 0.58GB", false},
        {0, 1e9, "Audio memory usage 0.00GB", false},
        {1, 0.1e9, "Audio memory usage 0.06GB", true},
    };
    // The cases fit about 0.058GB per recording strip, shown with two decimals: 10 strips give
    // 0.58GB and 1 gives 0.06GB. Red depends on physical memory: 0.58GB is red against 1e9 bytes
    // but not against 16e9.
    for (const auto& c : cases) {
        Fixture f(12);
        f.physical = c.physical;
        for (int row = 0; row < c.strips; ++row) f.console(row).model().setAudioHistory(true);
        StripListModel model(f.sources());
        model.setSegment(1);  // the console's strips count, whatever is shown
        EXPECT_EQ(model.memoryText(), c.text);
        EXPECT_EQ(model.memoryRed(), c.red) << c.physical;
    }
}

// The model is main thread only, and says so at every entry point: called from another thread,
// a debug build (the sanitizer build among them) aborts with the entry point's name. Release
// builds compile the check out (platform/MainThread.h), so the test is built under the same
// condition as the check.
#if !defined(NDEBUG)
TEST(StripListModelDeathTest, EntryPointsAbortOnAnotherThread) {
    // The application has threads of its own: the child runs the test again from the start
    // instead of forking this process.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The flag is process-wide, so it is saved above and restored at the end, or it would hold for
    // later death tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Fixture f(2);
    StripListModel model(f.sources());
    // Each call runs on a new thread that is joined, so the check fires off the main thread while
    // the caller waits.
    const auto onAnotherThread = [](const std::function<void()>& call) { std::thread(call).join(); };
    const QModelIndex name = cell(model, 0, StripListModel::kName);
    // Appended to each entry point's qualified name, this regex must match the abort message.
    const char* const message = ".* is main thread only, called on another thread";
    // One statement a line: the child finds its death test by the line.
    EXPECT_DEATH(onAnotherThread([&] { model.rowCount(); }), std::string("StripListModel::rowCount") + message);
    EXPECT_DEATH(onAnotherThread([&] { model.data(name); }), std::string("StripListModel::data") + message);
    EXPECT_DEATH(onAnotherThread([&] { model.setData(name, QStringLiteral("Kick")); }),
                 std::string("StripListModel::setData") + message);
    EXPECT_DEATH(onAnotherThread([&] { model.reload(); }), std::string("StripListModel::reload") + message);
    // The calls died in child processes: here, on the main thread, the model serves as before.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_NE(f.console(0).model().name(), "Kick");
    GTEST_FLAG_SET(death_test_style, style);
}
#endif
