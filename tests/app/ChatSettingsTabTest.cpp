// The chat settings tab: its field checks at their boundaries, all or nothing on a wrong field,
// MIDI learning, what applying and leaving reach (chat registry, chat panel, chat buttons, OSC,
// the settings on disk), pictures of the tab, MIDI learning end to end from a MIDI client on a
// private dummy JACK server through the MIDI path the snapshots use to a station on the link, and
// the tab on the running console.
#include <gtest/gtest.h>

#include "ConsoleMidiSupport.h"
#include "FakeClientStation.h"
#include "JackServer.h"
#include "TestSupport.h"
#include "app/chat/ChatSettingsFields.h"
#include "app/Console.h"
#include "app/snapshots/SnapshotRecall.h"
#include "app/chat/ui/ChatPanel.h"
#include "app/chat/ui/ChatSettingsViewController.h"
#include "app/chat/ui/ChatSettingsWiring.h"
#include "app/preferences/ui/PreferencesWindow.h"
#include "app/preferences/ui/PreferencesWiring.h"
#include "app/chat/ui/ChatWiring.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "core/ColorHelper.h"
#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/ChatHub.h"
#include "remote/ChatManager.h"
#include "remote/ClientLinkTestSupport.h"
#include "remote/ClientManager.h"
#include "remote/OSCManager.h"
#include "scenes/SnapshotManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <chrono>

using namespace std::chrono_literals;
using kelmora::test::spin;
using kelmora::test::waitUntil;

namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// The fields as a fresh console shows them.
ChatSettingsFields freshFields() {
    ChatSettingsFields f;
    f.chatUsername = QStringLiteral("KLMaster");
    f.storedChatUsername = f.chatUsername;
    f.flashTimeout = QStringLiteral("0");
    return f;
}

QStringList fieldsOf(const QList<ChatSettingsFieldError>& errors) {
    QStringList out;
    for (const ChatSettingsFieldError& e : errors) out << e.field;
    return out;
}

// Types the text into the field key by key, as the operator does.
void type(QLineEdit* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

void retype(QLineEdit* field, const QString& text) {
    field->clear();
    type(field, text);
}

void saveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    EXPECT_TRUE(widget.grab().save(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name)));
}

int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 24) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            n += std::abs(p.red() - colour.red()) <= tolerance && std::abs(p.green() - colour.green()) <= tolerance &&
                 std::abs(p.blue() - colour.blue()) <= tolerance;
        }
    return n;
}

}  // namespace

// Every field of the tab at the edges of what it takes, and the number forms of two locales.
TEST(ChatSettingsFieldChecks, EachFieldAtItsBoundaries) {
    const QString twelve = QStringLiteral("Monitor Desk");
    const QString text24 = QString(24, QLatin1Char('x'));
    const struct Case {
        const char* name;
        std::function<void(ChatSettingsFields&)> change;
        QLocale locale;
        QStringList wrong;  // the wrong fields, in the tab's order
        int flashTimeout = 0;  // when none is wrong
    } cases[] = {
        {"a fresh console passes", [](ChatSettingsFields&) {}, kEnglish, {}, 0},
        {"a name of 12 passes", [&](ChatSettingsFields& f) { f.chatUsername = twelve; }, kEnglish, {}, 0},
        {"a typed name of 13 is wrong",
         [&](ChatSettingsFields& f) { f.chatUsername = twelve + "!"; },
         kEnglish,
         {"chatUsername"}},
        {"a stored name of 13 left as it is passes",
         [&](ChatSettingsFields& f) { f.chatUsername = f.storedChatUsername = twelve + "!"; },
         kEnglish,
         {},
         0},
        {"an empty name is wrong", [](ChatSettingsFields& f) { f.chatUsername.clear(); }, kEnglish, {"chatUsername"}},
        {"a name of spaces is wrong",
         [](ChatSettingsFields& f) { f.chatUsername = "   "; },
         kEnglish,
         {"chatUsername"}},
        {"an empty close time reads 0", [](ChatSettingsFields& f) { f.flashTimeout.clear(); }, kEnglish, {}, 0},
        {"86400 s pass", [](ChatSettingsFields& f) { f.flashTimeout = "86400"; }, kEnglish, {}, 86400},
        {"86401 s are wrong", [](ChatSettingsFields& f) { f.flashTimeout = "86401"; }, kEnglish, {"flashTimeout"}},
        {"a negative time stays open", [](ChatSettingsFields& f) { f.flashTimeout = "-5"; }, kEnglish, {}, 0},
        {"a hugely negative time stays open", [](ChatSettingsFields& f) { f.flashTimeout = "-1e30"; }, kEnglish, {}, 0},
        {"letters are wrong", [](ChatSettingsFields& f) { f.flashTimeout = "abc"; }, kEnglish, {"flashTimeout"}},
        {"a unit after the number is wrong",
         [](ChatSettingsFields& f) { f.flashTimeout = "5s"; },
         kEnglish,
         {"flashTimeout"}},
        {"infinity is wrong", [](ChatSettingsFields& f) { f.flashTimeout = "inf"; }, kEnglish, {"flashTimeout"}},
        {"a decimal comma where the locale writes one",
         [](ChatSettingsFields& f) { f.flashTimeout = "2,5"; },
         kGerman,
         {},
         2},
        {"a comma where the locale writes a point is wrong",
         [](ChatSettingsFields& f) { f.flashTimeout = "2,5"; },
         kEnglish,
         {"flashTimeout"}},
        {"a decimal point passes in a comma locale",
         [](ChatSettingsFields& f) { f.flashTimeout = "7.9"; },
         kGerman,
         {},
         7},
        {"a fraction above the end is wrong",
         [](ChatSettingsFields& f) { f.flashTimeout = "86400,5"; },
         kGerman,
         {"flashTimeout"}},
        {"a typed message of 24 passes", [&](ChatSettingsFields& f) { f.customMessages[6] = text24; }, kEnglish, {}, 0},
        {"a typed message of 25 is wrong, F1 is CB 7",
         [&](ChatSettingsFields& f) { f.customMessages[6] = text24 + "y"; },
         kEnglish,
         {"chat1"}},
        {"F7 is CB 1", [&](ChatSettingsFields& f) { f.customMessages[0] = text24 + "y"; }, kEnglish, {"chat7"}},
        {"an imported message of 25 left as it is passes",
         [&](ChatSettingsFields& f) { f.customMessages[6] = f.storedCustomMessages[6] = text24 + "y"; },
         kEnglish,
         {},
         0},
        {"the last size item passes", [](ChatSettingsFields& f) { f.fontSize = f.buttonSize = 3; }, kEnglish, {}, 0},
        {"a size past the items is wrong", [](ChatSettingsFields& f) { f.fontSize = 4; }, kEnglish, {"fontSize"}},
        {"no size chosen is wrong", [](ChatSettingsFields& f) { f.buttonSize = -1; }, kEnglish, {"buttonSize"}},
        {"every wrong field is named, in the tab's order",
         [&](ChatSettingsFields& f) {
             f.buttonSize = 9;
             f.customMessages[4] = text24 + "y";
             f.flashTimeout = "soon";
             f.chatUsername.clear();
         },
         kEnglish,
         {"chatUsername", "flashTimeout", "chat3", "buttonSize"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChatSettingsFields f = freshFields();
        c.change(f);
        const ChatSettingsCheck check = checkChatSettingsFields(f, c.locale);
        EXPECT_EQ(fieldsOf(check.errors), c.wrong);
        EXPECT_EQ(check.values.has_value(), c.wrong.isEmpty()) << "values exactly when nothing is wrong";
        for (const ChatSettingsFieldError& e : check.errors) EXPECT_FALSE(e.message.isEmpty());
        if (check.values) { EXPECT_EQ(check.values->flashTimeout, c.flashTimeout); }
    }
}

// A trigger is learned only from MIDI values.
TEST(ChatSettingsFieldChecks, TriggersOnlyOfMidiValues) {
    const auto midi = [](QVariant channel, QVariant command, QVariant b1, QVariant b2) {
        QVariantMap m{{"channel", channel}, {"command", command}, {"byte1", b1}, {"byte2", b2}};
        for (auto it = m.begin(); it != m.end();) it = it.value().isValid() ? std::next(it) : m.erase(it);
        return m;
    };
    const struct {
        const char* name;
        QVariantMap message;
        bool learned;
    } cases[] = {
        {"a control change on channel 2", midi(1, 176, 10, 64), true},
        {"the lowest values", midi(0, 128, 0, 0), true},
        {"the highest values", midi(15, 240, 127, 127), true},
        {"channel 16", midi(16, 144, 60, 100), false},
        {"a data byte as a status", midi(0, 112, 60, 100), false},
        {"a status kind that is no multiple of 16", midi(0, 145, 60, 100), false},
        {"byte1 of 128", midi(0, 144, 128, 100), false},
        {"byte2 of -1", midi(0, 144, 60, -1), false},
        {"a missing byte", midi(0, 144, 60, QVariant()), false},
        {"a text", midi(0, "note", 60, 100), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto trigger = chatTriggerFromMidi(c.message);
        ASSERT_EQ(trigger.has_value(), c.learned);
        if (trigger) {
            EXPECT_EQ(*trigger, (QVariantList{c.message["channel"], c.message["command"], c.message["byte1"],
                                              c.message["byte2"]}));
        }
    }
}

namespace {

// The tab over a settings store of its own, a chat registry with the console's user, and a
// window that hosts it as the preferences window does.
struct ChatSettingsTab : ::testing::Test {
    QString defaultsPath = kelmora::test::testHome() + "/chat-settings.plist";
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<UserSettingsManager> settings;
    std::unique_ptr<ColorHelper> colors;
    NotificationCenter center;
    std::unique_ptr<ChatManager> chat;
    QList<bool> osc;
    QStringList posted;
    double now = 5000.0;
    std::unique_ptr<QWidget> host;
    ChatSettingsViewController* tab = nullptr;

    void SetUp() override {
        QFile::remove(defaultsPath);
        defaults = std::make_unique<UserDefaults>(defaultsPath);
        settings = std::make_unique<UserSettingsManager>(*defaults);
        settings->setChatUsername("FOH");
        colors = std::make_unique<ColorHelper>(*defaults);
        ChatManager::Environment e;
        e.defaults = defaults.get();
        e.notifications = &center;
        e.consoleChatName = [this] { return settings->chatUsername(); };
        chat = std::make_unique<ChatManager>(e);
        chat->registerToChat("FOH", nullptr);
        for (const QString& name : {Notifications::kSettingsChanged, Notifications::kChatMessagesChanged})
            center.addObserver(name, [this, name](const Notification&) { posted << name; });
    }
    void TearDown() override { host.reset(); }

    ChatSettingsViewController::Environment env(const QLocale& locale = kEnglish) {
        ChatSettingsViewController::Environment v;
        v.settings = settings.get();
        v.notifications = &center;
        v.chat = chat.get();
        v.setOscListening = [this](bool on) { osc << on; };
        v.now = [this] { return now; };
        v.locale = locale;
        return v;
    }
    ChatViewsEnvironment viewsEnv() {
        ChatViewsEnvironment v;
        v.chat = chat.get();
        v.colors = colors.get();
        v.settings = settings.get();
        v.defaults = defaults.get();
        v.notifications = &center;
        return v;
    }
    void open(const QLocale& locale = kEnglish) {
        host = std::make_unique<QWidget>();
        host->setWindowTitle("Preferences");
        auto* layout = new QVBoxLayout(host.get());
        tab = new ChatSettingsViewController(env(locale), host.get());
        layout->addWidget(tab);
        host->resize(920, 540);
        host->show();
        QApplication::processEvents();
    }
    void midi(int channel, int command, int byte1, int byte2) {
        center.post(Notifications::kSnapshotReceived, {{NotificationKey::kChannel, channel},
                                                       {NotificationKey::kCommand, command},
                                                       {NotificationKey::kByte1, byte1},
                                                       {NotificationKey::kByte2, byte2}});
    }
};

}  // namespace

// Showing fills every control from the store; typing cuts the name at 12 and a message at 24.
TEST_F(ChatSettingsTab, ShowsTheStoredSettingsAndCutsTypedTexts) {
    settings->setChatFontSize(2);
    settings->setChatButtonSize(7);  // no such item: the pop-up keeps its selection
    settings->setListenToOSC(false);
    settings->setChatFlash(false);
    settings->setFlashTimeout(45);
    defaults->setValue("CB 7", "Standby");
    defaults->setValue("CB 1", "Go");
    defaults->setValue("CB MIDI 6", QVariantList{0, 144, 60, 100});
    defaults->setValue("CB MIDI 20", QVariantList{2, 192, 9, 0});
    defaults->setValue("chatSettings", QVariantMap{{"userMes", 1}, {"alerts", 1}, {"onTop", 0}});  // no "snaps": off
    open();
    EXPECT_TRUE(tab->isShownTab());
    EXPECT_EQ(tab->fontSize()->currentIndex(), 2);
    EXPECT_EQ(tab->buttonSize()->currentIndex(), 0);
    EXPECT_FALSE(tab->listenToOSC()->isChecked());
    EXPECT_FALSE(tab->chatFlash()->isChecked());
    EXPECT_EQ(tab->chatField(1)->text(), "Standby");
    EXPECT_EQ(tab->chatField(7)->text(), "Go");
    EXPECT_EQ(tab->chatField(3)->text(), "");
    EXPECT_EQ(tab->learnButton(2)->text(), "MIDI Clear");
    EXPECT_EQ(tab->learnButton(1)->text(), "MIDI Learn");
    EXPECT_EQ(tab->learnFlashClear()->text(), "MIDI Clear");
    EXPECT_TRUE(tab->userMes()->isChecked());
    EXPECT_FALSE(tab->snaps()->isChecked());
    EXPECT_TRUE(tab->alerts()->isChecked());
    EXPECT_FALSE(tab->onTop()->isChecked());
    EXPECT_EQ(tab->chatUsername()->text(), "FOH");
    EXPECT_EQ(tab->flashTimeout()->text(), "45");
    EXPECT_EQ(center.observerCount(Notifications::kSnapshotReceived), 1);

    retype(tab->chatField(4), QString(30, QLatin1Char('m')));
    EXPECT_EQ(tab->chatField(4)->text(), QString(24, QLatin1Char('m')));
    retype(tab->chatUsername(), "Monitor Desk One");
    EXPECT_EQ(tab->chatUsername()->text(), "Monitor Desk");
}

// One wrong field stores nothing at all: neither Apply nor leaving nor closing the window takes
// anything over, the field is marked and named, and the window stays open. Put right (with a
// decimal comma in a comma locale), everything goes in at once.
TEST_F(ChatSettingsTab, AWrongFieldStoresNothingAndKeepsTheWindowOpen) {
    defaults->setValue("CB 7", "Standby");
    open(kGerman);
    const QVariantMap before = defaults->dictionaryRepresentation();
    retype(tab->chatUsername(), "Monitor");
    retype(tab->chatField(1), "Places please");
    tab->snaps()->setChecked(false);
    tab->listenToOSC()->setChecked(false);
    tab->fontSize()->setCurrentIndex(1);
    retype(tab->flashTimeout(), "soon");

    EXPECT_FALSE(tab->apply());
    EXPECT_EQ(fieldsOf(tab->errors()), QStringList{"flashTimeout"});
    EXPECT_TRUE(tab->flashTimeout()->property("wrong").toBool());
    EXPECT_FALSE(tab->chatUsername()->property("wrong").toBool());
    EXPECT_TRUE(tab->errorLabel()->isVisible());
    EXPECT_TRUE(tab->errorLabel()->text().contains("close time")) << tab->errorLabel()->text().toStdString();

    EXPECT_FALSE(host->close()) << "the window stays open";
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(tab->isShownTab());
    EXPECT_FALSE(tab->viewWillDisappear());
    EXPECT_FALSE(tab->saveAndClose());
    EXPECT_TRUE(host->isVisible());

    // Nothing of the right fields went in either.
    EXPECT_EQ(defaults->dictionaryRepresentation(), before);
    EXPECT_EQ(settings->chatUsername(), "FOH");
    EXPECT_TRUE(settings->listenToOSC());
    EXPECT_EQ(settings->chatFontSize(), 0);
    EXPECT_EQ(chat->chatClients().front().chatName, "FOH");
    EXPECT_TRUE(posted.isEmpty()) << posted.join(',').toStdString();
    EXPECT_TRUE(osc.isEmpty());

    // Two wrong fields are both marked.
    retype(tab->chatUsername(), "  ");
    EXPECT_FALSE(tab->apply());
    EXPECT_EQ(fieldsOf(tab->errors()), (QStringList{"chatUsername", "flashTimeout"}));
    EXPECT_TRUE(tab->chatUsername()->property("wrong").toBool());

    retype(tab->chatUsername(), "Monitor");
    retype(tab->flashTimeout(), "7,9");
    EXPECT_TRUE(host->close());
    EXPECT_FALSE(host->isVisible());
    EXPECT_FALSE(tab->errorLabel()->isVisible());
    EXPECT_FALSE(tab->flashTimeout()->property("wrong").toBool());
    EXPECT_EQ(settings->flashTimeout(), 7);
    EXPECT_EQ(settings->chatUsername(), "Monitor");
    EXPECT_FALSE(settings->listenToOSC());
    EXPECT_EQ(settings->chatFontSize(), 1);
    EXPECT_EQ(defaults->stringForKey("CB 7"), "Places please");
    EXPECT_EQ(defaults->dictionaryForKey("chatSettings")->value("snaps").toInt(), 0);
    EXPECT_EQ(osc, QList<bool>{false});
    EXPECT_EQ(posted, QStringList{Notifications::kChatMessagesChanged});
}

// The learn buttons as the operator presses them, with the MIDI messages that arrive between.
TEST_F(ChatSettingsTab, LearnButtonsLearnClearAndCancelAsPressed) {
    const QVariantList cc{1, 176, 10, 64};  // control change, channel 2, controller 10, value 64
    const QVariantList note{0, 144, 60, 100};
    const struct Case {
        const char* name;
        QStringList steps;  // "F<k>" presses learn button k, "N" the notifier's; "cc", "note", "bad" are MIDI
        std::map<int, QVariantList> stored;  // "CB MIDI <n>" afterwards
        QStringList titles;  // learn1, learn2, learnFlashClear
    } cases[] = {
        {"learn1 learns CB MIDI 7", {"F1", "cc"}, {{7, cc}}, {"MIDI Clear", "MIDI Learn", "MIDI Learn"}},
        {"a second press clears it", {"F1", "cc", "F1"}, {}, {"MIDI Learn", "MIDI Learn", "MIDI Learn"}},
        {"learn2 cancels learn1", {"F1", "F2", "cc"}, {{6, cc}}, {"MIDI Learn", "MIDI Clear", "MIDI Learn"}},
        {"a learned trigger stays when another learns",
         {"F1", "cc", "F2", "note"},
         {{7, cc}, {6, note}},
         {"MIDI Clear", "MIDI Clear", "MIDI Learn"}},
        {"pressing the learning button stops it", {"F1", "F1", "cc"}, {}, {"MIDI Learn", "MIDI Learn", "MIDI Learn"}},
        {"clearing one cancels another's learning",
         {"F1", "cc", "F2", "F1"},
         {},
         {"MIDI Learn", "MIDI Learn", "MIDI Learn"}},
        {"the notifier learns CB MIDI 20", {"N", "note"}, {{20, note}}, {"MIDI Learn", "MIDI Learn", "MIDI Clear"}},
        {"no learning, nothing stored", {"cc"}, {}, {"MIDI Learn", "MIDI Learn", "MIDI Learn"}},
        {"a message of no MIDI values is passed over",
         {"F1", "bad", "cc"},
         {{7, cc}},
         {"MIDI Clear", "MIDI Learn", "MIDI Learn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n : {1, 2, 3, 4, 5, 6, 7, 20}) defaults->remove(DefaultsKey::chatMacroMidi(n));
        settings->setMacroLastUpdated(0.0);
        open();
        for (const QString& step : c.steps) {
            if (step == "cc") {
                midi(1, 176, 10, 64);
            } else if (step == "note") {
                midi(0, 144, 60, 100);
            } else if (step == "bad") {
                midi(0, 144, 200, 100);
            } else if (step == "N") {
                tab->learnFlashClear()->click();
            } else {
                tab->learnButton(step.mid(1).toInt())->click();
            }
        }
        std::map<int, QVariantList> stored;
        for (int n : {1, 2, 3, 4, 5, 6, 7, 20})
            if (const auto t = defaults->arrayForKey(DefaultsKey::chatMacroMidi(n))) stored[n] = *t;
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(
            (QStringList{tab->learnButton(1)->text(), tab->learnButton(2)->text(), tab->learnFlashClear()->text()}),
            c.titles);
        if (c.steps == QStringList{"F1", "cc"}) {
            EXPECT_EQ(settings->macroLastUpdated(), now) << "the learn is stamped";
        }
        // Learned triggers are on disk at once.
        UserDefaults reread(defaultsPath);
        EXPECT_EQ(reread.contains("CB MIDI 7"), c.stored.count(7) == 1);
    }

    // Leaving the tab ends a learning and stops listening: a message then learns nothing.
    tab->learnButton(3)->click();
    ASSERT_EQ(tab->learningMacro(), 5);
    ASSERT_TRUE(tab->viewWillDisappear());
    EXPECT_EQ(center.observerCount(Notifications::kSnapshotReceived), 0);
    EXPECT_EQ(tab->learnButton(3)->text(), "MIDI Learn");
    midi(1, 176, 10, 64);
    EXPECT_FALSE(defaults->contains("CB MIDI 5"));
}

// Apply takes the chat name to the registry and the display options and sizes to the chat panel
// at once; leaving takes the custom messages to the chat buttons (an empty field keeps the stored
// text), switches OSC input and saves the settings to disk.
TEST_F(ChatSettingsTab, ApplyReachesThePanelAndLeavingTheButtonsOscAndTheDisk) {
    defaults->setValue("CB 7", "Standby");
    defaults->setValue("CB 6", "Hold");
    defaults->setValue("CB 1", "Go");
    chat->addMessage("Act one", "Snapshot changed to", "All", 4);
    chat->addMessage("Mic 3 is on", "Stage", "All", 0);
    ChatSplitViewController panel(viewsEnv());
    panel.show();
    QApplication::processEvents();
    ChatHistoryModel& rows = panel.tableController()->model();
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(panel.windowType(), Qt::Tool);

    chat->addMessage("Soundcheck done", "FOH", "All", 0);
    open();
    retype(tab->chatUsername(), "Monitor Desk");
    tab->snaps()->setChecked(false);
    tab->onTop()->setChecked(false);
    tab->fontSize()->setCurrentIndex(2);
    tab->buttonSize()->setCurrentIndex(1);
    retype(tab->flashTimeout(), "30");
    retype(tab->chatField(1), "Places please");  // CB 7, stored only when the tab is left
    ASSERT_TRUE(tab->applyButton()->isEnabled());
    tab->applyButton()->click();
    EXPECT_TRUE(tab->errors().isEmpty());
    EXPECT_EQ(posted, QStringList{Notifications::kSettingsChanged});
    EXPECT_EQ(settings->chatUsername(), "Monitor Desk");
    EXPECT_EQ(chat->chatClients().front().chatName, "Monitor Desk");
    EXPECT_EQ(chat->messages().last().sender(), "FOH") << "lines in the history keep their sender";
    EXPECT_EQ(settings->chatFontSize(), 2);
    EXPECT_EQ(settings->chatButtonSize(), 1);
    EXPECT_EQ(settings->flashTimeout(), 30);
    EXPECT_EQ(*defaults->dictionaryForKey("chatSettings"),
              (QVariantMap{{"userMes", 1}, {"snaps", 0}, {"alerts", 1}, {"onTop", 0}}));
    QStringList shown;
    for (int r = 0; r < rows.rowCount(); ++r) shown << rows.messageAtRow(r)->message();
    EXPECT_FALSE(shown.contains("Act one")) << "the snapshot line is hidden at once";
    EXPECT_TRUE(shown.contains("Mic 3 is on"));
    EXPECT_EQ(panel.windowType(), Qt::Window);
    EXPECT_EQ(defaults->stringForKey("CB 7"), "Standby");
    EXPECT_TRUE(osc.isEmpty());

    tab->chatField(2)->clear();  // CB 6 keeps "Hold"
    tab->listenToOSC()->setChecked(false);
    ASSERT_TRUE(tab->viewWillDisappear());
    EXPECT_EQ(posted.last(), Notifications::kChatMessagesChanged);
    EXPECT_EQ(defaults->stringForKey("CB 7"), "Places please");
    EXPECT_EQ(defaults->stringForKey("CB 6"), "Hold");
    EXPECT_EQ(defaults->stringForKey("CB 1"), "Go");
    QStringList captions;
    for (ChatButton* b : panel.buttonController()->chatButtons())
        if (b->myTag() == 7 || b->myTag() == 6) captions << b->caption();
    EXPECT_EQ(captions, (QStringList{"Hold", "Places please"}));
    EXPECT_EQ(osc, QList<bool>{false});

    // Saved: a new store on the same file reads it all back.
    UserDefaults reread(defaultsPath);
    UserSettingsManager again(reread);
    EXPECT_EQ(again.chatUsername(), "Monitor Desk");
    EXPECT_FALSE(again.listenToOSC());
    EXPECT_EQ(again.flashTimeout(), 30);
    EXPECT_EQ(again.chatFontSize(), 2);
    EXPECT_EQ(again.chatButtonSize(), 1);
    EXPECT_EQ(reread.stringForKey("CB 7"), "Places please");

    // Shown again, OSC switched back on: leaving starts the input.
    tab->viewWillAppear();
    EXPECT_FALSE(tab->listenToOSC()->isChecked());
    tab->listenToOSC()->setChecked(true);
    ASSERT_TRUE(tab->viewWillDisappear());
    EXPECT_EQ(osc, (QList<bool>{false, true}));
}

// In a tab widget that does not ask the tab: switching away leaves it (its texts stored), back
// shows it again; with a wrong field, switching away stores nothing and turns back to the tab
// with the edits and the mark, and the window does not close.
TEST_F(ChatSettingsTab, InATabWidgetSwitchingAwayLeavesTheTab) {
    defaults->setValue("CB 7", "Standby");
    QTabWidget tabs;
    tabs.addTab(new QWidget, "General");
    auto* chatTab = new ChatSettingsViewController(env(), &tabs);
    tabs.addTab(chatTab, "Chat");
    tabs.show();
    QApplication::processEvents();
    EXPECT_FALSE(chatTab->isShownTab());
    tabs.setCurrentIndex(1);
    ASSERT_TRUE(chatTab->isShownTab());
    retype(chatTab->chatField(1), "Places please");
    tabs.setCurrentIndex(0);
    EXPECT_FALSE(chatTab->isShownTab());
    EXPECT_EQ(defaults->stringForKey("CB 7"), "Places please");
    EXPECT_EQ(posted, QStringList{Notifications::kChatMessagesChanged});

    tabs.setCurrentIndex(1);
    EXPECT_EQ(chatTab->chatField(1)->text(), "Places please");
    retype(chatTab->chatField(1), "Go");
    retype(chatTab->flashTimeout(), "soon");
    tabs.setCurrentIndex(0);
    EXPECT_EQ(defaults->stringForKey("CB 7"), "Places please");
    EXPECT_EQ(posted.size(), 1);
    QApplication::processEvents();
    EXPECT_EQ(tabs.currentIndex(), 1) << "back on the tab with the wrong field";
    EXPECT_TRUE(chatTab->isShownTab());
    EXPECT_EQ(chatTab->chatField(1)->text(), "Go");
    EXPECT_EQ(chatTab->flashTimeout()->text(), "soon");
    EXPECT_TRUE(chatTab->flashTimeout()->property("wrong").toBool());
    EXPECT_TRUE(chatTab->errorLabel()->isVisible());
    EXPECT_FALSE(tabs.close());
    retype(chatTab->flashTimeout(), "3");
    EXPECT_TRUE(tabs.close());
    EXPECT_EQ(defaults->stringForKey("CB 7"), "Go");
    EXPECT_EQ(settings->flashTimeout(), 3);
}

// The tab as it looks: clean, and with a wrong field while a button learns. The wrong field's red
// mark and message show only in the second picture.
TEST_F(ChatSettingsTab, PicturesOfTheTab) {
    defaults->setValue("CB 7", "Standby");
    defaults->setValue("CB 6", "Places please");
    defaults->setValue("CB 1", "Go");
    defaults->setValue("CB MIDI 7", QVariantList{1, 176, 10, 64});
    open();
    saveShot(*host, "chat-settings-tab");
    const QColor red(0xc6, 0x28, 0x28);
    const int cleanRed = pixelsNear(host->grab().toImage(), red);

    tab->learnButton(2)->click();
    retype(tab->flashTimeout(), "soon");
    EXPECT_FALSE(tab->apply());
    QApplication::processEvents();
    saveShot(*host, "chat-settings-tab-wrong-field");
    const QImage wrong = host->grab().toImage();
    EXPECT_GT(pixelsNear(wrong, red), cleanRed + 200);
    EXPECT_EQ(tab->learnButton(2)->text(), "Learning...");
    // Every control fits in the window.
    for (QWidget* w : tab->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        EXPECT_TRUE(host->rect().contains(QRect(w->mapTo(host.get(), QPoint(0, 0)), w->size())))
            << w->objectName().toStdString();
    }
}

namespace {

QStringList chatLines(const FakeClientStation& station) {
    QStringList lines;
    for (const QVariantMap& m : station.messagesWithCommand("ChatMessageFromServer")) {
        const QVariantMap v = m.value("Value").toMap();
        lines << v.value("sender").toString() + ": " + v.value("message").toString();
    }
    return lines;
}

}  // namespace

// A trigger learned on the tab from a MIDI device on a private JACK server fires its custom
// message to a station on the link, through the one MIDI input and handler that also recall the
// snapshots; the learning message itself fires nothing, and nothing fires while the snapshot
// editor is in edit mode.
TEST(ChatSettingsMidiEndToEnd, ALearnedTriggerSendsItsMessageToAStation) {
    kelmora::test::JackServer jack;
    kelmora::test::JackServer::Options options;
    options.period = 1024;
    options.inStep = true;  // no MIDI lost to a late client
    ASSERT_TRUE(jack.start(options)) << jack.errorString().toStdString();

    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    settings.setChatUsername("FOH");
    settings.setEditingSnapshots(false);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    ClientManager server{loopbackLinkConfig()};
    ChatManager::Environment ce;
    ce.link = &server;
    ce.defaults = &settings.defaults();
    ce.notifications = &center;
    ce.consoleChatName = [&settings] { return settings.chatUsername(); };
    ChatManager chat(ce);
    struct Window : ChatHubWindow {
        void flashHeader() override {}
        void setChatAlarm(bool) override {}
        void chatHistoryChanged() override {}
        void showChatNotifier(const QString&, const QString&) override {}
    } window;
    ChatHub hub(chat, window, ChatSettings::standard());
    hub.observe(center);

    // The snapshot list with one MIDI trigger, and the MIDI path: input, recall with the macros.
    SnapshotManager scenes;
    auto act = scenes.addSnapshot(0);
    act->setTitle("Act one");
    act->setMidiChannel(0);
    act->setMidiCommand(144);
    act->setMidiB1(60);
    act->setMidiB2(100);
    SnapshotRecall::Collaborators rc;
    rc.scenes = &scenes;
    rc.settings = &settings;
    rc.notifications = &NotificationCenter::defaultCenter();
    rc.sendMacro = [&chat](int n) { chat.sendMacro(n); };
    SnapshotRecall recall(rc);
    recall.observe();
    ConsoleMidi midi;
    ASSERT_TRUE(midi.start());
    auto desk = std::make_unique<MidiSender>("desk");
    ASSERT_TRUE(waitUntil([&] { return midi.connectedTo("desk"); }));
    int received = 0;
    center.addObserver(Notifications::kSnapshotReceived, [&](const Notification&) { ++received; });

    ASSERT_TRUE(server.startListening());
    auto station = connectStation(server, "127.0.0.2");
    ASSERT_TRUE(station);
    chat.registerToChat("FOH", nullptr);
    chat.registerToChat("Stage", connectionOf(server, *station));
    spin(100ms);
    ASSERT_TRUE(awaitQueuedFrames(server, {station.get()}));
    station->clearReceived();

    ChatSettingsViewController::Environment te;
    te.settings = &settings;
    te.chat = &chat;
    te.notifications = &NotificationCenter::defaultCenter();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* tab = new ChatSettingsViewController(te, &host);
    layout->addWidget(tab);
    host.show();
    QApplication::processEvents();

    // The new name reaches the station with the chat users; F1's text is stored on leaving.
    retype(tab->chatUsername(), "Monitor");
    retype(tab->chatField(1), "Places please");
    ASSERT_TRUE(tab->apply());
    const auto clients = station->waitForCommand("ChatClients");
    ASSERT_TRUE(clients);
    EXPECT_TRUE(clients->value("Value").toList().contains(QVariantMap{{"chatName", "Monitor"}, {"ip", "master"}}));
    ASSERT_TRUE(tab->viewWillDisappear());
    tab->viewWillAppear();

    // Learn F1 from a control change on channel 2.
    tab->learnButton(1)->click();
    ASSERT_EQ(tab->learnButton(1)->text(), "Learning...");
    desk->send({0xB1, 10, 64});
    ASSERT_TRUE(waitUntil([&] { return tab->learnButton(1)->text() == "MIDI Clear"; }));
    EXPECT_EQ(settings.defaults().arrayForKey("CB MIDI 7"), (QVariantList{1, 176, 10, 64}));
    spin(150ms);
    EXPECT_FALSE(chatLines(*station).contains("Monitor: Places please")) << "the learning message fired nothing";

    // Now the trigger sends F1's message to the station.
    desk->send({0xB1, 10, 64});
    ASSERT_TRUE(waitUntil([&] { return chatLines(*station).contains("Monitor: Places please"); }))
        << chatLines(*station).join('\n').toStdString();

    // While the snapshot editor edits, the trigger is suspended; the snapshot's trigger after it
    // recalls through the same input.
    settings.setEditingSnapshots(true);
    const int before = received;
    desk->send({0xB1, 10, 64});
    ASSERT_TRUE(waitUntil([&] { return received == before + 1; }));
    settings.setEditingSnapshots(false);
    desk->send({0x90, 60, 100});
    ASSERT_TRUE(waitUntil([&] { return chatLines(*station).contains("Snapshot changed to: Act one"); }));
    EXPECT_EQ(chatLines(*station).count("Monitor: Places please"), 1) << chatLines(*station).join('\n').toStdString();
    EXPECT_EQ(scenes.indexOfSelectedSnapshot(), 0);
    tab->viewWillDisappear();
}

// On the running console: the preferences window hosts the tab as its third tab; closing the
// window takes the texts to the chat menu. The factory makes tabs for the preferences window.
TEST(ChatSettingsOnTheConsole, PreferencesWindowHostsTheTabAndClosingUpdatesTheMenu) {
    struct Answering : Alerts {
        void message(const QString&) override {}
        int ask(const QString&, const QString&, const QStringList&) override { return 1; }
    } alerts;
    KelmoraApplication::Options o;
    o.alerts = &alerts;
    KelmoraApplication app(o);
    app.window().show();
    int settingsChanged = 0;
    NotificationCenter::defaultCenter().addObserver(Notifications::kSettingsChanged,
                                                    [&](const Notification&) { ++settingsChanged; });

    QMenu* menu = nullptr;
    for (QAction* m : app.window().menuBar()->actions())
        if (m->menu() && m->text() == "&Chat") menu = m->menu();
    ASSERT_NE(menu, nullptr);
    auto openChatTab = [&]() -> ChatSettingsViewController* {
        app.preferences().openPreferences();
        SettingsTabViewController* window = app.preferences().window();
        if (!window || !window->isVisible()) return nullptr;
        auto* tabs = window->findChild<QTabWidget*>();
        auto* chat = qobject_cast<ChatSettingsViewController*>(window->chat());
        if (!tabs || !chat) return nullptr;
        tabs->setCurrentWidget(chat);
        return chat;
    };
    ChatSettingsViewController* tab = openChatTab();
    ASSERT_NE(tab, nullptr);
    QWidget* window = app.preferences().window();
    EXPECT_EQ(window->findChild<QTabWidget*>()->tabText(2), "Chat");
    EXPECT_TRUE(tab->isShownTab());
    // The whole window with its chat tab: every control of the tab inside it.
    for (QWidget* control : tab->findChildren<QWidget*>()) {
        if (!control->isVisible()) continue;
        EXPECT_TRUE(window->rect().contains(QRect(control->mapTo(window, QPoint(0, 0)), control->size())))
            << control->metaObject()->className();
    }
    saveShot(*window, QStringLiteral("preferences-chat"));
    EXPECT_EQ(tab->chatUsername()->text(), app.console().settings().chatUsername());

    retype(tab->chatField(1), "Places please");
    retype(tab->flashTimeout(), "-");
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(settingsChanged, 0);
    retype(tab->flashTimeout(), "12");
    EXPECT_TRUE(window->close());
    EXPECT_GE(settingsChanged, 1);
    EXPECT_EQ(app.console().settings().flashTimeout(), 12);
    EXPECT_EQ(menu->actions().first()->text(), "Send \"Places please\"");

    // The OSC box switches the console's OSC input as the window closes.
    tab = openChatTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->listenToOSC()->isChecked());
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(app.console().osc().isActive());
    tab = openChatTab();
    ASSERT_NE(tab, nullptr);
    tab->listenToOSC()->setChecked(false);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(app.console().osc().isActive());
    EXPECT_FALSE(app.console().settings().listenToOSC());

    QWidget parent;  // owns what the factory makes
    QWidget* made = app.chatSettings().tabFactory()(&parent);
    EXPECT_NE(dynamic_cast<ChatSettingsViewController*>(made), nullptr);
    EXPECT_EQ(made->parentWidget(), &parent);
}
