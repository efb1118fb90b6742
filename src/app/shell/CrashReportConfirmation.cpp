#include "app/shell/CrashReportConfirmation.h"

#include "app/shell/ShellInterfaces.h"
#include "core/FileLogger.h"
#include "platform/CrashMarker.h"

#include <QtGlobal>

bool CrashReportConfirmation::confirm(CrashMarker& marker, CrashReportPrompt& prompt, Alerts& alerts,
                                      const FileLogger& log) {
    qInfo("asking...permission");
    const std::optional<QString> text = prompt.ask(kMessage);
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
