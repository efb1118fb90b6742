// The mic-check list: ticks and notes on the records of the current act, what a client station
// receives of them on the loopback link, the lock (also when the window opens locked), the
// window with 40 strips and its frame, and the running console's menu entry.

#include "ClientCommandsTestSupport.h"
#include "TestSupport.h"
#include "app/shell/ShellInterfaces.h"
#include "app/shell/ViewController.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "app/strips/ui/MicCheckList.h"
#include "app/strips/ui/StripEditorWindows.h"
#include "app/strips/ui/OneStripEditorWiring.h"
#include "app/Console.h"
#include "core/ChannelStripManager.h"
#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/SlotsTestSupport.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QMouseEvent>

#include <gtest/gtest.h>

using commandstest::LinkConsole;

namespace {

QString artifact(const QString& name) {
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    return QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name);
}

struct RecordingAlerts : Alerts {
    QStringList messages;
    void message(const QString& text) override { messages << text; }
    int ask(const QString&, const QString&, const QStringList&) override { return 1; }
};

// The list over a strip manager and its slots, with a scripted note question and a clock that
// moves one second per reading.
struct MicBench {
    ChannelStripManager* strips = nullptr;
    StripClients* clients = nullptr;
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    RecordingAlerts alerts;
    NotificationCenter center;
    std::optional<QString> note;
    int asked = 0;
    QDateTime clock = QDateTime(QDate(2026, 12, 15), QTime(11, 0, 0));
    std::unique_ptr<MicCheckViewController> list;

    MicBench(ChannelStripManager& s, StripClients* c) : strips(&s), clients(c) {
        settings.setChatUsername("FOH");
        settings.setActCount(4);
        settings.setCurrentAct(0);
        settings.setIsLocked(false);
        MicCheckViewController::Collaborators w;
        w.strips = strips;
        w.settings = &settings;
        w.clients = clients;
        w.alerts = &alerts;
        w.notifications = &center;
        w.askNote = [this] {
            ++asked;
            return note;
        };
        w.now = [this] {
            clock = clock.addSecs(1);
            return clock;
        };
        list = std::make_unique<MicCheckViewController>(w);
    }
    MicCheckState& record(int position, int act) {
        return *strips->list().channelStripControllers()[size_t(position)]->state().getMicCheckState(act);
    }
};

QList<QVariantMap> valuesOf(const QList<QVariantMap>& messages) {
    QList<QVariantMap> out;
    for (const auto& m : messages) out << m.value("Value").toMap();
    return out;
}

}  // namespace

// Ticks and notes travel to a station attached to a slot, over the link on loopback: one
// "MicCheckState" per toggled strip (no note in it), the whole list after a note.
TEST(MicCheckList, TicksAndNotesReachAClientStation) {
    LinkConsole console;
    auto station = console.station("127.0.0.5");
    ASSERT_TRUE(LinkConsole::takeSlot(*station, 0));
    MicBench b(*console.s.console, console.s.manager.get());
    b.settings.setCurrentAct(1);
    b.record(3, 1).setNote("spare");

    const int arrays = station->messagesWithCommand("MicCheckArray").size();
    b.list->checkedClicked({4, 0, 3});
    ASSERT_TRUE(station->waitForCommand("MicCheckState", 3).has_value());
    const QList<QVariantMap> ticks = valuesOf(station->messagesWithCommand("MicCheckState"));
    ASSERT_EQ(ticks.size(), 3);
    const QList<qint64> order{console.ids[0], console.ids[3], console.ids[4]};
    QList<QDateTime> times;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ticks[i].value("csID").toLongLong(), order[i]);
        EXPECT_EQ(ticks[i].value("user"), "FOH");
        EXPECT_TRUE(ticks[i].value("checked").toBool());
        EXPECT_TRUE(ticks[i].value("needsChecking").toBool());
        EXPECT_FALSE(ticks[i].contains("note"));
        times << ticks[i].value("time").toDateTime();
    }
    EXPECT_LT(times[0], times[1]);  // each stamped at its own step
    EXPECT_LT(times[1], times[2]);
    EXPECT_FALSE(b.record(0, 0).checked());  // other acts untouched

    // Needs-checking keeps the user and time of the last tick.
    b.settings.setChatUsername("Stage");
    b.list->needsCheckingClicked({3});
    ASSERT_TRUE(station->waitForCommand("MicCheckState", 4).has_value());
    const QVariantMap needs = valuesOf(station->messagesWithCommand("MicCheckState")).last();
    EXPECT_FALSE(needs.value("needsChecking").toBool());
    EXPECT_EQ(needs.value("user"), "FOH");
    EXPECT_EQ(needs.value("time").toDateTime(), times[1]);

    // A note of 70 characters through the question: its first 64, in every act, sent as the list.
    b.note = QString(70, QLatin1Char('n'));
    b.list->addNote({1, 2});
    ASSERT_TRUE(station->waitForCommand("MicCheckArray", arrays + 1).has_value());
    const QVariantMap array = station->messagesWithCommand("MicCheckArray").last();
    EXPECT_EQ(array.value("Act").toInt(), 1);
    for (const QVariant& entry : array.value("Value").toList()) {
        const QVariantMap m = entry.toMap();
        if (m.value("csID").toLongLong() == console.ids[1]) { EXPECT_EQ(m.value("note").toString(), QString(64, 'n')); }
    }
    for (int act = 0; act < 4; ++act) EXPECT_EQ(b.record(2, act).note(), QString(64, 'n'));

    // The same note typed into the table is kept whole.
    ASSERT_TRUE(b.list->setData(b.list->index(5, MicCheckViewController::kNote), QString(70, 'n')));
    ASSERT_TRUE(station->waitForCommand("MicCheckArray", arrays + 2).has_value());
    for (int act = 0; act < 4; ++act) EXPECT_EQ(b.record(5, act).note().size(), 70);
}

// The question's three endings and the missing selection; a switch of act during a toggle sends
// nothing for the strips toggled after it.
TEST(MicCheckList, NotesAndActsEdges) {
    struct Case {
        const char* what;
        QList<int> rows;
        std::optional<QString> typed;
        QStringList alerts;
        int asked;
        QStringList sent;
        QString note;  // of strip 1, act 0
    };
    const std::vector<Case> cases = {
        {"no selection", {}, QString("x"), {"Please select channels first"}, 0, {}, ""},
        {"cancelled", {1}, std::nullopt, {}, 1, {"MicCheckArray"}, ""},
        {"empty text", {1}, QString(""), {}, 1, {}, ""},
        {"a note", {1}, QString("Cable swap"), {}, 1, {"MicCheckArray"}, "Cable swap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        slotstest::Slots s;
        s.addStrips(3);
        MicBench b(*s.console, s.manager.get());
        b.note = c.typed;
        b.list->addNote(c.rows);
        EXPECT_EQ(b.alerts.messages, c.alerts);
        EXPECT_EQ(b.asked, c.asked);
        EXPECT_EQ(s.commandsTo("*"), c.sent);
        EXPECT_EQ(b.record(1, 0).note(), c.note);
    }

    slotstest::Slots s;
    s.addStrips(3);
    MicBench b(*s.console, s.manager.get());
    b.settings.setCurrentAct(2);
    EXPECT_EQ(b.list->title(), "Showing ACT 3");
    // An observer of the redraw switches the act after the first strip.
    int updates = 0;
    QObject::connect(b.list.get(), &MicCheckViewController::titleChanged, [&](const QString&) {
        if (++updates == 1) b.settings.setCurrentAct(0);
    });
    b.list->checkedClicked({0, 1});
    EXPECT_TRUE(b.record(0, 2).checked());
    EXPECT_TRUE(b.record(1, 2).checked());  // the act of the click
    EXPECT_EQ(s.commandsTo("*"), QStringList{});  // the act changed before the first send
}

// The name's colour follows the record; the model passes the item model checks.
TEST(MicCheckList, NameColourFollowsTheRecord) {
    slotstest::Slots s;
    s.addStrips(3);
    MicBench b(*s.console, s.manager.get());
    QAbstractItemModelTester tester(b.list.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Case {
        bool needs, checked;
        QColor colour;
    };
    for (const Case& c : {Case{true, true, Qt::green}, Case{true, false, Qt::red}, Case{false, true, Qt::gray},
                          Case{false, false, Qt::gray}}) {
        b.record(1, 0).setNeedsChecking(c.needs);
        b.record(1, 0).setChecked(c.checked);
        EXPECT_EQ(b.list->index(1, MicCheckViewController::kName).data(Qt::ForegroundRole).value<QColor>(), c.colour);
        EXPECT_EQ(b.list->index(1, MicCheckViewController::kChecked).data(Qt::CheckStateRole).toInt(),
                  c.checked ? Qt::Checked : Qt::Unchecked);
    }
    EXPECT_FALSE(b.list->index(3, 0).isValid());
    s.addStrips(1);
    b.list->update();
    EXPECT_EQ(b.list->rowCount(), 4);
}

// The window hides its table while the console is locked, also when it opens locked, and
// follows the lock while open; it keeps its frame; clicks in a check column toggle all selected
// rows. With 40 strips it is kept as a picture.
TEST(MicCheckList, WindowHonoursTheLockAndShowsFortyStrips) {
    slotstest::Slots s;
    s.addStrips(40);
    MicBench b(*s.console, s.manager.get());
    for (int i = 0; i < 40; ++i) {
        s.strips()[size_t(i)]->model().setName(QStringLiteral("Mic %1").arg(i + 1));
        if (i % 3 == 0) b.record(i, 0).setChecked(true);
        if (i % 7 == 0) b.record(i, 0).setNeedsChecking(false);
        if (i % 5 == 0) b.record(i, 0).setNote(QStringLiteral("Spare pack %1").arg(i));
    }
    UserDefaults defaults(kelmora::test::testHome() + "/mic-check-defaults.plist");
    b.settings.setIsLocked(true);
    MicCheckWindow window(*b.list, &defaults);
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(window.table()->isVisible());
    EXPECT_EQ(window.windowTitle(), "Showing ACT 1");
    EXPECT_EQ(window.actLabel()->text(), "Showing ACT 1");
    b.center.post(Notifications::kKelmoraLocked, {{NotificationKey::kLockOn, false}});
    EXPECT_TRUE(window.table()->isVisible());
    b.center.post(Notifications::kKelmoraLocked, {{NotificationKey::kLockOn, true}});
    EXPECT_FALSE(window.table()->isVisible());
    b.center.post(Notifications::kKelmoraLocked, {{NotificationKey::kLockOn, false}});

    // "ChannelStripChecked" from elsewhere reloads the table.
    b.settings.setCurrentAct(1);
    b.center.post(Notifications::kChannelStripChecked);
    EXPECT_EQ(window.windowTitle(), "Showing ACT 2");
    b.settings.setCurrentAct(0);
    b.center.post(Notifications::kChannelStripChecked);

    // A click in the needs-checking column of a selected row toggles every selected row.
    MicCheckTable* table = window.table();
    table->selectRow(1);
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QRect cell = table->visualRect(table->model()->index(2, MicCheckViewController::kNeedsChecking));
    QMouseEvent press(QEvent::MouseButtonPress, cell.center(), table->viewport()->mapToGlobal(cell.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &press);
    EXPECT_FALSE(b.record(1, 0).needsChecking());
    EXPECT_FALSE(b.record(2, 0).needsChecking());
    EXPECT_EQ(table->selectedRows(), (QList<int>{1, 2}));
    EXPECT_EQ(s.commandsTo("*"), (QStringList{"MicCheckState", "MicCheckState"}));

    window.resize(760, 980);
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().toImage().save(artifact("mic-check-list-40")));
    window.hide();
    EXPECT_TRUE(defaults.dataForKey(DefaultsKey::micCheckWindowFrame).has_value());
    // Closed, nothing is observed.
    b.center.post(Notifications::kKelmoraLocked, {{NotificationKey::kLockOn, true}});
    EXPECT_TRUE(window.table()->isVisibleTo(&window));
}

// The tick boxes are the style's check boxes: a light box on the black table, selected or not,
// with a dark tick inside when its switch is on and nothing inside when it is off.
TEST(MicCheckList, TickBoxesShowTheirTickOnTheWindow) {
    slotstest::Slots s;
    s.addStrips(4);
    MicBench b(*s.console, s.manager.get());
    struct Row {
        bool checked;
        bool needsChecking;
    };
    const Row rows[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (int i = 0; i < 4; ++i) {
        b.record(i, 0).setChecked(rows[i].checked);
        b.record(i, 0).setNeedsChecking(rows[i].needsChecking);
    }
    UserDefaults defaults(kelmora::test::testHome() + "/mic-check-boxes.plist");
    MicCheckWindow window(*b.list, &defaults);
    window.resize(700, 300);
    window.show();
    QApplication::processEvents();
    MicCheckTable* table = window.table();
    table->selectRow(1);  // the highlight must not hide a box
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::processEvents();
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(shot.save(artifact("mic-check-boxes")));
    const qreal dpr = shot.devicePixelRatio();

    // Inside the light box of a cell: how many dark pixels (the tick)? -1 when there is no box.
    const auto darkInsideBox = [&](int row, int column) {
        const QRect cell = table->visualRect(table->model()->index(row, column));
        const QRect onWindow(table->viewport()->mapTo(&window, cell.topLeft()) * dpr, cell.size() * dpr);
        QRect box;
        for (int y = onWindow.top(); y <= onWindow.bottom(); ++y)
            for (int x = onWindow.left(); x <= onWindow.right(); ++x)
                if (qGray(shot.pixel(x, y)) > 200) box |= QRect(x, y, 1, 1);
        if (box.width() < 6 || box.height() < 6) return -1;
        int dark = 0;
        for (int y = box.top() + 2; y <= box.bottom() - 2; ++y)
            for (int x = box.left() + 2; x <= box.right() - 2; ++x) dark += qGray(shot.pixel(x, y)) < 110;
        return dark;
    };
    for (int i = 0; i < 4; ++i) {
        const struct {
            int column;
            bool on;
        } cells[] = {{MicCheckViewController::kChecked, rows[i].checked},
                     {MicCheckViewController::kNeedsChecking, rows[i].needsChecking}};
        for (const auto& c : cells) {
            const int dark = darkInsideBox(i, c.column);
            ASSERT_GE(dark, 0) << "no box in row " << i << " column " << c.column;
            if (c.on)
                EXPECT_GT(dark, 3) << "row " << i << " column " << c.column;
            else
                EXPECT_EQ(dark, 0) << "row " << i << " column " << c.column;
        }
    }
}

// The running console: a strip clicked in edit mode opens the one-strip editor on it, and the
// mic-check menu opens the list, with its table hidden when the console is locked.
TEST(MicCheckList, RunningConsoleOpensBothWindows) {
    struct Quiet : Alerts {
        void message(const QString&) override {}
        int ask(const QString&, const QString&, const QStringList&) override { return 1; }
    } alerts;
    KelmoraApplication::Options o;
    o.alerts = &alerts;
    KelmoraApplication app(o);
    app.window().show();
    ChannelStripList& strips = app.console().strips().list().channelStripControllers();
    ASSERT_TRUE(app.console().strips().list().createChannelStrip());
    app.console().settings().setEditMode(true);
    app.viewController().stripClicked(strips.front()->model().csID());
    ASSERT_NE(app.stripEditors().stripEditor(), nullptr);
    EXPECT_TRUE(app.stripEditors().stripEditor()->isVisible());
    EXPECT_EQ(app.stripEditors().stripEditorController()->cs(), strips.front());
    app.stripEditors().stripEditor()->saveButton()->click();
    QApplication::processEvents();
    app.console().settings().setEditMode(false);

    app.viewController().lock(true);
    QAction* open = app.stripEditors().micCheckListAction();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Mic Check List...");
    open->trigger();
    ASSERT_NE(app.stripEditors().micCheckWindow(), nullptr);
    EXPECT_TRUE(app.stripEditors().micCheckWindow()->isVisible());
    EXPECT_FALSE(app.stripEditors().micCheckWindow()->table()->isVisible());
    app.viewController().lock(false);
    EXPECT_TRUE(app.stripEditors().micCheckWindow()->table()->isVisible());
}

// The "Enter note:" question of the window: the typed text on "Ok", none when it is closed
// otherwise; its field is 200 x 24 and has the keyboard focus.
TEST(MicCheckList, NoteQuestionGivesTheTypedTextOnlyOnOk) {
    slotstest::Slots s;
    s.addStrips(2);
    MicBench b(*s.console, s.manager.get());
    MicCheckWindow window(*b.list, nullptr);
    window.show();
    struct Case {
        const char* what;
        bool ok;
        std::optional<QString> expected;
    };
    for (const Case& c : {Case{"ok", true, QString("Pack on the left hip")}, Case{"escape", false, std::nullopt}}) {
        SCOPED_TRACE(c.what);
        QSize fieldSize;
        bool focused = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* field = dialog->findChild<QLineEdit*>();
            ASSERT_NE(field, nullptr);
            fieldSize = field->size();
            focused = dialog->focusWidget() == field;
            field->setText("Pack on the left hip");
            if (c.ok) {
                for (QPushButton* button : dialog->findChildren<QPushButton*>())
                    if (button->text() == "&Ok") button->click();
            } else {
                dialog->reject();
            }
        });
        EXPECT_EQ(window.askNote(), c.expected);
        EXPECT_EQ(fieldSize, QSize(200, 24));
        EXPECT_TRUE(focused);
    }
}
