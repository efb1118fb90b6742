/*
 * Tests the manager's warning pass. The signal-condition alert is raised from analysis counters
 * according to sensitivity, and low-RF and low-battery flags come from a receiver registry. The
 * file also covers no-signal dimming, the rotation of active alerts on tiles and clients, the four
 * lists sent to clients on each pass, client mode, and codes pushed from a server. The Warnings
 * fixture resets the user settings these rules read, wires receivers and clients into a console,
 * and records chat notifications until it is destroyed. Each test sets counters or receiver
 * fields, runs pass(), and checks strip state, tile logs and sent commands.
 */
#include "StripRulesTestSupport.h"
#include "core/NotificationNames.h"

#include "TestSupport.h"
#include "core/ChannelStripManager.h"
#include "core/FileLogger.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

using namespace rulestest;

namespace {

// A console of n strips with the receivers, clients and chat observer the warnings use. The
// "Master" slot has a client at 127.0.0.9 and slot 2 one at 127.0.0.4.
struct Warnings {
    Console console;
    Receivers receivers;
    Clients clients{*console.manager};
    QList<QVariantMap> chat;
    NotificationCenter::ObserverId chatObserver;

    explicit Warnings(int n = 1) : console(n) {
        UserSettingsManager& u = UserSettingsManager::sharedInstance();
        // Sensitivity 0 is the default row of the signal-condition table; RF uses a threshold of
        // 50 with recovery on, and battery uses thresholds of 30 % and 90 minutes.
        u.setWarningSensitivity(0);
        u.setDisableAllWarnings(false);
        u.setRfThreshold(50);
        u.setRfRecover(true);
        u.setBatThreshold(30);
        u.setBatTimeThreshold(90);
        // A no-signal threshold of 0 leaves every tile at full opacity, as the NoSignal test
        // shows.
        u.setNoSignalThreshold(0);
        u.setLogWarnings(false);
        clients.master().addresses = QStringList{"127.0.0.9"};
        clients.slot(2).addresses = QStringList{"127.0.0.4"};
        console.manager->setReceivers(&receivers);
        console.manager->setClients(&clients);
        // The default center is shared across tests, so the destructor removes this observer; its
        // lambda captures this.
        chatObserver = NotificationCenter::defaultCenter().addObserver(
            Notifications::kChatMessage, [this](const Notification& n) { chat << n.userInfo; });
    }
    ~Warnings() { NotificationCenter::defaultCenter().removeObserver(chatObserver); }

    ChannelStripState& state(int i = 0) { return console.strip(i).state(); }
    // Binds strip i to a new receiver heard from just now.
    ReceiverStatus& bind(int i, const QString& name) {
        console.strip(i).model().setWirelessName(name);
        return receivers.add(name);
    }
    void pass() { console.manager->warnings().updateWarnings(); }
    // The value list of the last message with the command.
    QVariantList list(const QString& command) { return clients.last(command)->value().toList(); }
    int scpMessages() { return int(clients.commands().count("SCPOnChannel")); }
};

struct SignalCase {
    const char* name;
    int sensitivity;
    QList<qint32> counters;  // peak, clip, symmetry, mean, hf, lpf
    bool raised;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class SignalCondition : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalCondition, RaisesByKindsAndTotalOrByPeakOrLowFrequency) {
    const SignalCase& c = GetParam();
    Warnings w;
    UserSettingsManager::sharedInstance().setWarningSensitivity(c.sensitivity);
    ChannelStripState& s = w.state();
    s.setPeakWarnings(c.counters[0]);
    s.setClipWarnings(c.counters[1]);
    s.setSymmetryWarnings(c.counters[2]);
    s.setMeanWarnings(c.counters[3]);
    s.setHfWarnings(c.counters[4]);
    s.setLpfWarnings(c.counters[5]);
    w.pass();
    EXPECT_EQ(s.warningOn(), c.raised);
    EXPECT_EQ(w.console.manager->warnings().isWarningOn(), c.raised);
    // A raised alert sends one SCPOnChannel message and posts one chat line.
    EXPECT_EQ(w.scpMessages(), c.raised ? 1 : 0);
    EXPECT_EQ(w.chat.size(), c.raised ? 1 : 0);
    EXPECT_EQ(s.warningAck(), c.raised);
    EXPECT_EQ(s.warningAddedToBuffer(), !c.raised);
    // An alert clears the counters; otherwise they stay and keep adding up.
    const QList<qint32> after{s.peakWarnings(), s.clipWarnings(), s.symmetryWarnings(),
                              s.meanWarnings(), s.hfWarnings(),   s.lpfWarnings()};
    EXPECT_EQ(after, c.raised ? QList<qint32>(6, 0) : c.counters);
}

// At sensitivity 0, three kinds totalling at least 11 raise (4+4+3 does; 4+4+2, and 10+10 over two
// kinds, do not). At 1, two kinds totalling 7 raise (4+3 does; 3+3, and a single kind of 7, do
// not). At 2, or any other value such as -4, a total of 2 raises. A peak count of 3, or any
// low-frequency count, raises at every sensitivity.
INSTANTIATE_TEST_SUITE_P(Table, SignalCondition,
                         ::testing::Values(SignalCase{"Default3KindsTotal11", 0, {0, 4, 4, 3, 0, 0}, true},
                                           SignalCase{"Default3KindsTotal10", 0, {0, 4, 4, 2, 0, 0}, false},
                                           SignalCase{"Default2KindsTotal20", 0, {0, 10, 10, 0, 0, 0}, false},
                                           SignalCase{"Medium1Kind", 1, {0, 7, 0, 0, 0, 0}, false},
                                           SignalCase{"Medium2KindsTotal7", 1, {0, 4, 0, 0, 3, 0}, true},
                                           SignalCase{"Medium2KindsTotal6", 1, {0, 3, 0, 0, 3, 0}, false},
                                           SignalCase{"HighClip2", 2, {0, 2, 0, 0, 0, 0}, true},
                                           SignalCase{"HighClip1", 2, {0, 1, 0, 0, 0, 0}, false},
                                           SignalCase{"OtherValueCountsAsHigh", -4, {0, 0, 0, 2, 0, 0}, true},
                                           SignalCase{"PeakThreeAtAnySensitivity", 0, {3, 0, 0, 0, 0, 0}, true},
                                           SignalCase{"PeakTwoIsOneKind", 0, {2, 0, 0, 0, 0, 0}, false},
                                           SignalCase{"LowFrequencyOnceAtAnySensitivity", 1, {0, 0, 0, 0, 0, 1}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalCondition, CountersAddUpOverPassesAndARepeatedAlertPostsNoNewChatLine) {
    Warnings w;
    ChannelStripState& s = w.state();
    s.setClipWarnings(4);
    s.setSymmetryWarnings(4);
    s.setMeanWarnings(2);
    // 4 + 4 + 2 totals 10, one short of the default threshold, so the counters are kept.
    w.pass();
    EXPECT_FALSE(s.warningOn());
    s.setMeanWarnings(s.meanWarnings() + 1);  // the analysis keeps counting between passes
    w.pass();
    // The extra mean count makes 11, which raises the alert.
    EXPECT_TRUE(s.warningOn());
    ASSERT_EQ(w.chat.size(), 1);
    EXPECT_EQ(
        w.chat[0],
        (QVariantMap{
            {"message", "SCP : Ch 1 (chan 1)"}, {"sender", "SCP : Ch 1 (chan 1)"}, {"recipient", "All"}, {"type", 1}}));
    // A peak count of 3 raises again while the alert is already on: a second SCPOnChannel goes to
    // every client and the counters are cleared, but no chat line is added.
    s.setPeakWarnings(3);
    w.pass();
    EXPECT_EQ(w.chat.size(), 1);
    EXPECT_EQ(w.scpMessages(), 2);
    EXPECT_EQ(s.peakWarnings(), 0);
    const auto scp = w.clients.last("SCPOnChannel");
    EXPECT_EQ(scp->address, "*");
    EXPECT_EQ(scp->value(), QVariant::fromValue<qint64>(101));

    // reset() clears the manager's overall warning flag.
    w.console.manager->warnings().reset();
    EXPECT_FALSE(w.console.manager->warnings().isWarningOn());
}

TEST(SignalCondition, LogFileLineOnlyWhenAsked) {
    Warnings w(2);
    // Logging is read at each pass: strip 1's alert is logged with its display name, while strip
    // 0's alert, raised after logging is switched off, is not.
    UserSettingsManager::sharedInstance().setLogWarnings(true);
    w.state(1).setLpfWarnings(1);
    w.pass();
    UserSettingsManager::sharedInstance().setLogWarnings(false);
    w.state(0).setLpfWarnings(1);
    w.pass();
    const QString log = QString::fromUtf8(kelmora::test::readFile(FileLogger::logFile()));
    EXPECT_TRUE(log.contains("SCP: SCP : Ch 2 (chan 2)")) << log.toStdString();
    EXPECT_FALSE(log.contains("Ch 1 (chan 1)"));
}

TEST(SignalCondition, DisableAllWarningsRaisesNothingAndClearsEveryFlag) {
    Warnings w;
    // RF of 10 is below the threshold of 50, so the first pass sets the RF flag.
    w.bind(0, "RX1").rf = 10;
    w.console.strip(0).model().setRfWarnEnabled(true);
    w.pass();
    ASSERT_TRUE(w.state().rfWarningOn());
    // With all warnings disabled, the next pass clears the flags set by hand and by the earlier
    // pass, and sends no alert.
    UserSettingsManager::sharedInstance().setDisableAllWarnings(true);
    w.state().setWarningOn(true);
    w.state().setBatWarningOn(true);
    w.state().setPeakWarnings(5);
    w.pass();
    EXPECT_FALSE(w.state().warningOn());
    EXPECT_FALSE(w.state().rfWarningOn());
    EXPECT_FALSE(w.state().batWarningOn());
    EXPECT_EQ(w.scpMessages(), 0);
    EXPECT_EQ(w.console.logs[0]->warningCodes.last(), quint64(ChannelWarningNone));
}

// receiver says whether the strip's name is registered; before and after are the strip's RF flag
// around one pass.
struct RfCase {
    const char* name;
    bool receiver;
    int rf;
    int threshold;
    bool enabled;
    bool recover;
    bool before;
    bool after;
};
void PrintTo(const RfCase& c, std::ostream* os) { *os << c.name; }

class LowRF : public ::testing::TestWithParam<RfCase> {};

TEST_P(LowRF, FollowsTheLevelOrLatches) {
    const RfCase& c = GetParam();
    Warnings w;
    UserSettingsManager::sharedInstance().setRfThreshold(c.threshold);
    UserSettingsManager::sharedInstance().setRfRecover(c.recover);
    w.console.strip(0).model().setRfWarnEnabled(c.enabled);
    if (c.receiver) {
        w.bind(0, "RX1").rf = c.rf;
    } else {
        w.console.strip(0).model().setWirelessName("RX1");  // a name the registry does not know
    }
    w.state().setRfWarningOn(c.before);
    w.pass();
    EXPECT_EQ(w.state().rfWarningOn(), c.after);
}

// A level below the threshold raises the flag. At or above it, the flag clears only when recovery
// is on and otherwise stays as it was. A level of -1 counts as below, an unregistered name counts
// as not below, and switching RF warnings off for the strip clears the flag. A threshold above 80
// or below 20 is treated as 20: at 90, 25 stays off and 19 raises; at 10, 15 raises. 80 itself is
// used as given.
INSTANTIATE_TEST_SUITE_P(Table, LowRF,
                         ::testing::Values(RfCase{"Below", true, 49, 50, true, true, false, true},
                                           RfCase{"AtThresholdRecovers", true, 50, 50, true, true, true, false},
                                           RfCase{"AtThresholdLatches", true, 50, 50, true, false, true, true},
                                           RfCase{"NotReportedCountsAsBelow", true, -1, 50, true, true, false, true},
                                           RfCase{"SwitchedOffForTheStrip", true, 10, 50, false, true, true, false},
                                           RfCase{"NoReceiverRecovers", false, 0, 50, true, true, true, false},
                                           RfCase{"NoReceiverLatches", false, 0, 50, true, false, true, true},
                                           RfCase{"ThresholdAbove80CountsAs20", true, 25, 90, true, true, false, false},
                                           RfCase{"ThresholdAbove80CountsAs20Below", true, 19, 90, true, true, false,
                                                  true},
                                           RfCase{"ThresholdBelow20CountsAs20", true, 15, 10, true, true, false, true},
                                           RfCase{"Threshold80Used", true, 79, 80, true, true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// minutes and percent are the receiver's reported battery time and charge, antennaA and antennaB
// its active flags, and before and after the strip's battery flag around one pass.
struct BatteryCase {
    const char* name;
    bool receiver;
    int minutes;
    int percent;
    bool antennaA;
    bool antennaB;
    bool before;
    bool after;
};
void PrintTo(const BatteryCase& c, std::ostream* os) { *os << c.name; }

class LowBattery : public ::testing::TestWithParam<BatteryCase> {};

// Thresholds: 30 % and 90 minutes.
TEST_P(LowBattery, ByMinutesWhenReportedElseByPercentage) {
    const BatteryCase& c = GetParam();
    Warnings w;
    if (c.receiver) {
        ReceiverStatus& r = w.bind(0, "RX1");
        // RF of 90 keeps the receiver above the RF threshold of 50.
        r.rf = 90;
        r.batteryMinutes = c.minutes;
        r.battery = c.percent;
        r.isA_active = c.antennaA;
        r.isB_active = c.antennaB;
    }
    w.state().setBatWarningOn(c.before);
    w.pass();
    EXPECT_EQ(w.state().batWarningOn(), c.after);
}

// Reported minutes at or below 90 raise the flag whatever the percentage, and minutes above 90
// clear it even at 5 %. With minutes -1, a percentage of 30 or less raises the flag when an
// antenna is active and leaves it as it was when none is. An unknown (-1) or higher percentage
// clears the flag, and so does having no receiver.
INSTANTIATE_TEST_SUITE_P(
    Table, LowBattery,
    ::testing::Values(BatteryCase{"MinutesLowWhateverPercent", true, 85, 100, true, false, false, true},
                      BatteryCase{"MinutesAtThreshold", true, 90, 100, false, false, false, true},
                      BatteryCase{"MinutesAboveWhateverPercent", true, 95, 5, true, true, true, false},
                      BatteryCase{"PercentLowAntennaA", true, -1, 25, true, false, false, true},
                      BatteryCase{"PercentLowAntennaB", true, 0, 30, false, true, false, true},
                      BatteryCase{"PercentLowNoAntennaKeepsOn", true, -1, 25, false, false, true, true},
                      BatteryCase{"PercentLowNoAntennaKeepsOff", true, -1, 25, false, false, false, false},
                      BatteryCase{"PercentUnknown", true, -1, -1, true, true, true, false},
                      BatteryCase{"PercentAbove", true, -1, 31, true, false, true, false},
                      BatteryCase{"NoReceiver", false, 0, 0, false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoSignal, DimsBelowTheThresholdUnlessSwitchedOff) {
    struct Case {
        int threshold;
        float rms;
        double opacity;
    };
    // At threshold -60, an RMS of -70 dims the tile to 0.3, while -50 and exactly -60 keep 1.0; a
    // threshold of 0 keeps 1.0 even at -200.
    for (const Case& c :
         {Case{-60, -70.0f, 0.3}, Case{-60, -50.0f, 1.0}, Case{-60, -60.0f, 1.0}, Case{0, -200.0f, 1.0}}) {
        SCOPED_TRACE(c.threshold);
        // A fresh fixture per case, because its constructor resets the shared settings and the
        // tile log must hold a single opacity.
        Warnings w;
        UserSettingsManager::sharedInstance().setNoSignalThreshold(c.threshold);
        w.state().setRms(c.rms);
        w.pass();
        EXPECT_EQ(w.console.logs[0]->opacity, (QList<double>{c.opacity}));
    }
}

// The tile and the clients step through the active alerts (signal condition, RF, battery), the
// clients one pass behind.
TEST(WarningRotation, TileAndClientsRotateInTheFixedOrder) {
    Warnings w;
    ReceiverStatus& r = w.bind(0, "RX1");
    // Three alerts at once: RF 10 with RF warnings on, 10 % battery with antenna A active, and one
    // low-frequency count.
    r.rf = 10;
    r.battery = 10;
    r.isA_active = true;
    w.console.strip(0).model().setRfWarnEnabled(true);
    w.state().setLpfWarnings(1);
    QList<quint64> toClients;
    for (int i = 0; i < 4; ++i) {
        w.pass();
        // Index 1 is the first strip's code, which follows its csID at index 0.
        toClients << w.list("ChannelWarnings")[1].value<quint64>();
    }
    // The tile shows 1, 3, 2 and then 1 again; the clients get 0 on the first pass and the tile's
    // code on each later one.
    EXPECT_EQ(w.console.logs[0]->warningCodes, (QList<quint64>{1, 3, 2, 1}));
    EXPECT_EQ(toClients, (QList<quint64>{0, 3, 2, 1}));

    // Two alerts alternate.
    Warnings two;
    // Battery minutes of 30 and a peak count of 3 give two alerts, shown as 1 and 2 in turn.
    ReceiverStatus& battery = two.bind(0, "RX2");
    battery.rf = 90;
    battery.batteryMinutes = 30;
    two.state().setPeakWarnings(3);
    toClients.clear();
    for (int i = 0; i < 4; ++i) {
        two.pass();
        toClients << two.list("ChannelWarnings")[1].value<quint64>();
    }
    EXPECT_EQ(two.console.logs[0]->warningCodes, (QList<quint64>{1, 2, 1, 2}));
    EXPECT_EQ(toClients, (QList<quint64>{0, 2, 1, 2}));
}

// The four lists: enabled strips only, in list order, csID then value; -2 for no data.
TEST(WarningLists, CarryEveryEnabledStripsReceiverData) {
    Warnings w(6);
    ReceiverStatus& live = w.bind(0, "RX live");
    live.battery = 80;
    live.batteryMinutes = 135;
    live.batteryString = "2:15";
    live.isA_active = true;
    live.isB_active = true;
    live.isD_active = true;
    live.quality = 4;
    ReceiverStatus& recorder = w.bind(1, "RX rec");
    recorder.battery = -1;
    recorder.deviceType = 16;
    recorder.quality = 1;
    ReceiverStatus& silent = w.bind(2, "RX silent");
    silent.battery = 55;
    silent.isA_active = true;
    silent.quality = 5;
    // Last heard six seconds before the registry clock, this receiver gives no list data and has
    // its quality reset.
    silent.lastSeen = w.receivers.clock - 6.0;
    w.console.strip(3).model().setWirelessName("RX unknown");
    // A name the registry lacks and this name both give -2 battery data.
    w.console.strip(4).model().setWirelessName("No device");
    // The disabled strip is left out of every list, and its tile gets no code.
    w.console.strip(5).model().setChannelEnabled(false);
    w.console.strip(5).state().setWarningOn(true);

    w.pass();

    // Five enabled strips: live data for 101, the recorder's own -1 for 102, and -2 for 103 to
    // 105.
    EXPECT_EQ(w.list("BatteryData"), (QVariantList{qint64(101), qint32(80), qint64(102), qint32(-1), qint64(103),
                                                   qint32(-2), qint64(104), qint32(-2), qint64(105), qint32(-2)}));
    EXPECT_EQ(w.list("BatteryTimeData"),
              (QVariantList{qint64(101), "2:15", qint64(102), "", qint64(103), "", qint64(104), "", qint64(105), ""}));
    // The A, B and D antenna flags make the string ABD; the other strips get an empty string.
    EXPECT_EQ(w.list("AntennaData"),
              (QVariantList{qint64(101), "ABD", qint64(102), "", qint64(103), "", qint64(104), "", qint64(105), ""}));
    EXPECT_EQ(w.list("ChannelWarnings"), (QVariantList{qint64(101), quint64(0), qint64(102), quint64(0), qint64(103),
                                                       quint64(0), qint64(104), quint64(0), qint64(105), quint64(0)}));
    // The disabled strip's alert stays frozen.
    EXPECT_TRUE(w.console.strip(5).state().warningOn());
    EXPECT_TRUE(w.console.logs[5]->warningCodes.isEmpty());

    // Tiles: live data, the recording flag in place of the quality, the silent receiver's quality
    // reset, no data for unknown names.
    EXPECT_EQ(w.console.logs[0]->batteryMinutes, (QList<int>{135}));
    EXPECT_EQ(w.console.logs[0]->batteryPower, (QList<int>{80}));
    EXPECT_EQ(w.console.logs[0]->quality, (QList<int>{4}));
    // The recorder's tile gets the recording flag 1 and no quality value.
    EXPECT_EQ(w.console.logs[1]->recording, (QList<int>{1}));
    EXPECT_TRUE(w.console.logs[1]->quality.isEmpty());
    EXPECT_EQ(w.console.logs[1]->timeAdded, (QList<bool>{false}));
    EXPECT_EQ(w.console.logs[2]->batteryPower, (QList<int>{-2}));
    EXPECT_EQ(w.console.logs[2]->antennas, (QStringList{""}));
    EXPECT_EQ(w.receivers.qualityResets, (QStringList{"RX silent"}));
    EXPECT_EQ(w.receivers.devices["RX silent"].quality, 0);
    EXPECT_EQ(w.console.logs[3]->batteryPower, (QList<int>{-2}));
    // The unknown name makes that tile remove its wireless display once.
    EXPECT_EQ(w.console.logs[3]->wirelessRemoved, 1);
    EXPECT_EQ(w.console.logs[4]->batteryPower, (QList<int>{-2, -2}));
    // A silent receiver still drives the rules with its last values.
    w.console.strip(2).model().setRfWarnEnabled(true);
    w.receivers.devices["RX silent"].rf = 5;
    w.pass();
    EXPECT_TRUE(w.console.strip(2).state().rfWarningOn());

    // Every address of every slot gets the four lists in order, each pass.
    const QStringList four{"ChannelWarnings", "BatteryData", "BatteryTimeData", "AntennaData"};
    // Two passes have run, so each address holds the four lists twice.
    EXPECT_EQ(w.clients.commands("127.0.0.4"), four + four);
    EXPECT_EQ(w.clients.commands("127.0.0.9"), four + four);
}

TEST(WarningLists, AreSentEmptyAndAClientConsoleEvaluatesNothing) {
    Warnings w(1);
    w.console.strip(0).model().setChannelEnabled(false);
    w.pass();
    EXPECT_TRUE(w.list("ChannelWarnings").isEmpty());
    // Four empty lists go to each of two addresses: 8 messages.
    EXPECT_EQ(w.clients.sent.size(), 8u);

    Warnings client(1);
    // In client mode the pass raises nothing and leaves the counters as they are, but the receiver
    // lists still go out.
    client.console.manager->hooks().actAsClient = [] { return true; };
    client.state().setPeakWarnings(9);
    client.bind(0, "RX").battery = 20;
    client.pass();
    EXPECT_FALSE(client.state().warningOn());
    EXPECT_EQ(client.state().peakWarnings(), 9);
    EXPECT_TRUE(client.console.logs[0]->warningCodes.isEmpty());
    // The receiver data still goes out.
    EXPECT_EQ(client.list("BatteryData"), (QVariantList{qint64(101), qint32(20)}));
}

TEST(WarningLists, CodesFromAServerGoToTheTilesTheyCover) {
    Warnings w(3);
    // Codes apply by position: four codes over three strips give tile 0 code 2 and tile 2 code 1,
    // and the fourth code has no tile; the second call reaches tile 0 only.
    w.console.manager->warnings().updateWarningsFromServer({2, 3, 1, 1});
    w.console.manager->warnings().updateWarningsFromServer({1});
    EXPECT_EQ(w.console.logs[0]->warningCodes, (QList<quint64>{2, 1}));
    EXPECT_EQ(w.console.logs[2]->warningCodes, (QList<quint64>{1}));
}

}  // namespace
