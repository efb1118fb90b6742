/*
 * Asks the operator about the crash report left by the previous run, then either discards it or
 * keeps it with the in-memory log attached. A report that cannot be kept turns into an alert.
 */
#include "app/shell/CrashReportConfirmation.h"

#include "app/shell/ShellInterfaces.h"
#include "core/FileLogger.h"
#include "platform/CrashMarker.h"

#include <QtGlobal>

QString CrashReportConfirmation::message(const QString& reportsFolder) {
    return QStringLiteral("It seems that Kelmora has crashed. The report is kept on this computer, in %1; nothing "
                          "is sent anywhere. If possible, please provide some details how the crash occurred. "
                          "(optional)")
        .arg(reportsFolder);
}

// A declined prompt discards the report. Typed text is logged only when longer than 3 characters
// ("ok" is dropped, "froze" is kept), and it is logged before keepReport so that it is part of the
// attached log.
bool CrashReportConfirmation::confirm(CrashMarker& marker, CrashReportPrompt& prompt, Alerts& alerts,
                                      const FileLogger& log) {
    qInfo("asking...permission");
    const std::optional<QString> text = prompt.ask(message(marker.reportsFolder()));
    if (!text) {
        marker.discardReport();
        return false;
    }
    if (text->size() > 3) FileLogger::writeToLogString(*text);
    QString error;
    if (!marker.keepReport(kAttachmentName, log.logString(), &error)) {
        alerts.message(QStringLiteral("The crash report could not be kept. %1").arg(error));
        return false;
    }
    return true;
}
