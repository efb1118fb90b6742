#include "app/shell/ShellDefaults.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

namespace {
// Before main: the handlers are in place from the start of this program's static initialisation
// (its libraries are loaded and set up before), not only from the first line of main.
[[maybe_unused]] const bool kSignalsInstalledEarly = TerminationSignals::install();

// Once the settings are stored and the run marker is gone, the process ends within this time
// even when something keeps the main loop from ending.
constexpr int kEndingFallbackMs = 3000;
}  // namespace

int main(int argc, char** argv) {
    // First of all (a second time costs nothing): from here on a TERM, INT or HUP (a session that
    // ends, a terminal's Ctrl+C) ends the show as Quit does, never by the signal's default action.
    TerminationSignals::install();
    ShellDefaults::applyLogRules();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    QApplication::setApplicationVersion(QStringLiteral(KELMORA_VERSION));
    // Nothing has begun yet (no run marker, nothing to store).
    if (TerminationSignals::requested()) return 0;
    KelmoraApplication kelmora;
    kelmora.setEndingHooks({[] { TerminationSignals::ignoreFromNowOn(); },
                            [] { TerminationSignals::endProcessAfter(kEndingFallbackMs); }});
    TerminationSignals termination([&kelmora] { kelmora.quitWithoutAsking(); });
    // A request made while the console was being built waited until now.
    if (TerminationSignals::requested()) kelmora.quitWithoutAsking();
    // Showing runs the alerts at start in loops of their own; a request there ends the run.
    kelmora.show();
    if (kelmora.ending()) return 0;
    const int status = app.exec();
    // The main loop ends only through the ending path; should it end otherwise, the run still ends
    // cleanly.
    kelmora.quitWithoutAsking();
    return status;
}
