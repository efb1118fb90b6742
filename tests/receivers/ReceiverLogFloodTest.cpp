// A receiver that repeats a bad reply costs the log a few lines a second with the count of the
// rest, not a line per reply: a table of handlers, each fed a flood of the same bad reply over five
// seconds of a hand-driven clock. The lines and their counts add up to every reply; none is lost.
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "platform/LimitedLog.h"
#include "receivers/BeyerHandler.h"
#include "receivers/LectrosonicsHandler.h"
#include "receivers/S1046Handler.h"

#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

using namespace receivers_test;

namespace {

struct FloodCase {
    const char* name;
    const char* line;  // the handler's own line, as it writes it
    // Sends the bad reply number i.
    std::function<void(TestRegistry&, int i)> reply;
};

// The replies a written line stands for: itself, plus the count it carries.
int repliesIn(const QString& line) {
    static const QRegularExpression carried(QStringLiteral(R"(\(and (\d+) more like it in the last second\)$)"));
    static const QRegularExpression told(QStringLiteral(R"(^(\d+) more lines like ")"));
    if (const auto m = told.match(line); m.hasMatch()) return m.captured(1).toInt();
    if (const auto m = carried.match(line); m.hasMatch()) return 1 + m.captured(1).toInt();
    return 1;
}

}  // namespace

TEST(ReceiverLogFlood, ABadReplyRepeatedWritesAFewLinesASecondAndTheCount) {
    const std::vector<FloodCase> cases = {
        {"Beyerdynamic status with a clipping channel", "Audio clip channel 1!",
         [](TestRegistry& r, int) {
             auto& beyer = dynamic_cast<BeyerHandler&>(*r->handlers().front());
             static int connection = 0;
             beyer.processLine(QStringLiteral("127.0.0.2"), "OK&status=0,63,-82,-83,1,0,0,-62,-50,0,0", &connection);
         }},
        {"Venue 2 status with too few fields", "Wrong amount of components in rxstat",
         [](TestRegistry& r, int) {
             auto& venue = dynamic_cast<LectrosonicsHandler&>(*r->handlers()[1]);
             venue.processMessage(QStringLiteral("127.0.0.3"), "OK rxstat(2)={1,0}", nullptr);
         }},
        {"1046 slot whose name changes on every frame", "Rejecting ",
         [](TestRegistry&, int i) {
             static S1046Device slot;
             slot.setName(i % 2 ? QStringLiteral("Lead Vox") : QStringLiteral("Backing"));
         }},
        {"a second receiver claiming a name", "Name clash: \"Lead\"",
         [](TestRegistry& r, int) {
             r->findOrCreateDevice({QStringLiteral("Lead"), QStringLiteral("127.0.0.2"), QStringLiteral("1"),
                                    WirelessDeviceTypeBeyerdynamic, nullptr});
             r->findOrCreateDevice({QStringLiteral("Lead"), QStringLiteral("127.0.0.3"), QStringLiteral("1"),
                                    WirelessDeviceTypeBeyerdynamic, nullptr});
         }},
    };
    constexpr int kReplies = 1000;
    constexpr int kStepMs = 5;  // 200 replies a second for five seconds
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 now = 0;
        SharedLimitedLog::sharedInstance().setClock([&now] { return now; });
        TestRegistry r{{ipRow("127.0.0.2", 11), ipRow("127.0.0.3", 7)},
                       {},
                       {BeyerHandler::factory(), handlerFactory<LectrosonicsHandler>()}};
        LogCapture log(kReceiverLog);
        for (int i = 0; i < kReplies; ++i, now += kStepMs) c.reply(r, i);
        now += 1000;
        SharedLimitedLog::sharedInstance().flush();

        QStringList lines;
        for (const QString& line : log.lines())
            if (line.contains(QLatin1String(c.line))) lines << line;
        const QString all = lines.join(QLatin1Char('\n'));
        // A burst for each second of the flood, and the summary of the last second's rest.
        EXPECT_GE(lines.size(), 2) << all.toStdString();
        EXPECT_LE(lines.size(), 5 * SharedLimitedLog::kBurst + 1) << all.toStdString();
        EXPECT_TRUE(lines.first().startsWith(QLatin1String(c.line))) << all.toStdString();
        EXPECT_TRUE(lines.last().contains(QLatin1String("were held back"))) << all.toStdString();
        int replies = 0;
        for (const QString& line : lines) replies += repliesIn(line);
        EXPECT_EQ(replies, kReplies) << all.toStdString();
    }
    SharedLimitedLog::sharedInstance().setClock({});
}
