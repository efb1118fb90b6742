#pragma once

#include <QString>

#include <optional>

class Alerts;
class CrashMarker;
class FileLogger;

// What the operator is asked after a crashed run: the text they typed when they keep the report
// ("Keep report"), none when they declined.
class CrashReportPrompt {
public:
    virtual ~CrashReportPrompt() = default;
    virtual std::optional<QString> ask(const QString& message) = 0;
};

// The confirmation of a crash report at launch, after a run that did not end cleanly: the
// operator's text (when longer than 3 characters) goes into the in-memory log, which travels
// with the backtrace as the attachment "LokiTeksti.txt"; the report is kept in the crash layer's
// reports folder. Declined, the backtrace goes. A report that cannot be kept is told in an alert.
//
// Thread contract: main thread only.
namespace CrashReportConfirmation {
// The question, naming the folder the report is kept in. Nothing is sent anywhere.
QString message(const QString& reportsFolder);
inline const QString kAttachmentName = QStringLiteral("LokiTeksti.txt");
// True when a report was kept. The attachment is `log`'s in-memory log, which the operator's
// text joins.
bool confirm(CrashMarker& marker, CrashReportPrompt& prompt, Alerts& alerts, const FileLogger& log);
}  // namespace CrashReportConfirmation
