/*
 * Runs the repository's check scripts as child processes against small planted files and checks
 * their exit codes and messages. runScript starts a script from the source tree's scripts folder
 * with merged output and returns its exit code and text. The format check gets single files
 * outside the repository. The singleton check gets a miniature source tree rebuilt for each case,
 * and in the last test no argument at all.
 */
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

// The repository checks that scripts/test runs before building: each must fail on a file that
// breaks its rule and name the file, and pass on one that keeps it.

namespace {

// Result of one run; exitCode stays -1 when the script did not finish normally or in time.
struct ScriptRun {
    int exitCode = -1;
    QString output;
};

ScriptRun runScript(const QString& script, const QStringList& arguments) {
    QProcess process;
    // Merging stderr into stdout lets the tests find a file name in whichever channel the script
    // writes it to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(KELMORA_SOURCE_DIR "/scripts/") + script, arguments);
    // Waits at most 120000 ms, two minutes; a script still running then yields -1 and empty
    // output.
    if (!process.waitForFinished(120000)) return {};
    // A crash also gives -1, so only a normal exit reports the script's own code.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAll())};
}

}  // namespace

TEST(FormatCheck, FailsOnAMisformattedFileAndPassesOnAFormattedOne) {
    struct Case {
        const char* name;
        QByteArray text;
        bool passes;
    };
    // One formatted file and three that break the style with missing spaces, two-space indentation
    // or an overlong line; only the first may pass.
    const QList<Case> cases = {
        {"formatted.cpp", "int answer(int x) {\n    if (x > 0) return 42;\n    return 0;\n}\n", true},
        {"spacing.cpp", "int answer(int x){\n    if(x>0) return 42;\n    return 0;\n}\n", false},
        {"indent.h", "#pragma once\n\nstruct Level {\n  int value = 0;\n};\n", false},
        {"long-line.cpp",
         "int sum(int first, int second, int third, int fourth, int fifth, int sixth, int seventh, int eighth, "
         "int ninth, int tenth, int eleventh);\n",
         false},
    };
    // Outside the repository: the check must use the repository's style wherever the file is.
    const QString folder = kelmora::test::testHome() + QStringLiteral("/format-check");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(c.name);
        kelmora::test::writeFile(path, c.text);
        const ScriptRun run = runScript(QStringLiteral("check-format"), {path});
        // The check exits 0 on a pass and 1 on a failure, and names the path only when it fails.
        EXPECT_EQ(run.exitCode, c.passes ? 0 : 1) << run.output.toStdString();
        EXPECT_EQ(run.output.contains(path), !c.passes) << run.output.toStdString();
        // The file is reported, never rewritten.
        EXPECT_EQ(kelmora::test::readFile(path), c.text);
    }
}

TEST(SingletonCheck, FailsOnAFetchOutsideTheCompositionRootAndNamesTheFile) {
    // A small tree of three libraries: core owns the settings store, audio owns its engine. The
    // process-wide objects (notification centre, defaults store, file logger) belong to no library:
    // only the composition root fetches them.
    const QString root = kelmora::test::testHome() + QStringLiteral("/singleton-check");
    // Headers giving core and audio each a sharedInstance accessor of their own.
    const QByteArray store = "#pragma once\nclass Store {\npublic:\n    static Store& sharedInstance();\n};\n";
    const QByteArray engine = "#pragma once\nclass Engine {\npublic:\n    static Engine& sharedInstance();\n};\n";
    struct Case {
        const char* name;
        const char* file;  // planted under the tree
        QByteArray text;
        bool passes;
    };
    // Read from the cases: a library may fetch its own singleton but not another library's; the
    // process-wide fetches (defaultCenter, UserDefaults::standard, FileLogger,
    // DisplaySettings::standard) pass only under src/app, its ui folder included; fetches inside
    // comments are ignored; within a sharedInstance body one accessor may fetch another, while the
    // same fetch after that body fails.
    const QList<Case> cases = {
        {"own singleton", "src/audio/Mixer.cpp", "void mix() { Engine::sharedInstance(); }\n", true},
        {"another library's", "src/audio/Mixer.cpp", "int gain() { return Store::sharedInstance().gain(); }\n", false},
        {"from a ui folder", "src/stripviews/ui/Tile.cpp", "void draw() { Engine::sharedInstance(); }\n", false},
        {"in a header", "src/stripviews/Tile.h", "inline void draw() { Store::sharedInstance(); }\n", false},
        {"in a comment", "src/audio/Mixer.cpp", "// Mixer m(Store::sharedInstance());\nvoid mix() {}\n", true},
        {"the composition root", "src/app/Console.cpp", "void join() { Store::sharedInstance(); }\n", true},
        {"the process's main", "src/app/main/main.cpp", "int main() { Engine::sharedInstance(); }\n", true},
        {"the default centre in a library", "src/core/Rules.cpp",
         "void edited() { NotificationCenter::defaultCenter().post(kEdited); }\n", false},
        {"the default centre in the root", "src/app/Console.cpp",
         "void join() { rules.observe(NotificationCenter::defaultCenter()); }\n", true},
        {"the widget root", "src/app/shell/ui/KelmoraApplication.cpp",
         "void open() { window.show(UserDefaults::standard()); }\n", true},
        {"the standard defaults store", "src/receivers/IPList.cpp",
         "void store() { UserDefaults::standard().synchronize(); }\n", false},
        {"a settings slice in a header", "src/stripviews/Tile.h",
         "#pragma once\nstruct Tile {\n    Tile(DisplaySettings d = DisplaySettings::standard());\n};\n", false},
        {"the file logger", "src/audio/Mixer.cpp",
         "QString lines() { return FileLogger::sharedInstance().logString(); }\n", false},
        {"a comment naming it", "src/core/Rules.cpp",
         "// Posted to the centre the root passes in, NotificationCenter::defaultCenter().\nvoid edited() {}\n", true},
        {"an accessor over another", "src/core/Store.cpp",
         "Store& Store::sharedInstance() {\n    static Store store(UserDefaults::standard());\n    return store;\n}\n",
         true},
        {"after an accessor's body", "src/core/Store.cpp",
         "Store& Store::sharedInstance() {\n    static Store store;\n    return store;\n}\n"
         "void Store::load() { read(UserDefaults::standard()); }\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tree is rebuilt for each case, so a file planted earlier cannot affect a later
        // result.
        ASSERT_TRUE(QDir(root).removeRecursively());
        kelmora::test::writeFile(root + QStringLiteral("/src/core/Store.h"), store);
        kelmora::test::writeFile(root + QStringLiteral("/src/audio/Engine.h"), engine);
        kelmora::test::writeFile(root + QStringLiteral("/src/stripviews/Keep.cpp"), "int keep;\n");
        const QString planted = QString::fromLatin1(c.file);
        kelmora::test::writeFile(root + QLatin1Char('/') + planted, c.text);
        const ScriptRun run = runScript(QStringLiteral("check-singletons"), {root});
        EXPECT_EQ(run.exitCode, c.passes ? 0 : 1) << run.output.toStdString();
        // A failure must name the planted path followed by a colon and give the advice "pass it in
        // from"; a pass must contain neither.
        EXPECT_EQ(run.output.contains(planted + QLatin1Char(':')), !c.passes) << run.output.toStdString();
        EXPECT_EQ(run.output.contains(QStringLiteral("pass it in from")), !c.passes) << run.output.toStdString();
    }
}

TEST(SingletonCheck, PassesOnTheRepository) {
    // Run without a tree argument, the check must exit 0.
    const ScriptRun run = runScript(QStringLiteral("check-singletons"), {});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}
