// How long the strip list editor's operations interrupt the monitor feed: the time the engine is
// stopped (from the call that stops it to the return of the call that starts it again) and the
// whole operation, on the real engine over a private dummy JACK server (128 inputs, 8 outputs,
// 128 frames at 48000 Hz) with 128 strips and four client slots, each with a station connected
// over loopback.
//
// Counters (all from the same run):
// - stopped_periods: engine stopped / audio period (128 frames at 48000 Hz = 2.67 ms);
// - whole_periods: the whole operation / audio period;
// - stopped_ms, whole_ms: the same in milliseconds (targets for Close: under 20 and under 100).

#include "JackServer.h"
#include "app/Console.h"
#include "app/shell/ShellInterfaces.h"
#include "app/strips/StripListEdits.h"
#include "audio/JackConsoleClient.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "platform/NotificationCenter.h"
#include "remote/ClientManager.h"
#include "remote/RemoteClientManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kPeriod = 128;
constexpr double kPeriodSeconds = double(kPeriod) / kRate;

struct View : StripListEditorView {
    QList<int> rows;
    void reloadTable() override {}
    QList<int> selectedRows() const override { return rows; }
    void setSelectedRows(const QList<int>& r) override { rows = r; }
    int segment() const override { return 0; }
    void closeWindow() override {}
};
struct NoPrompt : TextPrompt {
    std::optional<QString> askText(const QString&) override { return std::nullopt; }
};
struct NoAlerts : Alerts {
    void message(const QString&) override {}
    int ask(const QString&, const QString&, const QStringList&) override { return 1; }
};

// The console's managers, with the moments the engine stops and starts again.
struct Timed : StripEditsConsole {
    StripEditsConsole& inner;
    Clock::time_point stopped, started;
    explicit Timed(StripEditsConsole& c) : inner(c) {}
    void stopEngine() override {
        stopped = Clock::now();
        inner.stopEngine();
    }
    void startEngine() override {
        inner.startEngine();
        started = Clock::now();
    }
    void setEngineMute(bool mute) override { inner.setEngineMute(mute); }
    int outputChannel() const override { return inner.outputChannel(); }
    void endReplays() override { inner.endReplays(); }
    void mapOutputChannels() override { inner.mapOutputChannels(); }
    void updateChannels() override { inner.updateChannels(); }
    void mapChannels() override { inner.mapChannels(); }
    QList<int> clientOutputs() const override { return inner.clientOutputs(); }
    ChannelStripList& slotStrips(int slot) override { return inner.slotStrips(slot); }
    void copyConsoleLayout(int slot) override { inner.copyConsoleLayout(slot); }
    void sendWirelessInfo() override { inner.sendWirelessInfo(); }
    void sendAutoSolos() override { inner.sendAutoSolos(); }
    void updateClients() override { inner.updateClients(); }
    void sendMicCheckArrayToEveryone() override { inner.sendMicCheckArrayToEveryone(); }
    void rearrangeHistories(const QList<qint64>& o, const QList<qint64>& n) override { inner.rearrangeHistories(o, n); }
    void checkInputChannels() override { inner.checkInputChannels(); }
    void post(const QString& notification) override { inner.post(notification); }
    double stoppedSeconds() const { return std::chrono::duration<double>(started - stopped).count(); }
};

// The running console: 128 strips on the 128 inputs of the dummy server, four client slots on
// their own output pairs, each with a station that reads and drops what it gets.
struct Show {
    kelmora::test::JackServer server;
    std::unique_ptr<JackConsoleClient> jack;
    std::unique_ptr<ClientManager> link;
    std::unique_ptr<Console> console;
    std::vector<std::unique_ptr<QTcpSocket>> stations;
    std::unique_ptr<StripEditsConsoleOnManagers> managers;
    std::unique_ptr<Timed> timed;
    View view;
    NoPrompt prompt;
    NoAlerts alerts;
    std::unique_ptr<StripListEdits> edits;
    QString error;

    bool start(int strips) {
        if (!server.start({kRate, kPeriod, 128, 8})) {
            error = server.errorString();
            return false;
        }
        ClientManager::Config config;
        config.port = 0;
        config.listenAddress = QHostAddress::LocalHost;
        config.publish = false;
        link = std::make_unique<ClientManager>(config);
        jack = std::make_unique<JackConsoleClient>();
        if (!jack->open()) {
            error = jack->errorString();
            return false;
        }
        Console::Parts parts;
        parts.link = link.get();
        parts.jack = jack.get();
        console = std::make_unique<Console>(parts);
        ORVAudioEngine& engine = console->engine();
        engine.setCurrentInputDeviceUID("system");
        engine.setCurrentOutputDeviceUID("system");
        if (engine.initializeEngineWithCurrentDevices() != 128) {
            error = engine.lastError();
            return false;
        }
        engine.setOutputChannel(0);
        for (int i = 0; i < strips; ++i) console->strips().list().createChannelStrip();
        RemoteClientManager& clientSlots = console->clientSlots();
        if (!link->startListening()) {
            error = "no link";
            return false;
        }
        for (int slot = 0; slot < 4; ++slot) {
            auto socket = std::make_unique<QTcpSocket>();
            const QString from = QStringLiteral("127.0.0.%1").arg(slot + 2);
            socket->bind(QHostAddress(from));
            socket->connectToHost(QHostAddress::LocalHost, link->listeningPort());
            QTcpSocket* raw = socket.get();
            QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw] { raw->readAll(); });
            stations.push_back(std::move(socket));
        }
        QElapsedTimer wait;
        wait.start();
        while (link->connectedSockets().size() < 4 && wait.elapsed() < 10000) QCoreApplication::processEvents();
        if (link->connectedSockets().size() < 4) {
            error = "stations did not connect";
            return false;
        }
        for (int slot = 0; slot < 4; ++slot) {
            clientSlots.client(slot).updateWithControllers(console->strips().list().channelStripControllers());
            clientSlots.client(slot).setAudioOutput(slot < 3 ? 3 + 2 * slot : -1);
            clientSlots.addClient(QStringLiteral("127.0.0.%1").arg(slot + 2), slot);
        }
        engine.mapOutputChannels(clientSlots.updateOutputChannelMap());
        engine.mapChannels();
        engine.startListening();

        StripEditsConsoleOnManagers::Collaborators with;
        with.strips = &console->strips();
        with.engine = &engine;
        with.playback = &console->playback();
        with.history = &console->history();
        with.clientSlots = &clientSlots;
        with.link = link.get();
        with.notifications = &NotificationCenter::defaultCenter();
        managers = std::make_unique<StripEditsConsoleOnManagers>(with);
        timed = std::make_unique<Timed>(*managers);
        edits = std::make_unique<StripListEdits>(console->strips(), *timed, view, prompt, alerts);
        drain();
        return true;
    }
    // The stations read what the console sent.
    void drain() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ~Show() {
        edits.reset();
        if (console) console->engine().stopListening();
        stations.clear();
        console.reset();
        link.reset();
        jack.reset();
    }
};

void report(benchmark::State& state, double stopped, double whole, std::int64_t count) {
    const double n = double(count > 0 ? count : 1);
    state.counters["stopped_periods"] = stopped / n / kPeriodSeconds;
    state.counters["whole_periods"] = whole / n / kPeriodSeconds;
    state.counters["stopped_ms"] = stopped / n * 1e3;
    state.counters["whole_ms"] = whole / n * 1e3;
}

// Runs `edit` once an iteration on a show of `strips` strips, `undo` (when given) after it outside
// the measure, and reports the time the engine was stopped and the whole time of the edit.
void measureEdit(benchmark::State& state, int strips, const std::function<void(Show&)>& edit,
                 const std::function<void(Show&)>& undo) {
    Show show;
    if (!show.start(strips)) {
        state.SkipWithError(qPrintable(show.error));
        return;
    }
    double stopped = 0, whole = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        edit(show);
        const auto t1 = Clock::now();
        stopped += show.timed->stoppedSeconds();
        whole += std::chrono::duration<double>(t1 - t0).count();
        if (undo) {
            state.PauseTiming();
            undo(show);
            state.ResumeTiming();
        }
    }
    report(state, stopped, whole, state.iterations());
}

void BM_StripListClose(benchmark::State& state) {
    measureEdit(
        state, 128, [](Show& show) { benchmark::DoNotOptimize(show.edits->closeClicked()); },
        [](Show& show) { show.drain(); });
}
BENCHMARK(BM_StripListClose)->Unit(benchmark::kMillisecond)->UseRealTime();

// One strip added to 127 (removed again outside the measure).
void BM_StripListAddOne(benchmark::State& state) {
    measureEdit(
        state, 127, [](Show& show) { show.edits->addClicked(); },
        [](Show& show) {
            show.console->strips().list().removeChannelStrips({127});
            show.drain();
        });
}
BENCHMARK(BM_StripListAddOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rows 0 and 64 of 128 dropped at the end: the list and five histories of 128 rows move.
void BM_StripListDrop(benchmark::State& state) {
    measureEdit(state, 128, [](Show& show) { benchmark::DoNotOptimize(show.edits->acceptDrop({0, 64}, 128)); }, {});
}
BENCHMARK(BM_StripListDrop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
