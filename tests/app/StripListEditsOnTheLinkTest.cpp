// The strip list editor's Close as client stations see it: the console's strip list, client
// slots, level history and client link server, with stations connected over loopback and attached
// to slots, and the editor's operations over those managers.

#include "FakeClientStation.h"
#include "TestSupport.h"
#include "app/shell/ShellInterfaces.h"
#include "app/strips/StripListEdits.h"
#include "audio/LongBufferManager.h"
#include "audio/PlaybackManager.h"
#include "core/NotificationNames.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "remote/ClientLinkTestSupport.h"
#include "remote/ClientManager.h"
#include "remote/SlotsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using slotstest::idsOf;

// segment() returns shown: 0 edits the console's layout, and as the drops below show, a value n
// above 0 edits client slot n - 1.
struct View : StripListEditorView {
    QList<int> rows;
    int shown = 0;
    bool closed = false;
    void reloadTable() override {}
    QList<int> selectedRows() const override { return rows; }
    void setSelectedRows(const QList<int>& r) override { rows = r; }
    int segment() const override { return shown; }
    void closeWindow() override { closed = true; }
};
// Every question is cancelled.
struct NoPrompt : TextPrompt {
    std::optional<QString> askText(const QString&) override { return std::nullopt; }
};
// Records each message and answers button 1 to every question.
struct NoAlerts : Alerts {
    QStringList messages;
    void message(const QString& text) override { messages << text; }
    int ask(const QString&, const QString&, const QStringList&) override { return 1; }
};

// The "Command" field of each message, in the order received; a message without one gives an empty
// string.
QStringList commandsOf(const QList<QVariantMap>& messages) {
    QStringList out;
    for (const auto& m : messages) out << m.value("Command").toString();
    return out;
}

// The csID of each entry in a channel list, in list order.
QList<qint64> csIDsIn(const QVariant& channels) {
    QList<qint64> ids;
    for (const QVariant& entry : channels.toList()) ids << entry.toMap().value("csID").toLongLong();
    return ids;
}

TEST(StripListEditsOnTheLink, StationsGetTheEditedLayoutsAfterClose) {
    // A process-wide setting, fixed here so that the auto-solo state the stations receive does not
    // depend on what ran before.
    UserSettingsManager::sharedInstance().setHardSoloMutesAutoSolo(false);
    slotstest::Slots s;
    ClientManager server{loopbackLinkConfig()};
    // Sends from the slots go out through the loopback server, so the stations see them as frames.
    s.environment->sendDictionaryTo = [&](const QVariantMap& m, const QString& a) { server.sendDictionaryTo(m, a); };
    s.environment->sendDictionaryToEveryone = [&](const QVariantMap& m) { server.sendDictionaryToEveryone(m); };
    const QList<qint64> ids = s.addStrips(5);
    s.slot(1).updateWithControllers(s.strips());
    // Only slot 1's copy of strip 3 is auto-soloed; the console strip itself is left alone.
    s.slot(1).channelStripControllers()[3]->model().setAutoSolo(true);

    LongBufferManager::Collaborators h;
    // With no timer the history store does not sample on its own; it reads the console list
    // through the lambda below.
    h.runTimer = false;
    h.longRingBufLen = 10;
    h.strips = [&]() -> const ChannelStripList& { return s.strips(); };
    LongBufferManager history(std::move(h));

    ASSERT_TRUE(server.startListening());
    auto two = connectStation(server, "127.0.0.2");
    auto master = connectStation(server, "127.0.0.4");
    ASSERT_TRUE(two && master);
    ASSERT_TRUE(s.manager->addClient("127.0.0.2", 1));
    ASSERT_TRUE(s.manager->addClient("127.0.0.4", 4));
    kelmora::test::spin(100ms);
    // The frames sent on attach are waited for and then cleared, so that only the frames after
    // Close are compared.
    ASSERT_TRUE(awaitQueuedFrames(server, {two.get(), master.get()}));
    two->clearReceived();
    master->clearReceived();

    // A history replay runs on the monitor pair; Close ends it.
    PlaybackManager playback;
    // A nonzero delay stands for a running replay; Close must bring it back to 0.
    playback.setDelayInSamples(48000);
    StripEditsConsoleOnManagers::Collaborators with;
    with.playback = &playback;
    with.strips = s.console.get();
    with.history = &history;
    with.clientSlots = s.manager.get();
    with.link = &server;
    with.notifications = &NotificationCenter::defaultCenter();
    StripEditsConsoleOnManagers managers(with);
    View view;
    NoPrompt prompt;
    NoAlerts alerts;
    StripListEdits edits(*s.console, managers, view, prompt, alerts);
    QStringList posted;
    QObject owner;
    // Each notification name is recorded as it is posted; owner ties the observers' lifetime to
    // this scope.
    for (const QString& name : {Notifications::kChannelStripsEdited, Notifications::kChannelStripChecked})
        NotificationCenter::defaultCenter().addObserver(
            name, [&posted, name](const Notification&) { posted << name; }, &owner);

    // The console's strip 4 to the top; Client 2's strip 0 to the end of its layout.
    ASSERT_TRUE(edits.acceptDrop({4}, 0));
    // Segment 2 edits slot 1's layout, which holds the copies set up above.
    view.shown = 2;
    ASSERT_TRUE(edits.acceptDrop({0}, 5));
    view.shown = 0;
    ASSERT_TRUE(edits.closeClicked());
    EXPECT_TRUE(view.closed);
    EXPECT_EQ(playback.delayInSamples(), 0);
    EXPECT_EQ(posted, QStringList({Notifications::kChannelStripsEdited, Notifications::kChannelStripChecked}));

    // The full sequence of commands each station must receive after Close, with none missing or
    // extra.
    const QStringList expected{"WirelessInfo",   "AutoSoloedChannels", "Channels",    "WirelessInfo",
                               "SoloedChannels", "ActiveChannels",     "GroupStates", "AutoSoloedChannels",
                               "WirelessInfo",   "MicCheckArray"};
    for (auto* station : {two.get(), master.get()}) {
        SCOPED_TRACE(station->localAddress().toStdString());
        ASSERT_TRUE(station->waitForFrames(int(expected.size()))) << station->commands().join(',').toStdString();
        // The extra spin lets any surplus frame arrive, so that it shows up as a mismatch.
        kelmora::test::spin(100ms);
        EXPECT_EQ(commandsOf(station->messages()), expected);
    }
    // Dropping strip 4 at row 0 moves it to the top; the other strips keep their order.
    const QList<qint64> consoleOrder{ids[4], ids[0], ids[1], ids[2], ids[3]};
    EXPECT_EQ(idsOf(s.strips()), consoleOrder);
    // The station on slot 4 has no layout of its own, and its Channels list follows the console's
    // new order.
    EXPECT_EQ(csIDsIn(master->messagesWithCommand("Channels").value(0).value("Value")), consoleOrder);
    EXPECT_EQ(csIDsIn(two->messagesWithCommand("Channels").value(0).value("Value")),
              (QList<qint64>{ids[1], ids[2], ids[3], ids[4], ids[0]}));
    // Client 2's copy of strip 3 is its only auto-solo.
    EXPECT_EQ(two->messagesWithCommand("AutoSoloedChannels").value(0).value("Value").toList(),
              QVariantList{QVariant::fromValue<qint64>(ids[3])});
    // One mic-check entry for each of the five console strips.
    EXPECT_EQ(master->messagesWithCommand("MicCheckArray").value(0).value("Value").toList().size(), 5);
}

}  // namespace
