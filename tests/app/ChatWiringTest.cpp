// The chat windows joined to the console: the main window controller's chat steps, the running
// console's menus and hub (one notifier however many pages arrive), and the chat on the client
// link with a fake station and OSC input.
#include <gtest/gtest.h>

#include "ClientCommandsTestSupport.h"
#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/stations/ClientCommandsWiring.h"
#include "platform/NotificationCenter.h"
#include "app/shell/ViewController.h"
#include "app/chat/ui/ChatWiring.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"
#include "core/UserSettingsManager.h"
#include "remote/OSCManager.h"
#include "stripviews/SmallControls.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QShortcut>
#include <QUdpSocket>

using kelmora::test::waitUntil;
using namespace shelltest;

namespace {

struct RecordingChatWindows : ChatWindows {
    QStringList calls;
    void updateButtonText(const QString& text) override { calls << "button " + text; }
    void lock(bool locked) override { calls << QStringLiteral("lock %1").arg(locked); }
    void dismissNotifier() override { calls << "dismiss"; }
    void clearChat() override { calls << "clear"; }
};

QAction* menuAction(QMainWindow& window, const QString& menu, const QString& text) {
    for (QAction* m : window.menuBar()->actions())
        if (m->menu() && m->text() == menu)
            for (QAction* a : m->menu()->actions())
                if (a->text() == text) return a;
    return nullptr;
}

int visibleNotifiers() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += dynamic_cast<ChatNotifierViewController*>(w) && w->isVisible();
    return n;
}

void click(QWidget& widget) {
    const QPointF centre(widget.width() / 2.0, widget.height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, centre, widget.mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, widget.mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

QVariantMap msg(const QString& command, const QVariantMap& value) { return {{"Command", command}, {"Value", value}}; }

QVariantMap chatLine(const QString& message, const QString& sender, const QString& recipient, int type = 0) {
    return {{"message", message}, {"sender", sender}, {"recipient", recipient}, {"type", type}};
}

struct Answering : Alerts {
    void message(const QString&) override {}
    int ask(const QString&, const QString&, const QStringList&) override { return 1; }
};

// The whole console with its main window shown, every question answered with the second button.
struct RunningConsole {
    Answering alerts;
    KelmoraApplication app{options(&alerts)};
    RunningConsole() { app.window().show(); }
    static KelmoraApplication::Options options(Alerts* alerts) {
        KelmoraApplication::Options o;
        o.alerts = alerts;
        return o;
    }
};

}  // namespace

// A console click hands the strip's label to the chat buttons; the lock and the dismissal reach
// the chat windows; the chat button clears the alarm and opens the panel.
TEST(ChatWiring, MainWindowControllerDrivesTheChatWindows) {
    Log log;
    RecordingConsole console{log};
    RecordingView view{log};
    ScriptedAlerts alerts{log};
    ScriptedFiles files;
    SegueRouter segues;
    NotificationCenter center;
    ViewController::Collaborators c;
    c.settings = &UserSettingsManager::sharedInstance();
    c.console = &console;
    c.view = &view;
    c.alerts = &alerts;
    c.files = &files;
    c.segues = &segues;
    c.notifications = &center;
    ViewController vc(c);
    UserSettingsManager::sharedInstance().setSelectedTool(0);
    vc.dismissChatNotifier();  // no chat windows yet: nothing
    RecordingChatWindows chat;
    vc.setChatWindows(&chat);
    int opened = 0;
    segues.setWindow("showSplit", [&] { ++opened; });
    vc.stripClicked(1005);
    vc.lock(true);
    vc.dismissChatNotifier();
    vc.clearChat();
    vc.setChatAlarm(true);
    vc.chatButtonClicked();
    EXPECT_EQ(chat.calls, (QStringList{"button Ch(1005)", "lock 1", "dismiss", "clear"}));
    EXPECT_EQ(opened, 1);
}

// However many pages arrive, one notifier shows the newest; the reset-alerts command closes it;
// the chat menu opens the panel; the header's chat button shows the alarm.
TEST(ChatWiring, RunningConsoleShowsOneNotifierAndOpensThePanelFromItsMenu) {
    RunningConsole console;
    KelmoraApplication& app = console.app;
    for (int i = 0; i < 20; ++i)
        NotificationCenter::defaultCenter().post(Notifications::kChatMessage,
                                                 {{"message", QStringLiteral("Page %1").arg(i)},
                                                  {"sender", i % 2 ? "Stage" : "Wings"},
                                                  {"recipient", "All"},
                                                  {"type", 5}});
    EXPECT_EQ(visibleNotifiers(), 1);
    ChatNotifierViewController* notifier = app.chat().notifier();
    ASSERT_NE(notifier, nullptr);
    EXPECT_EQ(notifier->textLabel()->text(), "Page 19");
    EXPECT_EQ(notifier->sender(), "Stage");
    EXPECT_FALSE(app.window().chatButton()->styleSheet().isEmpty());  // the alarm shows
    // The 19 pages that found it open in this turn of the event loop bring it forward once.
    EXPECT_EQ(notifier->raises(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(notifier->raises(), 1);

    QAction* reset = menuAction(app.window(), "&Strips", "Reset Alerts");
    ASSERT_NE(reset, nullptr);
    reset->trigger();
    EXPECT_EQ(visibleNotifiers(), 0);
    // The header's reset button resets the alerts but leaves a page on screen.
    NotificationCenter::defaultCenter().post(
        Notifications::kChatMessage, {{"message", "Again"}, {"sender", "Stage"}, {"recipient", "All"}, {"type", 5}});
    app.window().resetButton()->click();
    EXPECT_EQ(visibleNotifiers(), 1);
    click(*notifier);
    EXPECT_EQ(visibleNotifiers(), 0);

    QAction* show = menuAction(app.window(), "&Chat", "Show Chat");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    show->trigger();
    ASSERT_NE(app.chat().chatPanel(), nullptr);
    EXPECT_TRUE(app.chat().chatPanel()->isVisible());
    EXPECT_EQ(app.chat().chatPanel()->tableController()->model().rowCount(), 21);
    app.window().chatButton()->click();
    EXPECT_TRUE(app.window().chatButton()->styleSheet().isEmpty());
    // The console's lock veils the panel too.
    QAction* lock = menuAction(app.window(), "&Edit", "Lock");
    ASSERT_NE(lock, nullptr);
    lock->trigger();
    EXPECT_TRUE(app.chat().chatPanel()->tableController()->isLocked());
    EXPECT_TRUE(app.chat().chatPanel()->buttonController()->isLocked());
    lock->trigger();
    // F1 in the console window sends the first custom message through the panel's buttons, also
    // while the button side is collapsed.
    QShortcut* f1 = nullptr;
    for (QShortcut* s : app.window().findChildren<QShortcut*>())
        if (s->key() == QKeySequence(Qt::Key_F1)) f1 = s;
    ASSERT_NE(f1, nullptr);
    EXPECT_FALSE(app.chat().chatPanel()->isExpanded());
    emit f1->activated();
    ChatHistoryModel& rows = app.chat().chatPanel()->tableController()->model();
    ASSERT_EQ(rows.rowCount(), 22);
    EXPECT_EQ(rows.messageAtRow(21)->message(), "Custom message 1");
    EXPECT_EQ(rows.messageAtRow(21)->recipient(), "All");
    menuAction(app.window(), "&Chat", "Chat Window")->trigger();
    ASSERT_NE(app.chat().chatWindow(), nullptr);
    EXPECT_TRUE(app.chat().chatWindow()->isVisible());
    menuAction(app.window(), "&Chat", "Client Output Pairs...")->trigger();
    ASSERT_NE(app.chat().outputPairDialog(), nullptr);
    EXPECT_TRUE(app.chat().outputPairDialog()->isVisible());
}

// The chat menu: seven custom-message items titled with their texts (a missing text stored as its
// default), a page to everybody, the strip clicked last, and clearing the history, which empties
// the open panel's table; under the lock none of them sends.
TEST(ChatWiring, ChatMenuSendsCustomMessagesPagesAndClears) {
    RunningConsole console;
    KelmoraApplication& app = console.app;
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    settings.defaults().setValue(DefaultsKey::chatMacroText(7), QStringLiteral("Check your pack"));
    NotificationCenter::defaultCenter().post(Notifications::kChatMessagesChanged, {});
    QMenu* menu = nullptr;
    for (QAction* m : app.window().menuBar()->actions())
        if (m->menu() && m->text() == "&Chat") menu = m->menu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_GE(items.size(), 10);
    EXPECT_EQ(items[0]->text(), "Send \"Check your pack\"");  // macro 7
    EXPECT_EQ(items[1]->text(), "Send \"Custom message 2\"");  // macro 6, its default stored
    EXPECT_EQ(items[6]->text(), "Send \"Custom message 7\"");  // macro 1
    EXPECT_EQ(settings.defaults().stringForKey(DefaultsKey::chatMacroText(6)), "Custom message 2");

    app.window().chatButton()->click();  // opens the chat panel
    ChatSplitViewController* panel = app.chat().chatPanel();
    ASSERT_NE(panel, nullptr);
    ChatHistoryModel& rows = panel->tableController()->model();
    const int before = rows.rowCount();
    items[0]->trigger();
    ASSERT_EQ(rows.rowCount(), before + 1);
    EXPECT_EQ(rows.messageAtRow(before)->message(), "Check your pack");
    items[7]->trigger();  // paging
    ASSERT_EQ(rows.rowCount(), before + 2);
    EXPECT_TRUE(rows.messageAtRow(before + 1)->message().endsWith(" paging!"));
    EXPECT_EQ(visibleNotifiers(), 0);  // the console's own page opens no notifier on the console

    QAction* lock = menuAction(app.window(), "&Edit", "Lock");
    ASSERT_NE(lock, nullptr);
    lock->trigger();
    items[0]->trigger();
    items[9]->trigger();  // clear chat
    EXPECT_EQ(rows.rowCount(), before + 2);
    lock->trigger();

    items[9]->trigger();
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_TRUE(app.clientCommands().chat().messages().isEmpty());
}

// The MIDI trigger learned for the paging notifier closes the notifier the running console shows;
// another message leaves it open.
TEST(ChatWiring, NotifierTriggerFromMidiClosesTheNotifier) {
    RunningConsole console;
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    settings.setMacroLastUpdated(0.0);
    settings.defaults().setValue(DefaultsKey::chatMacroMidi(20), QVariantList{3, 144, 60, 100});
    NotificationCenter::defaultCenter().post(
        Notifications::kChatMessage, {{"message", "Page"}, {"sender", "Stage"}, {"recipient", "All"}, {"type", 5}});
    ASSERT_EQ(visibleNotifiers(), 1);
    const auto midi = [](int byte1) {
        NotificationCenter::defaultCenter().post(Notifications::kSnapshotReceived, {{NotificationKey::kByte1, byte1},
                                                                                    {NotificationKey::kByte2, 100},
                                                                                    {NotificationKey::kChannel, 3},
                                                                                    {NotificationKey::kCommand, 144}});
    };
    midi(61);
    EXPECT_EQ(visibleNotifiers(), 1);
    midi(60);
    EXPECT_EQ(visibleNotifiers(), 0);
}

// On the wire: a typed line reaches the station under the console's chat name; the station's
// line shows in the panel in its colour; its page opens the notifier, which a click closes; an
// OSC "klchatflash" from oscsend opens it too.
TEST(ChatWiring, ChatPanelAndNotifierOnTheLinkAndFromOsc) {
    using namespace commandstest;
    LinkConsole c;
    UserSettingsManager settings(*c.defaults);
    settings.setChatUsername(kConsoleChatName);
    ChatViewsEnvironment env;
    env.chat = c.chat.get();
    env.colors = c.colors.get();
    env.settings = &settings;
    env.defaults = c.defaults.get();
    env.notifications = &NotificationCenter::defaultCenter();
    ChatSplitViewController panel(env);
    panel.resize(800, 500);
    panel.show();
    ChatNotifierViewController::Environment ne;
    ne.colors = c.colors.get();
    ne.defaults = c.defaults.get();
    ne.flashTimeout = [] { return 0; };
    ChatNotifierViewController notifier(ne);
    struct Window : ChatHubWindow {
        ChatSplitViewController* panel;
        ChatNotifierViewController* notifier;
        void flashHeader() override {}
        void setChatAlarm(bool) override {}
        void chatHistoryChanged() override { panel->tableController()->lineAdded(); }
        void showChatNotifier(const QString& m, const QString& s) override { notifier->showPage(m, s); }
    } window;
    window.panel = &panel;
    window.notifier = &notifier;
    c.hub = std::make_unique<ChatHub>(*c.chat, window, ChatSettings::standard());
    c.hub->observe(NotificationCenter::defaultCenter());

    auto stage = c.station("127.0.0.2");
    ASSERT_TRUE(stage);
    stage->sendCommand("RegisterToChat", "Stage");
    ASSERT_TRUE(stage->waitForCommand("ChatColors"));
    panel.tableController()->updateClients();
    ASSERT_EQ(panel.tableController()->chatTarget()->itemText(1), "Stage");

    ChatTableViewController& t = *panel.tableController();
    t.textField()->setText("Check your pack");
    click(*t.sendButton());
    const auto line = stage->waitForCommand("ChatMessageFromServer");
    ASSERT_TRUE(line);
    const QVariantMap value = line->value("Value").toMap();
    EXPECT_EQ(value.value("message").toString(), "Check your pack");
    EXPECT_EQ(value.value("sender").toString(), kConsoleChatName);

    stage->send(msg("ChatMessageFromClient", chatLine("Pack checked", "Stage", "All")));
    ASSERT_TRUE(waitUntil([&] { return t.model().rowCount() == 2; }));
    EXPECT_EQ(t.model().data(t.model().index(1, 2), Qt::DisplayRole).toString(), "Pack checked");
    const RgbaColor stageColour = c.colors->colorForChatName(QStringLiteral("Stage"));
    EXPECT_EQ(t.model().data(t.model().index(1, 2), Qt::ForegroundRole).value<QColor>(),
              QColor::fromRgbF(float(stageColour.red), float(stageColour.green), float(stageColour.blue)));

    stage->send(msg("ChatMessageFromClient", chatLine("Standby", "Stage", "All", 5)));
    ASSERT_TRUE(waitUntil([&] { return notifier.isVisible(); }));
    EXPECT_EQ(notifier.textLabel()->text(), "Standby");
    click(notifier);
    EXPECT_FALSE(notifier.isVisible());

    // OSC input on a port the system chooses (free for both UDP and TCP).
    OSCManager::Environment oe;
    oe.notifications = &NotificationCenter::defaultCenter();
    oe.consoleChatName = [] { return kConsoleChatName; };
    oe.bindAddress = QHostAddress::LocalHost;
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
    oe.port = probe.localPort();
    probe.close();
    OSCManager osc(oe);
    ASSERT_TRUE(osc.start());
    QProcess oscsend;
    oscsend.start("oscsend", {"127.0.0.1", QString::number(oe.port), "/klchatflash/Wings/All", "s", "Places"});
    ASSERT_TRUE(oscsend.waitForFinished(30000));
    ASSERT_EQ(oscsend.exitCode(), 0) << oscsend.readAllStandardError().toStdString();
    ASSERT_TRUE(waitUntil([&] { return notifier.isVisible(); }));
    EXPECT_EQ(notifier.textLabel()->text(), "Places");
    EXPECT_EQ(notifier.sender(), "Wings");
    // The page went on to the station as well.
    EXPECT_TRUE(stage->waitForCommand("ChatMessageFromServer", 4));

    // The chat window has a segment per station, sharing the row's width as the window's width
    // changes; the station leaving takes its segment away.
    ChatViewController chatWindow(env);
    chatWindow.resize(500, 700);
    chatWindow.show();
    QApplication::processEvents();
    ASSERT_EQ(chatWindow.segments().size(), 2);
    EXPECT_EQ(chatWindow.segments()[1]->text(), "Stage");
    for (int width : {500, 900}) {
        chatWindow.resize(width, 700);
        QApplication::processEvents();
        const int row = chatWindow.segments()[0]->parentWidget()->width();
        EXPECT_GT(row, width - 40);
        for (QPushButton* segment : chatWindow.segments()) EXPECT_EQ(segment->width(), row / 2);
        EXPECT_EQ(chatWindow.chatButtons()[1]->x() + chatWindow.chatButtons()[1]->width() + 10,
                  chatWindow.buttonView()->width() / 2 * 2);
    }
    chatWindow.segments()[1]->click();
    EXPECT_EQ(chatWindow.recipient(), "Stage");
    stage->disconnectFromConsole();
    ASSERT_TRUE(waitUntil([&] { return c.chat->chatClients().size() == 1; }));
    chatWindow.updateClients();
    EXPECT_EQ(chatWindow.segments().size(), 1);
    EXPECT_EQ(chatWindow.recipient(), "All");
}
