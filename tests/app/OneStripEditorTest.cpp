// The one-strip editor: every edit reaching the strip (and the slots' copies where they carry
// it), the refusals, Save with the engine stopped exactly around input, page and recording
// changes, replays of recordings about to go ended, the stations brought up to date, pop-up
// items that keep what they stand for after the receiver and cast lists change, and the window.

#include "TestSupport.h"
#include "app/strips/ui/StripListModel.h"
#include "app/shell/ShellInterfaces.h"
#include "app/strips/ui/EditChannelStrip.h"
#include "app/strips/ui/StripEditorWindows.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripManager.h"
#include "core/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "remote/SlotsTestSupport.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Editor = EditChanneStripViewController;

QString artifact(const QString& name) {
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    return QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name);
}

struct RecordingAlerts : Alerts {
    QStringList messages;
    void message(const QString& text) override { messages << text; }
    int ask(const QString&, const QString&, const QStringList&) override { return 0; }
};

std::shared_ptr<Player> player(const QString& name, const QString& role) {
    auto p = std::make_shared<Player>();
    p->setName(name);
    p->setRoleName(role);
    return p;
}

// Six console strips (inputs 0..5) with their copies in the four client slots; a cast of two;
// three receivers; the engine and the page update recorded in one log. The page update does what
// the strip pages do with recordings: allocates those switched on, frees those switched off.
struct EditorBench {
    slotstest::Slots s;
    PlaybackManager playback;
    PlayerManager players;
    RecordingAlerts alerts;
    NotificationCenter center;
    QStringList receivers{"RX 1", "RX 2", "RX 3"};
    QStringList log;
    QList<qint64> ids;
    int edited = 0;
    int dismissed = 0;
    NotificationCenter::ObserverId observer = 0;
    std::unique_ptr<Editor> editor;

    EditorBench() {
        ids = s.addStrips(6);
        for (int slot = 0; slot < 4; ++slot) s.slot(slot).updateWithControllers(s.strips());
        players.players().push_back(player("Anna", "Eliza"));
        players.players().push_back(player("Ben", "Higgins"));
        observer = center.addObserver(Notifications::kChannelStripsEdited, [this](const Notification&) {
            ++edited;
            log << "edited";
        });
        Editor::Collaborators c;
        c.strips = s.console.get();
        c.clientSlots = s.manager.get();
        c.playback = &playback;
        c.players = &players;
        c.alerts = &alerts;
        c.notifications = &center;
        c.receiverNames = [this] { return receivers; };
        c.availableChannels = [this] { return s.inputs; };
        c.stopEngine = [this] { log << "stop"; };
        c.startEngine = [this] { log << "start"; };
        c.mapChannels = [this] { log << "map"; };
        c.checkInputChannels = [this] { log << "checkInputs"; };
        c.updateChannels = [this] {
            log << "updateChannels";
            for (const auto& strip : s.strips()) {
                const qint64 id = strip->model().csID();
                if (strip->model().audioHistory() && !strip->audioAvailable()) {
                    strip->allocateAudioBuffer(1);
                    log << QStringLiteral("allocate %1").arg(id);
                } else if (!strip->model().audioHistory() && strip->audioAvailable()) {
                    strip->freeAudioBuffer();
                    log << QStringLiteral("free %1").arg(id);
                }
            }
        };
        editor = std::make_unique<Editor>(std::move(c));
        editor->dismiss = [this] { ++dismissed; };
        open(2);
    }
    ~EditorBench() { center.removeObserver(observer); }

    void open(int position) {
        editor->setCs(s.strips()[size_t(position)]);
        editor->viewDidLoad();
        editor->viewDidAppear();
    }
    ChannelStripModel& strip(int position) { return s.strips()[size_t(position)]->model(); }
    ChannelStripModel& copy(int slot, int position) { return s.slot(slot).controllerByID(ids[position])->model(); }
    bool set(int column, const QVariant& value, int role = Qt::EditRole) {
        return editor->setData(editor->index(0, column), value, role);
    }
    QVariant identityOf(int column, const QString& title) const {
        for (const auto& c : editor->choices(column))
            if (c.title == title) return c.identity;
        return {};
    }
    QStringList sentCommands() const {
        QStringList out;
        for (const auto& [to, m] : s.sent) out << to + " " + m.value("Command").toString();
        return out;
    }
};

}  // namespace

TEST(OneStripEditor, TableModelPassesTheItemModelChecks) {
    EditorBench b;
    QAbstractItemModelTester tester(b.editor.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(b.editor->rowCount(), 1);
    EXPECT_EQ(b.editor->columnCount(), Editor::kColumnCount);
    for (int column = 0; column < Editor::kColumnCount; ++column) EXPECT_FALSE(Editor::identifier(column).isEmpty());
    b.set(Editor::kPan, "40");
    // Each link group's number takes the text colour that reads on its swatch.
    for (const int group : {0, 1, 3, 6, 7, 8, 14, 24}) {
        b.set(Editor::kLink, group);
        const QModelIndex link = b.editor->index(0, Editor::kLink);
        EXPECT_EQ(link.data(Qt::ForegroundRole).value<QColor>(),
                  StripListModel::textColorOn(link.data(Qt::BackgroundRole).value<QColor>()))
            << group;
    }
    EXPECT_EQ(b.editor->index(0, Editor::kLink).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    b.set(Editor::kLink, 3);
    b.editor->setCs(nullptr);  // no strip: no row
    EXPECT_EQ(b.editor->rowCount(), 0);
}

// Each edit through the table's roles, and where it lands: the strip, its copies in the slots,
// the alerts and the messages to the stations.
TEST(OneStripEditor, EveryEditReachesTheStripAndTheCopiesThatCarryIt) {
    struct Case {
        const char* what;
        std::function<void(EditorBench&)> edit;
        std::function<void(EditorBench&)> check;
    };
    const std::vector<Case> cases = {
        {"name with a second part", [](EditorBench& b) { b.set(Editor::kName, "Lead Vocal Left--1234"); },
         [](EditorBench& b) {
             EXPECT_EQ(b.strip(2).name(), "Lead Vocal--123");
             EXPECT_EQ(b.copy(0, 2).name(), "Lead Vocal--123");
             EXPECT_EQ(b.copy(3, 2).name(), "Lead Vocal--123");
         }},
        {"name of three parts", [](EditorBench& b) { b.set(Editor::kName, "ab--cd--efgh"); },
         [](EditorBench& b) { EXPECT_EQ(b.strip(2).name(), "ab--cd--ef"); }},
        {"pan above the range", [](EditorBench& b) { b.set(Editor::kPan, "150"); },
         [](EditorBench& b) { EXPECT_EQ(b.strip(2).pan(), 100); }},
        {"pan below the range", [](EditorBench& b) { b.set(Editor::kPan, "-300"); },
         [](EditorBench& b) { EXPECT_EQ(b.strip(2).pan(), -100); }},
        {"gain both ends",
         [](EditorBench& b) {
             b.set(Editor::kGain, "40");
             EXPECT_EQ(b.strip(2).gain(), 28);
             b.set(Editor::kGain, "-30");
         },
         [](EditorBench& b) { EXPECT_EQ(b.strip(2).gain(), -18); }},
        {"page", [](EditorBench& b) { b.set(Editor::kPanel, "B"); },
         [](EditorBench& b) {
             EXPECT_EQ(b.strip(2).panel(), "B");
             EXPECT_TRUE(b.editor->audioChanged());
         }},
        {"page outside the list", [](EditorBench& b) { b.set(Editor::kPanel, "C"); },
         [](EditorBench& b) {
             EXPECT_EQ(b.strip(2).panel(), "A");
             EXPECT_FALSE(b.editor->audioChanged());
         }},
        {"free input", [](EditorBench& b) { b.set(Editor::kInputChannel, b.identityOf(Editor::kInputChannel, "12")); },
         [](EditorBench& b) {
             EXPECT_EQ(b.strip(2).audioInput(), 11);
             EXPECT_EQ(b.copy(1, 2).audioInput(), 11);
             EXPECT_TRUE(b.editor->audioChanged());
             EXPECT_TRUE(b.alerts.messages.isEmpty());
         }},
        {"input of another strip", [](EditorBench& b) { b.set(Editor::kInputChannel, 4); },
         [](EditorBench& b) {
             EXPECT_EQ(b.strip(2).audioInput(), 2);
             EXPECT_EQ(b.alerts.messages, QStringList{"Audio input is already in use"});
             EXPECT_TRUE(b.editor->audioChanged());  // Save still re-maps
         }},
        {"the strip's own input", [](EditorBench& b) { b.set(Editor::kInputChannel, 2); },
         [](EditorBench& b) { EXPECT_EQ(b.alerts.messages, QStringList{"Audio input is already in use"}); }},
        {"no input", [](EditorBench& b) { b.set(Editor::kInputChannel, b.identityOf(Editor::kInputChannel, "None")); },
         [](EditorBench& b) { EXPECT_EQ(b.strip(2).audioInput(), -1); }},
        {"free receiver, copies follow", [](EditorBench& b) { b.set(Editor::kWireless, "RX 2"); },
         [](EditorBench& b) {
             EXPECT_EQ(b.strip(2).wirelessName(), "RX 2");
             for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(b.copy(slot, 2).wirelessName(), "RX 2");
             EXPECT_FALSE(b.editor->choices(Editor::kWireless)[2].enabled);  // now bound
             EXPECT_TRUE(b.editor->choices(Editor::kWireless)[0].enabled);  // "No device" always
         }},
        {"receiver of another strip",
         [](EditorBench& b) {
             b.strip(4).setWirelessName("RX 3");
             b.set(Editor::kWireless, "RX 3");
         },
         [](EditorBench& b) {
             EXPECT_EQ(b.strip(2).wirelessName(), "No device");
             EXPECT_EQ(b.alerts.messages, QStringList{"Wireless device is already assigned to another channel strip."});
         }},
        {"link group", [](EditorBench& b) { b.set(Editor::kLink, 7); },
         [](EditorBench& b) {
             EXPECT_EQ(b.strip(2).linkGroup(), "7");
             for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(b.copy(slot, 2).linkGroup(), "7");
         }},
        {"link none",
         [](EditorBench& b) {
             b.set(Editor::kLink, 7);
             b.set(Editor::kLink, 0);
         },
         [](EditorBench& b) { EXPECT_EQ(b.strip(2).linkGroup(), "None"); }},
        {"player", [](EditorBench& b) { b.set(Editor::kPlayer, b.identityOf(Editor::kPlayer, "Ben as Higgins")); },
         [](EditorBench& b) {
             EXPECT_EQ(b.strip(2).playerName(), "Ben as Higgins");
             EXPECT_EQ(b.copy(2, 2).playerName(), "Ben as Higgins");
             EXPECT_EQ(b.sentCommands(), QStringList{"* NewPlayer"});
             EXPECT_EQ(b.s.sent.front().second.value("Value").toMap().value("Name"), "Ben");
         }},
        {"no player", [](EditorBench& b) { b.set(Editor::kPlayer, b.identityOf(Editor::kPlayer, "No player")); },
         [](EditorBench& b) {
             EXPECT_EQ(b.strip(2).playerName(), "No player");
             EXPECT_EQ(b.copy(0, 2).playerName(), "No player");
             EXPECT_TRUE(b.sentCommands().isEmpty());
         }},
        {"switches",
         [](EditorBench& b) {
             b.set(Editor::kScp, Qt::Checked, Qt::CheckStateRole);
             b.set(Editor::kRf, Qt::Checked, Qt::CheckStateRole);
             b.set(Editor::kChannelEnabled, Qt::Checked, Qt::CheckStateRole);
         },
         [](EditorBench& b) {
             EXPECT_FALSE(b.strip(2).scpEnabled());
             EXPECT_FALSE(b.strip(2).rfWarnEnabled());
             EXPECT_FALSE(b.strip(2).channelEnabled());
         }},
        {"auto-solo with the linked strips",
         [](EditorBench& b) {
             for (int p : {1, 2, 5}) b.strip(p).setLinkGroup("5");
             b.set(Editor::kAutoSolo, Qt::Checked, Qt::CheckStateRole);
         },
         [](EditorBench& b) {
             for (int p : {1, 2, 5}) EXPECT_TRUE(b.strip(p).autoSolo()) << p;
             for (int p : {0, 3, 4}) EXPECT_FALSE(b.strip(p).autoSolo()) << p;
         }},
        {"audio history with the linked strips",
         [](EditorBench& b) {
             for (int p : {2, 3}) b.strip(p).setLinkGroup("9");
             b.set(Editor::kAudioHistory, Qt::Checked, Qt::CheckStateRole);
         },
         [](EditorBench& b) {
             EXPECT_TRUE(b.strip(2).audioHistory());
             EXPECT_TRUE(b.strip(3).audioHistory());
             EXPECT_FALSE(b.strip(0).audioHistory());
             EXPECT_FALSE(b.copy(0, 2).audioHistory());  // the copies follow at Save
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorBench b;
        c.edit(b);
        c.check(b);
        EXPECT_EQ(b.edited, 0);  // nothing is announced before Save
    }
}

// Save recomputes, sends and refreshes every time; it stops the engine only when an input, a
// page or a recording changes, and recordings are allocated or freed only while it is stopped.
TEST(OneStripEditor, SaveStopsTheEngineAroundInputPageAndRecordingChanges) {
    struct Case {
        const char* what;
        std::function<void(EditorBench&)> edit;
        QStringList engine;  // the log without the recording lines
    };
    const QStringList plain{"updateChannels", "edited", "checkInputs"};
    const QStringList remap{"updateChannels", "stop", "updateChannels", "map", "start", "edited", "checkInputs"};
    const QStringList history{"stop", "updateChannels", "start", "edited", "checkInputs"};
    const QStringList both{"stop", "updateChannels", "updateChannels", "map", "start", "edited", "checkInputs"};
    const std::vector<Case> cases = {
        {"no edit", [](EditorBench&) {}, plain},
        {"pan and name",
         [](EditorBench& b) {
             b.set(Editor::kPan, "10");
             b.set(Editor::kName, "Drums");
         },
         plain},
        {"page", [](EditorBench& b) { b.set(Editor::kPanel, "B"); }, remap},
        {"refused input", [](EditorBench& b) { b.set(Editor::kInputChannel, 0); }, remap},
        {"history on", [](EditorBench& b) { b.set(Editor::kAudioHistory, 1, Qt::CheckStateRole); }, history},
        {"history on and a page",
         [](EditorBench& b) {
             b.set(Editor::kAudioHistory, 1, Qt::CheckStateRole);
             b.set(Editor::kPanel, "B");
         },
         both},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorBench b;
        c.edit(b);
        b.log.clear();
        b.editor->saveAndClose();
        QStringList engine;
        for (const QString& line : b.log)
            if (!line.startsWith("allocate") && !line.startsWith("free")) engine << line;
        EXPECT_EQ(engine, c.engine);
        // Every recording change lies between stop and start.
        const qsizetype stop = b.log.indexOf("stop");
        const qsizetype start = b.log.indexOf("start");
        for (qsizetype i = 0; i < b.log.size(); ++i) {
            if (b.log[i].startsWith("allocate") || b.log[i].startsWith("free")) {
                EXPECT_TRUE(stop >= 0 && stop < i && i < start) << b.log.join(", ").toStdString();
            }
        }
        EXPECT_EQ(b.edited, 1);
        EXPECT_EQ(b.dismissed, 1);
        EXPECT_FALSE(b.editor->audioChanged());
    }
}

// A recording switched off goes at Save with the engine stopped; any replay of it, on the
// monitor pair or in a client slot, has ended before, also one a station started after the edit.
// A replay of another strip goes on.
TEST(OneStripEditor, SaveEndsTheReplaysOfRecordingsSwitchedOff) {
    EditorBench b;
    for (int p : {2, 3}) {
        b.strip(p).setAudioHistory(true);
        b.strip(p).setLinkGroup("4");
        b.s.strips()[size_t(p)]->allocateAudioBuffer(1);
    }
    b.strip(0).setAudioHistory(true);
    b.s.strips()[0]->allocateAudioBuffer(1);
    b.copy(0, 2).setAudioHistory(true);
    b.copy(0, 3).setAudioHistory(true);
    b.playback.setPlayedCSID(b.ids[2]);
    b.playback.setDelayInSamples(4800);
    b.set(Editor::kAudioHistory, 0, Qt::CheckStateRole);  // off for 2 and its linked 3
    EXPECT_EQ(b.playback.delayInSamples(), 0);  // ended at the edit
    // After the edit a station replays strip 3, another strip 0, and the monitor strip 3.
    b.s.slot(1).setPlayedCSID(b.ids[3]);
    b.s.slot(1).setDelayInSamples(9600);
    b.s.slot(2).setPlayedCSID(b.ids[0]);
    b.s.slot(2).setDelayInSamples(9600);
    b.playback.setPlayedCSID(b.ids[3]);
    b.playback.setDelayInSamples(4800);
    b.log.clear();
    b.editor->saveAndClose();
    EXPECT_EQ(b.s.slot(1).delayInSamples(), 0);
    EXPECT_EQ(b.playback.delayInSamples(), 0);
    EXPECT_EQ(b.s.slot(2).delayInSamples(), 9600);
    EXPECT_FALSE(b.s.strips()[2]->audioAvailable());
    EXPECT_FALSE(b.s.strips()[3]->audioAvailable());
    EXPECT_TRUE(b.s.strips()[0]->audioAvailable());
    EXPECT_EQ(b.log.mid(0, 4), (QStringList{"stop", "updateChannels", QStringLiteral("free %1").arg(b.ids[2]),
                                            QStringLiteral("free %1").arg(b.ids[3])}));
    // The copies of the edited strip take its switch; those of the linked strip keep theirs.
    EXPECT_FALSE(b.copy(0, 2).audioHistory());
    EXPECT_TRUE(b.copy(0, 3).audioHistory());
}

// What the stations of the slots receive at Save: their strip lists with the receiver, name and
// player the editor gave the strip, and the mic-check list; "Master"'s stations the auto-solos.
TEST(OneStripEditor, SaveBringsTheStationsUpToDate) {
    EditorBench b;
    ASSERT_TRUE(b.s.manager->addClient("127.0.0.2", 0));
    ASSERT_TRUE(b.s.manager->addClient("127.0.0.3", 4));
    b.set(Editor::kWireless, "RX 1");
    b.set(Editor::kName, "Anna--HM");
    b.set(Editor::kAutoSolo, 1, Qt::CheckStateRole);
    b.s.sent.clear();
    b.editor->saveAndClose();
    QVariantMap channels;
    for (const auto& [to, m] : b.s.sent)
        if (to == "127.0.0.2" && m.value("Command") == "Channels") channels = m;
    ASSERT_FALSE(channels.isEmpty()) << b.sentCommands().join(", ").toStdString();
    bool found = false;
    for (const QVariant& entry : channels.value("Value").toList()) {
        const QVariantMap strip = entry.toMap();
        if (strip.value("csID").toLongLong() != b.ids[2]) continue;
        found = true;
        EXPECT_EQ(strip.value("wirelessName"), "RX 1");
        EXPECT_EQ(strip.value("name"), "Anna--HM");
    }
    EXPECT_TRUE(found);
    const QStringList sent = b.sentCommands();
    EXPECT_TRUE(sent.contains("127.0.0.3 AutoSoloedChannels"));
    EXPECT_EQ(sent.last(), "* MicCheckArray");
    EXPECT_FALSE(sent.contains("* OpenedEditing") || sent.contains("* ClosedEditing"));
}

// The lists change after the editor built its menus: a receiver added in front, the cast
// reordered, one player taken out. A choice still assigns what its item showed, and an item
// whose player is gone assigns nobody.
TEST(OneStripEditor, ChoicesKeepWhatTheyStandForAfterTheListsChange) {
    EditorBench b;
    const QVariant rx2 = b.identityOf(Editor::kWireless, "RX 2");
    const QVariant ben = b.identityOf(Editor::kPlayer, "Ben as Higgins");
    const QVariant anna = b.identityOf(Editor::kPlayer, "Anna as Eliza");
    b.receivers.prepend("RX 0");
    std::swap(b.players.players()[0], b.players.players()[1]);
    b.players.players().insert(b.players.players().begin(), player("Cleo", "Maid"));

    b.set(Editor::kWireless, rx2);
    EXPECT_EQ(b.strip(2).wirelessName(), "RX 2");
    b.set(Editor::kPlayer, ben);
    EXPECT_EQ(b.strip(2).playerName(), "Ben as Higgins");

    b.players.players().erase(b.players.players().begin() + 2);  // Anna leaves the cast
    b.s.sent.clear();
    b.set(Editor::kPlayer, anna);
    EXPECT_EQ(b.strip(2).playerName(), "Ben as Higgins");
    EXPECT_TRUE(b.sentCommands().isEmpty());
    // The menus were built again from the lists as they are now.
    QStringList titles;
    for (const auto& c : b.editor->choices(Editor::kPlayer)) titles << c.title;
    EXPECT_EQ(titles, (QStringList{"No player", "Cleo as Maid", "Ben as Higgins"}));
    EXPECT_EQ(b.editor->choices(Editor::kWireless)[1].title, "RX 0");
}

// The window on the offscreen platform: the row as the table shows it, the receiver pop-up with
// the bound receiver disabled, a choice from it, and Save closing the window.
TEST(OneStripEditor, WindowShowsTheStripAndSaves) {
    EditorBench b;
    b.strip(2).setName("Lead--HM");
    b.strip(2).setLinkGroup("3");
    b.strip(2).setPan(-20);
    b.strip(4).setWirelessName("RX 3");
    b.players.players().push_back(player("Dora", "Narrator"));
    b.editor->rebuildChoices();
    b.set(Editor::kPlayer, b.identityOf(Editor::kPlayer, "Anna as Eliza"));
    b.set(Editor::kAudioHistory, 1, Qt::CheckStateRole);
    auto* window = new OneStripEditorWindow(*b.editor);
    QPointer<OneStripEditorWindow> guard(window);
    b.editor->dismiss = [window] { window->close(); };
    window->show();
    QApplication::processEvents();
    EXPECT_TRUE(window->table()->isColumnHidden(Editor::kChannelEnabled));
    EXPECT_FALSE(window->table()->isColumnHidden(Editor::kWireless));
    EXPECT_TRUE(window->grab().toImage().save(artifact("one-strip-editor")));

    window->editColumn(Editor::kWireless);
    auto* box = window->table()->findChild<QComboBox*>();
    ASSERT_NE(box, nullptr);
    auto* items = qobject_cast<QStandardItemModel*>(box->model());
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->rowCount(), 4);
    EXPECT_FALSE(items->item(3)->isEnabled());  // "RX 3" belongs to another strip
    EXPECT_TRUE(items->item(1)->isEnabled());
    box->setCurrentIndex(1);
    emit box->activated(1);
    EXPECT_EQ(b.strip(2).wirelessName(), "RX 1");

    window->saveButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(!guard || !guard->isVisible());
    EXPECT_EQ(b.edited, 1);
    delete guard.data();
}

// Every edit is on the strip at once, so every way out of the window is Save's: its button, the
// window manager's close button and Escape each close the window once, with Save's updates made
// once (the strip list edited, the stations told).
TEST(OneStripEditor, CloseButtonAndEscapeCloseTheWindowAsSaveDoes) {
    const struct Way {
        const char* what;
        std::function<void(OneStripEditorWindow&)> close;
    } ways[] = {
        {"Save", [](OneStripEditorWindow& w) { w.saveButton()->click(); }},
        {"the window manager's close", [](OneStripEditorWindow& w) { w.close(); }},
        {"Escape",
         [](OneStripEditorWindow& w) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(&w, &escape);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        EditorBench b;
        b.set(Editor::kName, "Vox");
        auto* window = new OneStripEditorWindow(*b.editor);
        QPointer<OneStripEditorWindow> guard(window);
        b.editor->dismiss = [window] { window->close(); };
        window->show();
        QApplication::processEvents();
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        way.close(*window);
        EXPECT_TRUE(kelmora::test::waitUntil([&] {
            QApplication::processEvents();
            return !guard || !guard->isVisible();
        }));
        if (guard) way.close(*guard);  // once gone, closing again saves nothing more
        QApplication::processEvents();
        EXPECT_EQ(b.edited, 1);
        EXPECT_EQ(b.strip(2).name(), "Vox");
        delete guard.data();
    }
}
