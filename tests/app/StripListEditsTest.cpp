// The strip list editor's operations without a window: adding, removing, patching, reordering,
// copying a layout, the output-pair check and Close, against a window, prompts, alerts and a
// console that record what they are asked, over a real strip list and client rig.

#include "TestSupport.h"
#include "app/shell/ShellInterfaces.h"
#include "app/strips/StripListEdits.h"
#include "app/strips/TypedNumber.h"
#include "audio/LongBufferManager.h"
#include "core/NotificationNames.h"
#include "remote/SlotsTestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using slotstest::idsOf;

// Everything the fakes are asked, in one list, so that the order across them shows.
struct Journal {
    // All the fakes write into one list, so the relative order of engine, view and alert calls can
    // be checked.
    QStringList calls;
    void add(const QString& call) { calls << call; }
};

// Records table reloads and closes; rows stands for the selection and shown for the segment the
// editor reads.
struct FakeView : StripListEditorView {
    Journal& journal;
    QList<int> rows;
    int shown = 0;
    explicit FakeView(Journal& j) : journal(j) {}
    void reloadTable() override { journal.add("reloadTable"); }
    QList<int> selectedRows() const override { return rows; }
    void setSelectedRows(const QList<int>& r) override { rows = r; }
    int segment() const override { return shown; }
    void closeWindow() override { journal.add("closeWindow"); }
};

// Hands out queued answers in order and records each question; an empty queue answers nullopt, as
// a cancelled prompt does.
struct FakePrompt : TextPrompt {
    std::deque<std::optional<QString>> answers;
    QStringList questions;
    std::optional<QString> askText(const QString& question) override {
        questions << question;
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// The exact Yes/Cancel button list is asserted on every question; questions are not journaled, so
// journal checks see only messages.
struct FakeAlerts : Alerts {
    Journal& journal;
    QStringList messages, questions;
    std::deque<int> answers;  // button index; "Cancel" (1) when none is queued
    explicit FakeAlerts(Journal& j) : journal(j) {}
    void message(const QString& text) override {
        messages << text;
        journal.add("message");
    }
    int ask(const QString& text, const QString&, const QStringList& buttons) override {
        questions << text;
        EXPECT_EQ(buttons, QStringList({"Yes", "Cancel"}));
        if (answers.empty()) return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Each engine, mapping and broadcast step only logs its name. slotStrips and copyConsoleLayout act
// on the rig's real slots, and rearrangeHistories keeps both id lists so a test can compare them.
struct RecordingConsole : StripEditsConsole {
    Journal& journal;
    slotstest::Slots& rig;
    int output = 0;
    // One entry per client slot, -1 for no pair; the Close cases read a client value of 1 as pair
    // 1-2 and 7 as 7-8, while console output 0 is 1-2 and 2 is 3-4.
    QList<int> outputs{-1, -1, -1, -1};
    QList<qint64> historyOld, historyNew;
    RecordingConsole(Journal& j, slotstest::Slots& s) : journal(j), rig(s) {}
    void stopEngine() override { journal.add("stopEngine"); }
    void startEngine() override { journal.add("startEngine"); }
    void setEngineMute(bool mute) override { journal.add(mute ? "mute" : "unmute"); }
    int outputChannel() const override { return output; }
    void endReplays() override { journal.add("endReplays"); }
    void mapOutputChannels() override { journal.add("mapOutputChannels"); }
    void updateChannels() override { journal.add("updateChannels"); }
    void mapChannels() override { journal.add("mapChannels"); }
    QList<int> clientOutputs() const override { return outputs; }
    ChannelStripList& slotStrips(int slot) override { return rig.slot(slot).channelStripControllers(); }
    void copyConsoleLayout(int slot) override {
        journal.add(QStringLiteral("copyConsoleLayout %1").arg(slot));
        // The slot's copies are really replaced, so tests can check the copied layout and not only
        // the call.
        rig.slot(slot).updateWithControllers(rig.strips());
    }
    void sendWirelessInfo() override { journal.add("sendWirelessInfo"); }
    void sendAutoSolos() override { journal.add("sendAutoSolos"); }
    void updateClients() override { journal.add("updateClients"); }
    void sendMicCheckArrayToEveryone() override { journal.add("sendMicCheckArrayToEveryone"); }
    void rearrangeHistories(const QList<qint64>& o, const QList<qint64>& n) override {
        journal.add("rearrangeHistories");
        historyOld = o;
        historyNew = n;
    }
    void checkInputChannels() override { journal.add("checkInputChannels"); }
    void post(const QString& notification) override { journal.add("post " + notification); }
};

// A console list of `strips` strips on a device of `inputs` inputs, the editor over it, and a
// pause the test ends by hand.
struct Editor {
    // Declared first because the view, alerts and console fakes keep references to it.
    Journal journal;
    slotstest::Slots rig;
    FakeView view{journal};
    FakePrompt prompt;
    FakeAlerts alerts{journal};
    RecordingConsole console{journal, rig};
    // The continuation the editor gave its pause, held until endPause runs it, so a test can look
    // at the state in the middle of the pause.
    std::function<void()> paused;
    int pauseMs = -1;
    std::unique_ptr<StripListEdits> edits;

    // The default 128 inputs keep the input count from being what limits adding strips.
    explicit Editor(int strips, int inputs = 128) {
        rig.inputs = inputs;
        rig.addStrips(strips);
        edits = std::make_unique<StripListEdits>(*rig.console, console, view, prompt, alerts);
        // Replaces the editor's timer: the length and the continuation are stored, and nothing
        // runs until endPause.
        edits->setPause([this](int ms, std::function<void()> then) {
            pauseMs = ms;
            paused = std::move(then);
        });
    }
    ChannelStripList& strips() { return rig.strips(); }
    int count() { return int(strips().size()); }
    // Each strip's audio input in list order, with -1 for none.
    QList<int> inputs() {
        QList<int> out;
        for (const auto& s : strips()) out << s->model().audioInput();
        return out;
    }
    // Ends the pause as the timer would.
    void endPause() {
        ASSERT_TRUE(paused);
        // The continuation is taken out and the slot cleared before it runs, so a pause that the
        // continuation starts itself is kept.
        auto then = std::move(paused);
        paused = nullptr;
        then();
    }
};

// positions lists old positions in the new order; for example, ids {a, b, c} with {2, 0, 1} give
// {c, a, b}.
QList<qint64> reordered(const QList<qint64>& ids, const std::vector<int>& positions) {
    QList<qint64> out;
    for (int p : positions) out << ids[p];
    return out;
}

// ---------------------------------------------------------------------------------------------

TEST(StripListEditsDrop, RowsLandWhereTheDropPutsThem) {
    struct Case {
        const char* what;
        QList<int> rows;
        int dropRow;
        std::optional<int> first;
        // first is the expected result of dropPosition: the row where the first dragged row lands.
        std::vector<int> order;  // old positions in the new order; empty when refused
    };
    // In the first case two dragged rows lie above drop row 5, so they land at 5 - 2 = 3; the
    // rest, 0 3 4 5 6 7, take the dragged rows 1 and 2 at index 3.
    const std::vector<Case> cases = {
        {"two rows down: the drop row is lowered by both", {1, 2}, 5, 3, {0, 3, 4, 1, 2, 5, 6, 7}},
        {"one row to the top", {6}, 0, 0, {6, 0, 1, 2, 3, 4, 5, 7}},
        {"rows 0 and 7 above row 1: only row 0 lies above", {0, 7}, 1, 0, {0, 7, 1, 2, 3, 4, 5, 6}},
        {"drop inside the dragged rows", {1, 4}, 3, 2, {0, 2, 1, 4, 3, 5, 6, 7}},
        {"drop below every row", {2, 5}, 8, 6, {0, 1, 3, 4, 6, 7, 2, 5}},
        {"drop above every dragged row", {3, 5, 6}, 1, 1, {0, 3, 5, 6, 1, 2, 4, 7}},
        {"non-contiguous rows around the drop", {0, 3, 6}, 5, 3, {1, 2, 4, 0, 3, 6, 5, 7}},
        {"drop on one of the dragged rows", {2, 4}, 4, std::nullopt, {}},
        {"a row outside the list", {2, 8}, 0, std::nullopt, {}},
        {"drop row past the end", {2}, 9, std::nullopt, {}},
        {"no rows", {}, 3, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The static check is made against a list of 8, the same length as the editor built next.
        EXPECT_EQ(StripListEdits::dropPosition(c.rows, c.dropRow, 8), c.first);

        // A fresh editor for each case, so that one case's reorder cannot carry into the next.
        Editor e(8);
        const QList<qint64> before = idsOf(e.strips());
        const bool moved = e.edits->acceptDrop(c.rows, c.dropRow);
        EXPECT_EQ(moved, c.first.has_value());
        if (!moved) {
            EXPECT_EQ(idsOf(e.strips()), before);
            EXPECT_TRUE(e.journal.calls.isEmpty()) << "a refused drop leaves the engine running";
            continue;
        }
        EXPECT_EQ(idsOf(e.strips()), reordered(before, c.order));
        QList<int> selection;
        // After a drop the moved rows are selected as one run starting at first; for example,
        // first 3 with two rows selects 3 and 4.
        for (int i = 0; i < c.rows.size(); ++i) selection << *c.first + i;
        EXPECT_EQ(e.view.rows, selection);
        // The histories are rearranged while the engine is stopped and before the table is
        // reloaded.
        EXPECT_EQ(e.journal.calls, QStringList({"stopEngine", "rearrangeHistories", "reloadTable", "startEngine"}));
        EXPECT_EQ(e.console.historyOld, before);
        EXPECT_EQ(e.console.historyNew, idsOf(e.strips()));
    }
}

TEST(StripListEditsDrop, ClientLayoutReordersOnlyTheSlotsCopies) {
    Editor e(5);
    // Slot 2 gets a copy of the console list; segment 3 below selects that slot.
    e.rig.slot(2).updateWithControllers(e.strips());
    const QList<qint64> console = idsOf(e.strips());
    e.view.shown = 3;
    ASSERT_TRUE(e.edits->acceptDrop({4}, 0));
    EXPECT_EQ(idsOf(e.rig.slot(2).channelStripControllers()), reordered(console, {4, 0, 1, 2, 3}));
    EXPECT_EQ(idsOf(e.strips()), console);
    // A client layout reorder leaves the console order and its level histories alone.
    EXPECT_FALSE(e.journal.calls.contains("rearrangeHistories"));
}

// The level, RF, RF A, RF B and diversity rows move with their strips in the history store; the
// alert and quality rows stay at their positions.
TEST(StripListEditsDrop, HistoriesMoveWithTheirStripsInTheStore) {
    Editor e(6);
    LongBufferManager::Collaborators h;
    h.runTimer = false;
    h.longRingBufLen = 10;
    // A history store without its timer, filled by hand below.
    LongBufferManager history(std::move(h));
    // Every byte of a row says its kind and its strip's position before the drop.
    for (int kind = 0; kind < kLevelHistoryKinds; ++kind) {
        std::uint8_t column[LongBufferManager::kChannels] = {};
        // Each byte encodes kind and old position: for kind 0, strip 2 holds 12; for kind 1, strip
        // 2 holds 22.
        for (int p = 0; p < 6; ++p) column[p] = std::uint8_t(10 * (kind + 1) + p);
        // Three columns of six channels each, so that every row holds three bytes.
        for (int i = 0; i < 3; ++i) history.ring(LevelHistoryKind(kind)).produceOne(column, 6);
    }
    StripEditsConsoleOnManagers::Collaborators with;
    with.strips = e.rig.console.get();
    with.history = &history;
    StripEditsConsoleOnManagers managers(with);
    // A second editor over real managers, so the drop really rearranges the history store.
    StripListEdits edits(*e.rig.console, managers, e.view, e.prompt, e.alerts);

    // Rows 1 and 4 above row 0: the new order is 1, 4, 0, 2, 3, 5.
    ASSERT_TRUE(edits.acceptDrop({4, 1}, 0));
    // from[p] is the old position of the strip now at row p.
    const std::vector<int> from{1, 4, 0, 2, 3, 5};
    for (int kind = 0; kind < kLevelHistoryKinds; ++kind) {
        const bool follows = kind != LevelHistoryKindAlert && kind != LevelHistoryKindQl;
        for (int p = 0; p < 6; ++p) {
            std::uint8_t bytes[3] = {};
            ASSERT_EQ(history.ring(LevelHistoryKind(kind)).getChannelData(bytes, 3, p), 3);
            // For example, kind 0 at row 1 follows its strip, so it expects 10 + from[1] = 14; an
            // alert row 1 keeps its own value.
            const int expected = 10 * (kind + 1) + (follows ? from[size_t(p)] : p);
            for (std::uint8_t b : bytes) EXPECT_EQ(b, expected) << "kind " << kind << " row " << p;
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(StripListEditsPatch, FirstInputAtTheEdgesOfTheDevice) {
    struct Case {
        const char* answer;
        std::optional<QList<int>> selectedInputs;  // none: refused, nothing changes
    };
    // Eight inputs; strips 0..5 on inputs 0..5; rows 1, 3 and 4 selected.
    const std::vector<Case> cases = {
        {"1", QList<int>{0, 1, 2}}, {"6", QList<int>{5, 6, 7}},    {"7", std::nullopt},
        {"0", std::nullopt},        {"-2", std::nullopt},          {"", std::nullopt},
        {"x", std::nullopt},        {"99999999999", std::nullopt}, {"2 please", QList<int>{1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Six strips on inputs 0 to 5 of an 8-input device, as the comment above the cases says.
        Editor e(6, 8);
        // The rows are given out of order; the expected inputs show them patched in ascending row
        // order.
        e.view.rows = {4, 1, 3};
        e.prompt.answers.push_back(QString::fromLatin1(c.answer));
        e.alerts.answers.push_back(0);  // "Yes" to the conflict question, when asked
        const QList<int> before = e.inputs();
        e.edits->patchSelectedClicked();
        EXPECT_EQ(e.prompt.questions, QStringList{"Enter the first input channel"});
        if (!c.selectedInputs) {
            EXPECT_EQ(e.inputs(), before);
            ASSERT_EQ(e.alerts.messages.size(), 1);
            // Answers are 1-based: "6" puts three rows on inputs 5, 6 and 7, while "7" would need
            // a ninth input and is refused.
            EXPECT_TRUE(e.alerts.messages[0].contains("the inputs 1 to 8")) << e.alerts.messages[0].toStdString();
            continue;
        }
        EXPECT_TRUE(e.alerts.messages.isEmpty());
        const QList<int> after = e.inputs();
        EXPECT_EQ((QList<int>{after[1], after[3], after[4]}), *c.selectedInputs);
        // Every other strip either kept its input or, holding one of the new inputs, lost it.
        for (int p : {0, 2, 5}) {
            // A strip that held one of the new inputs must now show -1; every other strip keeps
            // its input.
            if (c.selectedInputs->contains(before[p]))
                EXPECT_EQ(after[p], -1) << p;
            else
                EXPECT_EQ(after[p], before[p]) << p;
        }
        EXPECT_EQ(e.journal.calls.count("reloadTable"), 2);
        EXPECT_FALSE(e.journal.calls.contains("stopEngine")) << "patching does not stop the engine";
    }
}

TEST(StripListEditsPatch, ConflictsAreAskedAboutAndOwnSelectedStripsAreNone) {
    struct Case {
        const char* what;
        QList<int> rows;
        QString first;
        int answer;
        bool asked;
        QList<int> inputs;
    };
    // Strips 0..5 on inputs 0..5 (shown 1..6).
    const std::vector<Case> cases = {
        {"input 5 is taken by strip 4: Yes frees it", {0, 1, 2}, "4", 0, true, {3, 4, 5, -1, -1, -1}},
        {"Cancel changes nothing", {0, 1, 2}, "4", 1, true, {0, 1, 2, 3, 4, 5}},
        {"selected strips inside the range are no conflict", {2, 3, 4}, "3", 0, false, {0, 1, 2, 3, 4, 5}},
        {"one of three inside, the others free", {3, 4, 5}, "5", 0, false, {0, 1, 2, 4, 5, 6}},
    };
    // In the first case, first input 4 means inputs 3, 4 and 5, held by the unselected strips 3 to
    // 5, so Yes sets them to -1; in the last case, inputs 4 to 6 are held by selected strips or
    // free, so nothing is asked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e(6, 16);
        e.view.rows = c.rows;
        e.prompt.answers.push_back(c.first);
        e.alerts.answers.push_back(c.answer);
        e.edits->patchSelectedClicked();
        EXPECT_EQ(e.alerts.questions.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(e.alerts.questions[0],
                      "Some channel inputs must be set to NONE. Are you sure you want to continue");
        }
        EXPECT_EQ(e.inputs(), c.inputs);
    }
}

TEST(StripListEditsPatch, ClientCopiesFollowAndUnpatchAsks) {
    Editor e(4, 8);
    // Slot 0 holds the console strips in reverse order.
    e.rig.slot(0).updateWithControllers(ChannelStripList(e.strips().rbegin(), e.strips().rend()));
    // Client 1's rows are in reverse order: its rows 0 and 1 are console strips 3 and 2.
    e.view.shown = 1;
    e.view.rows = {0, 1};
    // "7" gives rows 0 and 1 inputs 6 and 7, so console strip 3 gets 6 and strip 2 gets 7, giving
    // {0, 1, 7, 6}.
    e.prompt.answers.push_back(QString("7"));
    e.edits->patchSelectedClicked();
    EXPECT_EQ(e.inputs(), (QList<int>{0, 1, 7, 6}));
    // The slot's copy of strip 3 shows the same input.
    EXPECT_EQ(e.rig.slot(0).channelStripControllers()[0]->model().audioInput(), 6);

    struct Case {
        QList<int> rows;
        int answer;
        QString message;
        QList<int> inputs;
    };
    // Rows 1 and 3 of the reversed layout are console strips 2 and 0, so Yes leaves {-1, 1, -1,
    // 6}; Cancel leaves everything as it was.
    const std::vector<Case> unpatch = {
        {{}, 0, "Select the channels first.", {0, 1, 7, 6}},
        {{1, 3}, 1, "", {0, 1, 7, 6}},
        {{1, 3}, 0, "", {-1, 1, -1, 6}},
    };
    for (const Case& c : unpatch) {
        e.alerts.messages.clear();
        e.alerts.questions.clear();
        e.view.rows = c.rows;
        e.alerts.answers.push_back(c.answer);
        e.edits->unpatchSelectedClicked();
        EXPECT_EQ(e.alerts.messages.join(""), c.message);
        if (!c.rows.isEmpty()) {
            EXPECT_EQ(e.alerts.questions,
                      QStringList{"Are you sure you want to set the audio input to NONE on 2 channels?"});
        }
        EXPECT_EQ(e.inputs(), c.inputs);
        // A queued answer left over from a case that asked nothing would otherwise answer the next
        // case's question.
        e.alerts.answers.clear();
    }
    e.view.rows = {};
    // With nothing selected, patching stops at the message and does not prompt.
    e.edits->patchSelectedClicked();
    EXPECT_TRUE(e.prompt.answers.empty());
    EXPECT_EQ(e.alerts.messages, QStringList{"Select the channels first."});
}

// ---------------------------------------------------------------------------------------------

TEST(StripListEditsAdd, AddManyLimits) {
    const QString notAll = "Can't create all channel strips. You are either out of channel strips or there are no "
                           "audio inputs available on your input device.";
    struct Case {
        int start;
        std::optional<QString> answer;
        int end;
        QString message;
        bool engineStopped;
    };
    // With 128 inputs the rig stops at 128 strips: from 120, adding 20 makes 8 and then alerts.
    // "0" and "-4" still stop and restart the engine, while a count above 127 is refused before
    // any stop.
    const std::vector<Case> cases = {
        {1, "127", 128, "", true},
        {1, "128", 1, "Can't add more than 127 channels at a time!", false},
        {1, "5000", 1, "Can't add more than 127 channels at a time!", false},
        {1, "0", 1, "", true},
        {1, "-4", 1, "", true},
        {120, "20", 128, notAll, true},
        {1, std::nullopt, 1, "", false},
    };
    for (const Case& c : cases) {
        // A cancelled prompt is labelled "Cancel" in the trace.
        SCOPED_TRACE(c.answer.value_or("Cancel").toStdString());
        Editor e(c.start);
        e.prompt.answers.push_back(c.answer);
        e.edits->addMany();
        EXPECT_EQ(e.prompt.questions, QStringList{"How many channels?"});
        if (c.engineStopped) {
            // Stopped, and nothing added until the pause is over; meanwhile every edit waits.
            EXPECT_EQ(e.journal.calls, QStringList{"stopEngine"});
            EXPECT_EQ(e.pauseMs, 200);
            EXPECT_TRUE(e.edits->busy());
            EXPECT_EQ(e.count(), c.start);
            e.edits->addClicked();
            // While the pause runs, add does nothing and Close is refused, so the journal still
            // holds only the stop.
            EXPECT_FALSE(e.edits->closeClicked());
            EXPECT_EQ(e.journal.calls, QStringList{"stopEngine"});
            e.endPause();
            EXPECT_FALSE(e.edits->busy());
            // The engine runs again before an alert waits for the operator.
            const QStringList after = e.journal.calls.mid(e.journal.calls.indexOf("startEngine"));
            EXPECT_EQ(after,
                      c.message.isEmpty() ? QStringList{"startEngine"} : QStringList({"startEngine", "message"}));
        } else {
            EXPECT_FALSE(e.journal.calls.contains("stopEngine"));
        }
        EXPECT_EQ(e.count(), c.end);
        EXPECT_EQ(e.alerts.messages.join(""), c.message);
    }
}

TEST(StripListEditsAdd, AddOneMutesAroundTheChange) {
    // One strip below the limit, so the first add succeeds and the second fails.
    Editor e(127);
    e.edits->addClicked();
    EXPECT_EQ(e.count(), 128);
    EXPECT_EQ(e.journal.calls, QStringList({"mute", "stopEngine", "reloadTable", "startEngine", "unmute"}));
    e.journal.calls.clear();
    e.edits->addClicked();
    EXPECT_EQ(e.count(), 128);
    // On failure the unmute comes before startEngine, and the alert comes last.
    EXPECT_EQ(e.journal.calls, QStringList({"mute", "stopEngine", "unmute", "startEngine", "message"}));
    EXPECT_EQ(e.alerts.messages, QStringList{"Can't create a new channel strip. You are either out of channel "
                                             "strips or there are no audio inputs available on your input device."});
    // Only the console's own list is added to.
    e.view.shown = 2;
    e.journal.calls.clear();
    e.edits->addClicked();
    EXPECT_TRUE(e.journal.calls.isEmpty());
}

// The wait is a timer on the event loop: add many returns at once with the engine stopped, and
// the strips come when the loop has run the wait.
TEST(StripListEditsAdd, TheWaitRunsOnTheEventLoop) {
    Editor e(2);
    // This editor has no setPause, so it uses its real timer.
    StripListEdits edits(*e.rig.console, e.console, e.view, e.prompt, e.alerts);
    e.prompt.answers.push_back(QString("3"));
    edits.addMany();
    EXPECT_TRUE(edits.busy());
    EXPECT_EQ(e.count(), 2);
    EXPECT_EQ(e.journal.calls, QStringList{"stopEngine"});
    // waitUntil runs the event loop, which is what lets the timer fire.
    ASSERT_TRUE(kelmora::test::waitUntil([&] { return !edits.busy(); }));
    EXPECT_EQ(e.count(), 5);
    EXPECT_EQ(e.journal.calls.last(), "startEngine");
}

// An editor that goes away while it pauses still starts the engine again.
TEST(StripListEditsAdd, EditorGoneDuringThePauseStillStartsTheEngine) {
    Editor e(3);
    e.prompt.answers.push_back(QString("2"));
    e.edits->addMany();
    ASSERT_TRUE(e.edits->busy());
    // Destroying the editor in the middle of the pause completes the add and restarts the engine.
    e.edits.reset();
    EXPECT_EQ(e.count(), 5);
    EXPECT_EQ(e.journal.calls.last(), "startEngine");
}

TEST(StripListEditsRemove, SelectedStripsGoButNeverAll) {
    struct Case {
        QList<int> rows;
        int remaining;
        QString message;
    };
    // Duplicate rows still cover all four strips, so this selection is refused like the full one.
    const std::vector<Case> cases = {
        {{0, 1, 2, 3}, 4, "You can't remove all the channel strips!"},
        {{3, 0, 2, 1, 2}, 4, "You can't remove all the channel strips!"},
        {{}, 4, ""},
        {{1, 3}, 2, ""},
    };
    for (const Case& c : cases) {
        Editor e(4);
        const QList<qint64> ids = idsOf(e.strips());
        e.view.rows = c.rows;
        e.edits->removeClicked();
        // Removing always stops the engine and pauses first, even with an empty selection or one
        // that is then refused.
        EXPECT_EQ(e.journal.calls, QStringList{"stopEngine"});
        e.endPause();
        EXPECT_EQ(e.count(), c.remaining);
        EXPECT_EQ(e.alerts.messages.join(""), c.message);
        const QStringList after = e.journal.calls.mid(e.journal.calls.indexOf("startEngine"));
        EXPECT_EQ(after, c.message.isEmpty() ? QStringList{"startEngine"} : QStringList({"startEngine", "message"}));
        // Removing rows 1 and 3 leaves the strips that were at 0 and 2.
        if (c.remaining == 2) { EXPECT_EQ(idsOf(e.strips()), reordered(ids, {0, 2})); }
    }
}

TEST(StripListEditsLayout, CopyLayoutReplacesTheShownSlotsCopies) {
    Editor e(3);
    // Slot 1 holds only a copy of console strip 2, and that copy's pan is changed to 40.
    e.rig.slot(1).updateWithControllers(ChannelStripList{e.strips()[2]});
    e.rig.slot(1).channelStripControllers()[0]->model().setPan(40);
    e.view.shown = 2;
    // Cancel first: the question is asked and nothing is stopped or copied.
    e.alerts.answers = {1};
    e.edits->copyLayout();
    EXPECT_EQ(e.alerts.questions,
              QStringList{"Old layout will be overwritten. Are you sure you want to copy layout from master?"});
    EXPECT_EQ(e.rig.slot(1).channelStripControllers().size(), 1u);
    EXPECT_TRUE(e.journal.calls.isEmpty());

    e.alerts.answers = {0};
    e.edits->copyLayout();
    EXPECT_EQ(idsOf(e.rig.slot(1).channelStripControllers()), idsOf(e.strips()));
    // The slot's copy at index 2 is console strip 2 again, and its pan is no longer 40, so the
    // copy replaced the changed one.
    EXPECT_EQ(e.rig.slot(1).channelStripControllers()[2]->model().pan(), 0);
    EXPECT_EQ(e.journal.calls, QStringList({"stopEngine", "copyConsoleLayout 1", "reloadTable", "startEngine"}));
}

// ---------------------------------------------------------------------------------------------

TEST(StripListEditsClose, SharedPairIsRefusedUntilReleased) {
    struct Case {
        const char* what;
        int console;
        QList<int> clients;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"console and client 2 on 1-2", 0, {-1, 1, -1, -1}, false},
        {"client 2 released", 0, {-1, -1, -1, -1}, true},
        {"two clients on 7-8", 2, {7, -1, 7, -1}, false},
        {"every owner on its own pair", 2, {1, 5, 7, -1}, true},
        {"console on 3-4, client on 3-4", 2, {-1, -1, -1, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Editor e(2);
        // The console and client values use different numbering for the same pairs; for example,
        // console 2 and client 3 are both read as pair 3-4 and refused.
        e.console.output = c.console;
        e.console.outputs = c.clients;
        EXPECT_EQ(e.edits->checkOutputs(), c.passes);
        EXPECT_EQ(e.edits->closeClicked(), c.passes);
        if (c.passes) {
            EXPECT_TRUE(e.alerts.messages.isEmpty());
            EXPECT_EQ(e.journal.calls.last(), "closeWindow");
        } else {
            EXPECT_EQ(e.alerts.messages,
                      QStringList{"One output channel pair can only be assigned to one client or master at a time!"});
            // A refused Close only shows the message: no engine stop and no close.
            EXPECT_EQ(e.journal.calls, QStringList{"message"}) << "nothing applied, the window stays";
        }
    }
}

TEST(StripListEditsClose, StepsRunInTheirOrder) {
    Editor e(3);
    ASSERT_TRUE(e.edits->closeClicked());
    // The engine is stopped for the mapping and client updates, and restarted before the input
    // check and the mic-check broadcast; the window closes last.
    EXPECT_EQ(e.journal.calls, QStringList({"stopEngine", "endReplays", "mapOutputChannels", "updateChannels",
                                            "mapChannels", "sendWirelessInfo", "sendAutoSolos", "updateClients",
                                            "post " + Notifications::kChannelStripsEdited, "startEngine",
                                            "checkInputChannels", "sendMicCheckArrayToEveryone",
                                            "post " + Notifications::kChannelStripChecked, "closeWindow"}));
}

TEST(StripListEditsInput, IntegerValueOfAnAnswer) {
    const std::vector<std::pair<QString, int>> cases = {
        {"12", 12},
        {" 7 ", 7},
        {"3 strips", 3},
        {"-4", -4},
        {"+2", 2},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"99999999999", std::numeric_limits<int>::max()},
        {"-99999999999", std::numeric_limits<int>::min()},
    };
    // The cases show leading spaces skipped, a sign taken, digits read until the first non-digit,
    // 0 when no digit follows, and overflow clamped to the int limits.
    for (const auto& [text, value] : cases) EXPECT_EQ(typedInteger(text), value) << text.toStdString();
}

}  // namespace
