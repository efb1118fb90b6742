// ICMP echo on a network namespace of the test's own: loopback answers; a loopback address made
// silent (routed out through loopback, owned by nothing) never answers (NO after the 1.0 s
// time-out); an address with an unreachable route cannot be sent to (NO at once). Both socket
// kinds are checked: the unprivileged datagram socket (allowed for every group in this namespace)
// and the raw socket. Whether a result came from a reply or a failed send rather than from the
// time-out is decided against a ping to the silent address started just before it, which can only
// end at its time-out: a result that comes first did not wait for its own.
#include "TestSupport.h"
#include "platform/IcmpEcho.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMap>

using kelmora::test::waitUntil;

namespace {

const QString kSilent = QStringLiteral("127.0.0.9");
const QString kUnreachable = QStringLiteral("127.0.0.10");

// A private network namespace for this test process, where echo requests to kSilent vanish and
// kUnreachable has no way out.
void enterPrivateNetwork() {
    const QString error = kelmora::test::enterPrivateNetwork({kSilent}, {kUnreachable});
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

struct Outcome {
    bool done = false;
    bool success = false;
    qint64 elapsedMs = 0;
};

Outcome pingOnce(IcmpEcho::Mode mode, const QString& address) {
    IcmpEcho echo(mode);
    Outcome outcome;
    QElapsedTimer clock;
    QObject::connect(&echo, &IcmpEcho::result, [&](const QString& from, bool success) {
        EXPECT_EQ(from, address);
        EXPECT_FALSE(outcome.done) << "a second result";
        outcome = {true, success, clock.elapsed()};
    });
    clock.start();
    echo.ping(address);
    waitUntil([&] { return outcome.done; });
    EXPECT_EQ(echo.pendingCount(), 0);
    return outcome;
}

// Pings `address` right after a ping to the silent address (the control), both in `mode`.
struct Race {
    Outcome outcome;
    bool beforeControl = false;  // the address's result came before the control's
};

Race pingBesideSilentControl(IcmpEcho::Mode mode, const QString& address) {
    IcmpEcho control(mode);
    IcmpEcho echo(mode);
    int finished = 0;
    int rank = 0;
    int controlRank = 0;
    Race race;
    QObject::connect(&control, &IcmpEcho::result, [&](const QString&, bool success) {
        EXPECT_FALSE(success) << "the silent address answered";
        controlRank = ++finished;
    });
    QObject::connect(&echo, &IcmpEcho::result, [&](const QString& from, bool success) {
        EXPECT_EQ(from, address);
        EXPECT_FALSE(race.outcome.done) << "a second result";
        race.outcome.done = true;
        race.outcome.success = success;
        rank = ++finished;
    });
    control.ping(kSilent);
    echo.ping(address);
    waitUntil([&] { return finished >= 2; });
    EXPECT_EQ(echo.pendingCount(), 0);
    race.beforeControl = rank == 1 && controlRank == 2;
    return race;
}

}  // namespace

TEST(IcmpEcho, LoopbackAnswersAndSilentOrUnroutableAddressesDoNot) {
    enterPrivateNetwork();
    if (HasFatalFailure()) return;
    for (const auto mode : {IcmpEcho::Mode::Datagram, IcmpEcho::Mode::Raw, IcmpEcho::Mode::Automatic}) {
        const int m = int(mode);
        const Race loopback = pingBesideSilentControl(mode, QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(loopback.outcome.done && loopback.outcome.success) << "mode " << m;
        EXPECT_TRUE(loopback.beforeControl) << "mode " << m;

        const Outcome silent = pingOnce(mode, kSilent);
        EXPECT_TRUE(silent.done && !silent.success) << "mode " << m;
        EXPECT_GE(silent.elapsedMs, IcmpEcho::kTimeoutMs - 50) << "mode " << m;

        const Race unroutable = pingBesideSilentControl(mode, kUnreachable);
        EXPECT_TRUE(unroutable.outcome.done && !unroutable.outcome.success) << "mode " << m;
        EXPECT_TRUE(unroutable.beforeControl) << "mode " << m << ": NO at the time-out, not at once";

        const Outcome garbage = pingOnce(mode, QStringLiteral("not an address"));
        EXPECT_TRUE(garbage.done && !garbage.success) << "mode " << m;
    }
}

TEST(IcmpEcho, ConcurrentPingsKeepTheirOwnReplies) {
    enterPrivateNetwork();
    if (HasFatalFailure()) return;
    IcmpEcho echo;
    QMap<QString, bool> results;
    QObject::connect(&echo, &IcmpEcho::result, [&](const QString& address, bool success) {
        EXPECT_FALSE(results.contains(address));
        results.insert(address, success);
    });
    const QStringList addresses = {"127.0.0.1", kSilent, "127.0.0.2", "127.0.0.3"};
    for (const QString& address : addresses) echo.ping(address);
    ASSERT_TRUE(waitUntil([&] { return results.size() == addresses.size(); }));
    EXPECT_TRUE(results.value("127.0.0.1"));
    EXPECT_TRUE(results.value("127.0.0.2"));
    EXPECT_TRUE(results.value("127.0.0.3"));
    EXPECT_FALSE(results.value(kSilent));
}
