/*
 * Turns the user settings and colour stores into a property-list root of three parts, and turns
 * such a file back into settings. Export builds the root before the save dialog opens and then
 * writes it. Import reads the chosen file with a size cap, parses it and lets PreferencesSchema
 * check every part. Only if that check passes does it apply the chat, general and colour parts and
 * synchronize the defaults once. Failures travel as text: read fills both the error string and a
 * General problem, and apply turns the first problem into a message. The commands log the message,
 * show it in an alert and add a capped list of ignored keys.
 */
#include "app/preferences/PreferencesFile.h"

#include "app/shell/ShellInterfaces.h"
#include "core/ColorHelper.h"
#include "core/FileLogger.h"
#include "core/UserSettingsManager.h"
#include "platform/ChosenFile.h"
#include "platform/MainThread.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

QVariantMap UserPreferencesFile::build(const Stores& stores) {
    // Built in this order, before any dialog: colours, chat, general.
    QVariantMap root;
    root.insert(PreferencesPart::color, stores.colors->getColorSettings());
    root.insert(PreferencesPart::chat, stores.settings->getChatSettings());
    root.insert(PreferencesPart::general, stores.settings->getSettings());
    return root;
}

bool UserPreferencesFile::write(const QString& path, const Stores& stores, QString* error) {
    return PropertyList::writeFile(path, build(stores), error);
}

PreferencesSchema::Check UserPreferencesFile::read(const QString& path, QString* error) {
    PreferencesSchema::Check refused;
    // Each early refusal yields a check that is not ok. The reason is carried as a General problem
    // with an empty key, so describe() later returns the message alone.
    auto refuse = [&](const QString& why) {
        if (error) *error = why;
        refused.problems << PreferencesSchema::Problem{PreferencesSchema::Part::General, QString(), why};
        return refused;
    };
    const ChosenFile::Read file = ChosenFile::read(path, kMaxBytes);
    // ChosenFile::read is given kMaxBytes, so an oversized file is refused here before any
    // parsing.
    if (!file.ok()) return refuse(file.error);
    const QByteArray& bytes = file.bytes;
    QString why;
    const std::optional<QVariant> root = PropertyList::fromData(bytes, &why);
    if (!root) {
        // The reader's reason may itself begin with what the sentence already says.
        static const QString kSaid = QStringLiteral("not a property list: ");
        // Example: the reason "Not a property list: bad tag" ends up as "The file is not a
        // property list (bad tag).". The phrase is not doubled, and the match ignores case.
        if (why.startsWith(kSaid, Qt::CaseInsensitive)) why.remove(0, kSaid.size());
        return refuse(QStringLiteral("The file is not a property list (%1).").arg(why));
    }
    PreferencesSchema::Check check = PreferencesSchema::checkFile(*root);
    // Only the first problem goes into the error text; the full list stays in the returned check
    // for the caller.
    if (!check.ok() && error) *error = describe(check.problems.first());
    return check;
}

QString UserPreferencesFile::describe(const PreferencesSchema::Problem& problem) {
    // Problems without a key, such as read's own refusals, are shown as they are; all others gain
    // the part's name.
    if (problem.key.isEmpty()) return problem.message;
    return QStringLiteral("In the part \"%1\": %2.").arg(PreferencesSchema::partName(problem.part), problem.message);
}

bool UserPreferencesFile::apply(const PreferencesSchema::Check& check, const Stores& stores, QString* error) {
    // apply refuses a failed check by itself too, so calling it directly with a bad check changes
    // nothing.
    if (!check.ok()) {
        if (error) *error = describe(check.problems.first());
        return false;
    }
    UserSettingsManager& settings = *stores.settings;
    UserDefaults& defaults = settings.defaults();
    // In the order of the file format: chat, general, colours; written to disk once, together.
    if (check.chat)
        for (auto it = check.chat->cbegin(); it != check.chat->cend(); ++it) defaults.setValue(it.key(), it.value());
    if (check.general) {
        // General settings go through the store, keeping the run choices. The resulting settings
        // map is then put back into the defaults as one entry.
        PreferencesSchema::setSettingsKeepingRunChoices(settings, *check.general);
        defaults.setValue(DefaultsKey::userSettings, settings.getSettings());
    }
    if (check.color) stores.colors->setColorSettings(*check.color);
    QString why;
    // One synchronize writes all three parts together. The colour store re-reads its colours even
    // when the write failed, because the values were already taken over in memory.
    const bool written = defaults.synchronize(&why);
    if (check.color) stores.colors->updateColors();
    // A failed write leaves the new settings in effect; only the saving is reported as failed,
    // with the reason.
    if (!written) {
        if (error) *error = QStringLiteral("The settings were taken over but could not be saved: %1").arg(why);
        return false;
    }
    return true;
}

UserPreferencesFile::ImportResult UserPreferencesFile::import(const QString& path, const Stores& stores) {
    ImportResult result;
    const PreferencesSchema::Check check = read(path, &result.error);
    // Ignored keys are passed back even when the file is refused, so the alert can name them as
    // well.
    result.ignored = check.ignored;
    // read leaves the error empty on success. Any text means the file was refused, and nothing is
    // applied.
    if (!result.error.isEmpty()) return result;
    apply(check, stores, &result.error);
    return result;
}

bool PreferencesFileCommands::exportUserPreferences() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The parts are built before the dialog, as the settings are at this moment.
    const QVariantMap root = UserPreferencesFile::build(stores_);
    // An empty path means the dialog was cancelled; nothing is written.
    QString path = files_.saveFile(FileKind::Preferences, QString());
    if (path.isEmpty()) return false;
    // Example: "mine" becomes "mine.kpf", and "mine.KPF" is kept as it is because the comparison
    // ignores case.
    if (!path.endsWith(QLatin1Char('.') + UserPreferencesFile::kExtension, Qt::CaseInsensitive))
        path += QLatin1Char('.') + UserPreferencesFile::kExtension;
    QString error;
    if (!PropertyList::writeFile(path, root, &error)) {
        FileLogger::writeToLogString(QStringLiteral("Preferences export failed: %1").arg(error));
        alerts_.ask(kExportProblem, error, {QStringLiteral("OK")});
        return false;
    }
    return true;
}

QString PreferencesFileCommands::ignoredKeysText(const QStringList& ignored) {
    if (ignored.isEmpty()) return {};
    QStringList named;
    // Example: with 8 ignored keys, the first 5 are named, each cut to 60 characters plus an
    // ellipsis when longer. The text then ends in " and 3 more".
    for (const QString& key : ignored.first(std::min<qsizetype>(ignored.size(), kIgnoredKeysNamed)))
        named << (key.size() > 60 ? key.left(60) + QStringLiteral("…") : key);
    QString list = named.join(QStringLiteral(", "));
    const qsizetype rest = ignored.size() - named.size();
    if (rest > 0) list += QStringLiteral(" and %1 more").arg(rest);
    return QStringLiteral("These keys are no part of the preferences and were ignored: %1").arg(list);
}

bool PreferencesFileCommands::importUserPreferences() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QString path = files_.openFile(FileKind::Preferences);
    if (path.isEmpty()) return false;
    const UserPreferencesFile::ImportResult result = UserPreferencesFile::import(path, stores_);
    const QString ignored = ignoredKeysText(result.ignored);
    if (!result.ok()) {
        FileLogger::writeToLogString(QStringLiteral("Preferences import refused: %1").arg(result.error));
        // When there are ignored keys, their text follows the error after a blank line.
        alerts_.ask(kImportProblem, ignored.isEmpty() ? result.error : result.error + QStringLiteral("\n\n") + ignored,
                    {QStringLiteral("OK")});
        return false;
    }
    // imported_ runs only after a successful take-over, and before any note about ignored keys.
    if (imported_) imported_();
    if (!ignored.isEmpty()) alerts_.ask(QStringLiteral("Settings imported."), ignored, {QStringLiteral("OK")});
    return true;
}
