#include "app/shell/ShellDefaults.h"

#include "app/shell/ShellInterfaces.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace ShellDefaults {

QString versionText(const QString& version, const QString& commit) {
    return QStringLiteral("Version %1 (%2)").arg(version, commit.isEmpty() ? QStringLiteral("unknown build") : commit);
}

QString updateText(const QString& applicationDir) {
    const QString dir = QDir::cleanPath(applicationDir);
    if (dir.startsWith(QLatin1String("/usr/")))
        return QStringLiteral("Kelmora is updated with the other programs of this system, by its package manager.");
    return QStringLiteral("This copy of Kelmora was built from its source code (%1); the package manager does not "
                          "update it. To update it, fetch the newer source and build it again (scripts/run builds "
                          "before it starts the console).")
        .arg(dir);
}

void applyLogRules() {
    // Rules given here are weaker than QT_LOGGING_RULES, so an operator can still turn them on.
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.*.debug=false\n"
                                                    "kelmora.*.info=false\n"
                                                    "default.debug=false\n"
                                                    "default.info=false"));
}

QString audioSetupProgram(const QStringList& paths) {
    for (const QString& name : kAudioSetupPrograms) {
        const QString found = QStandardPaths::findExecutable(name, paths);
        if (!found.isEmpty()) return found;
    }
    return {};
}

}  // namespace ShellDefaults

bool ShellDefaults::reportUnreadableSettings(const UserDefaults& defaults, Alerts& alerts) {
    if (defaults.loadError().isEmpty()) return false;
    alerts.message(defaults.loadError());
    return true;
}
