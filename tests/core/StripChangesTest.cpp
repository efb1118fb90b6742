#include "StripRulesTestSupport.h"

#include "core/ChannelStripManager.h"
#include "core/StripChanges.h"
#include "core/UserSettingsManager.h"

#include <gtest/gtest.h>

using namespace rulestest;

namespace {

// One delivery as a subscriber saw it.
struct Heard {
    QString who;
    qint64 csID;
    StripFields fields;
    StripSender by;
    bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& h, std::ostream* os) {
    *os << h.who.toStdString() << " " << h.csID << " fields " << h.fields.toInt() << " by "
        << (h.by.isConsole() ? -1 : h.by.slotIndex().value_or(-2));
}

StripChanges::Subscriber recorder(std::vector<Heard>& log, const QString& who) {
    return [&log, who](const StripChange& c) { log.push_back({who, c.strip.model().csID(), c.fields, c.by}); };
}

}  // namespace

// Every subscriber hears a change once, in the order it attached; the tile redraws before the
// others hear of the change; one attached during a delivery hears only the next change; a
// subscriber's own announcement is delivered at once (as a next change: the one attached just before
// hears it).
TEST(StripChanges, ChangeReachesEachSubscriberOnceInOrder) {
    Console console(2);
    StripChanges changes;
    std::vector<Heard> log;
    changes.subscribe(StripChanges::redrawTile);
    changes.subscribe([&](const StripChange& c) {
        log.push_back({QStringLiteral("after-tile redraws=%1").arg(console.logs[0]->redraws), c.strip.model().csID(),
                       c.fields, c.by});
    });
    changes.subscribe(recorder(log, QStringLiteral("second")));
    bool attached = false;
    changes.subscribe([&](const StripChange& c) {
        if (attached) return;
        attached = true;
        changes.subscribe(recorder(log, QStringLiteral("late")));
        // A change announced by a subscriber is delivered before the delivery goes on.
        changes.announce({console.strip(1), StripField::HardMute, c.by});
    });

    changes.announce(console.strip(0), StripField::SoloState);
    const StripSender me = StripSender::console();
    const std::vector<Heard> first{
        {QStringLiteral("after-tile redraws=1"), 101, StripField::SoloState, me},
        {QStringLiteral("second"), 101, StripField::SoloState, me},
        {QStringLiteral("after-tile redraws=1"), 102, StripField::HardMute, me},
        {QStringLiteral("second"), 102, StripField::HardMute, me},
        {QStringLiteral("late"), 102, StripField::HardMute, me},
    };
    EXPECT_EQ(log, first);
    EXPECT_EQ(console.logs[0]->redraws, 1);
    EXPECT_EQ(console.logs[1]->redraws, 1);

    log.clear();
    changes.announce(console.strip(0), StripField::MicCheck);
    EXPECT_EQ(log, (std::vector<Heard>{{QStringLiteral("after-tile redraws=2"), 101, StripField::MicCheck, me},
                                       {QStringLiteral("second"), 101, StripField::MicCheck, me},
                                       {QStringLiteral("late"), 101, StripField::MicCheck, me}}));
}

// A detached subscriber hears nothing more, also when it is detached in the middle of a delivery
// or by its subscription going; a subscription outliving its hub detaches nothing.
TEST(StripChanges, DetachedSubscriberStopsHearing) {
    Console console(1);
    auto changes = std::make_shared<StripChanges>();
    std::vector<Heard> log;
    StripChanges::SubscriberId third = 0;
    changes->subscribe([&](const StripChange&) { changes->unsubscribe(third); });
    const StripChanges::SubscriberId second = changes->subscribe(recorder(log, QStringLiteral("second")));
    third = changes->subscribe(recorder(log, QStringLiteral("third")));
    auto held = std::make_unique<StripChanges::Subscription>(changes, recorder(log, QStringLiteral("held")));
    EXPECT_EQ(changes->subscriberCount(), 4);

    changes->announce(console.strip(0), StripField::SoloState);
    EXPECT_EQ(log.size(), 2u);  // second and held; third was detached by the first
    EXPECT_EQ(changes->subscriberCount(), 3);

    changes->unsubscribe(second);
    held.reset();
    log.clear();
    changes->announce(console.strip(0), StripField::SoloState);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(changes->subscriberCount(), 1);

    StripChanges::Subscription orphan(changes, recorder(log, QStringLiteral("orphan")));
    changes.reset();
    orphan.reset();  // the hub is gone: nothing to detach from
}

// The strip actions announce their changes in the name of their sender: the console's own clicks
// as the console, a station's by its client slot; outside an action the sender is the console.
TEST(StripChanges, ChangeCarriesItsSender) {
    UserSettingsManager::sharedInstance().setHardSoloMutesAutoSolo(true);
    Console console(2);
    Clients clients(*console.manager);
    console.manager->setClients(&clients);
    clients.slot(1).addresses = QStringList{QStringLiteral("127.0.0.3")};
    // The slot's copies share the console's environment, as the client slots make them.
    for (const auto& c : console.list()) {
        clients.slot(1).strips.push_back(
            ChannelStripController::initFromDictionaryWithoutView(c->model().property(), console.env));
    }
    std::vector<Heard> log;
    const StripChanges::Subscription heard(console.env->changes, recorder(log, QStringLiteral("s")));
    StripActions& actions = console.manager->actions();
    const StripSender station = StripSender::fromAddress(&clients, QStringLiteral("127.0.0.3"));
    ASSERT_EQ(station.slotIndex(), 1);

    actions.hardMuteClick(102, StripSender::console());
    EXPECT_EQ(log, (std::vector<Heard>{{QStringLiteral("s"), 102, StripField::HardMute, StripSender::console()}}));

    log.clear();
    actions.click(101, station);  // on the slot's copy
    ASSERT_FALSE(log.empty());
    for (const Heard& h : log) {
        EXPECT_EQ(h.by, station);
        EXPECT_EQ(h.fields, StripFields(StripField::SoloState));
    }
    EXPECT_EQ(clients.slot(1).strips[0]->state().channelState(), quint64(ChannelSoloStateSolo));
    EXPECT_EQ(console.state(0), quint64(ChannelSoloStateOff));

    log.clear();
    console.env->changes->announce(console.strip(0), StripField::MicCheck);
    EXPECT_EQ(log, (std::vector<Heard>{{QStringLiteral("s"), 101, StripField::MicCheck, StripSender::console()}}));
}

// Station sync hears the replies to the stations announced on its hub, after the tiles heard the
// command's strip changes, and sends them; detached, it sends nothing while the rules still change
// the strips.
TEST(StripChanges, StationSyncSendsAnnouncedRepliesUntilDetached) {
    UserSettingsManager::sharedInstance().setMicCheckMode(false);
    UserSettingsManager::sharedInstance().setCurrentAct(0);
    Console console(2);
    Clients clients(*console.manager);
    console.manager->setClients(&clients);
    const QString address = QStringLiteral("127.0.0.3");
    clients.slot(1).addresses = QStringList{address};
    // A hub of its own, as the composition root makes it: the tiles, then station sync.
    auto changes = std::make_shared<StripChanges>();
    changes->subscribe(StripChanges::redrawTile);
    auto stations = std::make_unique<StripChanges::Subscription>(
        changes, [&](const StationChange& c) { console.manager->stations().deliver(c); });
    const std::shared_ptr<StripChanges> before = std::exchange(console.env->changes, changes);
    StripActions& actions = console.manager->actions();
    const StripSender station = StripSender::slot(1);

    // The slot has no copies: its hard-mute click changes nothing, and its hard mutes go anyway.
    actions.hardMuteClick(101, station);
    EXPECT_EQ(clients.commands(address), QStringList{ClientCommand::kHardMuteArray});

    clients.sent.clear();
    changes->announce(StationChange{StationReply::SlotStates, station, &clients.slot(1)});
    EXPECT_EQ(clients.commands(address),
              (QStringList{ClientCommand::kSoloedChannels, ClientCommand::kActiveChannels, ClientCommand::kGroupStates,
                           ClientCommand::kAutoSoloedChannels, ClientCommand::kWirelessInfo}));

    // The console's check: the tile redraws, then every station gets the record.
    clients.sent.clear();
    const int redraws0 = console.logs[0]->redraws;
    const int redraws1 = console.logs[1]->redraws;
    actions.checkClick(102, StripSender::console(), QStringLiteral("FOH"));
    EXPECT_EQ(console.logs[1]->redraws, redraws1 + 1);
    ASSERT_EQ(clients.commands(), QStringList{ClientCommand::kMicCheckState});
    const QVariantMap record = clients.sent[0].value().toMap();
    EXPECT_EQ(clients.sent[0].address, QStringLiteral("*"));
    EXPECT_EQ(record.value(QStringLiteral("csID")).toLongLong(), 102);
    EXPECT_EQ(record.value(QStringLiteral("user")).toString(), QStringLiteral("FOH"));
    EXPECT_TRUE(record.value(QStringLiteral("checked")).toBool());
    // A station's check outside mic-check mode is sent, not redrawn.
    clients.sent.clear();
    actions.checkClick(101, station, QStringLiteral("Stage"));
    EXPECT_EQ(console.logs[0]->redraws, redraws0);
    EXPECT_EQ(clients.commands(), QStringList{ClientCommand::kMicCheckState});

    stations.reset();
    clients.sent.clear();
    actions.hardMuteClick(101, StripSender::console());
    actions.checkClick(102, StripSender::console(), QStringLiteral("FOH"));
    changes->announce(StationChange{StationReply::SlotStates, station, &clients.slot(1)});
    EXPECT_TRUE(clients.sent.empty());
    EXPECT_TRUE(console.strip(0).state().hardMuted());
    EXPECT_EQ(console.logs[0]->redraws, redraws0 + 1);
    console.env->changes = before;
}
