#pragma once

#include <QString>

#include <memory>

class QProcess;

namespace kelmora::test {

// A private JACK server with the dummy backend for one test process: started under a name no
// other running test server has, made the default of this process (JACK_DEFAULT_SERVER),
// stopped on destruction and with this process. The dummy backend runs in real time, so
// everything waiting on it is bounded.
class JackServer {
public:
    struct Options {
        int sampleRate = 48000;
        int period = 128;
        int captureChannels = 8;
        int playbackChannels = 8;
        // Real-time scheduling for the server and its clients' process threads (jackd -R at this
        // priority), as a show machine runs it; off: --no-realtime, as the tests run it.
        bool realtime = false;
        int realtimePriority = 10;
        // By default the server starts each period on time whether or not its clients finished
        // the last one: a client that is late (as a loaded test machine makes them) misses a
        // period, and the MIDI events another client wrote for it are gone before it reads them.
        // In step (jackd -S), the server waits for late clients, up to kClientTimeoutMs, so what
        // a MIDI test sees does not depend on the machine's speed. Not for tests whose clients
        // wait on each other's threads: every such wait then stalls the whole graph.
        bool inStep = false;
    };

    JackServer();
    ~JackServer();
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    // Starts the server and waits (at most `timeoutMs`) until a client can connect; a server that
    // exits while starting is tried again (a few times). False when jackd is missing or does not
    // come up; errorString() then says "the private JACK server did not start", why, with the end
    // of the server's own output, and the usual causes. The
    // time-out only matters when something is broken: a loaded machine starts a server in
    // well under a second.
    bool start(const Options& options, int timeoutMs = 60000);
    bool start() { return start(Options{}); }
    // Ends the server (SIGTERM, then SIGKILL after a grace period) and waits for it.
    void stop();
    // Ends the server under its clients' feet (SIGTERM) and waits until it is gone. Never
    // SIGKILL: a killed server keeps its entry in JACK's server registry, which holds only a
    // few, and later servers then refuse to start.
    void terminate();
    bool isRunning() const;

    QString name() const { return name_; }
    // The server's own output (its messages about late clients among them).
    QString logPath() const;
    QString errorString() const { return error_; }

private:
    static constexpr int kNamePool = 4;
    static constexpr int kStartAttempts = 3;
    // How long a server in step waits for a client that is late with its period (jackd -t).
    static constexpr int kClientTimeoutMs = 60000;
    // How long a server gets to end after SIGTERM.
    static constexpr int kStopMs = 30000;
    bool startOnce(const Options& options, int timeoutMs);
    bool claimName(int timeoutMs);
    void releaseName();
    QString logTail() const;

    std::unique_ptr<QProcess> process_;
    int lockFd_ = -1;
    QString name_;
    QString error_;
    bool exitedEarly_ = false;
    int firstName_ = 0;  // where the search for a free name begins
    int nameIndex_ = 0;
};

}  // namespace kelmora::test
