// The strip list editor with 128 strips and four client slots holding copies of every strip:
// - BM_StripListTableFill: the table filled (every value a view reads of the 13 columns of 128
//   rows), and with the window, the table reloaded and painted;
// - BM_StripListMultiRowEdit: one switch click over 128 selected rows (audio history, which also
//   reaches the strips' copies in the client slots).
// Counters: share_of_10ms = time per fill or edit / 10 ms (the editor's budget for either);
// ratio_to_plain_loop = that time / the time of a plain loop doing the same reads or writes on
// the strips directly, measured in the same run.
#include "SlotsBenchConsole.h"
#include "app/strips/ui/StripListModel.h"
#include "app/strips/ui/StripListWindow.h"
#include "core/StripClientSync.h"
#include "remote/RemoteClient.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

StripListSources sourcesOf(SlotsBenchConsole& console) {
    StripListSources s;
    s.strips = console.strips.get();
    s.clientSlots = console.clients.get();
    s.receiverNames = [] {
        QStringList names;
        for (int i = 0; i < 64; ++i) names << QStringLiteral("RX %1").arg(i + 1);
        return names;
    };
    s.availableChannels = [] { return 128; };
    s.outputChannels = [] { return 8; };
    s.physicalMemory = [] { return 16e9; };
    return s;
}

// What a table view reads of every cell.
int readTable(const StripListModel& model) {
    int touched = 0;
    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < StripListModel::kColumnCount; ++column) {
            const QModelIndex index = model.index(row, column);
            touched += model.data(index, Qt::DisplayRole).isValid();
            touched += model.data(index, Qt::CheckStateRole).isValid();
            touched += model.data(index, Qt::BackgroundRole).isValid();
            touched += int(model.flags(index)) & 1;
        }
    return touched;
}

// The same values read straight off the strips, without the model.
int readStrips(const ChannelStripList& strips) {
    int touched = 0;
    for (const auto& strip : strips) {
        const ChannelStripModel& m = strip->model();
        const QVariant values[] = {m.name(),         m.channelEnabled(), m.playerName(), m.audioInput() + 1,
                                   m.wirelessName(), m.rfWarnEnabled(),  m.scpEnabled(), m.autoSolo(),
                                   m.audioHistory(), m.linkGroup(),      m.pan(),        m.gain(),
                                   m.panel() == "A"};
        for (const QVariant& v : values) touched += v.isValid();
    }
    return touched;
}

void BM_StripListTableFill(benchmark::State& st) {
    SlotsBenchConsole console;
    StripListModel model(sourcesOf(console));
    double fill = 0;
    for (auto _ : st) {
        const auto start = Clock::now();
        model.reload();
        benchmark::DoNotOptimize(readTable(model));
        fill += seconds(start);
    }
    const int plainRuns = 200;
    const auto start = Clock::now();
    for (int i = 0; i < plainRuns; ++i)
        benchmark::DoNotOptimize(readStrips(console.strips->list().channelStripControllers()));
    const double plain = seconds(start) / plainRuns;
    const double perFill = fill / double(st.iterations());
    st.counters["share_of_10ms"] = perFill / 0.010;
    st.counters["ratio_to_plain_loop"] = perFill / plain;
    st.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_StripListTableFill)->Unit(benchmark::kMicrosecond);

void BM_StripListWindowFill(benchmark::State& st) {
    SlotsBenchConsole console;
    ChannelStripViewController window(sourcesOf(console), {});
    window.resize(1400, 900);
    window.show();
    QApplication::processEvents();
    double fill = 0;
    for (auto _ : st) {
        const auto start = Clock::now();
        window.reloadTable();
        window.tableView()->viewport()->repaint();
        fill += seconds(start);
    }
    const double perFill = fill / double(st.iterations());
    st.counters["share_of_10ms"] = perFill / 0.010;
    st.counters["rows"] = window.model().rowCount();
    window.closeWindow();
}
BENCHMARK(BM_StripListWindowFill)->Unit(benchmark::kMicrosecond);

void BM_StripListMultiRowEdit(benchmark::State& st) {
    SlotsBenchConsole console;
    StripListModel model(sourcesOf(console));
    QList<int> all;
    for (int row = 0; row < model.rowCount(); ++row) all << row;
    double edit = 0;
    for (auto _ : st) {
        const auto start = Clock::now();
        model.toggle(StripListModel::kAudioHistory, 0, all);
        edit += seconds(start);
    }
    // The plain loop: each strip's switch and its copies' in the four client slots.
    const int plainRuns = 200;
    bool on = false;
    const auto start = Clock::now();
    for (int i = 0; i < plainRuns; ++i) {
        on = !on;
        for (const auto& strip : console.strips->list().channelStripControllers()) {
            strip->model().setAudioHistory(on);
            for (int slot = 0; slot < 4; ++slot)
                if (const auto copy = console.clients->client(slot).controllerByID(strip->model().csID()))
                    copy->model().setAudioHistory(on);
        }
    }
    const double plain = seconds(start) / plainRuns;
    const double perEdit = edit / double(st.iterations());
    st.counters["share_of_10ms"] = perEdit / 0.010;
    st.counters["ratio_to_plain_loop"] = perEdit / plain;
}
BENCHMARK(BM_StripListMultiRowEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
