// The start-up device dialog's controller: devices by identifier, the sample-rate check, the
// previous show file and the automatic launch countdown.

#include "ShellFakes.h"
#include "TestSupport.h"
#include "app/shell/AdvancedSettingsViewController.h"
#include "app/shell/PreferencesViewController.h"
#include "app/shell/ViewController.h"
#include "core/StoredKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// Device list that answers from the two lists the rig fills and reports no current input or output
// device, so the dialog's selection comes only from what the tests store under the device
// identifier keys.
struct FixedDevices : AudioDeviceList {
    QList<AudioDevice> in, out;
    QList<AudioDevice> inputDevices() override { return in; }
    QList<AudioDevice> outputDevices() override { return out; }
    std::optional<AudioDevice> currentInputDevice() override { return std::nullopt; }
    std::optional<AudioDevice> currentOutputDevice() override { return std::nullopt; }
};

struct Rig {
    Log log;
    ScriptedAlerts alerts{log};
    FixedDevices devices;
    // Sample rate for each device identifier, read through c.sampleRate; an identifier missing
    // from the map reads 0.0, because QMap::value returns a default-constructed double.
    QMap<QString, double> rates;
    bool crashed = false;
    // Each hand-over is recorded as input, output and file joined by single spaces, so a hand-over
    // without a show file ends in a space, as in "card-b card-b ".
    QStringList handOvers;
    int closed = 0;
    SegueRouter segues;
    // Output identifier of each client start; c.startClient returns clientTakesOver, which the
    // advanced-sheet test flips to see when the dialog closes.
    QStringList clientStarts;
    bool clientTakesOver = false;
    std::unique_ptr<PreferencesViewController> dialog;
    Rig() {
        // Clears the stored defaults before the dialog is built, so no device identifiers,
        // previous show file or countdown settings carry over from an earlier Rig.
        UserDefaults::standard().clear();
        // Two devices share a name: each item keeps its own identifier.
        devices.in = {{"Card", "card-a", 1, 2, 2}, {"Card", "card-b", 2, 8, 8}, {"Mics", "mics", 3, 4, 0}};
        devices.out = {{"Card", "card-a", 1, 2, 2}, {"Card", "card-b", 2, 8, 8}};
        // The sampleRate lambda reads this map when it is called, so a test may replace rig.rates
        // after construction and before appear(), as the rate test does.
        rates = {{"card-a", 48000}, {"card-b", 48000}, {"mics", 48000}};
        PreferencesViewController::Collaborators c;
        c.settings = &UserSettingsManager::sharedInstance();
        c.devices = &devices;
        c.sampleRate = [this](const AudioDevice& d) { return rates.value(d.uid); };
        c.alerts = &alerts;
        c.previousRunCrashed = [this] { return crashed; };
        c.devicesChanged = [this](const QString& in, const QString& out, const QString& file) {
            handOvers << in + " " + out + " " + file;
        };
        c.close = [this] { ++closed; };
        // The tests drive the countdown themselves, one tick() per second.
        c.runTimer = false;
        c.segues = &segues;
        c.startClient = [this](const QString& out) {
            clientStarts << out;
            return clientTakesOver;
        };
        // The dialog is built last, once every collaborator is set; its lambdas capture this, and
        // as the last member it is also destroyed first, before the state they touch.
        dialog = std::make_unique<PreferencesViewController>(c);
    }
};

}  // namespace

TEST(PreferencesViewController, HandsOverTheIdentifiersOfTheSelectedItems) {
    Rig rig;
    UserDefaults::standard().setValue(DefaultsKey::inputDeviceUID, "card-b");
    UserDefaults::standard().setValue(DefaultsKey::outputDeviceUID, "card-b");
    // With "card-b" stored, both selections land on index 1, the second item named "Card". A match
    // on the name would have picked index 0.
    rig.dialog->appear();
    EXPECT_EQ(rig.dialog->inputIndex(), 1);
    EXPECT_EQ(rig.dialog->outputIndex(), 1);
    EXPECT_FALSE(rig.dialog->previousEnabled());  // no previous show file
    rig.dialog->confirmClicked();
    // Input and output identifiers, then an empty file name, because no previous show file is
    // stored.
    EXPECT_EQ(rig.handOvers, QStringList{"card-b card-b "});
    EXPECT_EQ(rig.closed, 1);
}

TEST(PreferencesViewController, RefusesUnequalOrUnsupportedRates) {
    struct Case {
        double in, out;
        bool handOver;
    };
    // 48000 and 96000 pairs pass. 48000 with 44100 fails because the rates differ. 44100 with
    // 44100 fails even though both are equal, so equal rates alone do not pass.
    for (const Case c :
         {Case{48000, 48000, true}, Case{96000, 96000, true}, Case{48000, 44100, false}, Case{44100, 44100, false}}) {
        Rig rig;
        rig.rates = {{"card-a", c.in}, {"card-b", c.out}};
        rig.dialog->appear();
        // Index 0 is card-a and index 1 is card-b in both lists, so the input reads c.in and the
        // output reads c.out.
        rig.dialog->setInputIndex(0);
        rig.dialog->setOutputIndex(1);
        rig.dialog->confirmClicked();
        EXPECT_EQ(!rig.handOvers.isEmpty(), c.handOver) << c.in << " " << c.out;
        if (!c.handOver) {
            ASSERT_EQ(rig.alerts.messages.size(), 1);
            // arg(c.in, 0, 'f', 2) gives two decimals, so the 48000/44100 case expects "Your
            // settings are 48000.00 Hz for Card and 44100.00 Hz for Card". Both devices share the
            // name.
            EXPECT_TRUE(
                rig.alerts.messages[0].contains(QStringLiteral("Your settings are %1 Hz for Card and %2 Hz for Card")
                                                    .arg(c.in, 0, 'f', 2)
                                                    .arg(c.out, 0, 'f', 2)));
            EXPECT_EQ(rig.closed, 0);
        }
    }
}

TEST(PreferencesViewController, CountsDownToThePreviousShowUnlessThePreviousRunCrashed) {
    QTemporaryDir dir;
    const QString show = dir.filePath("show.klf2");
    // The file must exist before it counts as a previous show; its content does not matter here.
    kelmora::test::writeFile(show, "x");
    for (const bool crashed : {false, true}) {
        Rig rig;
        rig.crashed = crashed;
        UserDefaults& d = UserDefaults::standard();
        d.setValue(DefaultsKey::inputDeviceUID, "mics");
        d.setValue(DefaultsKey::outputDeviceUID, "card-a");
        d.setValue("PreviousShowFile", show);
        d.setValue("autoLaunch", 1);
        d.setValue("autoLaunchTime", 5);
        rig.dialog->appear();
        EXPECT_TRUE(rig.dialog->previousEnabled());
        // The countdown starts in both cases; a crashed previous run only stops the hand-over at
        // the end.
        ASSERT_TRUE(rig.dialog->countdownRunning());
        // Starting from 5 seconds, the first tick shows 4 and the fifth shows 0, after which the
        // countdown has ended.
        for (int i = 4; i >= 0; --i) {
            rig.dialog->tick();
            EXPECT_EQ(rig.dialog->statusText(), QStringLiteral("Launching automatically in %1 seconds...").arg(i));
        }
        EXPECT_FALSE(rig.dialog->countdownRunning());
        // Without a crash, the show file's path is handed over as the third part. After a crash
        // nothing is handed over, even though the countdown reached zero.
        EXPECT_EQ(rig.handOvers, crashed ? QStringList() : QStringList{"mics card-a " + show}) << crashed;
        rig.dialog->tick();  // ended: never fires again
        EXPECT_LE(rig.handOvers.size(), 1);
    }
    // A first-version previous file is never offered.
    Rig rig;
    // Same content but the ".klf" extension rather than ".klf2". No autoLaunch is stored for this
    // check.
    const QString old = dir.filePath("show.klf");
    kelmora::test::writeFile(old, "x");
    UserDefaults::standard().setValue(DefaultsKey::inputDeviceUID, "mics");
    UserDefaults::standard().setValue(DefaultsKey::outputDeviceUID, "card-a");
    UserDefaults::standard().setValue("PreviousShowFile", old);
    rig.dialog->appear();
    EXPECT_FALSE(rig.dialog->previousEnabled());
}

TEST(PreferencesViewController, SecondsAreKeptWithinFiveToAHundred) {
    Rig rig;
    rig.dialog->appear();
    // What the field shows afterwards is what is stored: a ticked box always has a countdown.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"1000", "100"}, {"3", "5"}, {"", "5"}, {"12", "12"}, {" 100 ", "100"}, {"5", "5"}};
    for (const auto& c : cases) {
        // secondsChanged returns the text the field shows, and the next line checks that the same
        // text is stored under autoLaunchTime.
        EXPECT_EQ(rig.dialog->secondsChanged(c.typed), c.shown) << c.typed;
        EXPECT_EQ(UserDefaults::standard().value("autoLaunchTime").toString(), c.shown) << c.typed;
    }
}

TEST(PreferencesViewController, AdvancedSheetStoresTheClientSettingsAndSwitchesTheConfirmButton) {
    QTemporaryDir dir;
    const QString show = dir.filePath("show.klf2");
    kelmora::test::writeFile(show, "x");
    // A shared instance used by every Rig, so each case resets act as client and chat mode first,
    // and the end of the test restores them.
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    struct Case {
        bool previousShow;  // a previous show file that can be taken with the stored devices
        bool actAsClient;
        const char* title;
        bool inputEnabled, previousEnabled;
    };
    // As a client, the button reads "Start client" and both the input and the previous show are
    // disabled. Otherwise the button reads "Confirm", and the previous show is enabled only when a
    // file is stored.
    for (const Case c : {Case{true, true, "Start client", false, false}, Case{true, false, "Confirm", true, true},
                         Case{false, false, "Confirm", true, false}}) {
        Rig rig;
        UserDefaults& d = UserDefaults::standard();
        d.setValue(DefaultsKey::inputDeviceUID, "mics");
        d.setValue(DefaultsKey::outputDeviceUID, "card-a");
        if (c.previousShow) d.setValue("PreviousShowFile", show);
        d.setValue("autoLaunch", 1);
        d.setValue("autoLaunchTime", 5);
        settings.setActAsClient(false);
        settings.setChatMode(0);
        AdvancedSettingsViewController sheet(settings, rig.alerts);
        int dismissed = 0;
        sheet.dismiss = [&] { ++dismissed; };
        // The router runs this when the dialog performs kAdvancedSegue, so prepareAdvanced
        // receives the sheet during advancedClicked().
        rig.segues.setWindow(PreferencesViewController::kAdvancedSegue, [&] { rig.dialog->prepareAdvanced(sheet); });
        rig.dialog->appear();
        EXPECT_EQ(rig.dialog->countdownRunning(), c.previousShow);

        // Opening the sheet stops the countdown and makes the dialog its delegate.
        rig.dialog->advancedClicked();
        EXPECT_FALSE(rig.dialog->countdownRunning());
        EXPECT_EQ(sheet.delegate(), rig.dialog.get());
        // The sheet opens with act as client off, chat mode off and the identifier currently held
        // by settings.
        EXPECT_EQ(sheet.appear(), (AdvancedSettingsViewController::Values{false, false, settings.chatIdentifier()}));
        // Closing stores act as client per case, chat mode on and the identifier "stage-master",
        // and calls dismiss once.
        sheet.close({c.actAsClient, true, "stage-master"});
        EXPECT_EQ(dismissed, 1);
        EXPECT_EQ(settings.actAsClient(), c.actAsClient);
        EXPECT_EQ(settings.chatMode(), 1);
        EXPECT_EQ(settings.chatIdentifier(), "stage-master");
        // Chat mode and the identifier are written with the other settings; act as client never.
        const QVariantMap stored = UserDefaults(UserDefaults::standardPath()).value("UserSettings").toMap();
        EXPECT_EQ(stored.value("chatIdentifier").toString(), "stage-master");
        EXPECT_EQ(stored.value("chatMode").toInt(), 1);
        EXPECT_FALSE(stored.value("actAsClient").toBool());
        EXPECT_EQ(rig.dialog->confirmTitle(), c.title);
        EXPECT_EQ(rig.dialog->inputEnabled(), c.inputEnabled);
        EXPECT_EQ(rig.dialog->previousEnabled(), c.previousEnabled);

        // Start client: no rate check, no hand-over; the dialog closes only when the client took over.
        rig.rates = {};
        rig.dialog->confirmClicked();
        if (c.actAsClient) {
            // The client is started with the output identifier only.
            EXPECT_EQ(rig.clientStarts, QStringList{"card-a"});
            EXPECT_TRUE(rig.handOvers.isEmpty());
            EXPECT_EQ(rig.closed, 0);
            EXPECT_TRUE(rig.alerts.messages.isEmpty());
            rig.clientTakesOver = true;
            // The same confirm, now reported as taken over, closes the dialog.
            rig.dialog->confirmClicked();
            EXPECT_EQ(rig.closed, 1);
        } else {
            EXPECT_TRUE(rig.clientStarts.isEmpty());
            EXPECT_EQ(rig.alerts.messages.size(), 1);  // the rate check of a console start
        }
    }
    // Restores the shared settings so later tests start with act as client off, chat mode 0 and
    // the identifier "kelmora_chat".
    settings.setActAsClient(false);
    settings.setChatMode(0);
    settings.setChatIdentifier(QStringLiteral("kelmora_chat"));
}
