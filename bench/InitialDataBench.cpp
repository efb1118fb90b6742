// Cost of the initial data a station receives when it takes a slot with 128 strips: composing
// every message and archiving it as the link does, on the main thread, in one pass.
//
// Counters: bytes (frames on the wire, headers included), messages, and share_of_stream_period:
// the burst's time / the 2.67 ms stream timer period, i.e. how many stream ticks one burst holds
// up the main thread.

#include "app/stations/InitialDataBurst.h"
#include "SlotsBenchConsole.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"
#include "remote/ChatManager.h"
#include "remote/ClientMessageFrame.h"
#include "remote/KeyedArchiver.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"
#include "scenes/SnapshotManager.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

constexpr double kStreamPeriodSeconds = 128.0 / 48000.0;

// 128 strips (every eighth with a player whose picture is 20 kB), a full chat history, a current
// snapshot placing every strip in a group, and Client 1 showing the strips in reverse order.
struct Show {
    QTemporaryDir home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ColorHelper> colors;
    SlotsBenchConsole console;
    std::unique_ptr<ChatManager> chat;
    PlayerManager players;
    SnapshotManager scenes;
    std::unique_ptr<InitialDataBurst> burst;

    Show() {
        // The console writes its info lines to its log; here they would only measure the terminal.
        QLoggingCategory::setFilterRules(QStringLiteral("kelmora.*.info=false"));
        defaults = std::make_unique<UserDefaults>(home.filePath("defaults.plist"));
        colors = std::make_unique<ColorHelper>(*defaults);
        auto snapshot = scenes.addSnapshot(0);
        ChannelStripManager* strips = console.strips.get();
        for (int i = 0; i < 128; ++i) {
            const auto& strip = strips->list().channelStripControllers()[size_t(i)];
            strip->model().setName(QStringLiteral("Strip %1").arg(i + 1));
            ChannelSettings member;
            member.setCsID(strip->model().csID());
            member.setGroupIndex(i % 8 + 1);
            snapshot->addChannelSettings(member);
            if (i % 8 == 0) {
                auto player = std::make_shared<Player>();
                player->setName(QStringLiteral("Player %1").arg(i));
                player->setImage(QByteArray(20000, char(i)));
                players.players().push_back(player);
                strip->model().setPlayerName(player->displayName());
            }
        }
        scenes.setCurrentSnapshot(snapshot);
        console.reversedToSlot0();

        ChatManager::Environment chatEnvironment;
        chat = std::make_unique<ChatManager>(chatEnvironment);
        for (int i = 0; i < ChatManager::kHistoryLimit; ++i)
            chat->addMessage(QStringLiteral("Line %1 of the show's chat").arg(i), "Stage", "All", 0);

        InitialDataBurst::Sources sources;
        sources.settings = &UserSettingsManager::sharedInstance();
        sources.clientSlots = console.clients.get();
        sources.strips = strips;
        sources.chat = chat.get();
        sources.players = &players;
        sources.scenes = &scenes;
        sources.colors = colors.get();
        sources.defaults = defaults.get();
        sources.channelCount = [] { return 128; };
        burst = std::make_unique<InitialDataBurst>(sources);
    }
    ~Show() { QLoggingCategory::setFilterRules(QString()); }
};

void BM_InitialDataBurst128Strips(benchmark::State& state) {
    Show show;
    qint64 bytes = 0;
    qint64 messages = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bytes = 0;
        const QList<QVariantMap> burst = show.burst->messages(0, QStringLiteral("127.0.0.2"));
        for (const QVariantMap& m : burst) {
            const QByteArray body = KeyedArchiver::encodeMessage(m);
            bytes += ClientMessageFrame::header(body.size()).size() + body.size();
            benchmark::DoNotOptimize(body.constData());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        messages = burst.size();
    }
    state.counters["bytes"] = double(bytes);
    state.counters["messages"] = double(messages);
    state.counters["share_of_stream_period"] = seconds / double(state.iterations()) / kStreamPeriodSeconds;
}

}  // namespace

BENCHMARK(BM_InitialDataBurst128Strips)->Unit(benchmark::kMillisecond);
