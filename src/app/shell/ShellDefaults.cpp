/*
 * Turns the program's folder, the open show and the installed programs into the texts and paths
 * the shell shows, and sets the logging filter once at start; each function stands alone and keeps
 * no state.
 */
#include "app/shell/ShellDefaults.h"

#include "app/shell/ShellInterfaces.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

namespace ShellDefaults {

QString versionText(const QString& version, const QString& commit) {
    // An empty commit reads as "unknown build", so ("0.1", "") gives "Version 0.1 (unknown
    // build)".
    return QStringLiteral("Version %1 (%2)").arg(version, commit.isEmpty() ? QStringLiteral("unknown build") : commit);
}

QString sourceFolderOf(const QString& applicationDir) {
    // A build tree lies inside the source tree it was made from (scripts/run builds in build/):
    // the nearest folder above the program that holds the project's build files and run script.
    QDir dir(QDir::cleanPath(applicationDir));
    // The do-while tests applicationDir itself before climbing, and cdUp fails at the root, which
    // ends the loop with an empty result. From /a/proj/build the checks run on build, then on
    // proj.
    do {
        if (dir.exists(QStringLiteral("CMakeLists.txt")) && dir.exists(QStringLiteral("scripts/run")) &&
            dir.exists(QStringLiteral("src/app")))
            return dir.absolutePath();
    } while (dir.cdUp());
    return {};
}

QString updateText(const QString& applicationDir) {
    const QString dir = QDir::cleanPath(applicationDir);
    // The /usr/ test runs on the cleaned path, so a path with ".." segments is judged by where it
    // points after cleaning.
    if (dir.startsWith(QLatin1String("/usr/")))
        return QStringLiteral("Kelmora is updated with the other programs of this system, by its package manager.");
    const QString source = sourceFolderOf(dir);
    if (source.isEmpty())
        return QStringLiteral("This copy of Kelmora (the program in %1) was built from source code; the package "
                              "manager does not update it. To update it, build the newer source again.")
            .arg(dir);
    return QStringLiteral("This copy of Kelmora was built from the source code in %1 (the program is in %2); the "
                          "package manager does not update it. To update it, fetch the newer source into %1 and "
                          "build it again (scripts/run builds before it starts the console).")
        .arg(source, dir);
}

QString showFolder(const QString& currentShow, const QString& documents, const QString& home) {
    // An empty show path, or a show whose folder has gone, falls through to documents and then to
    // home.
    if (!currentShow.isEmpty()) {
        const QFileInfo show(currentShow);
        if (show.absoluteDir().exists()) return show.absolutePath();
    }
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return QDir::cleanPath(documents);
    return home;
}

QString showFolder(const QString& currentShow) {
    return showFolder(currentShow, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                      QDir::homePath());
}

void applyLogRules() {
    // Rules given here are weaker than QT_LOGGING_RULES, so an operator can still turn them on.
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.*.debug=false\n"
                                                    "kelmora.*.info=false\n"
                                                    "default.debug=false\n"
                                                    "default.info=false"));
}

QString audioSetupProgram(const QStringList& paths) {
    // The first name in kAudioSetupPrograms that resolves wins; findExecutable searches the PATH
    // when paths is empty.
    for (const QString& name : kAudioSetupPrograms) {
        const QString found = QStandardPaths::findExecutable(name, paths);
        if (!found.isEmpty()) return found;
    }
    return {};
}

}  // namespace ShellDefaults

bool ShellDefaults::reportUnreadableSettings(const UserDefaults& defaults, Alerts& alerts) {
    // An empty load error means the file was read, and nothing is shown.
    if (defaults.loadError().isEmpty()) return false;
    alerts.message(defaults.loadError());
    return true;
}
