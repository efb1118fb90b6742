// The one reader of files the operator picks: pipes, endless devices, folders and oversized files
// are refused before a byte is read (and a pipe without a writer does not hold the caller in
// open()); regular files are read whole; work sent off the main loop leaves the loop serving
// sockets.
#include "TestSupport.h"
#include "platform/ChosenFile.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Creates the folder on each call and returns its path; mkpath also succeeds when the folder
// already exists.
QString folder() {
    const QString f = kelmora::test::testHome() + QStringLiteral("/chosen");
    QDir().mkpath(f);
    return f;
}

// Returns true only when the file opened and every byte was written. WriteOnly truncates, so
// reusing a path replaces its content.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Reads on another thread, so that a reader stuck in open() on a pipe fails the test instead of
// hanging it: after a generous wait the pipe is opened for writing, which lets the reader go.
ChosenFile::Read readGuarded(const QString& path, qint64 maxBytes) {
    // The lambda captures path and maxBytes by reference. That is valid because get() below blocks
    // until the thread has returned.
    auto pending = std::async(std::launch::async, [&] { return ChosenFile::read(path, maxBytes); });
    if (pending.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << path.toStdString() << ": the read did not return";
        // The reader waiting in open() supplies the reading end, so a non-blocking open for
        // writing succeeds and releases it. Closing at once then gives the reader end of file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    return pending.get();
}

}  // namespace

// Every case reads with a bound of 16 bytes. The read must fail with no bytes, and its error must
// give both the reason and the path.
TEST(ChosenFile, RefusesWhatIsNoRegularFileOfBoundedSize) {
    struct Case {
        const char* what;
        std::function<QString()> make;
        const char* reason;
    };
    // Holds the writer descriptor of the second pipe open through the whole loop. It is closed
    // once all cases have run.
    int heldWriter = -1;
    const std::vector<Case> cases{
        {"a pipe without a writer",
         [] {
             const QString p = folder() + QStringLiteral("/lonely.pla");
             ::mkfifo(QFile::encodeName(p).constData(), 0600);
             return p;
         },
         "a pipe"},
        {"a pipe whose writer never writes",
         [&heldWriter] {
             const QString p = folder() + QStringLiteral("/silent.pla");
             ::mkfifo(QFile::encodeName(p).constData(), 0600);
             // O_RDWR on a pipe takes a writing end without waiting for a reader, so the pipe has
             // a writer that never writes.
             heldWriter = ::open(QFile::encodeName(p).constData(), O_RDWR | O_NONBLOCK);
             return p;
         },
         "a pipe"},
        {"/dev/zero", [] { return QStringLiteral("/dev/zero"); }, "a device"},
        {"/dev/urandom", [] { return QStringLiteral("/dev/urandom"); }, "a device"},
        {"a link to /dev/zero",
         [] {
             const QString p = folder() + QStringLiteral("/zero.kpf");
             // A link to a device must be refused as the device it names, not judged by the link
             // itself.
             QFile::link(QStringLiteral("/dev/zero"), p);
             return p;
         },
         "a device"},
        {"a folder",
         [] {
             // A folder whose name looks like a file name must still be refused as a folder.
             const QString p = folder() + QStringLiteral("/show.klf2");
             QDir().mkpath(p);
             return p;
         },
         "a folder"},
        {"a file one byte over the bound",
         [] {
             const QString p = folder() + QStringLiteral("/big.klp");
             // 17 bytes is one more than the bound of 16 passed to the read below.
             writeBytes(p, QByteArray(17, 'x'));
             return p;
         },
         "too large"},
        {"a path under a regular file",
         [] {
             const QString file = folder() + QStringLiteral("/plain");
             writeBytes(file, "x");
             // Asking for a path under a regular file fails with the system's "Not a directory"
             // error, which the read must pass on.
             return file + QStringLiteral("/cast.pla");
         },
         "Not a directory"},
        {"a missing file", [] { return folder() + QStringLiteral("/missing.pla"); }, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = c.make();
        // The guarded read keeps the pipe cases from hanging the test run if open() blocks.
        const ChosenFile::Read read = readGuarded(path, 16);
        EXPECT_FALSE(read.ok());
        EXPECT_TRUE(read.bytes.isEmpty());
        EXPECT_TRUE(read.error.contains(QLatin1String(c.reason))) << read.error.toStdString();
        EXPECT_TRUE(read.error.contains(path)) << read.error.toStdString();
    }
    if (heldWriter >= 0) ::close(heldWriter);
}

// The bound is inclusive: 16 bytes with a bound of 16 are read. An empty file reads as success
// with no bytes, and embedded zero bytes come back intact.
TEST(ChosenFile, ReadsARegularFileWholeUpToTheBound) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    for (const Case& c : {Case{"empty", QByteArray()}, Case{"exactly the bound", QByteArray(16, 'a')},
                          Case{"with zero bytes", QByteArray("a\0b\0c", 5)}}) {
        SCOPED_TRACE(c.what);
        const QString path = folder() + QStringLiteral("/regular");
        ASSERT_TRUE(writeBytes(path, c.bytes));
        const ChosenFile::Read read = ChosenFile::read(path, 16);
        EXPECT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.bytes, c.bytes);
        // Through a link too: the file it names is what counts.
        const QString link = folder() + QStringLiteral("/link");
        // QFile::link does not replace an existing link, so the previous case's link is removed
        // first.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(path, link));
        EXPECT_EQ(ChosenFile::read(link, 16).bytes, c.bytes);
    }
}

// The server echoes whatever it receives in upper case, so the station's "ping" comes back as
// "PING".
TEST(ChosenFile, WorkOffTheMainLoopLeavesTheLoopServingALoopbackStation) {
    // The work ends only once the main loop has answered a station on loopback: were the loop
    // held, the work would wait out its generous time-out and report that.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        QTcpSocket* peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] { peer->write(peer->readAll().toUpper()); });
    });
    std::promise<void> answered;
    std::future<void> answer = answered.get_future();
    QByteArray heard;
    QTcpSocket station;
    QObject::connect(&station, &QTcpSocket::connected, [&station] { station.write("ping"); });
    QObject::connect(&station, &QTcpSocket::readyRead, [&] {
        // Whether the reply was still incomplete is decided before appending. The promise is
        // therefore set exactly once, on the read that completes "PING", even if later data
        // arrives.
        const bool waiting = heard.size() < 4;
        heard += station.readAll();
        if (waiting && heard == "PING") answered.set_value();
    });
    station.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), server.serverPort());

    bool servedMeanwhile = false;
    // The answer needs the main loop to accept the connection, send the ping, echo it and deliver
    // the reply. It can arrive within the wait only if the loop keeps turning while the work runs.
    ChosenFile::runOffMainLoop([&] { servedMeanwhile = answer.wait_for(60s) == std::future_status::ready; });
    EXPECT_TRUE(servedMeanwhile);
}

// The large file is one byte over kOffLoopBytes and the small one is a single byte, and both are
// within the bound of four times that size. Only the small file's callback may run on the main
// thread.
TEST(ChosenFile, LargeFilesAreReadAndDecodedOffTheMainLoop) {
    const QString path = folder() + QStringLiteral("/large.pla");
    ASSERT_TRUE(writeBytes(path, QByteArray(ChosenFile::kOffLoopBytes + 1, 'p')));
    const QString small = folder() + QStringLiteral("/small.pla");
    ASSERT_TRUE(writeBytes(small, "p"));
    struct Case {
        QString path;
        bool offTheLoop;
    };
    for (const Case& c : {Case{path, true}, Case{small, false}}) {
        SCOPED_TRACE(c.path.toStdString());
        bool decodedOnMainThread = false;
        const ChosenFile::Read read =
            ChosenFile::readOffMainLoopWhenLarge(c.path, 4 * ChosenFile::kOffLoopBytes, [&](const ChosenFile::Read& r) {
                EXPECT_TRUE(r.ok());
                // Compares the thread the callback runs on with the application object's thread.
                decodedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            });
        EXPECT_TRUE(read.ok());
        EXPECT_EQ(decodedOnMainThread, !c.offTheLoop);
    }
}
