#pragma once

#include <QString>
#include <QStringList>

class Alerts;
class UserDefaults;

// Small things the running console shows or sets up once: the About box's version line, what
// "Check for Updates" says for this copy, and the console's logging rules at start.
namespace ShellDefaults {

// "Version 0.1 (1a2b3c4)": the short version and the build's commit (the build version).
QString versionText(const QString& version, const QString& commit);

// The source tree a program built inside it comes from: the nearest folder at or above
// `applicationDir` with the project's build files, run script and sources; empty when there is none.
QString sourceFolderOf(const QString& applicationDir);

// What "Check for Updates" says: a copy installed under /usr is the package manager's; any other
// copy was built from source and is updated by building the newer source. The source folder is
// named only when it is found (sourceFolderOf); the program's own folder is never called the source.
QString updateText(const QString& applicationDir);

// Where the show file choosers open: the folder of the show that is open (`currentShow`, a file
// path) when it is there, else the user's documents folder when there is one, else the home folder.
QString showFolder(const QString& currentShow, const QString& documents, const QString& home);
// The same with this user's documents and home folders.
QString showFolder(const QString& currentShow);

// The console's own trace lines (debug and info of its categories and of the default one) stay
// off unless QT_LOGGING_RULES asks for them; warnings and errors are always written.
void applyLogRules();

// The JACK control programs the start-up dialog can open (the sample rate and the sound cards are
// the JACK server's settings), in order of preference.
inline const QStringList kAudioSetupPrograms{QStringLiteral("qjackctl"), QStringLiteral("cadence")};
// The first of them found on `paths` (the PATH when empty); empty when none is installed.
QString audioSetupProgram(const QStringList& paths = {});
// At start: when the settings file could not be read (and was moved aside), the operator is told
// which file, why and where it went, in an alert. Returns whether there was one to tell.
bool reportUnreadableSettings(const UserDefaults& defaults, Alerts& alerts);

}  // namespace ShellDefaults
