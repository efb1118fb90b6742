// Scene changes against what the operator would notice:
// - MidiRecall: from a MIDI message handed to the main thread (the input's filter and its
//   "snapshotReceived") to the snapshot recalled: made current, sent to every client, applied on
//   128 strips and five client slots (each with a station address; every message archived as the
//   client link does before writing it), and announced. share_of_budget = time per recall / 3 ms;
//   ratio_to_apply = time per recall / time of the strip rules alone sending and applying the same
//   snapshot (measured in the same run): what the MIDI path and the recall add to that.
// - GridRowClick: one membership click on an expanded snapshot-editor row of 128 strips, the
//   cached cell repainted and the dirty cell painted from the cache, as the row's paint event
//   does. share_of_budget = time per click / 0.5 ms; allocs_per_click counts heap allocations.
// Times are the benchmark thread's CPU time.

#include "SlotsBenchConsole.h"
#include "app/snapshots/SnapshotRecall.h"
#include "platform/NotificationCenter.h"
#include "app/strips/StripRulesWiring.h"
#include "app/snapshots/ui/SnapshotGridRow.h"
#include "audio/MidiInput.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"
#include "receivers/WirelessManager.h"
#include "remote/KeyedArchiver.h"
#include "scenes/SnapshotManager.h"

#include <benchmark/benchmark.h>

#include <QPainter>

#include <algorithm>
#include <ctime>

long long benchAllocationCount();

namespace {

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void MidiRecall(benchmark::State& state) {
    SlotsBenchConsole console;
    qint64 bytes = 0;
    qint64 messages = 0;
    auto send = [&](const QVariantMap& m) {
        ++messages;
        bytes += KeyedArchiver::encodeMessage(m).size();
    };
    console.clients->environment().sendDictionaryTo = [&](const QVariantMap& m, const QString&) { send(m); };
    console.clients->environment().sendDictionaryToEveryone = [&](const QVariantMap& m) { send(m); };
    for (int s = 0; s < 5; ++s) console.clients->addClient(QStringLiteral("127.0.0.%1").arg(s + 2), s);
    UserSettingsManager::sharedInstance().setPersistSelectedChannels(false);
    UserSettingsManager::sharedInstance().setEditingSnapshots(false);

    ReceiverEnvironment receivers;
    receivers.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
    receivers.defaults = &UserDefaults::standard();
    WirelessManager registry(receivers, std::vector<ReceiverHandlerFactory>{});
    SnapshotManager scenes;
    // Two scenes, every strip in all eight groups of each; the messages alternate between them.
    for (int n = 0; n < 2; ++n) {
        const auto s = scenes.addSnapshot(n);
        s->setTitle(QStringLiteral("Scene %1").arg(n + 1));
        s->setMidiChannel(0);
        s->setMidiCommand(144);
        s->setMidiB1(60 + n);
        s->setMidiB2(100);
        for (const auto& strip : console.strips->list().channelStripControllers()) {
            for (int g = 1; g <= 8; ++g) s->addChannelSettings(ChannelSettings(strip->model().csID(), g));
        }
    }
    StripRulesWiring wiring(*console.strips, registry, scenes);
    SnapshotRecall::Collaborators c;
    c.settings = &UserSettingsManager::sharedInstance();
    c.scenes = &scenes;
    c.notifications = &NotificationCenter::defaultCenter();
    SnapshotRecall recall(c);
    recall.observe();
    MidiInput::Environment midi;
    midi.notifications = &NotificationCenter::defaultCenter();
    MidiInput input(midi);

    std::uint8_t note = 60;
    const double start = threadSeconds();
    for (auto _ : state) {
        input.handleMessage(MidiMessage{0x90, note, 100});
        note = note == 60 ? 61 : 60;
    }
    const double perRecall = (threadSeconds() - start) / double(state.iterations());
    const double recallMessages = double(messages) / double(state.iterations());
    const double recallBytes = double(bytes) / double(state.iterations());

    // The anchor, in the same run: the strip rules alone sending and applying the same snapshots.
    const long long applies = std::max<long long>(4, state.iterations());
    const double anchorStart = threadSeconds();
    for (long long i = 0; i < applies; ++i) console.strips->groups().snapshotSelected(i % 2);
    const double perApply = (threadSeconds() - anchorStart) / double(applies);
    state.counters["ratio_to_apply"] = perApply > 0 ? perRecall / perApply : 0.0;
    state.counters["ms_per_recall"] = perRecall * 1000.0;
    state.counters["share_of_budget"] = perRecall / 0.003;
    state.counters["messages_per_recall"] = recallMessages;
    state.counters["archived_bytes_per_recall"] = recallBytes;
}
BENCHMARK(MidiRecall)->Unit(benchmark::kMicrosecond);

class QuietDelegate : public SnapshotGridRowDelegate {
public:
    bool editOn() const override { return true; }
    int indexOf(const Snapshot&) const override { return 1; }
    void rowSelected(SnapshotGridRow*) override {}
    void rowUpdated(SnapshotGridRow*) override {}
    void nameEdited(SnapshotGridRow*) override {}
    void setLearn(const std::shared_ptr<Snapshot>&, bool) override {}
    void channelHighlighted(int) override {}
};

void GridRowClick(benchmark::State& state) {
    SlotsBenchConsole console;
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->setGroupNames(Snapshot::defaultGroupNames());
    QuietDelegate delegate;
    SnapshotGridRow row(snapshot, console.strips->list().channelStripControllers(), delegate);
    row.expand();
    QImage target(row.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    // One click on and one off first, so the membership list has its room.
    row.toggleChannel(64, 4);
    row.toggleChannel(64, 4);

    long long clicks = 0;
    const long long allocations = benchAllocationCount();
    const double start = threadSeconds();
    for (auto _ : state) {
        row.toggleChannel(64, 4);
        row.paintRegion(painter, row.cellRect(64, 4));
        ++clicks;
    }
    const double perClick = (threadSeconds() - start) / double(clicks);
    state.counters["allocs_per_click"] = double(benchAllocationCount() - allocations) / double(clicks);
    state.counters["us_per_click"] = perClick * 1e6;
    state.counters["share_of_budget"] = perClick / 0.0005;
}
BENCHMARK(GridRowClick)->Unit(benchmark::kMicrosecond);

}  // namespace
