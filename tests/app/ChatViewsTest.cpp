// The chat panel, its custom-message buttons, the paging notifier and the chat window, on Qt's
// offscreen platform over a real chat history and hub.
#include <gtest/gtest.h>

#include "LockVeilSupport.h"
#include "TestSupport.h"
#include "app/chat/ui/ChatNotifier.h"
#include "app/chat/ui/ChatPanel.h"
#include "app/chat/ui/ChatWindow.h"
#include "core/ColorHelper.h"
#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/TimerClock.h"
#include "platform/UserDefaults.h"
#include "remote/ChatHub.h"
#include "remote/ChatManager.h"
#include "stripviews/SmallControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

const QString kMe = QStringLiteral("FOH");

QColor rgba(const RgbaColor& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

void saveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    EXPECT_TRUE(widget.grab().save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name)));
}

// Counts the pixels of the widget's picture within a small distance of the colour.
int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 8) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) <= tolerance && std::abs(p.green() - colour.green()) <= tolerance &&
                std::abs(p.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

void pressKey(QWidget& widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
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

// A chat history with its hub on a private notification centre; the views refresh as the main
// window would make them.
struct ChatFixture : ::testing::Test, ChatHubWindow {
    QString defaultsPath = kelmora::test::testHome() + "/chat-views.plist";
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<UserSettingsManager> settings;
    std::unique_ptr<ColorHelper> colors;
    NotificationCenter center;
    std::unique_ptr<ChatManager> chat;
    std::unique_ptr<ChatHub> hub;
    QList<QVariantMap> posted;
    std::function<void()> refresh;
    QList<std::pair<QString, QString>> pages;

    void SetUp() override {
        QFile::remove(defaultsPath);
        defaults = std::make_unique<UserDefaults>(defaultsPath);
        settings = std::make_unique<UserSettingsManager>(*defaults);
        settings->setChatUsername(kMe);
        colors = std::make_unique<ColorHelper>(*defaults);
        ChatManager::Environment e;
        e.defaults = defaults.get();
        e.notifications = &center;
        e.consoleChatName = [this] { return settings->chatUsername(); };
        chat = std::make_unique<ChatManager>(e);
        hub = std::make_unique<ChatHub>(*chat, *this, ChatSettings::standard());
        hub->observe(center);
        center.addObserver(Notifications::kChatMessage, [this](const Notification& n) { posted << n.userInfo; });
    }
    void TearDown() override { hub.reset(); }

    void flashHeader() override {}
    void setChatAlarm(bool) override {}
    void chatHistoryChanged() override {
        if (refresh) refresh();
    }
    void showChatNotifier(const QString& m, const QString& s) override { pages.append({m, s}); }

    ChatViewsEnvironment env() {
        ChatViewsEnvironment v;
        v.chat = chat.get();
        v.colors = colors.get();
        v.settings = settings.get();
        v.defaults = defaults.get();
        v.notifications = &center;
        return v;
    }
    void line(const QString& text, const QString& sender, const QString& recipient, int type = 0) {
        center.post(Notifications::kChatMessage,
                    {{"message", text}, {"sender", sender}, {"recipient", recipient}, {"type", type}});
    }
    QVariantMap sent(const QString& text, const QString& sender, const QString& recipient, int type) {
        return {{"message", text}, {"sender", sender}, {"recipient", recipient}, {"type", type}};
    }
};

}  // namespace

// The panel's rule (what concerns the console, paging always, then the kind of line) and the
// window's rule (any recipient, the kind of line only), for each display option.
TEST(ChatLineFilterTest, PanelAndWindowRulesByTypeRecipientSenderAndOption) {
    enum Opt { None, NoUser, NoSnaps, NoAlerts };
    const struct {
        const char* text;
        const char* sender;
        const char* recipient;
        int type;
        Opt off;
        bool panel;
        bool window;
    } cases[] = {
        {"hi", "Stage", "All", 0, None, true, true},
        {"hi", "Stage", "FOH", 0, None, true, true},
        {"hi", "Stage", "Monitor", 0, None, false, true},  // station to station
        {"hi", "FOH", "Monitor", 0, None, true, true},  // the console's own line to a station
        {"hi", "Stage", "All", 0, NoUser, false, false},
        {"Snap 1", "Snapshot changed to", "All", 4, NoSnaps, false, false},
        {"Snap 1", "Snapshot changed to", "All", 4, NoUser, true, true},
        {"SCP", "SCP", "All", 1, NoAlerts, false, false},
        {"SCP", "SCP", "All", 1, NoSnaps, true, true},
        {"Page", "Stage", "All", 5, NoAlerts, true, false},  // the panel always shows pages; the window follows alerts
        {"Page", "Stage", "Monitor", 5, None, false, true},
        {"Alert reset", "FOH", "All", 0, NoAlerts, false, true},
        {"Alert reseted", "FOH", "All", 0, NoUser, true,
         false},  // follows alerts in the panel, user lines in the window
        {"x", "Stage", "All", 2, NoAlerts, true, false},
        {"", "", "", 0, None, false, true},  // a blank seed line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " from " + c.sender + " to " + c.recipient + " type " +
                     std::to_string(c.type) + " off " + std::to_string(int(c.off)));
        ChatLineFilter f;
        f.me = kMe;
        f.userMes = c.off != NoUser;
        f.snaps = c.off != NoSnaps;
        f.alerts = c.off != NoAlerts;
        const ChatMessage line(c.text, c.sender, c.recipient, quint64(c.type), QDateTime::currentDateTime());
        EXPECT_EQ(f.passes(line), c.panel);
        f.consoleOnly = false;
        EXPECT_EQ(f.passes(line), c.window);
    }
    // An empty chat name does not make the blank seed lines the operator's own.
    ChatLineFilter empty;
    empty.me = QString();
    EXPECT_FALSE(empty.passes(ChatMessage("", "", "", 0)));
    EXPECT_TRUE(empty.passes(ChatMessage("hi", "", "All", 0, QDateTime::currentDateTime())));
}

// The index of shown lines follows every added line as a rebuild would, also once the full
// history drops its oldest line with each new one and while the filter hides lines.
TEST_F(ChatFixture, ModelFollowsAddedLinesAsARebuildWould) {
    QVariantMap options{{"userMes", 1}, {"snaps", 0}, {"alerts", 1}, {"onTop", 1}};
    defaults->setValue("chatSettings", options);
    ChatViewsEnvironment e = env();
    ChatHistoryModel live(*chat, *colors, [e] { return e.panelFilter(); });
    refresh = [&] { live.lineAdded(); };
    EXPECT_EQ(live.rowCount(), 0);  // the eight seeds are not shown
    for (int i = 0; i < 260; ++i) {
        const int type = i % 5 == 0 ? 4 : i % 7 == 0 ? 1 : 0;
        const char* recipient = i % 3 == 0 ? "Monitor" : "All";
        line(QString::number(i), i % 2 ? "Stage" : kMe, recipient, type);
        ChatHistoryModel rebuilt(*chat, *colors, [e] { return e.panelFilter(); });
        ASSERT_EQ(live.rowsIndex(), rebuilt.rowsIndex()) << "after line " << i;
    }
    EXPECT_EQ(chat->messages().size(), ChatManager::kHistoryLimit);
    EXPECT_EQ(live.messageAtRow(live.rowCount() - 1)->message(), "259");
    EXPECT_EQ(live.messageAtRow(live.rowCount()), nullptr);
    // A cleared history is followed too.
    chat->messages().clear();
    line("after clear", "Stage", "All");
    EXPECT_EQ(live.rowCount(), 1);
}

// Cell texts and colours: alerts red, snapshot lines green, user lines in the sender's chat
// colour, the source column grey; the window writes "From:" and draws user lines white.
TEST_F(ChatFixture, RowsShowTimeSourceAndMessageInTheirColours) {
    line("Mic 3 dead", "Stage", "All");
    line("SCP : Vox (chan 3)", "SCP : Vox (chan 3)", "All", 1);
    line("Act 2", "Snapshot changed to", "All", 4);
    line("Alert reset", kMe, "All", 5);
    ChatViewsEnvironment e = env();
    ChatHistoryModel panel(*chat, *colors, [e] { return e.panelFilter(); });
    ASSERT_EQ(panel.rowCount(), 4);
    const auto text = [&](int row, int column) {
        return panel.data(panel.index(row, column), Qt::DisplayRole).toString();
    };
    const auto colour = [&](int row, int column) {
        return panel.data(panel.index(row, column), Qt::ForegroundRole).value<QColor>();
    };
    const QString time = ChatHistoryModel::timeText(*panel.messageAtRow(0));
    EXPECT_FALSE(time.isEmpty());
    EXPECT_EQ(text(0, 0), time);
    EXPECT_EQ(text(0, 1), time + "\nStage\nAll");
    EXPECT_EQ(text(0, 2), "Mic 3 dead");
    EXPECT_EQ(colour(0, 2), rgba(colors->colorForChatName(QStringLiteral("Stage"))));
    EXPECT_EQ(colour(0, 1), ChatHistoryModel::sourceColor());
    EXPECT_TRUE(text(1, 1).endsWith("\nSCP alert"));
    EXPECT_EQ(colour(1, 2), QColor(Qt::red));
    EXPECT_TRUE(text(2, 1).endsWith("\nSnapshot changed"));
    EXPECT_EQ(colour(2, 0), QColor(Qt::green));
    EXPECT_TRUE(text(3, 1).endsWith("\nAlert reset"));  // the text wins over the type

    ChatHistoryModel window(*chat, *colors, [] {
        ChatLineFilter f;
        f.consoleOnly = false;
        return f;
    });
    window.setWindowLook(true);
    EXPECT_EQ(window.rowCount(), 12);  // the seeds too, with an empty time
    EXPECT_EQ(window.data(window.index(0, 0), Qt::DisplayRole).toString(), "");
    EXPECT_EQ(window.data(window.index(8, 1), Qt::DisplayRole).toString(), time + "\nFrom:Stage");
    EXPECT_EQ(window.data(window.index(8, 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(window.data(window.index(9, 1), Qt::DisplayRole).toString(), "SCP alert");
}

// The chat panel's veil stops its controls by the keyboard as by the pointer: the recipient
// pop-up and the line being typed take no focus and no key while it covers them, and act on the
// same keys once it is lifted.
TEST_F(ChatFixture, NothingUnderThePanelsVeilTakesTheFocusOrAKey) {
    chat->registerToChat(kMe, nullptr);
    chat->registerToChat("Stage", nullptr);
    ChatSplitViewController panel(env());
    panel.resize(800, 500);
    panel.show();
    ChatTableViewController& t = *panel.tableController();
    t.updateClients();
    ASSERT_EQ(t.chatTarget()->count(), 2);
    t.textField()->setText("Typed");
    posted.clear();
    const auto state = [&] {
        return QStringLiteral("to %1 text %2 sent %3")
            .arg(t.chatTarget()->currentIndex())
            .arg(t.textField()->text())
            .arg(posted.size());
    };
    const std::vector<kelmora::test::VeiledControl> controls{
        {"recipient", t.chatTarget(), Qt::Key_Down},
        {"line", t.textField(), Qt::Key_Return},
    };
    panel.lock(true);
    kelmora::test::expectVeilHolds(panel, *t.lockView(), controls, state);
    panel.lock(false);
    kelmora::test::expectControlsAct(panel, controls, state, 20, [&](const kelmora::test::VeiledControl&) {
        t.chatTarget()->setCurrentIndex(0);
        t.textField()->setText("Typed");
    });
    EXPECT_EQ(posted.size(), 1);
}

// Send, Flash and Return post the lines the hub expects; the lock veil stops them; the pop-up
// lists every name but the console's own as stations come and go.
TEST_F(ChatFixture, PanelSendsFlashesFollowsStationsAndLocks) {
    chat->registerToChat(kMe, nullptr);
    ChatSplitViewController panel(env());
    panel.resize(800, 500);
    panel.show();
    ChatTableViewController& t = *panel.tableController();
    EXPECT_EQ(t.chatTarget()->count(), 1);
    chat->registerToChat("Stage", nullptr);
    chat->registerToChat("Monitor", nullptr);
    t.updateClients();
    ASSERT_EQ(t.chatTarget()->count(), 3);
    EXPECT_EQ(t.chatTarget()->itemText(2), "Monitor");
    EXPECT_EQ(t.chatTarget()->currentText(), "All");
    t.chatTarget()->setCurrentIndex(1);
    EXPECT_EQ(settings->chatReceiver(), "Stage");

    posted.clear();
    t.textField()->setText("Line check");
    click(*t.sendButton());
    click(*t.flashButton());
    t.textField()->setText("Now");
    click(*t.flashButton());
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(t.textField(), &ret);  // empty: nothing
    click(*t.sendButton());  // empty: an empty line
    ASSERT_EQ(posted.size(), 4);
    EXPECT_EQ(posted[0], sent("Line check", kMe, "Stage", 0));
    EXPECT_EQ(posted[1], sent("FOH paging!", kMe, "Stage", 5));
    EXPECT_EQ(posted[2], sent("Now", kMe, "Stage", 5));
    EXPECT_EQ(posted[3], sent("", kMe, "Stage", 0));
    EXPECT_TRUE(t.textField()->text().isEmpty());

    // A station leaves: the pop-up is rebuilt and "All" chosen again.
    std::erase_if(const_cast<std::vector<ChatClient>&>(chat->chatClients()),
                  [](const ChatClient& c) { return c.chatName == "Stage"; });
    t.updateClients();
    EXPECT_EQ(t.chatTarget()->count(), 2);
    EXPECT_EQ(t.chatTarget()->currentText(), "All");

    panel.expandCollapseClicked(true);
    QApplication::processEvents();
    const QImage before = panel.grab().toImage();
    panel.lock(true);
    QApplication::processEvents();
    posted.clear();
    t.textField()->setText("Blocked");
    click(*t.sendButton());
    click(*t.flashButton());
    EXPECT_TRUE(posted.isEmpty());
    for (ChatButton* b : panel.buttonController()->chatButtons()) EXPECT_FALSE(b->isVisible());
    // The veil covers both sides: the whole window darkens.
    const QImage locked = panel.grab().toImage();
    EXPECT_TRUE(t.lockView()->isVisible());
    EXPECT_LT(pixelsNear(locked, before.pixelColor(before.width() - 40, before.height() / 2), 0),
              pixelsNear(before, before.pixelColor(before.width() - 40, before.height() / 2), 0));
    panel.lock(false);
    EXPECT_FALSE(t.lockView()->isVisible());
    int shown = 0;
    for (ChatButton* b : panel.buttonController()->chatButtons()) shown += b->isVisible();
    EXPECT_EQ(shown, 8);
}

// Expand and collapse are kept: a missing "chatExpand" opens collapsed with "+".
TEST_F(ChatFixture, PanelOpensCollapsedUntilExpandedAndFloatsByTheSettings) {
    {
        ChatSplitViewController panel(env());
        panel.show();
        EXPECT_FALSE(panel.isExpanded());
        EXPECT_EQ(panel.tableController()->expandButton()->title(), "+");
        EXPECT_TRUE(panel.floats());
        click(*panel.tableController()->expandButton());
        EXPECT_TRUE(panel.isExpanded());
        EXPECT_EQ(panel.tableController()->expandButton()->title(), "-");
    }
    defaults->setValue("chatSettings", QVariantMap{{"onTop", 0}});
    ChatSplitViewController panel(env());
    panel.show();
    EXPECT_TRUE(panel.isExpanded());
    // Floating is a tool window above the main window only, never one on top of every window.
    EXPECT_EQ(panel.windowType(), Qt::Window);
    defaults->setValue("chatSettings", QVariantMap{{"onTop", 1}});
    center.post(Notifications::kSettingsChanged);
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    EXPECT_FALSE(panel.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel.isVisible());
}

// The two button layouts as pure functions of the button area's size.
TEST(ChatButtonLayoutTest, PanelAndWindowLayoutsFollowTheSize) {
    const struct {
        int w, h, s;
        int visible;
        int rowHeight;
    } panel[] = {
        {300, 400, 0, 8, 100}, {300, 400, 3, 8, 100}, {300, 200, 0, 6, 66},
        {300, 200, 2, 8, 50},  {300, 50, 0, 0, 0},    {300, 0, 3, 0, 0},
    };
    for (const auto& c : panel) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " size " << c.s);
        const auto places = chatPanelButtonLayout(c.w, c.h, c.s);
        ASSERT_EQ(places.size(), 8u);
        int visible = 0;
        for (size_t t = 0; t < 8; ++t) {
            if (places[t].isEmpty()) continue;
            ++visible;
            EXPECT_EQ(places[t].height(), c.rowHeight);
            EXPECT_EQ(places[t].width(), c.w / 2);
            EXPECT_EQ(places[t].x(), t % 2 == 0 ? c.w / 2 : 0);
            EXPECT_EQ(places[t].bottom() + 1, c.h - int(t / 2) * c.rowHeight);  // rows count up from the lower edge
        }
        EXPECT_EQ(visible, c.visible);
        for (int t = c.visible; t < 8; ++t) EXPECT_TRUE(places[size_t(t)].isEmpty());  // F1, F2, ... lose their place
    }
    const struct {
        int w, h, n;
        std::vector<QRect> expected;
    } window[] = {
        {400, 200, 0, {}},
        {400, 200, 3, {QRect(0, 0, 190, 123), QRect(200, 0, 190, 123), QRect(0, 133, 190, 123)}},
        {500, 200, 2, {QRect(0, 0, 240, 190), QRect(250, 0, 240, 190)}},
    };
    for (const auto& c : window) EXPECT_EQ(chatWindowButtonLayout(c.w, c.h, c.n), c.expected);
    EXPECT_EQ(chatWindowButtonLayout(400, 400, 12).size(), 8u);
}

// Captions, function-key labels and the keys: F1 sends "CB 7" down to F7 "CB 1"; F8 the strip
// clicked last. The window's buttons are numbered from 8 - chatMacroCount.
TEST_F(ChatFixture, FunctionKeysSendTheButtonsOfPanelAndWindow) {
    defaults->setValue("CB 7", "Swap battery");
    ChatSplitViewController panel(env());
    panel.resize(800, 500);
    panel.show();
    panel.expandCollapseClicked(true);
    QApplication::processEvents();
    ChatButtonViewController& b = *panel.buttonController();
    EXPECT_EQ(b.chatButtons()[7]->caption(), "Swap battery");
    EXPECT_EQ(b.chatButtons()[7]->functionLabel(), "F1");
    EXPECT_EQ(b.chatButtons()[1]->caption(), "Custom message 7");
    EXPECT_EQ(b.chatButtons()[1]->functionLabel(), "F7");
    EXPECT_EQ(b.chatButtons()[0]->caption(), "(No channel selected)");
    b.updateButtonText("Vox(3)");
    posted.clear();
    pressKey(panel, Qt::Key_F1);
    pressKey(panel, Qt::Key_F8);
    pressKey(*panel.tableController()->textField(), Qt::Key_F7);  // also from the text field
    ASSERT_EQ(posted.size(), 3);
    EXPECT_EQ(posted[0], sent("Swap battery", kMe, "All", 0));
    EXPECT_EQ(posted[1], sent("Vox(3)", kMe, "All", 0));
    EXPECT_EQ(posted[2], sent("Custom message 7", kMe, "All", 0));
    // Leaving the chat settings: the texts are read again, button 0 shows the strip clicked last.
    defaults->setValue("CB 1", "Check your pack");
    center.post(Notifications::kChatMessagesChanged);
    EXPECT_EQ(b.chatButtons()[1]->caption(), "Check your pack");
    EXPECT_EQ(b.chatButtons()[0]->caption(), "(No channel clicked)");
    // Wide buttons take the large caption font, narrow ones the small one (or smaller, where the
    // words would not fit whole).
    EXPECT_GE(b.chatButtons()[0]->width() - 20, 100);
    EXPECT_EQ(b.chatButtons()[0]->captionLabel()->font().pointSize(), 15);
    panel.resize(430, 500);
    QApplication::processEvents();
    EXPECT_LT(b.chatButtons()[0]->width() - 20, 100);
    EXPECT_LE(b.chatButtons()[0]->captionLabel()->font().pointSize(), 10);

    settings->setChatMacroCount(3);
    ChatViewController window(env());
    window.show();
    ASSERT_EQ(window.chatButtons().size(), 3u);
    EXPECT_EQ(window.chatButtons()[0]->myTag(), 5);
    EXPECT_EQ(window.chatButtons()[2]->myTag(), 7);
    window.lock(true);  // the lock stops typed lines only
    posted.clear();
    for (Qt::Key k : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F8}) pressKey(window, k);
    ASSERT_EQ(posted.size(), 3);
    EXPECT_EQ(posted[0], sent("Swap battery", kMe, "All", 0));
    EXPECT_EQ(posted[1], sent("Custom message 2", kMe, "All", 0));
    EXPECT_EQ(posted[2], sent("(No channel selected)", kMe, "All", 0));  // the lowest button carries the strip
    window.textField()->setText("typed");
    window.sendClicked();
    EXPECT_EQ(posted.size(), 3);
    EXPECT_FALSE(window.buttonView()->isVisible());
    // Saving the display settings rebuilds the buttons with the new count.
    settings->setChatMacroCount(0);
    center.post(Notifications::kChatButtonsChanged);
    EXPECT_TRUE(window.chatButtons().empty());
}

// The notifier flashes green, then the sender's colour and red every 0.5 s, and closes itself
// after "flashTimeout" seconds; a click closes it too.
TEST_F(ChatFixture, NotifierFlashesAndClosesOnItsClock) {
    auto clock = std::make_shared<ManualTimerClock>();
    int timeout = 5;
    ChatNotifierViewController::Environment e;
    e.colors = colors.get();
    e.defaults = defaults.get();
    e.clock = clock;
    e.flashTimeout = [&] { return timeout; };
    ChatNotifierViewController notifier(e);
    notifier.showPage("Places please", "Stage");
    ASSERT_TRUE(notifier.isVisible());
    EXPECT_EQ(notifier.windowType(), Qt::Tool);
    EXPECT_FALSE(notifier.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_GE(notifier.width(), 300);
    const QColor stage = rgba(colors->colorForChatName(QStringLiteral("Stage")));
    const auto corner = [&] { return notifier.grab().toImage().pixelColor(3, notifier.height() - 3); };
    EXPECT_EQ(corner(), QColor(Qt::green));
    clock->advance(0.5);
    EXPECT_EQ(corner(), stage);
    clock->advance(0.5);
    EXPECT_EQ(corner(), QColor(Qt::red));
    saveShot(notifier, "chat-notifier");  // in its red step
    clock->advance(0.5);
    EXPECT_EQ(corner(), stage);
    EXPECT_EQ(notifier.textLabel()->text(), "Places please");
    EXPECT_EQ(notifier.senderField()->text(), "From: Stage");
    // A long message makes the label taller, centred.
    const int shortHeight = notifier.textLabel()->height();
    notifier.showPage(QString("Long page ").repeated(40), "Stage");
    EXPECT_GT(notifier.textLabel()->height(), shortHeight);
    EXPECT_NEAR(notifier.textLabel()->geometry().center().y(), notifier.height() / 2.0, 1);
    // The second page restarted the close time: 4.9 s later it is still open.
    clock->advance(4.9);
    EXPECT_TRUE(notifier.isVisible());
    clock->advance(0.2);
    EXPECT_FALSE(notifier.isVisible());
    EXPECT_EQ(clock->pendingCount(), 0);

    timeout = 0;
    notifier.showPage("Stay", "Stage");
    clock->advance(60);
    EXPECT_TRUE(notifier.isVisible());
    EXPECT_EQ(notifier.counter(), 120);
    click(notifier);
    EXPECT_FALSE(notifier.isVisible());
    EXPECT_EQ(clock->pendingCount(), 0);
}

// A line of the full cut length wraps inside the message column; the window keeps its width.
TEST_F(ChatFixture, LongLinesWrapWithoutWideningTheWindow) {
    ChatSplitViewController panel(env());
    panel.resize(700, 500);
    panel.show();
    QApplication::processEvents();
    const int width = panel.width();
    const QSize minimum = panel.minimumSizeHint();
    refresh = [&] { panel.tableController()->lineAdded(); };
    line(QString(ChatManager::kMaxMessageLength, QChar('W')), "Stage", "All");
    line("short", "Stage", "All");
    QApplication::processEvents();
    ChatTableView& table = *panel.tableController()->tableView();
    ASSERT_EQ(table.model()->rowCount(), 2);
    EXPECT_EQ(panel.width(), width);
    EXPECT_EQ(panel.minimumSizeHint(), minimum);
    EXPECT_LE(table.horizontalHeader()->length(), table.viewport()->width());
    EXPECT_GT(table.rowHeight(0), 10 * table.rowHeight(1));
    // An empty line still has a row of at least 25 points, tall enough for the lines of its source
    // column (time, sender, recipient).
    line("", "Stage", "All");
    const QModelIndex source = table.model()->index(2, ChatHistoryModel::SourceColumn);
    const int sourceLines = int(source.data().toString().count('\n')) + 1;
    EXPECT_EQ(sourceLines, 3);
    EXPECT_GE(table.rowHeight(2), 25);
    EXPECT_GE(table.rowHeight(2), sourceLines * QFontMetrics(source.data(Qt::FontRole).value<QFont>()).lineSpacing());
}

// Pictures of the panel with fifty lines from four senders, and of the chat window.
TEST_F(ChatFixture, ScreenshotsOfPanelAndWindowShowEachSendersColour) {
    chat->registerToChat(kMe, nullptr);
    const QStringList senders{"Stage", "Monitor", "FOH", "Wings"};
    for (int i = 0; i < 50; ++i) {
        const QString& sender = senders[i % 4];
        line(QStringLiteral("Line %1 from %2").arg(i).arg(sender), sender, "All", i == 45 ? 1 : i == 47 ? 4 : 0);
    }
    settings->setChatFontSize(2);  // 12 points: the last dozen lines show
    ChatSplitViewController panel(env());
    panel.resize(900, 640);
    panel.show();
    panel.expandCollapseClicked(true);
    QApplication::processEvents();
    QApplication::processEvents();
    saveShot(panel, "chat-panel");
    const QImage picture = panel.grab().toImage();
    for (const QString& s : senders)
        EXPECT_GT(pixelsNear(picture, rgba(colors->colorForChatName(s)), 30), 20) << s.toStdString();
    EXPECT_GT(pixelsNear(picture, QColor(Qt::red), 30), 20);

    // The window: a few empty lines last (a "From:" under the time and nothing beside it), a long
    // caption on one button.
    for (int i = 0; i < 3; ++i) line("", senders[i], "All");
    defaults->setValue(DefaultsKey::chatMacroText(1), "Stand by for the second half of the show");
    ChatViewController window(env());
    window.resize(480, 760);
    window.show();
    QApplication::processEvents();
    window.tableView()->scrollToEnd();
    QApplication::processEvents();
    saveShot(window, "chat-window");
    const QImage shot = window.grab().toImage();
    EXPECT_GT(pixelsNear(shot, QColor(Qt::green), 30), 20);

    // Rows: the time and "From:" lines whole, nothing of them in a row's lowest pixels.
    const QColor background(28, 30, 36);
    const auto ink = [&](const QImage& image, int x, int y) {
        return std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 30;
    };
    ChatTableView& table = *window.tableView();
    const int rows = table.model()->rowCount();
    int seen = 0;
    for (int row = rows - 5; row < rows; ++row) {
        SCOPED_TRACE(row);
        const QRect cell = table.visualRect(table.model()->index(row, ChatHistoryModel::SourceColumn));
        if (!table.viewport()->rect().contains(cell)) continue;
        ++seen;
        const QRect onWindow(table.viewport()->mapTo(&window, cell.topLeft()), cell.size());
        int written = 0;
        int inLowest = 0;
        for (int y = onWindow.top(); y <= onWindow.bottom(); ++y)
            for (int x = onWindow.left(); x <= onWindow.right(); ++x)
                if (ink(shot, x, y)) {
                    ++written;
                    if (y >= onWindow.bottom() - 1) ++inLowest;
                }
        EXPECT_GT(written, 20);
        EXPECT_EQ(inLowest, 0) << "the text is cut at the row's lower edge";
    }
    EXPECT_GE(seen, 3);

    // The foot's check boxes: a dark tick on a light box, each box as the window shows it.
    for (QCheckBox* box : {window.userMes(), window.snaps(), window.alerts(), window.onTop()}) {
        SCOPED_TRACE(box->text().toStdString());
        ASSERT_TRUE(box->isChecked());
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QRect onWindow(box->mapTo(&window, indicator.topLeft()), indicator.size());
        int dark = 0;
        int light = 0;
        for (int y = onWindow.top(); y <= onWindow.bottom(); ++y)
            for (int x = onWindow.left(); x <= onWindow.right(); ++x) {
                const int l = shot.pixelColor(x, y).lightness();
                dark += l < 90;
                light += l > 200;
            }
        EXPECT_GT(dark, 6) << "the tick";
        EXPECT_GT(light, indicator.width() * indicator.height() / 4) << "the box";
    }

    // Captions clear of the function-key badge: where the badge has ink, the caption has none
    // within a few pixels of it (the caption's ink is what the button shows without the badge).
    ASSERT_FALSE(window.chatButtons().empty());
    for (ChatButton* button : window.chatButtons()) {
        SCOPED_TRACE(button->caption().toStdString());
        const QImage with = button->grab().toImage();
        button->functionBadge()->hide();
        const QImage without = button->grab().toImage();
        button->functionBadge()->show();
        int badgeLeft = with.width();
        for (int y = 0; y < with.height(); ++y)
            for (int x = 0; x < with.width(); ++x)
                if (with.pixel(x, y) != without.pixel(x, y)) badgeLeft = std::min(badgeLeft, x);
        ASSERT_LT(badgeLeft, with.width());
        int captionRight = -1;
        for (int y = 1; y < without.height() - 1; ++y)
            for (int x = 1; x < without.width() - 1; ++x)
                if (without.pixelColor(x, y).lightness() > 170) captionRight = std::max(captionRight, x);
        EXPECT_GE(captionRight, 0);
        EXPECT_LT(captionRight, badgeLeft - 3) << "caption to x " << captionRight << ", badge from x " << badgeLeft;
    }
}

// The expanded panel at its smallest (the button side at its default and at its narrowest) and
// at a large size, as the whole window's picture shows it: each button's caption is drawn whole,
// its ink a few pixels inside the button's inner edge (inside the black border) and never cut at
// the edge of its own caption box. Ink is what is far lighter than the button's dark face.
// (A caption of forty letters does not fit whole into the smallest button even in the smallest
// font: the captions here are of the length a crew gives them.)
TEST_F(ChatFixture, ExpandedPanelCaptionsAreWholeAtItsSmallestAndALargeSize) {
    defaults->setValue(DefaultsKey::chatMacroText(3), "Places please for act two");
    defaults->setValue(DefaultsKey::chatMacroText(5), "Intermission");
    struct Case {
        const char* name;
        QSize size;
        int buttonSide;  // 0: the side the expand gives
    };
    const Case cases[] = {
        {"chat-panel-smallest", {420, 260}, 0},
        {"chat-panel-smallest-narrow-buttons", {420, 260}, 150},
        {"chat-panel-large", {1400, 900}, 0},
        {"chat-panel-large-wide-buttons", {1400, 900}, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatSplitViewController panel(env());
        panel.show();
        panel.resize(c.size);  // (over the frame the panel before it left)
        panel.expandCollapseClicked(true);
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_EQ(panel.size(), c.size);
        if (c.buttonSide > 0) {
            panel.splitter()->setSizes({c.size.width() - c.buttonSide, c.buttonSide});
            panel.buttonController()->resizeButtons();
            QApplication::processEvents();
        }
        saveShot(panel, c.name);
        const QImage picture = panel.grab().toImage();
        int shown = 0;
        for (ChatButton* button : panel.buttonController()->chatButtons()) {
            if (!button->isVisible()) continue;
            ++shown;
            SCOPED_TRACE(button->caption().toStdString());
            const QRect inner = QRect(button->mapTo(&panel, QPoint(0, 0)), button->size()).adjusted(1, 1, -1, -1);
            const QRect badge(button->functionBadge()->mapTo(&panel, QPoint(0, 0)), button->functionBadge()->size());
            // The words' box: the caption label inside its margin, where words too wide or too
            // tall for it are cut.
            const int margin = button->captionLabel()->margin();
            const QRect box = QRect(button->captionLabel()->mapTo(&panel, QPoint(0, 0)), button->captionLabel()->size())
                                  .adjusted(margin, margin, -margin, -margin);
            QRect ink;
            for (int y = inner.top(); y <= inner.bottom(); ++y)
                for (int x = inner.left(); x <= inner.right(); ++x)
                    if (!badge.contains(x, y) && picture.pixelColor(x, y).lightness() > 125) ink |= QRect(x, y, 1, 1);
            ASSERT_FALSE(ink.isEmpty()) << "no caption drawn";
            const auto where = [&] {
                return "ink " + std::to_string(ink.left()) + ".." + std::to_string(ink.right()) + " x " +
                       std::to_string(ink.top()) + ".." + std::to_string(ink.bottom()) + ", button inside " +
                       std::to_string(inner.left()) + ".." + std::to_string(inner.right()) + " x " +
                       std::to_string(inner.top()) + ".." + std::to_string(inner.bottom()) + ", caption box " +
                       std::to_string(box.left()) + ".." + std::to_string(box.right()) + " x " +
                       std::to_string(box.top()) + ".." + std::to_string(box.bottom());
            };
            EXPECT_TRUE(inner.adjusted(2, 2, -2, -2).contains(ink)) << where();
            EXPECT_GT(ink.left(), box.left()) << "cut at its box's left edge: " << where();
            EXPECT_LT(ink.right(), box.right()) << "cut at its box's right edge: " << where();
            EXPECT_GT(ink.top(), box.top()) << "cut at its box's upper edge: " << where();
            EXPECT_LT(ink.bottom(), box.bottom()) << "cut at its box's lower edge: " << where();
        }
        EXPECT_GE(shown, 8);
    }
}
