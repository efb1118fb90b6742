// Escape is Cancel in every dialog of the console that has a Cancel button: each is opened for
// real, Escape is pressed as the keyboard sends it, and it must end as its Cancel ends, with
// nothing saved.

#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/player/ui/PlayerEditorView.h"
#include "app/preferences/ui/PreferencesWindow.h"
#include "app/shell/PreferencesViewController.h"
#include "app/shell/ui/CrashReportDialog.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/shell/ui/MainWindow.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using kelmora::test::testHome;
using kelmora::test::waitUntil;
using namespace shelltest;

namespace {

// Presses Escape in the window in front once it is `window` (or, with none given, once a modal
// dialog is up), as the keyboard does: shortcuts first, then the key.
void pressEscapeWhenUp(QWidget* window = nullptr) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, target = QPointer<QWidget>(window)] {
        QWidget* front = target ? target.data() : QApplication::activeModalWidget();
        if (!front || !front->isVisible()) return;
        QApplication::setActiveWindow(front);
        QWidget* focus = front->focusWidget() ? front->focusWidget() : front;
        QTest::keyClick(focus, Qt::Key_Escape);
        poll->deleteLater();
    });
    poll->start();
}

struct Dialog {
    QString name;
    // The title the dialog shows; every ending below begins with it.
    QString title;
    // Opens the dialog, presses Escape and says how it ended (the same words as Cancel's ending).
    std::function<QString()> escape;
    std::function<QString()> cancel;
};

}  // namespace

TEST(EscapeCancels, EveryDialogWithACancelButton) {
    Log log;
    ScriptedAlerts alerts(log);
    UserDefaults defaults(testHome() + "/escape-defaults.plist");
    UserSettingsManager settings(defaults, testHome() + "/escape-key");
    ColorHelper colors(defaults);
    PlayerManager players;
    auto kept = std::make_shared<Player>();
    kept->setName("Anna");
    kept->setRoleName("Mother");
    players.players().push_back(kept);

    // The player editor: a name typed, then ended; what the cast holds afterwards.
    const auto editor = [&](int index, const std::function<void(PlayerEditorView&)>& end) {
        auto* view = new PlayerEditorView(players, index, {&alerts, {}});
        QPointer<PlayerEditorView> alive(view);
        const QString title = view->windowTitle();
        view->show();
        view->nameField()->setText("Bert");
        view->nameField()->setFocus();
        end(*view);
        if (!waitUntil(
                [&] {
                    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return alive.isNull();
                },
                std::chrono::seconds(5))) {
            delete view;
            return title + QStringLiteral(": stays open");
        }
        QStringList names;
        for (const auto& p : players.players()) names << p->name();
        return title + QStringLiteral(": closed, cast: %1").arg(names.join(", "));
    };
    const auto escapeIn = [](QWidget& w) {
        QApplication::setActiveWindow(&w);
        QTest::keyClick(w.focusWidget() ? w.focusWidget() : &w, Qt::Key_Escape);
    };
    const auto click = [](QWidget& w, const QString& text) {
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->text() == text && b->isVisible()) b->click();
    };

    // The preferences window on its Display tab (the tab with Cancel).
    const auto preferences = [&](const std::function<void(QWidget&)>& end) {
        SettingsTabViewController::Collaborators c;
        c.settings = &settings;
        c.colors = &colors;
        c.alerts = &alerts;
        SettingsTabViewController window(std::move(c));
        window.show();
        window.tabs()->setCurrentWidget(window.display());
        window.display()->setFocus();
        end(window);
        return window.windowTitle() +
               (window.isVisible() ? QStringLiteral(": stays open") : QStringLiteral(": closed"));
    };

    // The start-up device dialog: Cancel hides it and stops the automatic launch's countdown.
    const auto device = [&](const std::function<void(DeviceDialog&)>& end) {
        PreferencesViewController::Collaborators c;
        c.settings = &settings;
        c.runTimer = false;
        DeviceDialog* shown = nullptr;
        c.close = [&shown] {
            if (shown) shown->hide();
        };
        PreferencesViewController controller(c);
        controller.appear();
        DeviceDialog dialog(controller);
        shown = &dialog;
        dialog.refresh();
        dialog.show();
        end(dialog);
        return dialog.windowTitle() +
               (dialog.isVisible() ? QStringLiteral(": stays open") : QStringLiteral(": hidden"));
    };

    // The crash-report question: declined, no report is kept.
    const auto crash = [&](bool escape) {
        CrashReportDialog dialog;
        if (escape) {
            pressEscapeWhenUp();
        } else {
            QTimer::singleShot(50, &dialog, [&dialog] { dialog.discardButton()->click(); });
        }
        const bool kept = dialog.ask("It seems that Kelmora has crashed.").has_value();
        return dialog.windowTitle() + (kept ? QStringLiteral(": kept") : QStringLiteral(": not kept"));
    };

    // A question with Cancel (the alerts): the answer is Cancel's.
    const auto question = [&](bool escape) {
        QWidget parent;
        MessageBoxAlerts boxes(&parent);
        if (escape) {
            pressEscapeWhenUp();
        } else {
            QTimer::singleShot(50, [] {
                if (QWidget* box = QApplication::activeModalWidget())
                    for (QPushButton* b : box->findChildren<QPushButton*>())
                        if (b->text() == "Cancel") b->click();
            });
        }
        const int answer = boxes.ask("Do you really want to quit?", QString(), {"Quit", "Cancel"});
        return QStringLiteral("Do you really want to quit?: answer %1").arg(answer);
    };

    const QList<Dialog> dialogs{
        {"player editor, new", "New player", [&] { return editor(-1, escapeIn); },
         [&] { return editor(-1, [&](QWidget& w) { click(w, "Cancel"); }); }},
        {"player editor, edit", "Edit player", [&] { return editor(0, escapeIn); },
         [&] { return editor(0, [&](QWidget& w) { click(w, "Cancel"); }); }},
        {"preferences, Display tab", "Preferences", [&] { return preferences(escapeIn); },
         [&] { return preferences([&](QWidget& w) { click(w, "Cancel"); }); }},
        {"device dialog", "Audio devices", [&] { return device([&](DeviceDialog& d) { escapeIn(d); }); },
         [&] { return device([&](DeviceDialog& d) { click(d, "Cancel"); }); }},
        {"crash report", "Kelmora", [&] { return crash(true); }, [&] { return crash(false); }},
        {"alert question", "Do you really want to quit?", [&] { return question(true); },
         [&] { return question(false); }},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name.toStdString());
        const QString byCancel = d.cancel();
        const QString byEscape = d.escape();
        EXPECT_EQ(byEscape, byCancel);
        EXPECT_TRUE(byEscape.startsWith(d.title + ": ")) << byEscape.toStdString();
        EXPECT_FALSE(byEscape.endsWith(": stays open"));
    }
    // Nothing was saved: the cast is the one player, unchanged.
    ASSERT_EQ(players.players().size(), 1u);
    EXPECT_EQ(players.players().front()->name(), "Anna");
}
