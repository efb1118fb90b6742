// The command dispatcher end to end: client stations over loopback send every command a station
// may send, and the console acts, refuses or passes the command on as the link's rules say.

#include "ClientCommandsTestSupport.h"
#include "core/NotificationNames.h"
#include "core/UserSettingsManager.h"
#include "remote/KeyedArchiver.h"

#include <gtest/gtest.h>

#include <functional>

using namespace commandstest;
using kelmora::test::waitUntil;

namespace {

// Builds a station message. An empty command leaves out the "Command" key altogether, which the
// "no command" case needs. An invalid value leaves out "Value". The extra keys are inserted last,
// so they would overwrite either key. For example, msg("PlaybackStarted", {}, {{"CSID", 1005},
// {"DelayInSamples", 4800}}) gives {Command, CSID, DelayInSamples} with no Value.
QVariantMap msg(const QString& command, const QVariant& value = {}, const QVariantMap& extra = {}) {
    QVariantMap m = command.isEmpty() ? QVariantMap{} : QVariantMap{{"Command", command}};
    if (value.isValid()) m.insert("Value", value);
    for (auto it = extra.begin(); it != extra.end(); ++it) m.insert(it.key(), it.value());
    return m;
}

// The sender is left out when it is an invalid QVariant. This lets a case show the console filling
// in the name the connection registered.
QVariantMap chatLine(const QString& message, const QVariant& sender, const QString& recipient) {
    QVariantMap m{{"message", message}, {"recipient", recipient}};
    if (sender.isValid()) m.insert("sender", sender);
    return m;
}

using Step = std::function<void(LinkConsole&, FakeClientStation&)>;

// One row of the table below. Each row runs against a fresh console, so rows cannot disturb each
// other.
struct Case {
    const char* name;
    int slot;  // the slot the station takes before (-1: none)
    Step before;  // more set-up, after the slot is taken
    QVariantMap message;
    // True when both stations must receive exactly one copy of the message, equal to what was
    // sent. False when neither may receive any.
    bool relayed;
    // Runs after the message has been handled and the echoes have been checked. It may be null.
    Step check;
};

// The loop asserts that the strips carry csIDs 1000..1005, so this csID matches no strip.
constexpr qint64 kNoStrip = 424242;

// The notifications a click of a station posts: {"index", "sender"}.
QList<QVariantMap> clickedBy(qint64 index, const QString& address) {
    // A one-element list, so comparing it with postedAs() also proves that exactly one
    // notification was posted.
    return {QVariantMap{{"index", index}, {"sender", address}}};
}

}  // namespace

// Every command of the station's table, and the refusals, one station at 127.0.0.2 (plus one
// watching at 127.0.0.3 that must see exactly the relayed commands). Only a station attached to a
// slot (after the command) is passed on.
TEST(ClientCommandsTest, EveryStationCommandActsAsStated) {
    const QString me = "127.0.0.2";
    // Waits for the ChatColors broadcast so the registration is fully handled before the counters
    // are settled and the messages cleared.
    const auto registerStage = [](LinkConsole&, FakeClientStation& st) {
        st.sendCommand("RegisterToChat", "Stage");
        ASSERT_TRUE(st.waitForCommand("ChatColors"));
    };
    const auto record = [](LinkConsole& c, FakeClientStation&) {
        // Console strip 5 records about 48000 samples (one second); Client 2's copy shares the recording.
        ASSERT_TRUE(c.s.strips()[5]->allocateAudioBuffer(1));
        // Called after the allocation, so the refreshed references can reach the buffer that was
        // just made.
        c.s.slot(1).updateLongBufferReferences();
    };
    // Gives console strip 2 (csID 1002, "third") a recording for the slot 4 cases. Those cases
    // check the console-wide playback state as well as the slot's.
    const auto masterRecord = [](LinkConsole& c, FakeClientStation&) {
        ASSERT_TRUE(c.s.strips()[2]->allocateAudioBuffer(1));
    };
    // Returns a step that sets the channel state of slot 1's strip copy at the given position. The
    // cases pair state 1 with Clear and state 2 with the hard-solo cases.
    const auto solo = [](quint64 state, int position) {
        return [state, position](LinkConsole& c, FakeClientStation&) {
            c.s.slot(1).channelStripControllers()[size_t(position)]->state().setChannelState(state);
        };
    };
    // Puts 5 clip warnings on console strip 1 (csID 1001). The ResetChannel cases can then show
    // the count falling to 0 or staying at 5.
    const auto clipped = [](LinkConsole& c, FakeClientStation&) { c.s.strips()[1]->state().setClipWarnings(5); };

    // The console's strips carry csIDs 1000..1005; strip 0 of Client 2 is console strip 5
    // (reversed order).
    const qint64 slotFirst = 1005;
    // With the slot's reversed order, 1001 sits at position 4 of slot 1's copies, which the
    // hard-mute check reads.
    const qint64 second = 1001;
    const qint64 third = 1002;
    // Every row is run by the loop below: slot taken, set-up, traffic settled, message sent,
    // echoes counted, then check.
    const Case cases[] = {
        {"version", 0, nullptr, msg("iOSClientVersion", "2.1"), true, nullptr},
        {"version from a station without a slot", -1, nullptr, msg("iOSClientVersion", "2.1"), false, nullptr},
        {"group click from a station without a slot", -1, nullptr, msg("GroupClicked", 2), false, nullptr},
        {"register to chat", 0, nullptr, msg("RegisterToChat", "Stage"), true,
         [&](LinkConsole& c, FakeClientStation& st) {
             // The console's list of chat clients must pair the new name with this station's
             // address.
             const auto clients = st.waitForCommand("ChatClients");
             ASSERT_TRUE(clients);
             EXPECT_TRUE(clients->value("Value").toList().contains(QVariantMap{{"chatName", "Stage"}, {"ip", me}}));
             const auto colours = st.waitForCommand("ChatColors");
             ASSERT_TRUE(colours);
             EXPECT_TRUE(colours->value("Value").toMap().contains("Stage"));
             // The chat manager ties the name to the connection, not to the address alone.
             EXPECT_EQ(c.chat->chatNameOf(connectionOf(c.server, st)), "Stage");
         }},
        {"register a non-text name", -1, nullptr, msg("RegisterToChat", 7), false,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.chat->chatClients().size(), 1u); }},
        {"register the console's own name", -1, nullptr, msg("RegisterToChat", kConsoleChatName), false,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.chat->chatClients().size(), 1u); }},
        {"chat line speaks for the registered name", 0, registerStage,
         msg("ChatMessageFromClient", chatLine("Ready", QVariant(), "All")), true,
         [](LinkConsole& c, FakeClientStation&) {
             // The line had no sender, yet exactly one ChatMessage is posted, under the registered
             // name.
             const auto lines = c.postedAs("ChatMessage");
             ASSERT_EQ(lines.size(), 1);
             EXPECT_EQ(lines[0].value("sender"), "Stage");
             EXPECT_EQ(c.chat->messages().last().message(), "Ready");
             EXPECT_EQ(c.chat->messages().last().sender(), "Stage");
         }},
        {"chat line of another type is passed on only", 0, registerStage,
         msg("ChatMessageFromClient", chatLine("Ping", "Stage", "All"), {{"type", 5}}), true,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_TRUE(c.postedAs("ChatMessage").isEmpty()); }},
        {"chat line from an unregistered station", -1, nullptr,
         msg("ChatMessageFromClient", chatLine("Hi", "Stage", "All")), false,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_TRUE(c.postedAs("ChatMessage").isEmpty()); }},
        {"chat line in the console's name", -1, registerStage,
         msg("ChatMessageFromClient", chatLine("All clear", kConsoleChatName, "All")), false,
         [](LinkConsole& c, FakeClientStation&) {
             // A line claiming the console's name is neither posted nor raises an alarm in the
             // chat window.
             EXPECT_TRUE(c.postedAs("ChatMessage").isEmpty());
             EXPECT_TRUE(c.chatWindow.alarms.isEmpty());
         }},
        {"channel clicked", 1, nullptr, msg("ChannelClicked", slotFirst), true,
         [&](LinkConsole& c, FakeClientStation& st) {
             // The CSClicked notification carries the clicked csID and the sender's address.
             ASSERT_EQ(c.postedAs("CSClicked").size(), 1);
             EXPECT_EQ(c.postedAs("CSClicked")[0], (QVariantMap{{"index", slotFirst}, {"sender", me}}));
             // The slot's new solo list came before the echo.
             const QStringList order = commandsOf(st.messages());
             // The slot's ActiveChannels update must reach the station before the relayed
             // ChannelClicked.
             EXPECT_LT(order.indexOf("ActiveChannels"), order.indexOf("ChannelClicked"));
             EXPECT_EQ(c.s.slot(1).activeChannels(), QVariantList{slotFirst});
         }},
        {"playback started", 1, record, msg("PlaybackStarted", {}, {{"CSID", slotFirst}, {"DelayInSamples", 4800}}),
         true,
         [&](LinkConsole& c, FakeClientStation&) {
             // On slot 1 the playback stays in the slot; the console-wide playback stays at -1.
             EXPECT_EQ(c.s.slot(1).playedCSID(), slotFirst);
             EXPECT_EQ(c.s.slot(1).delayInSamples(), 4800);
             EXPECT_EQ(c.playback.playedCSID(), -1);
         }},
        {"playback started on the master slot", 4, masterRecord,
         msg("PlaybackStarted", {}, {{"CSID", third}, {"DelayInSamples", 48000}}), true,
         [&](LinkConsole& c, FakeClientStation&) {
             // On slot 4 the playback is also taken over by the console-wide playback state.
             EXPECT_EQ(c.s.slot(4).playedCSID(), third);
             EXPECT_EQ(c.playback.playedCSID(), third);
             EXPECT_EQ(c.playback.delayInSamples(), 48000);
         }},
        {"playback beyond the recording", 1, record,
         msg("PlaybackStarted", {}, {{"CSID", slotFirst}, {"DelayInSamples", 1000000}}), false,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.slot(1).playedCSID(), -1); }},
        {"playback without delay", 1, record, msg("PlaybackStarted", {}, {{"CSID", slotFirst}}), false,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.slot(1).delayInSamples(), 0); }},
        {"playback of a negative delay", 1, record,
         msg("PlaybackStarted", {}, {{"CSID", slotFirst}, {"DelayInSamples", -5}}), false,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.slot(1).delayInSamples(), 0); }},
        {"playback of an unknown strip", 1, record,
         msg("PlaybackStarted", {}, {{"CSID", kNoStrip}, {"DelayInSamples", 100}}), false,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.slot(1).playedCSID(), -1); }},
        {"playback stopped", 4,
         [&](LinkConsole& c, FakeClientStation& st) {
             // Starts a real playback first, so PlaybackStopped has something to stop. The
             // assertions inside make the case fail here rather than at the check.
             ASSERT_TRUE(c.s.strips()[2]->allocateAudioBuffer(1));
             st.send(msg("PlaybackStarted", {}, {{"CSID", third}, {"DelayInSamples", 960}}));
             ASSERT_TRUE(st.waitForCommand("PlaybackStarted"));
             ASSERT_EQ(c.playback.playedCSID(), third);
         },
         msg("PlaybackStopped", {}, {{"CSID", third}}), true,
         [](LinkConsole& c, FakeClientStation&) {
             // Stopping resets the slot, the console-wide playback and the strip's playback
             // pointer together.
             EXPECT_EQ(c.s.slot(4).playedCSID(), -1);
             EXPECT_EQ(c.s.slot(4).delayInSamples(), 0);
             EXPECT_EQ(c.playback.playedCSID(), -1);
             EXPECT_EQ(c.s.strips()[2]->playbackPointer(), 0);
         }},
        {"solo on", 1, nullptr, msg("SoloOn", false), true,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_FALSE(c.s.slot(1).soloOn()); }},
        {"streaming mode AAC", 1, nullptr, msg("StreamingMode", 1), true,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_TRUE(c.s.slot(1).wantsCompressedAudio()); }},
        {"streaming mode 256 is PCM", 1,
         [](LinkConsole& c, FakeClientStation&) { c.s.slot(1).setWantsCompressedAudio(true); },
         msg("StreamingMode", 256), true,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_FALSE(c.s.slot(1).wantsCompressedAudio()); }},
        {"streaming channels", 1, nullptr, msg("StreamingChannels", 2), true,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.slot(1).streamingChannels(), 2); }},
        {"client ID with stream", -1, nullptr, msg("ClientID", 2, {{"WantsToStream", true}}), true,
         [&](LinkConsole& c, FakeClientStation& st) {
             // ClientID 2 attaches the station to slot 2, labelled "Client 3". WantsToStream also
             // adds the address to the slot's stream targets. The initial data burst ends with
             // InitialDataReady.
             EXPECT_EQ(c.s.slot(2).ipAddresses(), QStringList{me});
             EXPECT_EQ(c.s.slot(2).streamTo(), QStringList{me});
             EXPECT_EQ(c.clientsTexts.last(), "Connected to: Client 3");
             EXPECT_EQ(burstOf(st.messages()).last(), msg("InitialDataReady", true));
             // Attaching does not touch the streaming label.
             EXPECT_TRUE(c.streamingTexts.isEmpty());
         }},
        {"client ID with a list for a number takes slot 0", -1, nullptr, msg("ClientID", QVariantList{1, 2}), true,
         [&](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.slot(0).ipAddresses(), QStringList{me}); }},
        {"client ID as a huge real joins no slot", 1, nullptr, msg("ClientID", 1e300), false,
         [&](LinkConsole& c, FakeClientStation& st) {
             // A rejected ClientID still leaves the station detached from slot 1, which it took
             // before. That is why all five slots must be free and no initial data was sent.
             for (int slot = 0; slot < 5; ++slot) EXPECT_TRUE(c.s.slot(slot).isFree()) << slot;
             EXPECT_EQ(st.messagesWithCommand("InitialDataReady").size(), 0);
         }},
        {"client ID as a whole real takes that slot", -1, nullptr, msg("ClientID", 3.0), true,
         [&](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.slot(3).ipAddresses(), QStringList{me}); }},
        {"client ID as text takes slot 0", -1, nullptr, msg("ClientID", QStringLiteral("2")), true,
         [&](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.slot(0).ipAddresses(), QStringList{me}); }},
        {"client ID outside the slots", 1, nullptr, msg("ClientID", 7), false,
         [&](LinkConsole& c, FakeClientStation& st) {
             // The label shows a count rather than an empty list once the only attached station is
             // detached.
             EXPECT_TRUE(c.s.slot(1).isFree());
             EXPECT_EQ(c.clientsTexts.last(), "0 clients connected");  // not an empty list
             EXPECT_EQ(st.messagesWithCommand("InitialDataReady").size(), 0);
         }},
        {"existing players", 0, nullptr,
         msg("ExistingPlayers", QVariantList{QVariantMap{{"DisplayName", "Anna"}, {"Version", 3}}}), true,
         [&](LinkConsole& c, FakeClientStation&) {
             // The players a station reports are stored under the sender's address, with their
             // version.
             ASSERT_EQ(c.players.remoteExistingPlayers().value(me).size(), 1);
             EXPECT_EQ(c.players.remoteExistingPlayers().value(me)[0].version, 3);
         }},
        {"reset channel", 1, clipped, msg("ResetChannel", second), true,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.strips()[1]->state().clipWarnings(), 0); }},
        {"reset channel without a slot", -1, clipped, msg("ResetChannel", second), false,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.strips()[1]->state().clipWarnings(), 5); }},
        {"channel clicked from a station without a slot", -1, nullptr, msg("ChannelClicked", second), false,
         [&](LinkConsole& c, FakeClientStation&) {
             // Without a slot, the click is still posted for the console. It touches no solo list
             // and is not relayed.
             EXPECT_EQ(c.postedAs("CSClicked"), clickedBy(second, me));
             EXPECT_TRUE(c.s.console->solo().activeChannels().isEmpty());
         }},
        {"channel long clicked", 1, nullptr, msg("ChannelLongClicked", second), true,
         [&](LinkConsole& c, FakeClientStation&) {
             // A long click hard-solos only in the slot's copies; the console's solo stays empty.
             EXPECT_EQ(c.postedAs("CSLongClicked"), clickedBy(second, me));
             EXPECT_EQ(c.s.slot(1).hardSoloedChannels().size(), 1);
             EXPECT_TRUE(c.s.console->solo().hardSoloedChannels().isEmpty());
         }},
        {"channel check clicked", 1, registerStage, msg("ChannelCheckClicked", second), true,
         [&](LinkConsole& c, FakeClientStation& st) {
             // The mic check is stored on the console's strip for the current act, under the
             // station's chat name, and the new state is sent back to the station.
             EXPECT_EQ(c.postedAs("ChannelCheckClicked"), clickedBy(second, me));
             // The console's strip, checked in the station's chat name.
             const MicCheckState* check = c.s.strips()[1]->state().getMicCheckState(UserSettingsManager::sharedInstance().currentAct());
             ASSERT_NE(check, nullptr);
             EXPECT_TRUE(check->checked());
             EXPECT_EQ(check->user(), "Stage");
             EXPECT_FALSE(st.messagesWithCommand("MicCheckState").isEmpty());
         }},
        {"channel check clicked from a station without a slot or a chat name", -1, nullptr,
         msg("ChannelCheckClicked", second), false,
         [&](LinkConsole& c, FakeClientStation&) {
             // With no chat name the check is still made, but under the user name "Remote"; being
             // unattached, it is not relayed.
             const MicCheckState* check = c.s.strips()[1]->state().getMicCheckState(UserSettingsManager::sharedInstance().currentAct());
             ASSERT_NE(check, nullptr);
             EXPECT_TRUE(check->checked());
             EXPECT_EQ(check->user(), "Remote");
         }},
        {"hard mute clicked", 1, nullptr, msg("HardMuteClicked", second), true,
         [&](LinkConsole& c, FakeClientStation&) {
             // Hard mute goes to the slot's copy only; the console strip stays unmuted.
             EXPECT_EQ(c.postedAs("HardMuteClicked"), clickedBy(second, me));
             // The slot's copy (position 4 in its reversed order), not the console's strip.
             EXPECT_TRUE(c.s.slot(1).channelStripControllers()[4]->state().hardMuted());
             EXPECT_FALSE(c.s.strips()[1]->state().hardMuted());
         }},
        {"group long clicked", 1, nullptr, msg("GroupLongClicked", 3), true,
         [&](LinkConsole& c, FakeClientStation&) {
             // The group index is posted with the sender's address, as for strip clicks.
             EXPECT_EQ(c.postedAs("GroupLongClicked"), clickedBy(3, me));
         }},
        {"group clicked", 1, nullptr, msg("GroupClicked", 2), true,
         [&](LinkConsole& c, FakeClientStation&) {
             EXPECT_EQ(c.postedAs("GroupClicked"), clickedBy(2, me));
         }},
        {"active channels", 1, nullptr, msg("ActiveChannels", QVariantList{1}), true, nullptr},
        {"start stream", 1, nullptr, msg("StartStream"), true,
         [&](LinkConsole& c, FakeClientStation&) {
             // StartStream updates the streaming label, the slot's targets and the server's stream
             // host together.
             EXPECT_EQ(c.streamingTexts, QStringList{"Streaming to: " + me});
             EXPECT_EQ(c.s.slot(1).streamTo(), QStringList{me});
             EXPECT_EQ(c.server.streamHost(), me);
         }},
        {"start stream without a slot changes the label only", -1, nullptr, msg("StartStream"), false,
         [&](LinkConsole& c, FakeClientStation&) {
             // Without a slot only the label changes; no slot gains a stream target.
             EXPECT_EQ(c.streamingTexts, QStringList{"Streaming to: " + me});
             for (int slot = 0; slot < 5; ++slot) EXPECT_TRUE(c.s.slot(slot).streamTo().isEmpty());
         }},
        {"reset warnings", 1, nullptr, msg("ResetWarnings"), true,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.resets, 1); }},
        {"reset warnings without a slot", -1, nullptr, msg("ResetWarnings"), false,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.resets, 0); }},
        {"clear", 1, solo(1, 0), msg("Clear"), true,
         [](LinkConsole& c, FakeClientStation& st) {
             // Clear sends the emptied ActiveChannels list before the relayed Clear.
             EXPECT_TRUE(c.s.slot(1).activeChannels().isEmpty());
             const QStringList order = commandsOf(st.messages());
             EXPECT_LT(order.indexOf("ActiveChannels"), order.indexOf("Clear"));
         }},
        {"clear keeps hard solos", 1, solo(2, 0), msg("Clear"), true,
         [](LinkConsole& c, FakeClientStation&) { EXPECT_EQ(c.s.slot(1).hardSoloedChannels().size(), 1); }},
        {"hard clear", 1, solo(2, 0), msg("HardClear"), true,
         [](LinkConsole& c, FakeClientStation& st) {
             // HardClear drops the hard solos that Clear keeps, and sends the new SoloedChannels
             // list.
             EXPECT_TRUE(c.s.slot(1).hardSoloedChannels().isEmpty());
             EXPECT_FALSE(st.messagesWithCommand("SoloedChannels").isEmpty());
         }},
        {"stop stream", 1, [](LinkConsole& c, FakeClientStation&) { c.s.manager->startStreamTo("127.0.0.2"); },
         msg("StopStream"), true,
         [](LinkConsole& c, FakeClientStation&) {
             // The before step started the stream from the console side; StopStream must still
             // clear both the label and the slot.
             EXPECT_EQ(c.streamingTexts, QStringList{"Streaming: OFF"});
             EXPECT_TRUE(c.s.slot(1).streamTo().isEmpty());
         }},
        // What no station may send on: console messages, unknown names, no name at all.
        {"console command from a station", -1, nullptr, msg("ChannelWarnings", QVariantList{0, 1}), false, nullptr},
        {"chat line in the server's form", -1, nullptr,
         msg("ChatMessageFromServer", chatLine("Fake", kConsoleChatName, "All")), false, nullptr},
        {"unknown command", -1, nullptr, msg("Frobnicate", 1), false, nullptr},
        {"no command", -1, nullptr, msg(QString(), 1), false, nullptr},
    };

    // A fresh LinkConsole for each case keeps slots, chat names and counters from leaking into the
    // next case.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LinkConsole c;
        // The csID constants above rely on this exact order of strip IDs.
        ASSERT_EQ(c.ids, (QList<qint64>{1000, 1001, 1002, 1003, 1004, 1005}));
        auto st = c.station("127.0.0.2");
        auto watcher = c.station("127.0.0.3");
        ASSERT_TRUE(st && watcher);
        if (k.slot >= 0) { ASSERT_TRUE(LinkConsole::takeSlot(*st, k.slot)); }
        if (k.before) k.before(c, *st);
        // Lets the set-up traffic finish before the received messages are cleared, so it is not
        // mistaken for echoes.
        ASSERT_TRUE(c.settleAll(c.counting.handled, {st.get(), watcher.get()}));
        c.posted.clear();
        st->clearReceived();
        watcher->clearReceived();

        // Waiting for handled + 1 proves this very message was processed. Refused cases produce no
        // echo that could be waited for instead.
        const qint64 handled = c.counting.handled;
        ASSERT_TRUE(st->send(k.message));
        ASSERT_TRUE(c.settleAll(handled + 1, {st.get(), watcher.get()}));
        // Empty for the "no command" case, whose map has no Command key.
        const QString command = k.message.value("Command").toString();
        // Passed on as it came, to the sender and the others alike, or to nobody.
        for (FakeClientStation* s : {st.get(), watcher.get()}) {
            QList<QVariantMap> echoes = s->messagesWithCommand(command);
            // Drops the marker that carries the iOSClientVersion command, so only real echoes of
            // the version command are counted.
            echoes.removeAll(msg("iOSClientVersion", "console marker"));
            if (command.isEmpty()) {
                // With no command to filter on, the first message after clearing must be the
                // iOSClientVersion marker, not a relayed copy.
                EXPECT_EQ(s->messages().first().value("Command"), "iOSClientVersion");
            } else if (k.relayed) {
                // Exactly one copy reaches the sender and the watcher alike, and it must equal the
                // message as sent.
                ASSERT_EQ(echoes.size(), 1) << s->commands().join(',').toStdString();
                EXPECT_EQ(echoes[0], k.message);
            } else {
                EXPECT_TRUE(echoes.isEmpty()) << s->commands().join(',').toStdString();
            }
        }
        // Runs last, so it sees the console after the message and its echoes.
        if (k.check) k.check(c, *st);
    }
}

// The dispatcher's table is the list of what a station may send: one handler per command of the
// link's catalogue (spelled out as the stations send them), and nothing else is handled or passed on.
TEST(ClientCommandsTest, OneHandlerPerStationCommandAndNoOther) {
    // The 23 commands a station may send, spelled exactly as sent on the link.
    const QStringList catalogue{"iOSClientVersion",
                                "RegisterToChat",
                                "ChatMessageFromClient",
                                "ChannelClicked",
                                "PlaybackStarted",
                                "PlaybackStopped",
                                "SoloOn",
                                "StreamingMode",
                                "StreamingChannels",
                                "ClientID",
                                "ExistingPlayers",
                                "ResetChannel",
                                "ChannelLongClicked",
                                "ChannelCheckClicked",
                                "HardMuteClicked",
                                "GroupLongClicked",
                                "GroupClicked",
                                "ActiveChannels",
                                "StartStream",
                                "ResetWarnings",
                                "Clear",
                                "HardClear",
                                "StopStream"};
    const QStringList table = ClientCommandDispatcher::commandNames();
    // Equal sizes plus one match for each name means the table holds these names and no others,
    // with no duplicates.
    EXPECT_EQ(table.size(), catalogue.size());
    for (const QString& name : catalogue) EXPECT_EQ(table.count(name), 1) << name.toStdString();

    // A console is needed here only for its dispatcher and its record of posted notifications.
    LinkConsole c;
    // A message handed in without a connection is passed on when its name is in the table...
    EXPECT_TRUE(c.dispatcher->parseDictionary(msg("ActiveChannels", QVariantList{}), nullptr));
    // ...and refused when it is not: console messages, near misses, no name.
    for (const char* name : {"Channels", "ChatMessageFromServer", "channelclicked", "ChannelClicked ", ""}) {
        SCOPED_TRACE(name);
        // Matching is exact: changing case or adding a trailing space makes a name unknown.
        EXPECT_FALSE(table.contains(name));
        EXPECT_FALSE(c.dispatcher->parseDictionary(msg(name, 1), nullptr));
    }
    // Neither the accepted call nor the refused ones posted any notification.
    EXPECT_TRUE(c.posted.isEmpty());
}

// The echo carries the station's own bytes, not a re-archived copy.
TEST(ClientCommandsTest, RelayedCommandsKeepTheStationsBytes) {
    LinkConsole c;
    auto sender = c.station("127.0.0.2");
    auto other = c.station("127.0.0.3");
    ASSERT_TRUE(sender && other);
    ASSERT_TRUE(LinkConsole::takeSlot(*sender, 0));
    // A body the console's own archiver would not write: the property list's trailer carries a
    // sort version of 1 (readers ignore it, the console's writer leaves it 0), and an extra key.
    QByteArray body = KeyedArchiver::encodeMessage({{"Command", "GroupClicked"}, {"Value", 4}, {"ZStationNote", "x"}});
    // A binary property list ends in a 32-byte trailer whose byte 5 is the sort version. It must
    // start at 0 before being set to 1.
    ASSERT_GT(body.size(), 32);
    ASSERT_EQ(body[body.size() - 32 + 5], '\0');
    body[body.size() - 32 + 5] = '\1';
    // Sent under tag 77, while the relayed frame is expected with tag 123: the tag is the
    // console's, and only the body bytes are kept.
    ASSERT_TRUE(sender->sendFrame(body, 77));
    ASSERT_TRUE(other->waitForCommand("GroupClicked"));
    const auto frames = other->frames();
    EXPECT_EQ(frames.last().body, body);
    EXPECT_EQ(frames.last().bodyTag, 123);
}

// Two stations share Client 2: both see the slot's states, and one leaving keeps the slot.
TEST(ClientCommandsTest, TwoStationsInOneSlot) {
    LinkConsole c;
    auto a = c.station("127.0.0.2");
    auto b = c.station("127.0.0.3");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(LinkConsole::takeSlot(*a, 1));
    ASSERT_TRUE(LinkConsole::takeSlot(*b, 1));
    // Both addresses share slot 1 in the order they joined. The label names the slot once, not per
    // station.
    EXPECT_EQ(c.s.slot(1).ipAddresses(), (QStringList{"127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(c.clientsTexts.last(), "Connected to: Client 2");
    a->clearReceived();
    b->clearReceived();

    // ids[4] is csID 1004. A click from one station must update the solo list of both stations in
    // the slot.
    const qint64 csID = c.ids[4];
    a->sendCommand("ChannelClicked", csID);
    for (FakeClientStation* s : {a.get(), b.get()}) {
        ASSERT_TRUE(s->waitForCommand("ChannelClicked"));
        const auto active = s->messagesWithCommand("ActiveChannels");
        ASSERT_EQ(active.size(), 1);
        EXPECT_EQ(active[0].value("Value").toList(), QVariantList{csID});
    }

    // Waiting on the address list proves the disconnect was handled before the remaining station
    // acts.
    a->disconnectFromConsole();
    ASSERT_TRUE(waitUntil([&] { return c.s.slot(1).ipAddresses() == QStringList{"127.0.0.3"}; }));
    EXPECT_EQ(c.clientsTexts.last(), "Connected to: Client 2");
    // The remaining station still controls the slot: its Clear empties the shared solo list.
    b->sendCommand("Clear");
    ASSERT_TRUE(b->waitForCommand("Clear"));
    EXPECT_TRUE(c.s.slot(1).activeChannels().isEmpty());
}

// Chat lines flow between the console and the stations under the names their connections
// registered; a station leaving drops out of the list the others receive.
TEST(ClientCommandsTest, ChatLinesFlowBetweenConsoleAndStations) {
    LinkConsole c;
    auto stage = c.station("127.0.0.2");
    auto monitor = c.station("127.0.0.3");
    ASSERT_TRUE(stage && monitor);
    // The monitor waits for the colours broadcast caused by Stage's registration before
    // registering itself. Stage then waits for the second broadcast, caused by Monitor.
    stage->sendCommand("RegisterToChat", "Stage");
    ASSERT_TRUE(monitor->waitForCommand("ChatColors"));
    monitor->sendCommand("RegisterToChat", "Monitor");
    ASSERT_TRUE(stage->waitForCommand("ChatColors", 2));

    // Station to the console: stored, alarm on, forwarded to the sender's entry only.
    stage->send(msg("ChatMessageFromClient", chatLine("Mic 3 dead", "Stage", kConsoleChatName)));
    // A line sent to the console comes back only to the sender's chat entry, in the server's form.
    const auto toSender = stage->waitForCommand("ChatMessageFromServer");
    ASSERT_TRUE(toSender);
    EXPECT_EQ(toSender->value("Value").toMap().value("sender"), "Stage");
    EXPECT_EQ(c.chat->messages().last().message(), "Mic 3 dead");
    ASSERT_FALSE(c.chatWindow.alarms.isEmpty());
    // The last alarm state is on after a station writes to the console.
    EXPECT_TRUE(c.chatWindow.alarms.last());

    // The console to everybody: both stations receive it.
    NotificationCenter::defaultCenter().post(Notifications::kChatMessage, chatLine("Thanks", kConsoleChatName, "All"));
    for (FakeClientStation* s : {stage.get(), monitor.get()}) {
        // The stage already received one ChatMessageFromServer, so it waits for its second; the
        // monitor waits for its first.
        const auto line = s->waitForCommand("ChatMessageFromServer", s == stage.get() ? 2 : 1);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->value("Value").toMap().value("message"), "Thanks");
    }
    // The console's own line turns the alarm off again.
    EXPECT_FALSE(c.chatWindow.alarms.last());
    // The monitor got only the console's line, so the earlier line to the console was not sent to
    // it.
    EXPECT_EQ(monitor->messagesWithCommand("ChatMessageFromServer").size(), 1);

    stage->disconnectFromConsole();
    // The third ChatClients the monitor receives is the one sent after the stage left. It lists
    // the console, at "master", and the monitor only.
    const auto list = monitor->waitForCommand("ChatClients", 3);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->value("Value").toList(),
              (QVariantList{QVariantMap{{"chatName", kConsoleChatName}, {"ip", "master"}},
                            QVariantMap{{"chatName", "Monitor"}, {"ip", "127.0.0.3"}}}));
}
