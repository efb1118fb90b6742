// Every way the console ends leaves the JACK server cleanly: once the ending is done, and while the
// application still exists, the server no longer has the console's client. A client left open
// until the process is gone makes the server find its ports behind a dead process (its log then
// says "ClientNotify fails" for each) and wait out the client, which holds up a server stopped at
// the same moment (a terminal's Ctrl+C).
#include "RunningConsoleSupport.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "audio/JackConsoleClient.h"

#include <QAction>
#include <QPushButton>

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <functional>

using namespace kelmora::test;

namespace {

// Whether the server has a client of this name (asked through a client of the test's own).
bool serverHasClient(const QString& name) {
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("endings_probe", JackNoStartServer, &status);
    if (!probe) return false;
    char* uuid = jack_get_uuid_for_client_name(probe, name.toUtf8().constData());
    const bool found = uuid != nullptr;
    if (uuid) jack_free(uuid);
    jack_client_close(probe);
    return found;
}

QAction* menuAction(QWidget& window, const QString& text) {
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

struct Ending {
    const char* name;
    bool started;  // ended after the start of operation, else with the start-up dialog open
    std::function<void(KelmoraApplication&)> end;
};

}  // namespace

// One process, one server, one console client: each case's console ends, the next one opens the
// client again.
TEST(ConsoleEndings, EveryEndingClosesTheJackClientBeforeTheProcessGoes) {
    MicsOnJack jack;
    ASSERT_TRUE(jack.start());
    const Ending endings[] = {
        {"Quit answered \"Quit\"", true,
         [](KelmoraApplication& app) {
             QAction* quit = menuAction(app.window(), QStringLiteral("Quit Kelmora"));
             ASSERT_NE(quit, nullptr);
             quit->trigger();
         }},
        {"TERM, INT or HUP (the ending without the question)", true,
         [](KelmoraApplication& app) { app.quitWithoutAsking(); }},
        {"a signal with the start-up dialog open", false, [](KelmoraApplication& app) { app.quitWithoutAsking(); }},
        {"the start-up dialog's Quit", false,
         [](KelmoraApplication& app) {
             ASSERT_NE(app.deviceDialog(), nullptr);
             QPushButton* quit = nullptr;
             for (QPushButton* button : app.deviceDialog()->findChildren<QPushButton*>()) {
                 if (button->text() == QStringLiteral("Quit")) quit = button;
             }
             ASSERT_NE(quit, nullptr);
             quit->click();
         }},
        {"Clear Preferences and Quit", true,
         [](KelmoraApplication& app) {
             auto* clear = app.window().findChild<QAction*>(QStringLiteral("clearUserDefaultsAndQuit"));
             ASSERT_NE(clear, nullptr);
             clear->trigger();
         }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        AnsweringAlerts alerts;  // answers "Quit"
        KelmoraApplication::Options options;
        options.alerts = &alerts;
        KelmoraApplication app(options);
        app.show();
        if (ending.started) { ASSERT_TRUE(startOnMics(app, alerts.messages)); }
        JackConsoleClient& client = app.console().jack();
        const QString name = client.clientName();
        ASSERT_TRUE(client.isOpen()) << client.errorString().toStdString();
        ASSERT_TRUE(serverHasClient(name)) << name.toStdString();

        ending.end(app);
        ASSERT_TRUE(app.ending());
        EXPECT_FALSE(client.isOpen());
        EXPECT_FALSE(serverHasClient(name)) << name.toStdString() << " is still a client of the server";
    }
}
