#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns the signals that ask a program to end (SIGTERM from the session or a service manager,
// SIGINT from a terminal, SIGHUP when the terminal goes) into one call on the main thread, so the
// console ends the way Quit ends it: settings stored, log line written, sound server left cleanly.
// The handler only writes a byte into a socket pair (async-signal-safe); the main loop reads it.
// Signals that come while the console ends are ignored (a terminal's Ctrl+C reaches the console
// and the run script at once, and the script passes it on).
//
// Thread contract: construct, use and destroy on the main thread; one instance per process.
class TerminationSignals : public QObject {
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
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
    bool ending_ = false;
};
