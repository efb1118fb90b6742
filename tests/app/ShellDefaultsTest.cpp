// What the About box and "Check for Updates" say, the console's logging rules at start, and
// the alert about a settings file that could not be read.
#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/shell/ShellDefaults.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <functional>

#include <sys/stat.h>

TEST(ShellDefaults, VersionNamesTheBuildsCommit) {
    EXPECT_EQ(ShellDefaults::versionText("0.1", "1a2b3c4"), "Version 0.1 (1a2b3c4)");
    EXPECT_EQ(ShellDefaults::versionText("0.1", ""), "Version 0.1 (unknown build)");
}

// The package manager's copies, and copies built from source: the source folder is named only
// where it is (a build tree inside the source tree, as scripts/run makes it), and the program's
// folder is never called its source code.
TEST(ShellDefaults, UpdateTextSaysWhatIsTrueForThisCopy) {
    const QString home = kelmora::test::testHome() + "/update-text";
    const QString source = home + "/kelmora";
    for (const char* made : {"/scripts", "/src/app", "/build/release/src/app", "/elsewhere/bin"})
        ASSERT_TRUE(QDir().mkpath(source + made));
    kelmora::test::writeFile(source + "/CMakeLists.txt", "project(kelmora)\n");
    kelmora::test::writeFile(source + "/scripts/run", "#!/bin/sh\n");
    const QString outside = home + "/opt/kelmora/bin";
    ASSERT_TRUE(QDir().mkpath(outside));

    const struct Case {
        QString dir;
        bool package;
        QString sourceFolder;  // empty: none to name
    } cases[] = {{"/usr/bin", true, {}},
                 {"/usr/lib/kelmora/", true, {}},
                 {source + "/build/release/src/app", false, source},
                 {source + "/build/release/src/app/", false, source},
                 {"/usr", false, {}},  // not a program folder of the system's packages
                 {outside, false, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir.toStdString());
        const QString text = ShellDefaults::updateText(c.dir);
        EXPECT_EQ(text.contains("package manager."), c.package) << text.toStdString();
        EXPECT_FALSE(text.contains("its source code")) << text.toStdString();
        if (c.package) continue;
        EXPECT_EQ(ShellDefaults::sourceFolderOf(c.dir), c.sourceFolder);
        EXPECT_TRUE(text.contains(QDir::cleanPath(c.dir))) << text.toStdString();
        if (c.sourceFolder.isEmpty()) {
            EXPECT_TRUE(text.contains("was built from source code;")) << text.toStdString();
        } else {
            EXPECT_TRUE(text.contains("built from the source code in " + c.sourceFolder + " (")) << text.toStdString();
        }
    }
}

// The show file choosers open by the show that is open, else in the documents folder, else at
// home; never in the folder the console was started from.
TEST(ShellDefaults, ShowChoosersOpenByTheOpenShowElseInDocumentsElseAtHome) {
    const QString home = kelmora::test::testHome() + "/show-folder";
    const QString documents = home + "/Documents";
    const QString shows = home + "/shows";
    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_TRUE(QDir().mkpath(shows));
    const struct Case {
        const char* what;
        QString current, documents, expected;
    } cases[] = {
        {"a show is open", shows + "/Tour.klf2", documents, shows},
        {"its folder went away", home + "/gone/Tour.klf2", documents, documents},
        {"none open", QString(), documents, documents},
        {"no documents folder", QString(), home + "/NoDocuments", home},
        {"no documents folder named", QString(), QString(), home},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShellDefaults::showFolder(c.current, c.documents, home), c.expected) << c.what;
}

TEST(ShellDefaults, TraceLinesAreOffAndWarningsOn) {
    ShellDefaults::applyLogRules();
    QLoggingCategory strips("kelmora.stripviews");
    QLoggingCategory audio("kelmora.audio");
    for (const QLoggingCategory* c : {&strips, &audio, QLoggingCategory::defaultCategory()}) {
        EXPECT_FALSE(c->isDebugEnabled()) << c->categoryName();
        EXPECT_FALSE(c->isInfoEnabled()) << c->categoryName();
        EXPECT_TRUE(c->isWarningEnabled()) << c->categoryName();
    }
    QLoggingCategory::setFilterRules(QString());
}

// A settings file that cannot be read is moved aside, never read blindly (a pipe in its place
// does not hold the start), and the operator is told in an alert which file, why and where it
// went. A readable file tells nothing.
TEST(ShellDefaults, AnUnreadableSettingsFileIsNamedInAnAlert) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
        const char* why;
    };
    const Case cases[] = {
        {"not a property list", [](const QString& p) { kelmora::test::writeFile(p, "<plist><dict><key>"); },
         "not a property list"},
        {"a pipe", [](const QString& p) { ::mkfifo(QFile::encodeName(p).constData(), 0600); }, "a pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = kelmora::test::testHome() + "/settings-" + QString::fromLatin1(c.what).replace(' ', '-');
        QDir().mkpath(folder);
        const QString path = folder + "/defaults.plist";
        c.make(path);
        UserDefaults defaults(path);
        shelltest::Log log;
        shelltest::ScriptedAlerts alerts(log);
        EXPECT_TRUE(ShellDefaults::reportUnreadableSettings(defaults, alerts));
        ASSERT_EQ(alerts.messages.size(), 1);
        const QString text = alerts.messages[0];
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.why))) << text.toStdString();
        const QStringList aside =
            QDir(folder).entryList({"defaults.plist.unreadable-*"}, QDir::AllEntries | QDir::System);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(text.contains(folder + "/" + aside[0])) << text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));

        // Stored again, the file is read at the next start without a word.
        defaults.setValue("soloOn", true);
        ASSERT_TRUE(defaults.synchronize());
        UserDefaults nextStart(path);
        alerts.messages.clear();
        EXPECT_FALSE(ShellDefaults::reportUnreadableSettings(nextStart, alerts));
        EXPECT_TRUE(alerts.messages.isEmpty());
    }
}
