// What a crew looks for on the running console: every menu command with a desktop shortcut has
// it, shows it, and the key reaches that command alone; the chat menu shows the function keys
// that send its messages; and the chat colours a station gets name real users only.

#include "FakeClientStation.h"
#include "JackServer.h"
#include "JackTestDevice.h"
#include "RunningConsoleSupport.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/chat/ui/ChatWiring.h"
#include "app/shell/ui/MainWindow.h"
#include "audio/ORVAudioEngine.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "platform/NotificationCenter.h"
#include "remote/ClientManager.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHostAddress>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using kelmora::test::AnsweringAlerts;
using kelmora::test::RunningConsole;
using kelmora::test::waitUntil;

namespace {

// Counts the shortcut activations an action gets and keeps them from running its command.
struct ShortcutCounter : QObject {
    int hits = 0;
    int ambiguous = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Shortcut) return false;
        (static_cast<QShortcutEvent*>(event)->isAmbiguous() ? ambiguous : hits)++;
        return true;
    }
};

QAction* menuItem(MainWindow& window, const QString& menu, const QString& text) {
    for (QAction* top : window.menuBar()->actions()) {
        if (!top->menu() || top->menu()->title() != menu) continue;
        for (QAction* item : top->menu()->actions())
            if (item->text() == text) return item;
    }
    return nullptr;
}

}  // namespace

TEST(RunningConsoleCues, MenuShortcutsAreShownUniqueAndReachTheirCommand) {
    kelmora::test::JackServer server;  // the MIDI input of the console reads its ports
    kelmora::test::JackServer::Options jackOptions;
    jackOptions.period = 1024;
    ASSERT_TRUE(server.start(jackOptions)) << server.errorString().toStdString();
    AnsweringAlerts alerts;
    KelmoraApplication::Options options;
    options.alerts = &alerts;
    KelmoraApplication app(options);
    MainWindow& window = app.window();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 30000));

    struct Entry {
        const char* menu;
        const char* item;
        QKeySequence key;
    };
    const Entry table[] = {
        {"&Kelmora", "Quit Kelmora", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"&Kelmora", "Preferences...", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"&File", "Open...", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"&File", "Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"&File", "Save As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"&Tools", "Solo Tool", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {"&Tools", "Player Tool", QKeySequence(Qt::CTRL | Qt::Key_2)},
        {"&Tools", "Solo and Player Tool", QKeySequence(Qt::CTRL | Qt::Key_3)},
        {"&Strips", "Channel Strips...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {"&Strips", "Players...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {"&Chat", "Show Chat", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {"&Chat", "Send \"Custom message 1\"", QKeySequence(Qt::Key_F1)},
        {"&Chat", "Send \"Custom message 7\"", QKeySequence(Qt::Key_F7)},
        {"&Chat", "Send Last Clicked Channel", QKeySequence(Qt::Key_F8)},
    };
    for (const Entry& e : table) {
        QAction* action = menuItem(window, e.menu, e.item);
        ASSERT_NE(action, nullptr) << e.item;
        EXPECT_EQ(action->shortcut(), e.key) << e.item;  // the menu shows the first key
    }

    // Every key of every menu item is unique across the menus, and a press of it reaches that
    // item and no other (the chat items' function keys go to the window, below).
    std::map<QString, QString> owners;
    QList<QAction*> keyed;
    for (QAction* top : window.menuBar()->actions()) {
        if (!top->menu()) continue;
        for (QAction* item : top->menu()->actions()) {
            for (const QKeySequence& key : item->shortcuts()) {
                const QString text = key.toString(QKeySequence::PortableText);
                const auto [at, added] = owners.emplace(text, item->text());
                EXPECT_TRUE(added) << text.toStdString() << ": " << at->second.toStdString() << " and "
                                   << item->text().toStdString();
            }
            if (!item->shortcuts().isEmpty() && item->shortcutContext() != Qt::WidgetShortcut) keyed << item;
        }
    }
    EXPECT_GE(keyed.size(), 12);
    for (QAction* item : keyed) {
        ShortcutCounter counter;
        item->installEventFilter(&counter);
        const QKeyCombination key = item->shortcut()[0];
        QTest::keyClick(&window, key.key(), key.keyboardModifiers());
        item->removeEventFilter(&counter);
        EXPECT_EQ(counter.hits, 1) << item->text().toStdString();
        EXPECT_EQ(counter.ambiguous, 0) << item->text().toStdString();
    }

    // The chat items' function keys send what the item names: F1 the top item's message, F8 the
    // strip clicked last.
    QStringList sent;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto observer = center.addObserver(Notifications::kChatMessage, [&sent](const Notification& n) {
        sent << n.userInfo.value(NotificationKey::kMessage).toString();
    });
    for (int k = 1; k <= 7; ++k) {
        QTest::keyClick(&window, Qt::Key(Qt::Key_F1 + k - 1));
        ASSERT_EQ(sent.size(), k);
        EXPECT_EQ(menuItem(window, "&Chat", QStringLiteral("Send \"%1\"").arg(sent.last()))->shortcut(),
                  QKeySequence(Qt::Key(Qt::Key_F1 + k - 1)))
            << sent.last().toStdString();
    }
    center.removeObserver(observer);

    // The menus as the crew sees them, keys beside their items.
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    for (const char* title : {"&File", "&Chat"}) {
        QMenu* menu = nullptr;
        for (QAction* top : window.menuBar()->actions())
            if (top->menu() && top->menu()->title() == title) menu = top->menu();
        ASSERT_NE(menu, nullptr) << title;
        menu->popup(window.mapToGlobal(QPoint(20, 20)));
        QApplication::processEvents();
        EXPECT_TRUE(menu->grab().save(
            QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/menu-%1.png").arg(QString::fromLatin1(title).mid(1))));
        menu->hide();
    }
}

// Stations joining the chat of the running console get the chat colours of the console's user
// and of each station, and never a colour for an empty name, though the console's chat panel
// gives the empty name a colour of its own before anyone joins.
TEST(RunningConsoleCues, ChatColoursAStationGetsNameRealUsersOnly) {
    RunningConsole running;
    ASSERT_TRUE(running.start());
    KelmoraApplication& app = *running.app;
    app.chat().openChatPanel();
    ASSERT_TRUE(app.console().colors().chatColors().contains(QString()));

    const QString console = app.console().settings().chatUsername();
    struct Joining {
        const char* address;
        const char* name;
    };
    const Joining stations[] = {{"127.0.0.2", "Stage"}, {"127.0.0.3", "Wings"}};
    std::vector<std::unique_ptr<FakeClientStation>> joined;
    QStringList expected{console};
    for (const Joining& j : stations) {
        auto station = std::make_unique<FakeClientStation>();
        ASSERT_TRUE(station->connectToConsole(QHostAddress::LocalHost, ClientManager::kPort, QHostAddress(j.address)));
        ASSERT_TRUE(station->sendCommand("RegisterToChat", QString::fromLatin1(j.name)));
        joined.push_back(std::move(station));
        expected << QString::fromLatin1(j.name);
        // Every station gets the new colours; the first message each one gets is complete.
        for (const auto& s : joined) {
            ASSERT_TRUE(waitUntil([&] {
                const auto all = s->messagesWithCommand("ChatColors");
                return !all.isEmpty() && all.last().value("Value").toMap().size() == expected.size();
            })) << j.name;
            for (const QVariantMap& m : s->messagesWithCommand("ChatColors")) {
                const QVariantMap colours = m.value("Value").toMap();
                EXPECT_FALSE(colours.contains(QString())) << j.name;
                for (const QString& name : colours.keys()) EXPECT_FALSE(name.trimmed().isEmpty()) << j.name;
            }
            QStringList names = s->messagesWithCommand("ChatColors").last().value("Value").toMap().keys();
            names.sort();
            QStringList want = expected;
            want.sort();
            EXPECT_EQ(names, want) << j.name;
        }
    }
    for (const auto& s : joined) s->disconnectFromConsole();
}
