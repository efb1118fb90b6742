// kelmora_engine_soak: the engine on a private dummy JACK server for a given time, with a full
// set of soloed, recording strips and occupied client slots fed with sines by a test device.
// Prints what went wrong on the audio side and exits non-zero when the console stopped playing.
//
//   kelmora_engine_soak [--seconds N] [--period FRAMES[,FRAMES...]] [--rate HZ]
//                       [--strips N[,N...]] [--slots N] [--midi off|on|both] [--rounds N]
//
// MIDI: the test device also has a MIDI output that sends ten notes a second. With --midi on the
// console reads it as it does in a show (the MIDI input port of its own JACK client, connected
// to every source, the messages drained and filtered on the main thread); with off the console
// has no MIDI input; with both (the default) every row runs twice, without and with MIDI, each
// on a fresh server, and the tool prints the xruns side by side with their ratio. --rounds N
// repeats each pair N times, in turn without MIDI first and with MIDI first, and sums them, so a
// change in the machine's load during the run weighs on both sides alike.
//
// With lists, every period runs with every strip count (each row on a fresh server) and the tool
// prints one table: xruns per second, and for the console's whole process callback and the test
// device's callback the largest and 99.9th percentile duration and start after the server's
// wake-up, with the load average of the machine around each row. For example the table of
// dropouts by strip count: --strips 1,64,128 --period 64,128 --seconds 20
//
// The graph of a show: --control on adds a trivial control client in a process of its own
// (kelmora_jack_signal measuring one input) and one in the console's process, both fed by the test
// device as the console is, so each waits for the same client before it can start; a tone client
// (jack_simple_client, first in the graph) and a recorder of the console's monitor pair (jack_rec,
// after the console). The stream readers take every slot's stream rings as a station's sender
// does, and --busy-ms N holds the main thread up for N ms once a second (a repaint, an export).
// Each row then prints, side by side, the deadlines each client missed as the server logged them
// ("client = ... was not finished"), and for each slot the samples the stream readers took
// against the samples the engine mixed. --realtime on runs the server with real-time scheduling
// (jackd -R -P 10), both runs each row on a non-real-time and on a real-time server;
// --thread-stats on adds the audio thread's page faults and waits. The show as measured:
//   kelmora_engine_soak --seconds 60 --period 128 --strips 4 --slots 4 --midi on --realtime both
//                       --control on --busy-ms 300
#include "JackServer.h"
#include "JackTestDevice.h"
#include "TestSupport.h"
#include "audio/JackConsoleClient.h"
#include "audio/JackMidiInput.h"
#include "audio/MidiInput.h"
#include "audio/ORVAudioEngine.h"
#include "audio/PlaybackManager.h"
#include "audio/VXMicrophone.h"
#include "core/ChannelStripManager.h"
#include "core/NotificationNames.h"
#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <pthread.h>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    int period = 64;
    int strips = 32;
    bool midi = false;
    bool realtime = false;
    bool control = false;
    int busyMs = 0;
    // Deadlines missed as the server logged them: the console's client, the control client, the
    // in-process test device.
    std::uint64_t consoleLate = 0;
    std::uint64_t controlLate = 0;
    std::uint64_t deviceLate = 0;
    std::uint64_t trivialLate = 0;  // a trivial client in the console's own process
    std::uint64_t toneLate = 0;  // jack_simple_client
    // Scheduling the console's process thread ran at (policy, priority).
    int policy = -1;
    int priority = -1;
    // The stream readers: samples taken from each slot's rings since the start, and the frames
    // the engine mixed meanwhile.
    std::vector<std::uint64_t> streamed;
    std::uint64_t mixedFrames = 0;
    std::uint64_t allStreamDrops = 0;  // since the start, all slots
    // --thread-stats on: the audio thread's own counters (getrusage on the thread, from one block
    // to the next): page faults, and waits (voluntary switches) beyond the one wait for the next
    // period.
    bool threadStats = false;
    std::uint64_t minorFaults = 0, majorFaults = 0, extraWaits = 0, preemptions = 0, statBlocks = 0;
    double seconds = 0;
    std::uint64_t midiSent = 0;
    std::uint64_t midiReceived = 0;
    double loadBefore = 0;
    double loadAfter = 0;
    std::uint64_t periods = 0;
    std::uint64_t xruns = 0;
    CallbackTimes::Figures console;
    CallbackTimes::Figures device;
    ORVAudioEngine::Counters counters;
    bool ok = false;
};

// The one-minute load average.
double loadAverage() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

std::vector<int> parseList(const char* text) {
    std::vector<int> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) values.push_back(std::atoi(item.c_str()));
    return values;
}

// The lines of the server's log from byte `from` on that say a client missed its deadline,
// counted by client name.
std::uint64_t lateInLog(const QString& path, qint64 from, qint64 to, const QString& client) {
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from)) return 0;
    const QByteArray text = log.read(std::max<qint64>(to - from, 0));
    const QRegularExpression line(QStringLiteral("client = %1 was not").arg(QRegularExpression::escape(client)));
    std::uint64_t n = 0;
    for (auto it = line.globalMatch(QString::fromLocal8Bit(text)); it.hasNext(); it.next()) ++n;
    return n;
}

qint64 logSize(const QString& path) { return QFileInfo(path).size(); }

bool runRow(Row& row, int seconds, int rate, int slotCount, bool verbose) {
    const int period = row.period;
    const int stripCount = row.strips;
    kelmora::test::JackServer server;
    kelmora::test::JackServer::Options options;
    options.sampleRate = rate;
    options.period = period;
    options.captureChannels = 2;
    options.playbackChannels = 2;
    options.realtime = row.realtime;
    if (!server.start(options)) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(server.errorString()));
        return false;
    }
    const int outputs = 2 + 2 * slotCount;
    JackTestDevice device("soakdev", stripCount, outputs);
    if (!device.isOpen()) {
        std::fprintf(stderr, "soak: test device did not open\n");
        return false;
    }
    for (int k = 0; k < stripCount; ++k) device.setSine(k, 110.0 * (k + 1), 0.5f / float(stripCount));
    // Present in both halves of a MIDI comparison, so the graph differs only by the console's
    // MIDI input.
    if (!device.addMidiOutput(std::max(1, rate / period / 10))) {
        std::fprintf(stderr, "soak: test device has no MIDI output\n");
        return false;
    }

    JackConsoleClient client;
    if (!client.open()) {
        std::fprintf(stderr, "soak: %s\n", qPrintable(client.errorString()));
        return false;
    }
    // The console's MIDI input, wired as the console wires it.
    NotificationCenter midiCenter;
    std::uint64_t midiReceived = 0;
    midiCenter.addObserver(Notifications::kSnapshotReceived, [&midiReceived](const Notification&) { ++midiReceived; });
    std::unique_ptr<JackMidiInput> midiReader;
    std::unique_ptr<MidiInput> midiInput;
    if (row.midi) {
        midiReader = std::make_unique<JackMidiInput>(client);
        MidiInput::Environment m;
        m.backend = MidiInput::Backend::Jack;
        m.host = midiReader.get();
        m.notifications = &midiCenter;
        midiInput = std::make_unique<MidiInput>(std::move(m));
        QObject::connect(midiReader.get(), &JackMidiInput::messagesWaiting, midiInput.get(), &MidiInput::drain);
        QObject::connect(midiReader.get(), &JackMidiInput::sourcesChanged, midiInput.get(), &MidiInput::pollPorts);
        if (!midiReader->open() || !midiInput->start()) {
            std::fprintf(stderr, "soak: the MIDI input did not start\n");
            return false;
        }
    }
    VXMicrophone microphone(client, NotificationCenter::defaultCenter());
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, ChannelStripEnvironment::standalone());
    StandaloneClientSlots clientSlots(period, 1 + slotCount);
    PlaybackManager playback;
    PerformanceManager performance;
    std::atomic<std::uint64_t> columns{0};
    bool lost = false;

    // The engine asks the server for the buffer length of the settings.
    UserSettingsManager::sharedInstance().setBufferLength(period);
    ORVAudioEngine::Collaborators c;
    c.settings = &UserSettingsManager::sharedInstance();
    c.client = &client;
    c.microphone = &microphone;
    c.strips = &strips;
    c.clientSlots = &clientSlots;
    c.playback = &playback;
    c.performance = &performance;
    c.produceLevelColumn = [&columns](const std::uint8_t*, int) { columns.fetch_add(1, std::memory_order_relaxed); };
    c.alerts.showMessage = [&lost](const QString& text) {
        std::fprintf(stderr, "soak: alert: %s\n", qPrintable(text));
        lost = true;
    };
    ORVAudioEngine engine(std::move(c));
    engine.attachStripManager();
    struct ThreadStats {
        std::atomic<bool> on{false};
        rusage last{};
        bool primed = false;
        std::atomic<std::uint64_t> minor{0}, major{0}, extraWaits{0}, preemptions{0}, blocks{0};
    } stats;
    if (row.threadStats) {
        engine.setProcessingProbe([&stats] {
            if (!stats.on.load(std::memory_order_relaxed)) return;
            rusage now{};
            getrusage(RUSAGE_THREAD, &now);
            if (stats.primed) {
                stats.minor.fetch_add(std::uint64_t(now.ru_minflt - stats.last.ru_minflt), std::memory_order_relaxed);
                stats.major.fetch_add(std::uint64_t(now.ru_majflt - stats.last.ru_majflt), std::memory_order_relaxed);
                const long waits = now.ru_nvcsw - stats.last.ru_nvcsw;
                if (waits > 1) stats.extraWaits.fetch_add(std::uint64_t(waits - 1), std::memory_order_relaxed);
                stats.preemptions.fetch_add(std::uint64_t(now.ru_nivcsw - stats.last.ru_nivcsw),
                                            std::memory_order_relaxed);
                stats.blocks.fetch_add(1, std::memory_order_relaxed);
            }
            stats.last = now;
            stats.primed = true;
        });
    }
    engine.setCurrentInputDeviceUID(QStringLiteral("soakdev"));
    engine.setCurrentOutputDeviceUID(QStringLiteral("soakdev"));
    if (engine.initializeEngineWithCurrentDevices() != stripCount) {
        std::fprintf(stderr, "soak: engine did not open the device: %s\n", qPrintable(engine.lastError()));
        return false;
    }
    for (int i = 0; i < stripCount; ++i) {
        strips.list().createChannelStrip();
        auto strip = strips.list().channelStripControllers().back();
        strip->model().setAudioInput(i);
        strip->state().setChannelState(ChannelSoloStateSolo);
        strip->allocateAudioBuffer(2);
    }
    engine.mapChannels();
    QList<int> map, slotOutputs{-1};
    for (int d = 0; d < outputs; ++d) map << d;
    for (int e = 1; e <= slotCount; ++e) {
        ChannelStripList copies;
        for (const auto& strip : strips.list().channelStripControllers()) {
            auto copy = ChannelStripController::initFromDictionaryWithoutView(strip->model().property(),
                                                                              ChannelStripEnvironment::standalone());
            copy->setLongBuffer(strip->longBuffer());
            copy->state().setChannelState(ChannelSoloStateSolo);
            copies.push_back(copy);
        }
        clientSlots.setChannelStripControllers(e, copies);
        auto port = clientSlots.audioPort(e);
        port->setIsFree(false);
        port->setHasStreamTargets(true);
        slotOutputs << 2 * e;
    }
    clientSlots.setClientOutputsInStream(slotOutputs);
    // Stands in for the stream sender: takes what the clients' stream rings hold, as a station's
    // sender does (both sides alike), and counts it.
    std::vector<std::uint64_t> streamed(std::size_t(slotCount), 0);
    const auto streamPass = [&clientSlots, &streamed, slotCount] {
        for (int e = 1; e <= slotCount; ++e) {
            ClientAudioPort& port = *clientSlots.audioPort(e);
            const std::size_t n = stereoPairFillFrames(port.streamBuffers[0], port.streamBuffers[1]);
            port.streamBuffers[0].consume(n * sizeof(float));
            port.streamBuffers[1].consume(n * sizeof(float));
            streamed[std::size_t(e - 1)] += n;
        }
    };
    engine.setStreamPass(streamPass);
    engine.mapOutputChannels(map);
    const std::uint64_t mixedBefore = engine.counters().mixedFrames;
    const std::uint64_t streamDropsBefore = engine.counters().streamDrops;
    engine.startListening();

    // The rest of the show's graph: a trivial client in a process of its own, and a recorder of
    // the console's monitor pair.
    const QString controlName = QStringLiteral("soakcontrol");
    const QString toneName = QStringLiteral("soaktone");
    QProcess control, tone, recorder;
    std::unique_ptr<JackTestDevice> trivial;
    const QString recording = QDir::temp().filePath(server.name() + QStringLiteral("-rec.wav"));
    if (row.control) {
        // The control: a trivial client (it measures its input's peak, nothing else) in a process
        // of its own, fed by the test device as the console is, so it waits for the same client
        // before it can start. The in-process trivial client sits at the same place.
        control.start(QStringLiteral(KELMORA_JACK_SIGNAL),
                      {QStringLiteral("--name"), controlName, QStringLiteral("--capture"), QStringLiteral("0"),
                       QStringLiteral("--playback"), QStringLiteral("1")});
        trivial = std::make_unique<JackTestDevice>("soaktrivial", 0, 1);
        // A tone client as a show has one (first in the graph, like the test device), and a
        // recorder of the console's monitor pair (after the console).
        tone.start(QStringLiteral("jack_simple_client"), {toneName, server.name()});
        recorder.start(QStringLiteral("jack_rec"),
                       {QStringLiteral("-f"), recording, QStringLiteral("-d"), QString::number(seconds + 60),
                        client.clientName() + ":out_1", client.clientName() + ":out_2"});
        if (!control.waitForStarted(10000) || !tone.waitForStarted(10000) || !recorder.waitForStarted(10000)) {
            std::fprintf(stderr, "soak: kelmora_jack_signal, jack_simple_client or jack_rec did not start\n");
            return false;
        }
        client.connectPorts(QStringLiteral("soakdev:capture_1"), QStringLiteral("soaktrivial:playback_1"));
        // The control's port appears once its process has opened its client; the main thread's
        // event loop keeps running meanwhile (the stream readers are on it).
        QEventLoop registered;
        QTimer look;
        bool connected = false;
        QObject::connect(&look, &QTimer::timeout, &registered, [&] {
            if (client.devicePorts(controlName, false).isEmpty()) return;
            // Refused while the control's client is not yet active: tried again.
            const int r = client.connectPorts(QStringLiteral("soakdev:capture_1"), controlName + ":playback_1");
            connected = r == 0 || r == EEXIST;
            if (connected) registered.quit();
        });
        look.start(20);
        QTimer::singleShot(30000, &registered, &QEventLoop::quit);
        registered.exec();
        if (!connected) {
            std::fprintf(stderr, "soak: the control client did not come up: %s\n",
                         control.readAllStandardError().constData());
            return false;
        }
    }
    // Once a second the main thread is busy for a while.
    QTimer busy;
    if (row.busyMs > 0) {
        QObject::connect(&busy, &QTimer::timeout, [&row] { QThread::msleep(unsigned(row.busyMs)); });
        busy.start(1000);
    }

    // Settle: the first periods after the start carry the connections and first touches. The
    // main thread keeps its event loop running meanwhile, as the console's does: a blocked main
    // thread runs no analysis pass, and the analysis rings would overflow.
    {
        const std::uint64_t target = device.periods() + std::uint64_t(rate / period);
        QEventLoop settle;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &settle, [&] {
            if (device.periods() >= target) settle.quit();
        });
        poll.start(5);
        QTimer::singleShot(30000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const ORVAudioEngine::Counters countersBefore = engine.counters();
    const std::uint64_t droppedWindowsBefore = engine.analysis().droppedWindows();
    row.loadBefore = loadAverage();
    const std::uint64_t xrunsBefore = client.xruns();
    const std::uint64_t midiSentBefore = device.midiSent();
    const std::uint64_t midiReceivedBefore = midiReceived;
    const std::uint64_t periodsBefore = device.periods();
    stats.on.store(true);
    const qint64 logBefore = logSize(server.logPath());
    const auto consoleBefore = client.callbackTimes().snapshot();
    const auto deviceBefore = device.callbackTimes().snapshot();
    const auto t0 = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    row.console = CallbackTimes::between(*consoleBefore, *client.callbackTimes().snapshot());
    row.device = CallbackTimes::between(*deviceBefore, *device.callbackTimes().snapshot());
    row.xruns = client.xruns() - xrunsBefore;
    row.midiSent = device.midiSent() - midiSentBefore;
    row.midiReceived = midiReceived - midiReceivedBefore;
    row.periods = device.periods() - periodsBefore;
    row.loadAfter = loadAverage();
    const qint64 logAfter = logSize(server.logPath());
    row.consoleLate = lateInLog(server.logPath(), logBefore, logAfter, client.clientName());
    row.controlLate = lateInLog(server.logPath(), logBefore, logAfter, controlName);
    row.deviceLate = lateInLog(server.logPath(), logBefore, logAfter, QStringLiteral("soakdev"));
    row.trivialLate = lateInLog(server.logPath(), logBefore, logAfter, QStringLiteral("soaktrivial"));
    row.toneLate = lateInLog(server.logPath(), logBefore, logAfter, toneName);
    client.processThreadScheduling(&row.policy, &row.priority);
    stats.on.store(false);
    row.minorFaults = stats.minor.load();
    row.majorFaults = stats.major.load();
    row.extraWaits = stats.extraWaits.load();
    row.preemptions = stats.preemptions.load();
    row.statBlocks = stats.blocks.load();
    const ORVAudioEngine::Counters countersAfter = engine.counters();
    const std::uint64_t droppedWindowsAfter = engine.analysis().droppedWindows();
    // Still playing: the monitor pair and the first client pair carry sound. A period or two of
    // silence (an underrun on a loaded machine) is no stop, so the check waits a while for sound.
    const auto sounding = [&] { return device.peak(0) > 0.0f && (slotCount == 0 || device.peak(2) > 0.0f); };
    bool playing = sounding();
    for (QDeadlineTimer deadline(30000); !playing && !deadline.hasExpired(); playing = sounding()) {
        QThread::msleep(1);
    }
    busy.stop();
    engine.stopListening();
    // What is left in the rings after the stop reaches the station too.
    streamPass();
    row.streamed = streamed;
    row.mixedFrames = engine.counters().mixedFrames - mixedBefore;
    row.allStreamDrops = engine.counters().streamDrops - streamDropsBefore;
    midiInput.reset();
    midiReader.reset();
    if (row.control) {
        for (QProcess* p : {&control, &tone, &recorder}) p->terminate();
        for (QProcess* p : {&control, &tone, &recorder}) p->waitForFinished(10000);
        QFile::remove(recording);
    }

    // What went wrong over the measured time.
    ORVAudioEngine::Counters n = countersAfter;
    n.analysisDrops -= countersBefore.analysisDrops;
    n.masterDrops -= countersBefore.masterDrops;
    n.mixDrops -= countersBefore.mixDrops;
    n.streamDrops -= countersBefore.streamDrops;
    n.masterUnderruns -= countersBefore.masterUnderruns;
    n.mixUnderruns -= countersBefore.mixUnderruns;
    n.lateBlocks -= countersBefore.lateBlocks;
    n.refusedBlocks -= countersBefore.refusedBlocks;
    row.counters = n;
    if (verbose) {
        std::printf("soak: %d s at %d frames, %d Hz, %d strips, %d client slots\n", seconds, period, rate, stripCount,
                    slotCount);
        std::printf("soak: periods %llu, level columns %llu\n", static_cast<unsigned long long>(row.periods),
                    static_cast<unsigned long long>(columns.load()));
        std::printf("soak: xruns %llu\n", static_cast<unsigned long long>(row.xruns));
        std::printf("soak: MIDI input %s, notes sent %llu, received %llu\n", row.midi ? "on" : "off",
                    static_cast<unsigned long long>(row.midiSent), static_cast<unsigned long long>(row.midiReceived));
        std::printf("soak: late blocks %llu, refused blocks %llu\n", static_cast<unsigned long long>(n.lateBlocks),
                    static_cast<unsigned long long>(n.refusedBlocks));
        std::printf("soak: dropped blocks: analysis %llu, master %llu, client mix %llu, client stream %llu\n",
                    static_cast<unsigned long long>(n.analysisDrops), static_cast<unsigned long long>(n.masterDrops),
                    static_cast<unsigned long long>(n.mixDrops), static_cast<unsigned long long>(n.streamDrops));
        std::printf("soak: underruns: master %llu, client mix %llu\n",
                    static_cast<unsigned long long>(n.masterUnderruns),
                    static_cast<unsigned long long>(n.mixUnderruns));
        std::printf("soak: analysis windows dropped %llu\n",
                    static_cast<unsigned long long>(droppedWindowsAfter - droppedWindowsBefore));
    }
    if (lost || !playing) {
        std::fprintf(stderr, "soak: the console %s\n", lost ? "lost its device" : "did not play");
        return false;
    }
    row.ok = true;
    return true;
}

void printTableHead(int rate, int slotCount, int seconds) {
    std::printf("soak table: %d Hz, %d client slots, %d s a row; times in microseconds; load = 1-minute load average "
                "before/after the row on %d CPUs\n",
                rate, slotCount, seconds, QThread::idealThreadCount());
    std::printf("callback: duration entry to exit (p50, p99.9, max); late: start after one period from the previous "
                "start (p99.9, max); wake: start after the server's estimated wake-up (p50, p99.9)\n");
    std::printf("lateB: blocks processed slower than they last; anaD: blocks the analysis rings had no room for\n");
    std::printf("midi: the console's MIDI input off or on; notes: received/sent by the test device's MIDI output\n");
    std::printf("%6s %6s %4s %11s %8s %7s | %-46s | %-46s | %5s %5s %11s\n", "period", "strips", "midi", "notes",
                "xruns/s", "periods", "console: p50 p99.9   max  late p99.9  max  wake p50 p99.9",
                "device:  p50 p99.9   max  late p99.9  max  wake p50 p99.9", "lateB", "anaD", "load");
}

const char* policyName(int policy) {
    switch (policy) {
        case SCHED_FIFO: return "FIFO";
        case SCHED_RR: return "RR";
        case SCHED_OTHER: return "OTHER";
        default: return "?";
    }
}

// The deadlines the console's client missed against the control client's, and what the stream
// readers took against what the engine mixed.
void printShowLine(const Row& r) {
    std::printf("show: server %s, console thread %s/%d | missed deadlines (server log): console %llu, control %llu "
                "| in-process trivial %llu, tone client %llu, test device %llu | (client side: console %llu of %llu)",
                r.realtime ? "-R" : "--no-realtime", policyName(r.policy), r.priority,
                static_cast<unsigned long long>(r.consoleLate), static_cast<unsigned long long>(r.controlLate),
                static_cast<unsigned long long>(r.trivialLate), static_cast<unsigned long long>(r.toneLate),
                static_cast<unsigned long long>(r.deviceLate), static_cast<unsigned long long>(r.console.missed),
                static_cast<unsigned long long>(r.console.callbacks));
    std::printf(" | stream since the start: mixed %llu samples, blocks dropped %llu, taken per slot",
                static_cast<unsigned long long>(r.mixedFrames), static_cast<unsigned long long>(r.allStreamDrops));
    for (std::uint64_t n : r.streamed) std::printf(" %llu", static_cast<unsigned long long>(n));
    const bool equal =
        std::all_of(r.streamed.begin(), r.streamed.end(), [&](std::uint64_t n) { return n == r.mixedFrames; });
    std::printf(" (%s)\n", equal ? "equal" : "DIFFERENT");
    if (r.threadStats) {
        std::printf("audio thread over %llu blocks: minor faults %llu, major faults %llu, waits besides the period's "
                    "%llu, preemptions %llu\n",
                    static_cast<unsigned long long>(r.statBlocks), static_cast<unsigned long long>(r.minorFaults),
                    static_cast<unsigned long long>(r.majorFaults), static_cast<unsigned long long>(r.extraWaits),
                    static_cast<unsigned long long>(r.preemptions));
    }
    std::fflush(stdout);
}

void printRow(const Row& r) {
    const double xrunsPerSecond = r.seconds > 0 ? double(r.xruns) / r.seconds : 0.0;
    const auto times = [](const CallbackTimes::Figures& f) {
        char text[64];
        std::snprintf(text, sizeof text, "%5u %5u %5u  %5u %5u  %5u %5u", f.medianUs, f.p999Us, f.maxUs, f.p999LateUs,
                      f.maxLateUs, f.medianWakeUs, f.p999WakeUs);
        return std::string(text);
    };
    char notes[32];
    std::snprintf(notes, sizeof notes, "%llu/%llu", static_cast<unsigned long long>(r.midiReceived),
                  static_cast<unsigned long long>(r.midiSent));
    std::printf(
        "%6d %6d %4s %11s %8.2f %7llu | %-46s | %-46s | %5llu %5llu %5.1f/%5.1f%s\n", r.period, r.strips,
        r.midi ? "on" : "off", notes, xrunsPerSecond, static_cast<unsigned long long>(r.periods),
        times(r.console).c_str(), times(r.device).c_str(), static_cast<unsigned long long>(r.counters.lateBlocks),
        static_cast<unsigned long long>(r.counters.analysisDrops), r.loadBefore, r.loadAfter, r.ok ? "" : "  FAILED");
    printShowLine(r);
}

// The xruns of the rows with MIDI input against the same rows without it.
void printMidiComparison(const std::vector<Row>& rows, int period, int strips) {
    double seconds[2] = {0, 0};
    std::uint64_t xruns[2] = {0, 0};
    int count = 0;
    for (const Row& r : rows) {
        if (r.period != period || r.strips != strips) continue;
        seconds[r.midi] += r.seconds;
        xruns[r.midi] += r.xruns;
        count += r.midi ? 1 : 0;
    }
    const double off = seconds[0] > 0 ? double(xruns[0]) / seconds[0] : 0.0;
    const double on = seconds[1] > 0 ? double(xruns[1]) / seconds[1] : 0.0;
    std::printf("midi comparison: period %d, strips %d, %d round(s): xruns without MIDI %llu (%.2f/s), with MIDI %llu "
                "(%.2f/s), ",
                period, strips, count, static_cast<unsigned long long>(xruns[0]), off,
                static_cast<unsigned long long>(xruns[1]), on);
    if (off > 0) {
        std::printf("ratio with/without %.2f\n", on / off);
    } else {
        std::printf("ratio with/without %s\n", xruns[1] == 0 ? "1.00 (none in either)" : "- (none without MIDI)");
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10, rate = 48000, slotCount = 4;
    std::vector<int> periods{64}, stripCounts{32};
    std::string midi = "both";
    std::string realtime = "off";
    bool control = false;
    int busyMs = 0;
    bool threadStats = false;
    int rounds = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (key == "--seconds")
            seconds = value;
        else if (key == "--period")
            periods = parseList(argv[i + 1]);
        else if (key == "--rate")
            rate = value;
        else if (key == "--strips")
            stripCounts = parseList(argv[i + 1]);
        else if (key == "--slots")
            slotCount = value;
        else if (key == "--midi")
            midi = argv[i + 1];
        else if (key == "--realtime")
            realtime = argv[i + 1];
        else if (key == "--control")
            control = std::string(argv[i + 1]) == "on";
        else if (key == "--thread-stats")
            threadStats = std::string(argv[i + 1]) == "on";
        else if (key == "--busy-ms")
            busyMs = std::clamp(value, 0, 900);
        else if (key == "--rounds")
            rounds = std::clamp(value, 1, 100);
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    slotCount = std::clamp(slotCount, 0, 4);
    if (midi != "off" && midi != "on" && midi != "both") {
        std::fprintf(stderr, "soak: --midi takes off, on or both\n");
        return 2;
    }
    if (realtime != "off" && realtime != "on" && realtime != "both") {
        std::fprintf(stderr, "soak: --realtime takes off, on or both\n");
        return 2;
    }
    std::vector<bool> realtimeModes;
    if (realtime != "on") realtimeModes.push_back(false);
    if (realtime != "off") realtimeModes.push_back(true);
    std::vector<bool> midiModes;
    if (midi != "on") midiModes.push_back(false);
    if (midi != "off") midiModes.push_back(true);
    if (periods.empty() || stripCounts.empty()) {
        std::fprintf(stderr, "soak: empty --period or --strips list\n");
        return 2;
    }

    kelmora::test::prepareTestEnvironment();
    QCoreApplication app(argc, argv);

    const bool table = periods.size() > 1 || stripCounts.size() > 1 || midiModes.size() > 1 || realtimeModes.size() > 1;
    std::vector<Row> rows;
    bool ok = true;
    if (table) printTableHead(rate, slotCount, seconds);
    for (int period : periods) {
        for (int strips : stripCounts) {
            for (int round = 0; round < (midiModes.size() > 1 ? rounds : 1); ++round) {
                std::vector<bool> order = midiModes;
                if (round % 2 == 1) std::reverse(order.begin(), order.end());
                for (bool withMidi : order) {
                    for (bool rt : realtimeModes) {
                        Row row;
                        row.period = period;
                        row.strips = std::clamp(strips, 1, 128);
                        row.midi = withMidi;
                        row.realtime = rt;
                        row.control = control;
                        row.busyMs = busyMs;
                        row.threadStats = threadStats;
                        ok = runRow(row, seconds, rate, slotCount, !table) && ok;
                        if (table) printRow(row);
                        rows.push_back(row);
                    }
                }
            }
        }
    }
    if (!table) {
        printTableHead(rate, slotCount, seconds);
        printRow(rows.front());
    }
    if (midiModes.size() == 2) {
        for (int period : periods) {
            for (int strips : stripCounts) printMidiComparison(rows, period, std::clamp(strips, 1, 128));
        }
    }
    return ok ? 0 : 1;
}
