#pragma once

#include <QString>

// The crash layer: a "running" marker in the state folder ($XDG_STATE_HOME/kelmora) tells the
// next start that this run did not end cleanly. A fatal signal writes a backtrace beside it
// before the process dies. Nothing is sent anywhere; reports stay on this machine.
//
// Thread contract: begin() and end() on the main thread; the signal handler only writes with
// async-signal-safe calls.
class CrashMarker {
public:
    // The standard state folder when `folder` is empty.
    explicit CrashMarker(QString folder = QString());

    // Records that a run has begun and installs the fatal-signal handler. True when the previous
    // run left its marker behind (it crashed or was killed).
    bool begin();
    // A clean exit: the marker goes.
    void end();
    // The backtrace the crashed run wrote (empty when none).
    QString lastReport() const;
    // The operator let the report go: the backtrace and the attachment (under its file name) are
    // written, atomically, as one file into the reports folder, and the backtrace goes. False with
    // a reason when the file cannot be written (the backtrace then stays).
    bool keepReport(const QString& attachmentName, const QString& attachment, QString* error = nullptr);
    // The operator declined: the backtrace goes.
    void discardReport();
    QString reportsFolder() const { return folder_ + QStringLiteral("/reports"); }
    QString folder() const { return folder_; }

    static QString standardFolder();

private:
    QString folder_;
};
