#include "core/FileLogger.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Each test starts a new run of the program: nothing written yet, a fixed clock.
class FileLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileLogger::resetRunForTesting();
        FileLogger::sharedInstance().setLogString("");
        QFile::remove(FileLogger::logFile());
        FileLogger::setClockForTesting([] { return QDateTime(QDate(2025, 3, 1), QTime(12, 0, 5)); });
    }
    void TearDown() override { FileLogger::setClockForTesting({}); }

    static QByteArray fileContent() { return kelmora::test::readFile(FileLogger::logFile()); }
};

}  // namespace

TEST_F(FileLoggerTest, LinesAreTimeColonText) {
    EXPECT_EQ(FileLogger::logFile(), QDir::homePath() + "/KLLogFile.txt");
    EXPECT_EQ(FileLogger::timeNow(), "01-03-2025 12:00:05");

    FileLogger::writeToLogString("A");
    FileLogger::writeToLogString("B");
    EXPECT_EQ(FileLogger::sharedInstance().logString(), "01-03-2025 12:00:05:A\n01-03-2025 12:00:05:B\n");

    // The file gets the same form, as UTF-8; a missing file is created.
    ASSERT_FALSE(QFile::exists(FileLogger::logFile()));
    FileLogger::setClockForTesting([] { return QDateTime(QDate(2025, 12, 24), QTime(7, 3, 9)); });
    FileLogger::write(QString::fromUtf8("SCP: Mic – Bühne"));
    EXPECT_EQ(fileContent(), QString::fromUtf8("24-12-2025 07:03:09:SCP: Mic – Bühne\n").toUtf8());
    // The in-memory log is not written to the file, nor the file to the in-memory log.
    EXPECT_FALSE(fileContent().contains(":A\n"));
    EXPECT_FALSE(FileLogger::sharedInstance().logString().contains("SCP"));
}

TEST_F(FileLoggerTest, InMemoryLogKeepsItsLast8192CodeUnits) {
    FileLogger& logger = FileLogger::sharedInstance();
    const QString line = FileLogger::formatLine(QDateTime(QDate(2025, 3, 1), QTime(12, 0, 5)), "tail");
    const qsizetype before = 8200 - line.size();
    logger.setLogString(QString(before - 1, QLatin1Char('x')) + "\n");
    FileLogger::writeToLogString("tail");
    const QString log = logger.logString();
    ASSERT_EQ(log.size(), FileLogger::kMaxLogStringLength);
    EXPECT_TRUE(log.endsWith(line));
    EXPECT_TRUE(log.startsWith("xxxx"));  // the oldest line is cut in the middle

    logger.setLogString(QString(10000, QLatin1Char('y')));
    EXPECT_EQ(logger.logString().size(), FileLogger::kMaxLogStringLength);
}

TEST_F(FileLoggerTest, RunStartEmptiesThePreviousRunsFileBeforeTheFirstLine) {
    // Whichever call comes first in the run, the previous run's lines go and none of this run's.
    struct Case {
        const char* name;
        std::function<void()> first;
    };
    const Case cases[] = {
        {"file line first", [] { FileLogger::write("Kelmora launched"); }},
        {"memory line first", [] { FileLogger::writeToLogString("Start listening"); }},
        {"shared instance first", [] { FileLogger::sharedInstance(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray previous(1500, 'p');
        kelmora::test::writeFile(FileLogger::logFile(), previous);
        FileLogger::resetRunForTesting();

        c.first();
        FileLogger::write("Kelmora launched");
        FileLogger::writeToLogString("Adding channel");
        FileLogger::write("Kelmora quit");

        const QByteArray content = fileContent();
        EXPECT_FALSE(content.contains('p'));
        EXPECT_EQ(content.count("Kelmora launched"), c.name == std::string("file line first") ? 2 : 1);
        EXPECT_TRUE(content.endsWith("01-03-2025 12:00:05:Kelmora quit\n"));
        EXPECT_EQ(FileLogger::previousRunFileSize(), 1500);
    }

    // No file from an earlier run.
    QFile::remove(FileLogger::logFile());
    FileLogger::resetRunForTesting();
    FileLogger::write("Kelmora launched");
    EXPECT_EQ(FileLogger::previousRunFileSize(), -1);
    EXPECT_EQ(fileContent(), "01-03-2025 12:00:05:Kelmora launched\n");
}

TEST_F(FileLoggerTest, FileThatCannotBeWrittenDropsTheLine) {
    // A folder where the file should be: the line is dropped, nothing fails.
    QDir().mkpath(FileLogger::logFile());
    FileLogger::write("Kelmora launched");
    EXPECT_TRUE(QFileInfo(FileLogger::logFile()).isDir());
    QDir(FileLogger::logFile()).removeRecursively();
}

TEST_F(FileLoggerTest, ConcurrentAppendsKeepWholeLines) {
    // The audio system's thread reports "Audio device lost" while the main thread logs.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) FileLogger::writeToLogString(QString("thread %1 line %2").arg(t).arg(i));
        });
    }
    for (auto& th : threads) th.join();
    const QString log = FileLogger::sharedInstance().logString();
    EXPECT_EQ(log.size(), FileLogger::kMaxLogStringLength);
    QStringList lines = log.split('\n');
    ASSERT_EQ(lines.takeLast(), "");
    lines.removeFirst();  // cut by the trim
    const QRegularExpression form(R"(^01-03-2025 12:00:05:thread [0-3] line \d+$)");
    for (const QString& line : lines) EXPECT_TRUE(form.match(line).hasMatch()) << qPrintable(line);
}
