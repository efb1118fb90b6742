#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns the signals that ask a program to end (SIGTERM from the session or a service manager,
// SIGINT from a terminal, SIGHUP when the terminal goes) into one call on the main thread, so the
// console ends the way Quit ends it: settings stored, log line written, sound server left cleanly.
//
// install() comes first in main(), before anything else: from then on none of these signals ends
// the process by its default action. The handler only notes the request and writes a byte into a
// socket pair (async-signal-safe), and it sets the three signals to "ignore" at once: the first
// signal starts the ending and every later one is ignored until the process is gone (a terminal's
// Ctrl+C reaches the console and the run script at once, and the script passes it on). A request
// that comes before the main loop runs is remembered: requested() tells it, and the instance made
// once the application exists delivers it from whichever event loop runs (modal loops included).
//
// Thread contract: install(), the instance and the other functions on the main thread; one
// instance per process.
class TerminationSignals : public QObject {
public:
    // Sets up the socket pair and the handlers (once per process). False when they could not be
    // set up (the default actions stay).
    static bool install();
    // True once one of the signals came, at any moment since install().
    static bool requested();
    // The run is ending for another reason (Quit): from now on the signals are ignored.
    static void ignoreFromNowOn();
    // The last resort once the settings are stored and the run marker is gone: when the process
    // is still there `milliseconds` later (something refused to let the main loop end), it ends
    // with status 0.
    static void endProcessAfter(int milliseconds);

    // Calls `onSignal` on the main thread for the first request, from the event loop that runs
    // when it comes; a request made before this instance existed is left to the caller
    // (requested()). Installs the handlers when install() was not called.
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    // The handlers stay: a signal that comes while the objects are torn down is ignored.
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the socket pair or the handlers could not be set up (the default actions stay).
    bool installed() const { return installed_; }

private:
    void received();

    std::function<void()> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    bool installed_ = false;
    bool delivered_ = false;
};
