/*
 * Checks the log-line rate limiter on a clock the test drives. A LimitedLog takes a sink and a
 * clock, writes the first line of each kind in an interval, holds back the rest, and reports their
 * count with the next written line or from flush(). Table cases walk timed log() and flush() steps
 * and compare every written line. A flood test checks that the counts add up exactly. The shared
 * limiter is checked through a captured logging category, with its count reported by the main
 * loop.
 */
#include "platform/LimitedLog.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// atMs becomes the clock's value before the step acts.
struct Step {
    qint64 atMs;
    const char* kind;  // nullptr: flush()
    const char* line;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Every line the sink should receive, in order.
    QStringList written;
};

}  // namespace

TEST(LimitedLog, WritesOneLinePerKindAndIntervalAndCountsTheRest) {
    // "three" at 999 is still inside the interval opened at 0, while "four" at 1000 ends it and
    // carries the 2 held lines. In the flush case, flush at 500 writes nothing, at 1000 it reports
    // the held line, and at 1001 nothing is left.
    const std::vector<Case> cases = {
        {"first line of a kind is written at once", {{0, "a", "one"}}, {"one"}},
        {"lines within the interval are held back", {{0, "a", "one"}, {10, "a", "two"}, {999, "a", "three"}}, {"one"}},
        {"the next written line carries the count",
         {{0, "a", "one"}, {10, "a", "two"}, {20, "a", "three"}, {1000, "a", "four"}},
         {"one", "four (and 2 more like it in the last second)"}},
        {"kinds are limited apart", {{0, "a", "one"}, {1, "b", "other"}, {2, "a", "two"}}, {"one", "other"}},
        {"flush tells what was held back once an interval has passed",
         {{0, "a", "one"},
          {5, "a", "two"},
          {500, nullptr, nullptr},
          {1000, nullptr, nullptr},
          {1001, nullptr, nullptr}},
         {"one", "1 more lines like \"two\" were held back"}},
        {"after a flush the interval starts again",
         {{0, "a", "one"}, {5, "a", "two"}, {1000, nullptr, nullptr}, {1500, "a", "three"}, {2000, "a", "four"}},
         {"one", "1 more lines like \"two\" were held back", "four (and 1 more like it in the last second)"}},
    };
    for (const Case& c : cases) {
        qint64 now = 0;
        QStringList written;
        // The clock lambda returns now by reference, so each step moves the limiter's time.
        LimitedLog log([&](const QString& line) { written << line; }, [&] { return now; });
        for (const Step& step : c.steps) {
            now = step.atMs;
            if (step.kind)
                log.log(QString::fromUtf8(step.kind), QString::fromUtf8(step.line));
            else
                log.flush();
        }
        EXPECT_EQ(written, c.written) << c.name << ": " << written.join(" | ").toStdString();
    }
}

TEST(LimitedLog, AFloodWritesABoundedNumberOfLinesWithTheCount) {
    qint64 now = 0;
    QStringList written;
    LimitedLog log([&](const QString& line) { written << line; }, [&] { return now; });
    // 100,000 refused messages over 10 s, then a quiet second.
    for (int i = 0; i < 100000; ++i) {
        // Ten messages per millisecond bring now to 9999 ms, which spans ten intervals.
        now = i / 10;
        log.log(QStringLiteral("refused"), QStringLiteral("refused %1").arg(i));
    }
    now = 11000;
    log.flush();
    // At most about one line per interval plus the flush line.
    EXPECT_LE(written.size(), 12) << written.join('\n').toStdString();
    // Each written line counts as one message. A "(and N more" line adds N, and a flush line
    // stands for its N held lines rather than for itself, hence N - 1.
    int told = written.size();
    for (const QString& line : std::as_const(written)) {
        const auto more = QRegularExpression(QStringLiteral("\\(and (\\d+) more like it")).match(line);
        const auto back = QRegularExpression(QStringLiteral("^(\\d+) more lines like")).match(line);
        if (more.hasMatch()) told += more.captured(1).toInt();
        if (back.hasMatch()) told += back.captured(1).toInt() - 1;
    }
    // Every one of the 100,000 messages is accounted for exactly once.
    EXPECT_EQ(told, 100000);
    EXPECT_EQ(log.held(QStringLiteral("refused")), 0);
}

namespace {
Q_LOGGING_CATEGORY(lcLimitedTest, "kelmora.test.limited")
}  // namespace

// The shared limiter: values filled in one pass, nothing counted while the level is off, a burst of
// lines of a kind written, and the count of the rest told by the main loop without a flush() call.
TEST(SharedLimitedLog, FormatsInOnePassSkipsLevelsThatAreOffAndFlushesOnTheMainLoop) {
    kelmora::test::LogCapture log("kelmora.test.limited");
    // Values are filled in one pass, so the "%2" inside the first value is not replaced by 7.
    limitedInfo(lcLimitedTest(), "Name %1 from %2", QStringLiteral("a%2b"), 7);
    EXPECT_EQ(log.lines(), QStringList{"Name a%2b from 7"});

    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.test.limited.debug=false"));
    for (int i = 0; i < 5; ++i) limitedDebug(lcLimitedTest(), "Off %1", i);
    // With debug off, no debug line is written, so only the first line remains.
    EXPECT_EQ(log.lines().size(), 1);

    // On a driven clock: the whole flood falls within one interval, however slow the machine.
    std::atomic<qint64> now{0};
    // The clock is atomic because the main loop reads it as well as this thread.
    SharedLimitedLog quick([&] { return now.load(); }, 50);
    for (int i = 0; i < 100; ++i) quick.log(lcLimitedTest(), QtWarningMsg, "Flood", QStringLiteral("Flood %1").arg(i));
    EXPECT_EQ(log.lines().size(), 1 + SharedLimitedLog::kBurst);
    now = 60;  // the interval is over: the main loop's next look tells the count
    EXPECT_TRUE(kelmora::test::waitUntil([&] { return log.lines().size() == 2 + SharedLimitedLog::kBurst; }))
        << log.lines().join('\n').toStdString();
    // The 90 held lines plus the kBurst lines written add up to the 100 flooded. The report quotes
    // the last held line.
    EXPECT_EQ(log.lines().last(), "90 more lines like \"Flood 99\" were held back");
    // The count is told at the flood's warning level.
    EXPECT_EQ(log.types().last(), QtWarningMsg);
}
