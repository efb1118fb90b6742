#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kelmora::test {

// Runs the Qt event loop until pred() is true or the time-out passes; returns pred(). The default
// time-out is far beyond what anything working needs on a loaded machine (two cores, sanitizers,
// other tests), so it only matters when something is really broken; waitUntil returns as soon as
// pred() holds. Checks that something does NOT happen use spin() instead.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Processes pending events for about the given time.
void spin(std::chrono::milliseconds duration);

// The private home folder this test process runs in (HOME and the XDG folders point inside it).
QString testHome();

// Path of a file in tests/fixtures.
QString fixturePath(const QString& relative);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// Moves this test process into a network namespace of its own: loopback up, ICMP datagram
// sockets allowed for every group. Each silent address (a loopback one, 127.0.0.N) is routed out
// through loopback instead of being delivered there: nothing owns it, so packets to it vanish.
// Each unreachable address gets an "unreachable" route: sending to it fails at once. Returns an
// empty string, or why it could not.
QString enterPrivateNetwork(const QStringList& silentAddresses = {}, const QStringList& unreachableAddresses = {});

// Set to a folder, a test process takes it as its home instead of a new one (a test that runs a
// second start of the console in a child process hands it its own home).
inline constexpr char kGivenHomeVariable[] = "KELMORA_TEST_GIVEN_HOME";

// Sets up the private home folder and the environment; used by the test mains.
void prepareTestEnvironment();

}  // namespace kelmora::test
