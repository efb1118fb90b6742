// The strip list editor's operations on a private JACK server with the dummy backend: strips made
// by the editor's add, patched by its patch and soloed are heard on the monitor pair after Close,
// and still after a drop reorder and another Close.

#include "JackServer.h"
#include "JackTestDevice.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ShellInterfaces.h"
#include "app/strips/StripListEdits.h"
#include "app/strips/StripListEditsWiring.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "remote/ClientLinkTestSupport.h"
#include "remote/ClientManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace {

constexpr int kRate = 48000;
constexpr int kPeriod = 128;
constexpr int kPeriodsPerSecond = kRate / kPeriod;
// The other inputs carry 700 Hz and more, so the pitch is only told apart, not measured closely.
constexpr double kTolerance = 60.0;

struct View : StripListEditorView {
    QList<int> rows;
    bool closed = false;
    void reloadTable() override {}
    QList<int> selectedRows() const override { return rows; }
    void setSelectedRows(const QList<int>& r) override { rows = r; }
    int segment() const override { return 0; }
    void closeWindow() override { closed = true; }
};
struct Prompt : TextPrompt {
    std::deque<QString> answers;
    std::optional<QString> askText(const QString&) override {
        if (answers.empty()) return std::nullopt;
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
};
struct YesAlerts : Alerts {
    QStringList messages;
    void message(const QString& text) override { messages << text; }
    int ask(const QString&, const QString&, const QStringList&) override { return 0; }
};

// Rising zero crossings per second on a playback channel of the device, the lowest of a few
// windows: a period the server skips or a late one can only add crossings, never take one away.
double frequencyOn(JackTestDevice& device, int channel) {
    double lowest = 1e9;
    for (int window = 0; window < 6; ++window) {
        const std::uint64_t r0 = device.rises(channel), p0 = device.periods();
        EXPECT_TRUE(device.waitPeriods(kPeriodsPerSecond / 4));
        const std::uint64_t r1 = device.rises(channel), p1 = device.periods();
        lowest = std::min(lowest, double(r1 - r0) / (double(p1 - p0) * kPeriod / kRate));
    }
    return lowest;
}

TEST(StripListEditsOnJack, ToneOnInputThreeIsHeardThroughTheEditedStrip) {
    kelmora::test::JackServer server;
    ASSERT_TRUE(server.start({kRate, kPeriod, 4, 2})) << server.errorString().toStdString();
    JackTestDevice device("mics", 4, 2);
    ASSERT_TRUE(device.isOpen());
    // A different tone on every input, so the pitch on the pair tells which input is heard.
    device.setSine(0, 700.0, 0.4f);
    device.setSine(1, 1100.0, 0.4f);
    device.setSine(2, 200.0, 0.4f);
    device.setSine(3, 1500.0, 0.4f);

    ClientManager link(loopbackLinkConfig());
    Console::Parts parts;
    parts.link = &link;
    Console console(parts);
    ORVAudioEngine& engine = console.engine();
    engine.setCurrentInputDeviceUID("mics");
    engine.setCurrentOutputDeviceUID("mics");
    ASSERT_EQ(engine.initializeEngineWithCurrentDevices(), 4) << engine.lastError().toStdString();
    engine.setOutputChannel(0);
    engine.startListening();

    StripEditsConsoleOnManagers managers(stripEditsCollaborators(console));
    View view;
    Prompt prompt;
    YesAlerts alerts;
    StripListEdits edits(console.strips(), managers, view, prompt, alerts);
    ChannelStripList& strips = console.strips().list().channelStripControllers();

    // Three strips by the add button (inputs 1, 2, 3); the first one patched to input 3, which
    // takes that input from the third.
    for (int i = 0; i < 3; ++i) edits.addClicked();
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_TRUE(engine.isListening());
    const auto voice = strips[0];
    view.rows = {0};
    prompt.answers.push_back("3");
    edits.patchSelectedClicked();
    ASSERT_EQ(voice->model().audioInput(), 2);
    EXPECT_EQ(strips[2]->model().audioInput(), -1);
    console.strips().solo().clicked(voice->model().csID(), StripSender::console());
    ASSERT_TRUE(edits.closeClicked());
    EXPECT_TRUE(view.closed);
    EXPECT_TRUE(alerts.messages.isEmpty()) << alerts.messages.join("|").toStdString();
    ASSERT_TRUE(engine.isListening());

    ASSERT_TRUE(device.waitPeriods(20));
    EXPECT_NEAR(frequencyOn(device, 0), 200.0, kTolerance);
    EXPECT_NEAR(frequencyOn(device, 1), 200.0, kTolerance) << "both sides of the pair";
    EXPECT_GT(device.peak(0), 0.05f);

    // The strip moves to the end of the list; after Close it still carries input 3.
    ASSERT_TRUE(edits.acceptDrop({0}, 3));
    ASSERT_EQ(strips[2], voice);
    view.closed = false;
    ASSERT_TRUE(edits.closeClicked());
    EXPECT_TRUE(view.closed);
    ASSERT_TRUE(device.waitPeriods(20));
    EXPECT_NEAR(frequencyOn(device, 0), 200.0, kTolerance);
    EXPECT_NEAR(frequencyOn(device, 1), 200.0, kTolerance);
    engine.stopListening();
}

}  // namespace
