#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

// The repository checks that scripts/test runs before building: each must fail on a file that
// breaks its rule and name the file, and pass on one that keeps it.

namespace {

struct ScriptRun {
    int exitCode = -1;
    QString output;
};

ScriptRun runScript(const QString& script, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(KELMORA_SOURCE_DIR "/scripts/") + script, arguments);
    if (!process.waitForFinished(120000)) return {};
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
        EXPECT_EQ(run.exitCode, c.passes ? 0 : 1) << run.output.toStdString();
        EXPECT_EQ(run.output.contains(path), !c.passes) << run.output.toStdString();
        // The file is reported, never rewritten.
        EXPECT_EQ(kelmora::test::readFile(path), c.text);
    }
}
