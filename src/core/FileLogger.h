#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <functional>

// Two logs of selected events, both in lines "time:text\n" with the local time as
// "dd-MM-yyyy HH:mm:ss":
// - the log file KLLogFile.txt in the home folder (start and end of the program, and
//   signal-condition alerts when logWarnings is on);
// - the in-memory log, the last 8192 UTF-16 code units of technical events, attached to crash
//   reports.
//
// The log file is emptied once per run, before the first line of the run is written, so no line
// written in this run is ever lost.
//
// Thread contract: write() main thread; writeToLogString() any thread but the audio callback.
class FileLogger {
public:
    static constexpr qsizetype kMaxLogStringLength = 8192;

    static FileLogger& sharedInstance();

    static bool useLogger() { return true; }
    static QString timeNow();
    static QString logFile();

    // Appends a line to the in-memory log.
    static void writeToLogString(const QString& text);
    // Appends a line to the log file (creating it when missing).
    static void write(const QString& text);

    QString logString() const;
    void setLogString(const QString& text);

    // Size in bytes the log file had when this run started, before it was emptied (-1 when there
    // was none). The start of operation warns when it was larger than 1000000 bytes.
    static qint64 previousRunFileSize();

    // Test seams.
    static void setClockForTesting(std::function<QDateTime()> clock);
    static void resetRunForTesting();

    static QString formatLine(const QDateTime& time, const QString& text);

private:
    FileLogger() = default;
    static void startRunOnce();

    mutable QMutex mutex_;
    QString logString_;
};
