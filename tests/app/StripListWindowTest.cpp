// The strip list editor window on the offscreen platform: 40 strips in every layout (pictures in
// <build>/artifacts/app), the columns and buttons of each segment, the stations told when editing
// starts and ends, the frame kept, the Close action as the only way out, the keys and buttons,
// switch clicks over a selection, pop-up cells after their lists changed, and drops between rows.
#include <gtest/gtest.h>

#include "StripListEditorFixture.h"
#include "TestSupport.h"
#include "app/strips/ui/StripListDelegate.h"
#include "app/strips/ui/StripListWindow.h"
#include "core/StoredKeys.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Fixture = StripListEditorFixture;

// Holds the fixture, a defaults file in a temporary directory, which keeps saved window frames out
// of the real settings, and the window under test; make() builds a new window on the same fixture
// and defaults, for tests that change the fixture first.
struct Editor {
    Fixture f;
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    std::unique_ptr<ChannelStripViewController> window;

    explicit Editor(int strips) : f(strips, 64) { window = make(); }
    std::unique_ptr<ChannelStripViewController> make() {
        ChannelStripViewController::Collaborators c;
        c.defaults = &defaults;
        // Each message meant for every station is collected in f.sent, where commandsSent reads
        // the "Command" values in order.
        c.sendToEveryone = [this](const QVariantMap& message) { f.sent << message; };
        return std::make_unique<ChannelStripViewController>(f.sources(), std::move(c));
    }
    QStringList commandsSent() const {
        QStringList commands;
        for (const auto& m : f.sent) commands << m.value("Command").toString();
        return commands;
    }
};

// The artifacts directory is created first, since saving a PNG into a missing directory fails.
void savePicture(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    EXPECT_TRUE(widget.grab().save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name)));
}

// A show of 40 strips as a crew would set it up.
void fillShow(Fixture& f) {
    // The six receivers go to strips 0..5 and the three players to strips 0..2.
    f.receivers = {"BP 01", "BP 02", "BP 03", "BP 04", "BP 05", "BP 06"};
    for (const char* name : {"Ann Lee", "Bob Ray", "Cid Moss"}) f.addPlayer(QString::fromLatin1(name));
    for (int i = 0; i < 40; ++i) {
        auto& m = f.console(i).model();
        m.setName(QStringLiteral("Vox %1").arg(i + 1));
        if (i < 6) m.setWirelessName(f.receivers[i]);
        if (i < 3) m.setPlayerName(f.players.players()[size_t(i)]->displayName());
        // Every fifth strip gets group i/5+1, so groups 1..8; audio history is on for multiples of
        // 3, 14 of the 40 strips; pan runs (i%9-4)*25, from -100 to 100; strips 32..39 are on page
        // B.
        if (i % 5 == 0) m.setLinkGroup(QString::number(i / 5 + 1));
        m.setAudioHistory(i % 3 == 0);
        m.setPan((i % 9 - 4) * 25);
        m.setGain(i % 7);
        if (i >= 32) m.setPanel(QStringLiteral("B"));
        // Each console strip is pushed to the client copies after its edits, so the client layouts
        // show the same values.
        f.clientSlots->updateController(f.console(i));
    }
}

}  // namespace

TEST(StripListWindow, ShowsFortyStripsWithTheColumnsAndButtonsOfEachSegment) {
    Editor e(40);
    fillShow(e.f);
    e.f.clientSlots->client(1).setClientName(QStringLiteral("Monitors"));
    // The window is built again because the first one built its menus before the receivers and
    // players existed.
    e.window = e.make();  // the menus are built with the window
    auto& w = *e.window;
    w.updateClientNames();
    w.show();
    w.model().reload();
    w.setSelectedRows({4, 5, 6});
    QApplication::processEvents();
    EXPECT_EQ(w.tableView()->model()->rowCount(), 40);
    // Segment button 2 stands for client slot 1, named "Monitors" above.
    EXPECT_EQ(w.segmentedControl()->button(2)->text(), "Monitors");
    // 14 recording strips at about 0.058GB each give 0.81GB.
    EXPECT_EQ(w.memoryLabel()->text(), "Audio memory usage 0.81GB");  // 14 strips record
    const struct {
        int segment;
        const char* picture;
    } segments[] = {{0, "strip-list-editor-console"}, {2, "strip-list-editor-client"}};
    // In each segment a column is hidden exactly when columnShown says so; the add and remove
    // buttons show only in the console segment, the layout button and client name controls only in
    // a client one, and Close in both.
    for (const auto& s : segments) {
        w.segmentedChanged(s.segment);
        QApplication::processEvents();
        for (int column = 0; column < StripListModel::kColumnCount; ++column)
            EXPECT_EQ(w.tableView()->isColumnHidden(column), !StripListModel::columnShown(column, s.segment))
                << s.segment << " " << column;
        const bool console = s.segment == 0;
        for (QWidget* b : {(QWidget*)w.addButton(), (QWidget*)w.addManyButton(), (QWidget*)w.removeButton()})
            EXPECT_EQ(b->isVisible(), console);
        for (QWidget* b : {(QWidget*)w.layoutButton(), (QWidget*)w.clientNameField(), (QWidget*)w.clientNameLabel()})
            EXPECT_EQ(b->isVisible(), !console);
        EXPECT_TRUE(w.closeButton()->isVisible());
        EXPECT_TRUE(w.segmentedControl()->button(s.segment)->isChecked());
        savePicture(w, QString::fromLatin1(s.picture));
    }
    EXPECT_EQ(w.clientNameField()->text(), "Monitors");
    w.segmentedChanged(0);
    EXPECT_EQ(w.model().data(w.model().index(1, StripListModel::kWireless)).toString(), "BP 02");
    // The player is numbered by position in the cast: Cid Moss is third.
    EXPECT_EQ(w.model().data(w.model().index(2, StripListModel::kPlayer)).toString(), "3: Cid Moss");
    w.closeWindow();
}

TEST(StripListWindow, TellsTheStationsAndKeepsItsFrameAndClosesOnlyThroughClose) {
    Editor e(3);
    auto& w = *e.window;
    w.show();
    QApplication::processEvents();
    // Showing the window sends one OpenedEditing message whose value is true.
    EXPECT_EQ(e.commandsSent(), QStringList{"OpenedEditing"});
    EXPECT_EQ(e.f.sent[0].value("Value"), QVariant(true));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
    // The window has no close button hint and ignores the close event, so it stays visible.
    w.close();  // the window manager's close or Alt+F4
    QApplication::processEvents();
    EXPECT_TRUE(w.isVisible());
    w.resize(1200, 700);
    // The Close button only emits closeRequested; the window stays until closeWindow hides it.
    QSignalSpy close(&w, &ChannelStripViewController::closeRequested);
    QTest::mouseClick(w.closeButton(), Qt::LeftButton);
    EXPECT_EQ(close.count(), 1);
    EXPECT_TRUE(w.isVisible());  // what Close does is the strip list edits'
    w.closeWindow();
    QApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
    // closeWindow sends ClosedEditing and stores the frame in the defaults, and a new window built
    // on them opens at the saved 1200x700.
    EXPECT_EQ(e.commandsSent(), (QStringList{"OpenedEditing", "ClosedEditing"}));
    EXPECT_FALSE(e.defaults.value(DefaultsKey::channelWindowFrame).toByteArray().isEmpty());
    auto again = e.make();
    again->show();
    QApplication::processEvents();
    EXPECT_EQ(again->size(), QSize(1200, 700));
    again->closeWindow();
}

TEST(StripListWindow, EveryButtonHasAKeyAndAnnouncesItsRequest) {
    Editor e(4);
    auto& w = *e.window;
    w.show();
    const struct {
        QPushButton* button;
        void (ChannelStripViewController::*signal)();
    } buttons[] = {
        {w.addButton(), &ChannelStripViewController::addRequested},
        {w.addManyButton(), &ChannelStripViewController::addManyRequested},
        {w.removeButton(), &ChannelStripViewController::removeRequested},
        {w.patchButton(), &ChannelStripViewController::patchRequested},
        {w.unpatchButton(), &ChannelStripViewController::unpatchRequested},
        {w.layoutButton(), &ChannelStripViewController::copyLayoutRequested},
        {w.closeButton(), &ChannelStripViewController::closeRequested},
    };
    // Putting the shortcuts in a set proves them distinct: seven buttons give seven keys.
    QSet<QKeySequence> keys;
    for (const auto& b : buttons) {
        QSignalSpy spy(&w, b.signal);
        b.button->click();
        EXPECT_EQ(spy.count(), 1) << b.button->objectName().toStdString();
        EXPECT_FALSE(b.button->shortcut().isEmpty()) << b.button->objectName().toStdString();
        keys.insert(b.button->shortcut());
    }
    EXPECT_EQ(keys.size(), 7);  // no two buttons share a key
    // Each of the five segment buttons has a shortcut too.
    for (int k = 0; k < 5; ++k) EXPECT_FALSE(w.segmentedControl()->button(k)->shortcut().isEmpty());
    // Delete in the table removes (in the console's layout only).
    QSignalSpy remove(&w, &ChannelStripViewController::removeRequested);
    w.setSelectedRows({1});
    QTest::keyClick(w.tableView(), Qt::Key_Delete);
    EXPECT_EQ(remove.count(), 1);
    // In segment 1, a client layout, Delete emits nothing, so the count stays 1.
    w.segmentedChanged(1);
    QTest::keyClick(w.tableView(), Qt::Key_Delete);
    EXPECT_EQ(remove.count(), 1);
    w.closeWindow();
}

TEST(StripListWindow, SwitchClickChangesEverySelectedRowAndKeepsTheSelection) {
    Editor e(6);
    auto& w = *e.window;
    w.show();
    QApplication::processEvents();
    // Only row 1 starts on.
    for (int row = 0; row < 6; ++row) e.f.console(row).model().setScpEnabled(row == 1);
    w.setSelectedRows({1, 2, 3});
    auto* view = w.tableView();
    const QRect cell = view->visualRect(w.model().index(2, StripListModel::kScp));
    // Row 2, which is off, is clicked inside the selection 1..3, so all three turn on, rows 0, 4
    // and 5 stay off, and the selection survives the click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    for (int row = 0; row < 6; ++row) EXPECT_EQ(e.f.console(row).model().scpEnabled(), row >= 1 && row <= 3) << row;
    EXPECT_EQ(w.selectedRows(), (QList<int>{1, 2, 3}));
    // Space on the current switch cell toggles the selection back.
    view->setCurrentIndex(w.model().index(2, StripListModel::kScp));
    w.setSelectedRows({1, 2, 3});
    // Space acts on the current cell: row 2 is now on, so rows 1..3 all turn off.
    QTest::keyClick(view, Qt::Key_Space);
    for (int row = 1; row <= 3; ++row) EXPECT_FALSE(e.f.console(row).model().scpEnabled()) << row;
    // A click on an unselected row's switch changes that row alone.
    const QRect other = view->visualRect(w.model().index(5, StripListModel::kRf));
    const bool rf = e.f.console(5).model().rfWarnEnabled();
    // Row 5 is outside the selection: the click moves the selection to row 5 and changes that row
    // alone, so rows 1 and 2 still match.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, other.center());
    EXPECT_EQ(e.f.console(5).model().rfWarnEnabled(), !rf);
    EXPECT_EQ(e.f.console(1).model().rfWarnEnabled(), e.f.console(2).model().rfWarnEnabled());
    EXPECT_EQ(w.selectedRows(), QList<int>{5});
    w.closeWindow();
}

TEST(StripListWindow, OutputPopUpRefusesNoneForTheConsoleAndShowsEachOwnersPair) {
    Editor e(2);
    e.f.outputs = 8;
    // The monitor is set before make(), so the new window's pop-up starts on item 2, "3-4".
    e.f.monitor = 2;  // 3-4
    auto w = e.make();
    w->show();
    EXPECT_EQ(w->outputControl()->count(), 5);
    EXPECT_EQ(w->outputControl()->currentText(), "3-4");
    // The refusal leaves the pop-up on the console's pair.
    EXPECT_FALSE(w->outputChanged(0));
    EXPECT_EQ(e.f.alerts.messages, QStringList{"Master has to be assigned to output channels!"});
    EXPECT_EQ(w->outputControl()->currentText(), "3-4");
    EXPECT_EQ(e.f.monitor, 2);
    // Segment 3 is client slot 2, which starts at "None"; item 3 stores 5, and each segment's
    // pop-up then shows its own owner's pair.
    w->segmentedChanged(3);
    EXPECT_EQ(w->outputControl()->currentText(), "None");
    w->outputControl()->setCurrentIndex(3);
    EXPECT_TRUE(w->outputChanged(3));
    w->segmentedChanged(0);
    EXPECT_EQ(w->outputControl()->currentText(), "3-4");
    w->segmentedChanged(3);
    EXPECT_EQ(w->outputControl()->currentText(), "5-6");
    EXPECT_EQ(e.f.clientSlots->client(2).audioOutput(), 5);
    w->closeWindow();
}

TEST(StripListWindow, PopUpCellsChooseWhatTheirItemsShowAfterTheListsChanged) {
    Editor e(3);
    e.f.receivers = {"R1", "R2", "R3"};
    e.f.addPlayer("Ann");
    e.f.addPlayer("Bob");
    auto w = e.make();
    w->show();
    auto& delegate = *w->delegate();
    // Filled while the registry holds R1..R3 and the cast Ann and Bob, so receiver item 2 is R2
    // and player item 2 is "2: Bob".
    QComboBox receivers;
    delegate.fillPopUp(receivers, w->model().index(0, StripListModel::kWireless));
    QComboBox players;
    delegate.fillPopUp(players, w->model().index(0, StripListModel::kPlayer));
    EXPECT_EQ(players.itemText(2), "2: Bob");
    // The lists change under the open pop-ups.
    e.f.receivers = {"R3"};
    e.f.players.players().erase(e.f.players.players().begin());
    receivers.setCurrentIndex(2);
    // choose reads the identity stored on the current item, not the position in today's list, so
    // item 2 still means R2 and Bob although R1, R2 and Ann have left the lists.
    EXPECT_TRUE(delegate.choose(receivers, w->model().index(0, StripListModel::kWireless)));
    EXPECT_EQ(e.f.console(0).model().wirelessName(), "R2");
    players.setCurrentIndex(2);
    EXPECT_TRUE(delegate.choose(players, w->model().index(0, StripListModel::kPlayer)));
    EXPECT_EQ(e.f.console(0).model().playerName(), "Bob");
    // A new pop-up shows the row's values and disables the receiver taken.
    QComboBox again;
    // Row 1's pop-up starts on the row's own value, "No device".
    delegate.fillPopUp(again, w->model().index(1, StripListModel::kWireless));
    EXPECT_EQ(again.currentText(), "No device");
    // R2 is bound to row 0: shown, but not offered; "No device" always is.
    auto* items = qobject_cast<QStandardItemModel*>(again.model());
    // The combo's items are QStandardItem objects, which carry the enabled flag checked below.
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(again.itemText(2), "R2");
    EXPECT_FALSE(items->item(2)->isEnabled());
    EXPECT_TRUE(items->item(0)->isEnabled());
    EXPECT_TRUE(items->item(1)->isEnabled());
    // Refilling the same combo for row 0 moves its current item to row 0's R2.
    delegate.fillPopUp(again, w->model().index(0, StripListModel::kWireless));
    EXPECT_EQ(again.currentText(), "R2");
    // The page applies to every selected row.
    w->setSelectedRows({0, 2});
    QComboBox page;
    // Item 1 is page "B"; choose applies it to the selected rows 0 and 2 and leaves row 1 on "A".
    delegate.fillPopUp(page, w->model().index(0, StripListModel::kPanel));
    page.setCurrentIndex(1);
    delegate.choose(page, w->model().index(0, StripListModel::kPanel));
    EXPECT_EQ(e.f.console(0).model().panel(), "B");
    EXPECT_EQ(e.f.console(1).model().panel(), "A");
    EXPECT_EQ(e.f.console(2).model().panel(), "B");
    w->closeWindow();
}

TEST(StripListWindow, TextEditMovesToTheNextRowAndGainFieldSetsTheSelection) {
    Editor e(3);
    auto& w = *e.window;
    w.show();
    const struct {
        int row;
        QList<int> selectionAfter;
    } cases[] = {{0, {1}}, {1, {2}}, {2, {2}}};
    for (const auto& c : cases) {
        w.setSelectedRows({c.row});
        QLineEdit edit;
        edit.setText(QStringLiteral("30"));
        // setModelData writes the editor's text through the model, so "30" is clamped to 28.
        w.delegate()->setModelData(&edit, &w.model(), w.model().index(c.row, StripListModel::kGain));
        QApplication::processEvents();
        EXPECT_EQ(e.f.console(c.row).model().gain(), 28);
        EXPECT_EQ(w.selectedRows(), c.selectionAfter) << c.row;
    }
    w.setSelectedRows({0, 2});
    w.gainField()->setText(QStringLiteral("-40"));
    // Return in the gain field applies -40, clamped to -18, to the selected rows 0 and 2; row 1
    // keeps the 28 from the loop, and the selection is kept.
    QTest::keyClick(w.gainField(), Qt::Key_Return);
    EXPECT_EQ(e.f.console(0).model().gain(), -18);
    EXPECT_EQ(e.f.console(1).model().gain(), 28);
    EXPECT_EQ(e.f.console(2).model().gain(), -18);
    EXPECT_EQ(w.selectedRows(), (QList<int>{0, 2}));
    w.closeWindow();
}

TEST(StripListWindow, DropsBetweenRowsGoToTheHandler) {
    Editor e(8);
    auto& w = *e.window;
    w.show();
    QApplication::processEvents();
    QList<QPair<QList<int>, int>> drops;
    bool answer = true;
    // The handler records each call and returns answer, which dropRows passes back.
    w.setDropHandler([&](const QList<int>& rows, int row) {
        drops.append({rows, row});
        return answer;
    });
    auto* view = w.tableView();
    // A point a quarter of a row above the centre of row 3 drops before row 3, one below it before
    // row 4, and a point near the viewport's bottom, past the last row, at 8, the row count.
    const QRect r3 = view->visualRect(w.model().index(3, 0));
    const struct {
        QPoint at;
        int row;
    } points[] = {
        {r3.center() - QPoint(0, r3.height() / 4), 3},
        {r3.center() + QPoint(0, r3.height() / 4), 4},
        {QPoint(r3.center().x(), view->viewport()->height() - 2), 8},
    };
    for (const auto& p : points) EXPECT_EQ(view->dropRowAt(p.at), p.row);
    EXPECT_TRUE(view->dropRows({0, 7}, 2));
    answer = false;
    // A refused drop still reaches the handler, an empty row list does not, so only two drops are
    // recorded.
    EXPECT_FALSE(view->dropRows({1}, 1));
    EXPECT_FALSE(view->dropRows({}, 1));
    ASSERT_EQ(drops.size(), 2);
    EXPECT_EQ(drops[0].first, (QList<int>{0, 7}));
    EXPECT_EQ(drops[0].second, 2);
    w.closeWindow();
}

// Each link group's number reads on its swatch, in the table and in the cell's pop-up: black on
// the light colours, white on the dark ones, as the whole window shows them.
TEST(StripListWindow, LinkGroupNumbersReadOnTheirSwatches) {
    // One row per link group plus row 0 with "None".
    Editor e(StripListModel::kLinkGroups + 1);
    for (int i = 0; i <= StripListModel::kLinkGroups; ++i)
        e.f.console(i).model().setLinkGroup(i == 0 ? QStringLiteral("None") : QString::number(i));
    auto& w = *e.window;
    w.resize(1100, 900);
    w.show();
    w.model().reload();
    QApplication::processEvents();
    const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    savePicture(w, QStringLiteral("strip-list-editor-link-swatches"));
    // The grab is in device pixels, so rectangles in widget coordinates are scaled by this ratio
    // before reading pixels.
    const qreal dpr = shot.devicePixelRatio();

    // Each sRGB channel is linearised and weighted into a relative luminance; contrast is the
    // lighter luminance plus 0.05 over the darker plus 0.05, ranging from 1 to 21.
    const auto luminance = [](QRgb p) {
        const auto linear = [](int v) {
            const double c = v / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(p)) + 0.7152 * linear(qGreen(p)) + 0.0722 * linear(qBlue(p));
    };
    const auto contrast = [&](QRgb a, QRgb b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    QTableView* table = w.tableView();
    for (int row = 0; row <= StripListModel::kLinkGroups; ++row) {
        const QModelIndex index = w.model().index(row, StripListModel::kLink);
        // Each row is scrolled into view and the window grabbed again, so the swatch is read from
        // a painted cell.
        table->scrollTo(index);
        QApplication::processEvents();
        const QImage view = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The cell is inset by 2 pixels so grid lines and borders do not count as ink.
        const QRect cell = table->visualRect(index).adjusted(2, 2, -2, -2);
        const QRect onWindow(table->viewport()->mapTo(&w, cell.topLeft()) * dpr, cell.size() * dpr);
        const QRgb swatch = w.model().data(index, Qt::BackgroundRole).value<QColor>().rgb();
        // The ink: the pixel of the cell that stands out most from the swatch.
        double best = 1.0;
        for (int y = onWindow.top(); y <= onWindow.bottom(); ++y)
            for (int x = onWindow.left(); x <= onWindow.right(); ++x)
                best = std::max(best, contrast(view.pixel(x, y), swatch));
        EXPECT_GE(best, 4.5) << "link group " << row;
        // The colour the model gives the text is the better of black and white.
        const QColor text = w.model().data(index, Qt::ForegroundRole).value<QColor>();
        // The colour the model did not choose; the chosen text colour must contrast with the
        // swatch at least as much.
        const QRgb other = text == Qt::black ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        EXPECT_GE(contrast(text.rgb(), swatch), contrast(other, swatch)) << "link group " << row;
    }

    // The pop-up of the link cell colours its items the same way.
    StripListDelegate delegate(w.model());
    QWidget parent;
    QStyleOptionViewItem option;
    std::unique_ptr<QWidget> editor(delegate.createEditor(&parent, option, w.model().index(0, StripListModel::kLink)));
    auto* popUp = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(popUp, nullptr);
    delegate.setEditorData(popUp, w.model().index(0, StripListModel::kLink));
    ASSERT_EQ(popUp->count(), StripListModel::kLinkGroups + 1);
    for (int i = 0; i < popUp->count(); ++i) {
        const QColor swatch = popUp->itemData(i, Qt::BackgroundRole).value<QColor>();
        const QColor text = popUp->itemData(i, Qt::ForegroundRole).value<QColor>();
        // Each item's text colour must equal textColorOn of its swatch and reach a contrast of 4.5
        // against it.
        EXPECT_EQ(text, StripListModel::textColorOn(swatch)) << i;
        EXPECT_GE(contrast(text.rgb(), swatch.rgb()), 4.5) << i;
    }
}
