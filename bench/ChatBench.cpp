// Cost of the chat panel with a full history (200 lines from four senders), offscreen:
// - a new line: the hub stores it, the panel's table follows it and its viewport repaints;
//   share_of_budget = time per line / 1 ms, ratio_to_rebuild = that time / the time of a full
//   rebuild of the table (model reset, row heights, repaint) measured in the same run;
// - a filter switch (user lines hidden or shown, as "SettingsChanged" does it): the table is
//   rebuilt and repainted; share_of_budget = time per switch / 5 ms.
// Times are the benchmark thread's CPU time.

#include "app/chat/ui/ChatPanel.h"
#include "core/ColorHelper.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/ChatHub.h"
#include "remote/ChatManager.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <ctime>
#include <memory>

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A chat history, its hub and a shown, expanded chat panel that follows the hub.
struct PanelRig : ChatHubWindow {
    QTemporaryDir home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<UserSettingsManager> settings;
    std::unique_ptr<ColorHelper> colors;
    NotificationCenter center;
    std::unique_ptr<ChatManager> chat;
    std::unique_ptr<ChatHub> hub;
    std::unique_ptr<ChatSplitViewController> panel;
    int sent = 0;

    PanelRig() {
        defaults = std::make_unique<UserDefaults>(home.filePath("defaults.plist"));
        settings = std::make_unique<UserSettingsManager>(*defaults);
        settings->setChatUsername(QStringLiteral("FOH"));
        settings->setChatFontSize(1);
        colors = std::make_unique<ColorHelper>(*defaults);
        ChatManager::Environment e;
        e.defaults = defaults.get();
        e.notifications = &center;
        e.consoleChatName = [] { return QStringLiteral("FOH"); };
        chat = std::make_unique<ChatManager>(e);
        hub = std::make_unique<ChatHub>(*chat, *this, ChatSettings::standard());
        hub->observe(center);
        ChatViewsEnvironment v;
        v.chat = chat.get();
        v.colors = colors.get();
        v.settings = settings.get();
        v.defaults = defaults.get();
        v.notifications = &center;
        panel = std::make_unique<ChatSplitViewController>(v);
        panel->resize(900, 640);
        panel->show();
        panel->expandCollapseClicked(true);
        for (int i = 0; i < ChatManager::kHistoryLimit; ++i) send();
        repaint();
    }
    ~PanelRig() override {
        panel.reset();
        hub.reset();
    }
    void send() {
        static const char* senders[] = {"Stage", "Monitor", "FOH", "Wings"};
        const int i = sent++;
        center.post(Notifications::kChatMessage,
                    {{"message", QStringLiteral("Line %1: swap the battery on the channel I clicked").arg(i)},
                     {"sender", QString::fromLatin1(senders[i % 4])},
                     {"recipient", QStringLiteral("All")},
                     {"type", i % 17 == 0 ? 1 : 0}});
    }
    void repaint() { panel->tableController()->tableView()->viewport()->repaint(); }

    void flashHeader() override {}
    void setChatAlarm(bool) override {}
    void chatHistoryChanged() override { panel->tableController()->lineAdded(); }
    void showChatNotifier(const QString&, const QString&) override {}
};

void BM_ChatPanelNewLine(benchmark::State& st) {
    PanelRig rig;
    double lines = 0, lineCpu = 0;
    for (auto _ : st) {
        const double start = cpuSeconds();
        rig.send();
        rig.repaint();
        lineCpu += cpuSeconds() - start;
        ++lines;
    }
    // The same table rebuilt whole, for the ratio.
    double rebuildCpu = 0;
    const int rebuilds = 20;
    for (int i = 0; i < rebuilds; ++i) {
        const double start = cpuSeconds();
        rig.panel->tableController()->reload();
        rig.repaint();
        rebuildCpu += cpuSeconds() - start;
    }
    const double perLine = lineCpu / std::max(lines, 1.0);
    st.counters["ms_per_line"] = perLine * 1000.0;
    st.counters["share_of_budget"] = perLine / 0.001;
    st.counters["ratio_to_rebuild"] = perLine / (rebuildCpu / rebuilds);
    st.counters["rows"] = rig.panel->tableController()->model().rowCount();
}
BENCHMARK(BM_ChatPanelNewLine)->Unit(benchmark::kMicrosecond);

void BM_ChatPanelFilterSwitch(benchmark::State& st) {
    PanelRig rig;
    bool userLines = true;
    double switches = 0, cpu = 0;
    for (auto _ : st) {
        userLines = !userLines;
        const double start = cpuSeconds();
        rig.defaults->setValue(QStringLiteral("chatSettings"), QVariantMap{{QStringLiteral("userMes"), int(userLines)},
                                                                           {QStringLiteral("snaps"), 1},
                                                                           {QStringLiteral("alerts"), 1},
                                                                           {QStringLiteral("onTop"), 1}});
        rig.center.post(Notifications::kSettingsChanged);
        rig.repaint();
        cpu += cpuSeconds() - start;
        ++switches;
    }
    const double perSwitch = cpu / std::max(switches, 1.0);
    st.counters["ms_per_switch"] = perSwitch * 1000.0;
    st.counters["share_of_budget"] = perSwitch / 0.005;
}
BENCHMARK(BM_ChatPanelFilterSwitch)->Unit(benchmark::kMicrosecond);

}  // namespace
