// Main-thread cost of the two strip rules that run over the whole console: the once-a-second
// warnings pass and a snapshot recall, with 128 strips, every strip in all eight groups and five
// client slots (four with copies of every strip), each slot with one client station attached.
//
// Two forms of each: "RulesOnly" hands the messages to a sink that drops them; "Archived" archives
// every message as the client link does before writing it (once per station, once for messages
// to everyone), so the figure is the main thread's share of a pass with clients attached.

#include "core/ChannelStripController.h"
#include "platform/NotificationCenter.h"
#include "core/ChannelStripManager.h"
#include "core/ChannelStripView.h"
#include "core/StripClients.h"
#include "core/StripSnapshot.h"
#include "core/StripWarnings.h"
#include "core/UserSettingsManager.h"
#include "remote/KeyedArchiver.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kStrips = 128;

// A tile that takes every call and draws nothing.
class QuietTile : public ChannelStripView {
public:
    void updateAppearance(const ChannelStripState&) override {}
    void setTitle(const QString&) override {}
    void setInputChannel(int) override {}
    void setAlternativeInputText(const QString&) override {}
    void setImage(const QByteArray&) override {}
    void removeFromSuperview() override {}
};

class BenchSlot : public StripClientSlot {
public:
    BenchSlot(bool master, ChannelStripList* consoleList, QString address)
        : master_(master), consoleList_(consoleList), address_(std::move(address)) {}
    bool isMasterClient() const override { return master_; }
    QStringList ipAddresses() const override { return {address_}; }
    ChannelStripList& channelStripControllers() override { return master_ ? *consoleList_ : strips; }
    bool soloOn() const override { return true; }
    GroupStates groupStates() const override { return groups; }
    void setGroupStates(const GroupStates& s) override { groups = s; }
    // A receiver entry per strip, as the slots report them.
    QVariant wirelessInfo() const override {
        NumberKeyedDictionary info;
        const ChannelStripList& list = master_ ? *consoleList_ : strips;
        for (size_t i = 0; i < list.size(); ++i) {
            info.entries.insert(qint64(i), QVariantMap{{QStringLiteral("Name"), list[i]->model().wirelessName()},
                                                       {QStringLiteral("Frequency"), 606125 + int(i) * 250}});
        }
        return QVariant::fromValue(info);
    }
    ChannelStripList strips;
    GroupStates groups;

private:
    bool master_;
    ChannelStripList* consoleList_;
    QString address_;
};

class BenchClients : public StripClients {
public:
    BenchClients(ChannelStripManager& manager, bool archive) : archive_(archive) {
        for (int i = 0; i < 5; ++i) {
            slots_.push_back(std::make_unique<BenchSlot>(i == 4, &manager.list().channelStripControllers(),
                                                         QStringLiteral("127.0.0.%1").arg(i + 2)));
        }
    }
    BenchSlot& slot(int i) { return *slots_[size_t(i)]; }
    QList<StripClientSlot*> clientSlots() override {
        QList<StripClientSlot*> out;
        for (auto& s : slots_) out << s.get();
        return out;
    }
    StripClientSlot* clientWithIP(const QString& address) override {
        for (auto& s : slots_) {
            if (s->ipAddresses().contains(address)) return s.get();
        }
        return nullptr;
    }
    void sendDictionaryToEveryone(const QVariantMap& m) override { send(m); }
    void sendDictionaryTo(const QVariantMap& m, const QString&) override { send(m); }
    QVariant orderedSet(const QVariantList& items) const override {
        return QVariant::fromValue(KeyedOrderedSet{items});
    }
    qint64 bytes = 0;
    qint64 messages = 0;

private:
    void send(const QVariantMap& m) {
        ++messages;
        if (archive_) bytes += KeyedArchiver::encodeMessage(m).size();
    }
    bool archive_;
    std::vector<std::unique_ptr<BenchSlot>> slots_;
};

class BenchReceivers : public StripReceivers {
public:
    std::optional<ReceiverStatus> receiverNamed(const QString& name) const override {
        const auto it = devices.find(name);
        if (it == devices.end()) return std::nullopt;
        return it->second;
    }
    void setQuality(const QString& name, int q) override { devices[name].quality = q; }
    double now() const override { return 1000.0; }
    std::map<QString, ReceiverStatus> devices;
};

class BenchSnapshots : public StripSnapshots {
public:
    std::shared_ptr<const StripSnapshot> currentSnapshot() const override { return snapshot; }
    std::shared_ptr<const StripSnapshot> snapshotAt(qint64 p) const override { return p == 0 ? snapshot : nullptr; }
    std::shared_ptr<StripSnapshot> snapshot = std::make_shared<StripSnapshot>();
};

// 128 strips with tiles, each bound to a live receiver and a member of all eight groups; five
// slots; group 3 hard in the console and in every slot, so the recall has members to put into
// group hard solo.
struct Show {
    std::shared_ptr<ChannelStripEnvironment> env = ChannelStripEnvironment::standalone();
    std::unique_ptr<ChannelStripManager> manager;
    std::unique_ptr<BenchClients> clients;
    BenchReceivers receivers;
    BenchSnapshots snapshots;

    explicit Show(bool archive) {
        ChannelStripManager::Hooks hooks;
        hooks.bypassMIDI = [] { return true; };
        hooks.actAsClient = [] { return false; };
        manager = std::make_unique<ChannelStripManager>(NotificationCenter::defaultCenter(), hooks, env);
        ChannelStripList list;
        for (int i = 0; i < kStrips; ++i) {
            auto c = ChannelStripController::init(env);
            c->model().setCsID(1000 + i);
            c->model().setAudioInput(i);
            c->model().setName(QStringLiteral("Ch %1").arg(i + 1));
            c->model().setWirelessName(QStringLiteral("RX %1").arg(i + 1));
            c->model().setAutoSolo(i % 16 == 0);
            c->setView(std::make_unique<QuietTile>());
            ReceiverStatus& r = receivers.devices[c->model().wirelessName()];
            r.rf = 40 + i % 50;
            r.battery = 20 + i % 70;
            r.batteryMinutes = i % 2 ? 60 + i : -1;
            r.batteryString = QStringLiteral("1:%1").arg(i % 60, 2, 10, QLatin1Char('0'));
            r.isA_active = true;
            r.isB_active = i % 3 == 0;
            r.quality = i % 6;
            r.lastSeen = i % 10 ? 999.5 : 990.0;
            list.push_back(c);
        }
        manager->list().setChannelStripControllers(list);
        clients = std::make_unique<BenchClients>(*manager, archive);
        for (int s = 0; s < 4; ++s) {
            for (const auto& c : list) {
                clients->slot(s).strips.push_back(
                    ChannelStripController::initFromDictionaryWithoutView(c->model().property()));
            }
            clients->slot(s).groups.setState(3, GroupStateHard);
        }
        for (int g = 0; g <= 8; ++g) snapshots.snapshot->groupNames << QStringLiteral("Group %1").arg(g);
        for (int i = 0; i < kStrips; ++i) {
            for (int g = 1; g <= 8; ++g) snapshots.snapshot->channelSettings.append({1000 + i, g});
        }
        manager->groups().groupButtons().setState(3, GroupStateHard);
        manager->setClients(clients.get());
        manager->setReceivers(&receivers);
        manager->setSnapshots(&snapshots);
        UserSettingsManager::sharedInstance().setHardSoloMutesAutoSolo(true);
        UserSettingsManager::sharedInstance().setPersistSelectedChannels(false);
    }
};

void reportMessages(benchmark::State& state, const BenchClients& clients) {
    state.counters["messages_per_call"] =
        benchmark::Counter(double(clients.messages) / double(state.iterations()), benchmark::Counter::kDefaults);
    if (clients.bytes > 0) {
        state.counters["archived_bytes_per_call"] =
            benchmark::Counter(double(clients.bytes) / double(state.iterations()), benchmark::Counter::kDefaults);
    }
}

void BM_WarningsPass128Strips5Slots(benchmark::State& state) {
    Show show(state.range(0) != 0);
    // Alerts on part of the strips, as in a show: signal condition every 8th, counters rising.
    int pass = 0;
    for (auto _ : state) {
        ++pass;
        for (int i = 0; i < kStrips; i += 8)
            show.manager->list().channelStripControllers()[size_t(i)]->state().setClipWarnings(pass % 4);
        show.manager->warnings().updateWarnings();
    }
    reportMessages(state, *show.clients);
}
BENCHMARK(BM_WarningsPass128Strips5Slots)->ArgName("archived")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ApplySnapshot128Strips5Slots(benchmark::State& state) {
    Show show(state.range(0) != 0);
    int round = 0;
    for (auto _ : state) {
        // Some solos to undo each time, so the recall does its full work.
        auto& list = show.manager->list().channelStripControllers();
        for (int i = round++ % 4; i < kStrips; i += 4) list[size_t(i)]->state().setChannelState(ChannelSoloStateSolo);
        show.manager->groups().applySnapshot(*show.snapshots.snapshot);
    }
    reportMessages(state, *show.clients);
}
BENCHMARK(BM_ApplySnapshot128Strips5Slots)->ArgName("archived")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
