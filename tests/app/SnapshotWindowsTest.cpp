// The snapshot selector, the snapshot editor and its grid rows on Qt's offscreen platform: the
// actions on the snapshot list, learning, group membership by click and drag (checked in the
// pixels of the window), the close sequence, and screenshots under the build folder.

#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/snapshots/SnapshotRecall.h"
#include "app/snapshots/ui/SnapshotEditor.h"
#include "app/snapshots/ui/SnapshotSelector.h"
#include "core/ColorHelper.h"
#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"
#include "remote/SlotsTestSupport.h"
#include "scenes/SnapshotManager.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

// Creates the artifacts folder under the build directory on every call, so a screenshot can be
// saved even on a fresh build, and returns the PNG path for the given name.
QString artifact(const QString& name) {
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    return QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name);
}

// Stands in for the alert sink: each message text is kept in order so tests can compare the exact
// list, and every question is answered with 0 without showing anything.
struct RecordingAlerts : Alerts {
    QStringList messages;
    void message(const QString& text) override { messages << text; }
    int ask(const QString&, const QString&, const QStringList&) override { return 0; }
};

// A show of `strips` strips and `snapshots` snapshots (order indexes 1..n), with an editor over it.
struct EditorShow {
    slotstest::Slots s;
    // Each test home gets its own defaults file, so colours stored by one show are read back
    // through this object rather than from the real user settings.
    UserDefaults defaults{kelmora::test::testHome() + "/editor-defaults.plist"};
    ColorHelper colors{defaults};
    NotificationCenter center;
    SnapshotManager scenes;
    RecordingAlerts alerts;
    // Every map handed to sendToEveryone, in the order the editor sends them; the close test reads
    // the Command of each entry.
    QList<QVariantMap> sent;
    // One "updated" entry per kSnapshotsUpdated notification, which lets tests count how often the
    // editor announced changes.
    QStringList posted;
    std::unique_ptr<SnapshotEditor> editor;

    // Builds the show before the editor, so the editor's first layout already sees every strip and
    // snapshot; prepare may replace the snapshot list after the defaults are added.
    EditorShow(int strips, int snapshots, const std::function<void(SnapshotManager&)>& prepare = {}) {
        s.inputs = 128;
        s.addStrips(strips);
        for (int i = 0; i < strips; ++i) s.strips()[size_t(i)]->model().setName(QStringLiteral("Ch %1").arg(i + 1));
        for (int i = 0; i < snapshots; ++i) {
            // Each new snapshot is placed after the order index of the current last one, or after
            // 0 when the list is empty, so titles Scene 1..n follow list order.
            const qint32 after = scenes.snapshots().empty() ? 0 : scenes.snapshots().back()->orderIndex();
            scenes.addSnapshot(after)->setTitle(QStringLiteral("Scene %1").arg(i + 1));
        }
        if (prepare) prepare(scenes);
        // The observer is registered before the editor exists, so no notification the editor posts
        // is missed.
        center.addObserver(Notifications::kSnapshotsUpdated, [this](const Notification&) { posted << "updated"; });
        // The settings object is a shared singleton, so the editing flag is reset here; otherwise
        // one test's edit mode would carry into the next.
        UserSettingsManager::sharedInstance().setEditingSnapshots(false);
        SnapshotEditor::Collaborators c;
        c.scenes = &scenes;
        c.strips = s.console.get();
        c.settings = &UserSettingsManager::sharedInstance();
        c.defaults = &defaults;
        c.colors = &colors;
        c.notifications = &center;
        c.alerts = &alerts;
        // The lambda captures this, so an EditorShow must stay where it was constructed while the
        // editor can still send.
        c.sendToEveryone = [this](const QVariantMap& m) { sent << m; };
        editor = std::make_unique<SnapshotEditor>(c);
        editor->show();
    }
    // Rows come back in list order; callers pass an index below the current row count.
    SnapshotGridRow* row(int i) const { return editor->rows()[size_t(i)]; }
    // Titles in model order; rowTitles gives the widget order, and comparing the two shows the
    // rows were rebuilt after each change.
    QStringList titles() const {
        QStringList out;
        for (const auto& snapshot : scenes.snapshots()) out << snapshot->title();
        return out;
    }
    QStringList rowTitles() const {
        QStringList out;
        for (SnapshotGridRow* r : editor->rows()) out << r->snapshot()->title();
        return out;
    }
};

// sendEvent delivers the press synchronously, so whatever the widget does with it is already
// visible when this returns; both local and global positions are filled in.
void press(QWidget* widget, const QPoint& at) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &e);
}

void drag(QWidget* widget, const QPoint& to) {
    // A move with the left button held in the buttons mask, which the row treats as a drag
    // continuing from the last press.
    QMouseEvent e(QEvent::MouseMove, QPointF(to), widget->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(widget, &e);
}

// Each case gets a fresh show of four strips and three snapshots, so no selection or edit mode
// leaks between cases.
TEST(SnapshotEditor, ListActionsInEditModeOnly) {
    struct Case {
        const char* name;
        std::function<void(EditorShow&)> act;
        QStringList expected;  // snapshot titles in list order afterwards
    };
    const Case cases[] = {
        {"view mode: add does nothing",
         [](EditorShow& w) { w.editor->addClicked(); },
         {"Scene 1", "Scene 2", "Scene 3"}},
        {"add without a selection: at the end",
         [](EditorShow& w) {
             w.editor->setEditOn(true);
             w.editor->addClicked();
         },
         {"Scene 1", "Scene 2", "Scene 3", "Snapshot title"}},
        {"add behind the selected row",
         [](EditorShow& w) {
             w.editor->setEditOn(true);
             // Clicking a row's index button selects that row, and add, move and delete act on the
             // selected row.
             w.row(1)->indexButton()->click();
             w.editor->addClicked();
         },
         {"Scene 1", "Scene 2", "Snapshot title", "Scene 3"}},
        {"move up the first row: nothing",
         [](EditorShow& w) {
             w.editor->setEditOn(true);
             w.row(0)->indexButton()->click();
             w.editor->moveUpClicked();
         },
         {"Scene 1", "Scene 2", "Scene 3"}},
        {"move down the last row: nothing",
         [](EditorShow& w) {
             w.editor->setEditOn(true);
             w.row(2)->indexButton()->click();
             w.editor->moveDownClicked();
         },
         {"Scene 1", "Scene 2", "Scene 3"}},
        {"move down the first row",
         [](EditorShow& w) {
             w.editor->setEditOn(true);
             w.row(0)->indexButton()->click();
             w.editor->moveDownClicked();
         },
         {"Scene 2", "Scene 1", "Scene 3"}},
        {"move up the last row",
         [](EditorShow& w) {
             w.editor->setEditOn(true);
             w.row(2)->indexButton()->click();
             w.editor->moveUpClicked();
         },
         {"Scene 1", "Scene 3", "Scene 2"}},
        {"delete the selected row",
         [](EditorShow& w) {
             w.editor->setEditOn(true);
             w.row(1)->indexButton()->click();
             w.editor->deleteClicked();
         },
         {"Scene 1", "Scene 3"}},
        {"selecting a row unselects the other",
         [](EditorShow& w) {
             w.editor->setEditOn(true);
             w.row(0)->indexButton()->click();
             // Selecting row 2 after row 0 leaves only row 2 selected, so delete removes Scene 3
             // and keeps Scene 1.
             w.row(2)->indexButton()->click();
             w.editor->deleteClicked();
         },
         {"Scene 1", "Scene 2"}},
        {"rename through the title field",
         [](EditorShow& w) {
             w.editor->setEditOn(true);
             w.row(1)->titleField()->setText("Finale");
             // setText alone does not emit editingFinished, so the signal is raised by hand to
             // commit the new title.
             emit w.row(1)->titleField()->editingFinished();
         },
         {"Scene 1", "Finale", "Scene 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorShow w(4, 3);
        c.act(w);
        EXPECT_EQ(w.titles(), c.expected);
        EXPECT_EQ(w.rowTitles(), c.expected) << "rows follow the list order";
        for (size_t i = 0; i < w.editor->rows().size(); ++i) {
            // After every action the index buttons are renumbered 1..n in row order, e.g. 1 and 2
            // after a delete.
            EXPECT_EQ(w.row(int(i))->indexButton()->text(), QString::number(i + 1));
        }
    }
}

TEST(SnapshotEditor, AddTakesTheNextOrderIndexAndDuplicatesMembershipsWhenAsked) {
    EditorShow w(4, 3);
    // Moving the last snapshot's order index to 4 shows the added one's index is not simply the
    // count; with this list the editor gives it 6, and its MIDI byte 2 follows.
    w.scenes.snapshots().back()->setOrderIndex(4);
    // Scene 3 gets one membership (strip 1, group 2), so a copy of it can be told apart from an
    // empty snapshot.
    w.scenes.snapshots().back()->addChannelSettings(ChannelSettings(w.s.strips()[1]->model().csID(), 2));
    w.editor->setEditOn(true);
    w.editor->addClicked();
    const auto added = w.scenes.snapshots().back();
    EXPECT_EQ(added->orderIndex(), 6);
    EXPECT_EQ(added->midiB2(), 6);
    EXPECT_TRUE(added->channelSettings().isEmpty());
    w.editor->duplicateBox()->setChecked(true);
    w.editor->addClicked();
    // With no row selected the source is the last snapshot, which is now the empty one just added,
    // so the copy has no memberships.
    EXPECT_EQ(w.scenes.snapshots().back()->channelSettings().size(), 0) << "the source is the last snapshot";
    // Selecting Scene 3 makes it the source; the new snapshot is inserted behind it at position 3
    // and carries its single membership.
    w.row(2)->indexButton()->click();
    w.editor->addClicked();
    ASSERT_EQ(w.scenes.snapshots().size(), 6u);
    EXPECT_EQ(w.scenes.snapshots()[3]->channelSettings().size(), 1) << "a copy of the selected row's memberships";
}

TEST(SnapshotEditor, TheLastSnapshotIsNeverDeleted) {
    EditorShow w(2, 1);
    w.editor->setEditOn(true);
    w.row(0)->indexButton()->click();
    w.editor->deleteClicked();
    EXPECT_EQ(w.alerts.messages, QStringList{"Can't delete all snapshots!"});
    EXPECT_EQ(w.scenes.snapshots().size(), 1u);
    EXPECT_EQ(w.editor->rows().size(), 1u);
}

TEST(SnapshotEditor, LearningTakesTheNextMessageAndEndsWithEditMode) {
    EditorShow w(2, 3);
    const QVariantMap note{{"channel", 3}, {"command", 144}, {"byte1", 60}, {"byte2", 99}};
    // View mode: the learn button is disabled and a learn that arrives anyway does nothing.
    EXPECT_FALSE(w.row(1)->learnButton()->isEnabled());
    // Emitting clicked directly gets past the disabled button, proving the editor itself also
    // refuses to learn in view mode.
    emit w.row(1)->learnButton()->clicked();
    EXPECT_EQ(w.editor->learningSnapshot(), nullptr);

    w.editor->setEditOn(true);
    EXPECT_TRUE(UserSettingsManager::sharedInstance().editingSnapshots());
    w.row(1)->learnButton()->click();
    EXPECT_EQ(w.row(1)->learnButton()->text(), "Learning...");
    // The received MIDI message goes to the snapshot in row 1, which then leaves learning and the
    // button reads "MIDI Learn" again.
    w.center.post(Notifications::kSnapshotReceived, note);
    const auto learned = w.scenes.snapshots()[1];
    EXPECT_EQ(QList<int>({learned->midiChannel(), learned->midiCommand(), learned->midiB1(), learned->midiB2()}),
              QList<int>({3, 144, 60, 99}));
    EXPECT_EQ(w.row(1)->learnButton()->text(), "MIDI Learn");
    // midiField(2) is the command field, so it shows 144 from the learned note.
    EXPECT_EQ(w.row(1)->midiField(2)->text(), "144");
    EXPECT_EQ(w.editor->learningSnapshot(), nullptr);

    // Turning edit off ends learning: the next message teaches nothing.
    w.row(2)->learnButton()->click();
    ASSERT_EQ(w.editor->learningSnapshot(), w.scenes.snapshots()[2]);
    // Leaving edit mode clears the snapshot being learned and the shared editing flag, so the
    // message posted next is ignored.
    w.editor->setEditOn(false);
    EXPECT_EQ(w.editor->learningSnapshot(), nullptr);
    EXPECT_EQ(w.row(2)->learnButton()->text(), "MIDI Learn");
    EXPECT_FALSE(UserSettingsManager::sharedInstance().editingSnapshots());
    w.center.post(Notifications::kSnapshotReceived, note);
    EXPECT_NE(w.scenes.snapshots()[2]->midiB2(), 99);

    // A trigger field without leading digits stores 0.
    w.editor->setEditOn(true);
    // A text with no leading digits commits as 0 once editing is finished.
    w.row(0)->midiField(2)->setText("abc");
    emit w.row(0)->midiField(2)->editingFinished();
    EXPECT_EQ(w.scenes.snapshots()[0]->midiCommand(), 0);
}

TEST(SnapshotEditor, CloseStoresColoursUpdatesTheStripsAndSendsColoursSnapshotAndNames) {
    EditorShow w(2, 2);
    // The Snapshot message sent on close carries the current snapshot, set here to Scene 2.
    w.scenes.setCurrentSnapshot(w.scenes.snapshots()[1]);
    w.editor->setEditOn(true);
    w.editor->setWellColor(3, RgbaColor{1.0, 0.0, 0.0, 1.0});
    w.editor->closeClicked();
    const QVariantList stored = w.defaults.value("groupColors").toList();
    // Close stores the full list of nine colours, with the changed well at index 3.
    ASSERT_EQ(stored.size(), 9);
    EXPECT_EQ(ColorHelper::colorFromDic(stored[3].toMap()), (RgbaColor{1.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(w.posted, QStringList{"updated"});
    QStringList commands;
    for (const QVariantMap& m : w.sent) commands << m.value("Command").toString();
    // Close sends exactly three messages, in this order: colours, the current snapshot, then the
    // names.
    EXPECT_EQ(commands, (QStringList{"GroupColors", "Snapshot", "SnapshotNames"}));
    EXPECT_EQ(w.sent[1].value("Value").toMap().value("title"), "Scene 2");
    EXPECT_FALSE(w.editor->isVisible());
    EXPECT_FALSE(UserSettingsManager::sharedInstance().editingSnapshots());

    // Reset brings the built-in colours back, and close stores them.
    EditorShow again(2, 2);
    // Reset removes the stored colours key, and each well falls back to the colour helper's
    // built-in colour for that group.
    again.editor->resetColorsClicked();
    EXPECT_FALSE(again.defaults.value("groupColors").isValid());
    const RgbaColor builtIn = again.colors.colorForGroup(3);
    EXPECT_EQ(again.editor->wellColor(3), builtIn);
}

// Pixel of the cell's centre in a grab of the whole editor window.
QColor cellPixel(EditorShow& w, SnapshotGridRow* row, int position, int group) {
    // The grab covers the whole editor, so the cell centre is mapped from row coordinates into
    // editor coordinates.
    const QImage shot = w.editor->grab().toImage();
    const QPoint centre = row->mapTo(w.editor.get(), row->cellRect(position, group).center());
    // The grabbed image is in device pixels, so the logical point is scaled by the image's device
    // pixel ratio.
    return shot.pixelColor(centre * shot.devicePixelRatio());
}

TEST(SnapshotGridRow, ClickAndDragToggleMembershipsWithTheLinkGroupAndShowInThePixels) {
    EditorShow w(6, 2);
    // Strips 3, 4 and 5 share link group "2", so toggling any one of them toggles all three.
    w.s.strips()[3]->model().setLinkGroup("2");
    w.s.strips()[4]->model().setLinkGroup("2");
    w.s.strips()[5]->model().setLinkGroup("2");
    SnapshotGridRow* row = w.row(0);
    // Cells exist only in the expanded row, so the row is expanded before any press.
    row->expandButton()->click();
    ASSERT_FALSE(row->isCollapsed());
    const auto& snapshot = row->snapshot();

    // View mode: a press changes nothing.
    press(row, row->cellRect(1, 3).center());
    EXPECT_TRUE(snapshot->channelSettings().isEmpty());

    w.editor->setEditOn(true);
    press(row, row->cellRect(1, 3).center());
    ASSERT_EQ(snapshot->channelSettings().size(), 1);
    EXPECT_EQ(snapshot->channelSettings()[0].groupIndex(), 3);
    EXPECT_EQ(cellPixel(w, row, 1, 3), SnapshotGridRow::memberColor());
    EXPECT_NE(cellPixel(w, row, 1, 4), SnapshotGridRow::memberColor());

    // A strip of a link group of three brings the other two; pressing one again takes all out.
    press(row, row->cellRect(4, 5).center());
    EXPECT_EQ(snapshot->channelSettings().size(), 4);
    for (int p : {3, 4, 5}) EXPECT_EQ(cellPixel(w, row, p, 5), SnapshotGridRow::memberColor()) << p;
    // Pressing strip 3, another member of the link, takes all three out again, leaving the single
    // group 3 membership.
    press(row, row->cellRect(3, 5).center());
    EXPECT_EQ(snapshot->channelSettings().size(), 1);
    for (int p : {3, 4, 5}) EXPECT_NE(cellPixel(w, row, p, 5), SnapshotGridRow::memberColor()) << p;

    // A drag along group 2 toggles each cell it enters once; below the row and in the name
    // column nothing.
    press(row, row->cellRect(0, 2).center());
    // A move of 3 pixels stays inside the pressed cell and must not toggle it back; the moves into
    // cells 1 and 2 toggle each once.
    drag(row, row->cellRect(0, 2).center() + QPoint(3, 0));
    drag(row, row->cellRect(1, 2).center());
    drag(row, row->cellRect(2, 2).center());
    // x = 20 lies in the name column and the next move is below the row; neither may toggle, so
    // group 2 ends with exactly cells 0, 1 and 2.
    drag(row, QPoint(20, row->cellRect(2, 2).center().y()));
    drag(row, QPoint(row->cellRect(2, 2).center().x(), row->height() + 30));
    int inGroup2 = 0;
    for (const ChannelSettings& m : snapshot->channelSettings()) inGroup2 += m.groupIndex() == 2;
    EXPECT_EQ(inGroup2, 3);
    for (int p : {0, 1, 2}) EXPECT_EQ(cellPixel(w, row, p, 2), SnapshotGridRow::memberColor()) << p;

    // Group names: entry g of the names; a short list read from a file is padded.
    ASSERT_EQ(row->groupFields().size(), 8);
    // Field 3 edits the name of group 4, since the fields start at group 1.
    row->groupFields()[3]->setText("Horns");
    emit row->groupFields()[3]->editingFinished();
    EXPECT_EQ(snapshot->groupName(4), "Horns");
    EXPECT_EQ(row->groupFields()[3]->maxLength(), 6);
}

TEST(SnapshotGridRow, ShortGroupNameListsFromAFileArePaddedAndNoneHasNoField) {
    QVariantMap stored = Snapshot().property();
    // A list of three names as read from a file: entry 0, a name for group 1, and "None" for group
    // 2.
    stored["groupNames"] = QStringList{"Gr 0", "Lead", "None"};
    EditorShow w(3, 0, [&](SnapshotManager& scenes) { scenes.setSnapshots({Snapshot::fromProperty(stored)}); });
    ASSERT_EQ(w.editor->rows().size(), 1u);
    SnapshotGridRow* row = w.row(0);
    row->expandButton()->click();
    QStringList names;
    for (QLineEdit* f : row->groupFields()) names << f->text();
    // Group 0 and the "None" entry get no field; groups 3 to 8 are padded with default names,
    // leaving seven fields.
    EXPECT_EQ(names, (QStringList{"Lead", "Gr 3", "Gr 4", "Gr 5", "Gr 6", "Gr 7", "Gr 8"}));
    EXPECT_EQ(row->width(), 900);
}

TEST(SnapshotEditor, ScreenshotWithTwentySnapshotsAndAnExpandedRow) {
    EditorShow w(24, 20);
    w.editor->resize(1100, 720);
    w.editor->setEditOn(true);
    SnapshotGridRow* row = w.row(1);
    row->expandButton()->click();
    // Presses every third strip, group 1 + p % 8, e.g. p = 3 goes to group 4, which is checked
    // below; no link groups are set, so each press adds one membership.
    for (int p = 0; p < 24; p += 3) press(row, row->cellRect(p, 1 + p % 8).center());
    // Lets pending layout and paint events run so the grab shows the expanded row.
    QApplication::processEvents();
    const QImage shot = w.editor->grab().toImage();
    EXPECT_TRUE(shot.save(artifact("snapshot-editor")));
    EXPECT_EQ(cellPixel(w, row, 3, 4), SnapshotGridRow::memberColor());
    EXPECT_EQ(row->width(), 900);
    // Rows below the expanded one moved down by its height.
    EXPECT_EQ(w.row(2)->y(), row->y() + SnapshotGridRow::kExpandedHeight + 10);
}

TEST(SnapshotSelector, RowsTitleAndRecallByClickWithStaleRowsRecallingNothing) {
    EditorShow w(2, 3);
    // Only the selector is shown; the editor's show just supplies the snapshots, defaults and
    // notification center.
    w.editor->hide();
    QList<int> selected;
    w.center.addObserver(Notifications::kSnapshotSelected,
                         [&](const Notification& n) { selected << n.userInfo.value("index").toInt(); });
    SnapshotRecall::Collaborators c;
    c.settings = &UserSettingsManager::sharedInstance();
    c.scenes = &w.scenes;
    c.defaults = &w.defaults;
    c.notifications = &w.center;
    SnapshotRecall recall(c);
    SnapshotSelector selector(w.scenes, recall, w.defaults, w.center);
    // Recalls from elsewhere call back into the selector, so the selection follows them without a
    // second recall.
    recall.setSelectRow([&](int row) { selector.selectRow(row); });
    selector.show();
    EXPECT_EQ(selector.windowTitle(), "3 snapshots");
    ASSERT_EQ(selector.list()->count(), 3);
    EXPECT_EQ(selector.list()->item(0)->text(), "1: Scene 1");
    EXPECT_EQ(selector.list()->currentRow(), 0) << "the current snapshot's row";

    // The list handles the mouse on its viewport, so press and release go there at the item's
    // centre.
    auto click = [&](int row) {
        QWidget* viewport = selector.list()->viewport();
        const QPoint at = selector.list()->visualItemRect(selector.list()->item(row)).center();
        press(viewport, at);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &up);
    };
    click(2);
    EXPECT_EQ(selected, QList<int>{2});
    EXPECT_EQ(w.scenes.indexOfSelectedSnapshot(), 2);
    // Clicking the row that is already selected still recalls, adding a second notification for
    // index 2.
    click(2);  // the selected row again recalls again
    EXPECT_EQ(selected, (QList<int>{2, 2}));

    // A recall from elsewhere (MIDI) moves the selection without a second recall.
    recall.recall(1);
    EXPECT_EQ(selected, (QList<int>{2, 2, 1}));
    EXPECT_EQ(selector.list()->currentRow(), 1);
    QApplication::processEvents();
    const QImage shot = selector.grab().toImage();
    EXPECT_TRUE(shot.save(artifact("snapshot-selector")));

    // The list changes under the open selector: the row of a gone snapshot recalls nothing.
    ASSERT_TRUE(w.scenes.removeSnapshot(w.scenes.snapshots()[0]));
    click(0);
    EXPECT_EQ(selected, (QList<int>{2, 2, 1}));
    EXPECT_EQ(selector.list()->count(), 2) << "the selector shows the list as it is now";
    // The window title follows only when the update notification is posted.
    w.center.post(Notifications::kSnapshotsUpdated);
    EXPECT_EQ(selector.windowTitle(), "2 snapshots");
}

}  // namespace
