/*
 * Drives the start-up preferences dialog. appear() reads the stored device UIDs and launch
 * settings, picks device indices, and may start a one-second countdown. When that countdown
 * reaches zero, tick() checks the devices and the crash status and then opens the previous show
 * file through previousClicked. confirm() either starts a client or checks that the sample rates
 * match before passing devices and show file to the collaborators. Every button and field change
 * stops the countdown. All collaborators except settings are optional and are tested before use.
 */
#include "app/shell/PreferencesViewController.h"

#include "app/shell/ShellInterfaces.h"
#include "app/shell/ShowFile.h"
#include "app/shell/ViewController.h"
#include "core/StoredKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

PreferencesViewController::PreferencesViewController(Collaborators collaborators) : c_(std::move(collaborators)) {
    KELMORA_ASSERT_MAIN_THREAD();
}

PreferencesViewController::~PreferencesViewController() = default;

// Uses the injected defaults when given; otherwise it falls back to those owned by the settings
// manager.
UserDefaults& PreferencesViewController::defaults() const { return c_.defaults ? *c_.defaults : settings().defaults(); }
// Settings is the one required collaborator, and this is asserted.
UserSettingsManager& PreferencesViewController::settings() const {
    Q_ASSERT(c_.settings);
    return *c_.settings;
}

// A stored UID that matches no device leaves index 0. Since the loops do not break, a UID listed
// twice selects its last match.
void PreferencesViewController::appear() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QString inUID = defaults().value(DefaultsKey::inputDeviceUID).toString();
    const QString outUID = defaults().value(DefaultsKey::outputDeviceUID).toString();
    inputs_ = c_.devices ? c_.devices->inputDevices() : QList<AudioDevice>();
    outputs_ = c_.devices ? c_.devices->outputDevices() : QList<AudioDevice>();
    inputIndex_ = 0;
    outputIndex_ = 0;
    for (int i = 0; i < inputs_.size(); ++i) {
        if (inputs_[i].uid == inUID) inputIndex_ = i;
    }
    for (int i = 0; i < outputs_.size(); ++i) {
        if (outputs_[i].uid == outUID) outputIndex_ = i;
    }
    inputEnabled_ = !settings().actAsClient();
    confirmTitle_ = settings().actAsClient() ? QStringLiteral("Start client") : QStringLiteral("Confirm");
    // The text is set only when a time is stored; a value that is not an integer reads as 0.
    const QVariant seconds = defaults().value(DefaultsKey::autoLaunchTime);
    if (seconds.isValid()) launchTimeText_ = QString::number(PropertyList::integerOr(seconds, 0));
    if (defaults().contains(DefaultsKey::autoLaunch)) {
        autoLaunch_ = PropertyList::integerOr(defaults().value(DefaultsKey::autoLaunch), 0) != 0;
    }
    const QString previous = defaults().value(DefaultsKey::previousShowFile).toString();
    // Thanks to short-circuiting, defaultDevicesFound, which enumerates and logs the devices, runs
    // only when the suffix matches and both UID keys are stored.
    previousAllowed_ = QFileInfo(previous).suffix() == ShowFile::kExtension &&
                       defaults().contains(DefaultsKey::inputDeviceUID) &&
                       defaults().contains(DefaultsKey::outputDeviceUID) && defaultDevicesFound(inUID, outUID) &&
                       QFileInfo::exists(previous);
    previousEnabled_ = previousAllowed_ && !settings().actAsClient();
    if (previousEnabled_) {
        const qint64 time = PropertyList::integerOr(seconds, 0);
        // A countdown starts only when auto-launch is on and the time is 5..100 s, e.g. a stored 3
        // starts none. Without runTimer, countdownRunning_ is set but tick() must be driven from
        // outside.
        if (autoLaunch_ && time >= 5 && time <= 100) {
            timeLeft_ = int(time);
            countdownRunning_ = true;
            if (c_.runTimer) {
                timer_ = std::make_unique<QTimer>();
                timer_->setInterval(1000);
                QObject::connect(timer_.get(), &QTimer::timeout, [this] { tick(); });
                timer_->start();
            }
        }
    }
}

// tick() decrements before testing, so from timeLeft_ 5 the fifth tick reaches 0 and launches. The
// status shows 4, 3, 2, 1 and then 0 seconds.
void PreferencesViewController::tick() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!countdownRunning_) return;
    --timeLeft_;
    statusText_ = QStringLiteral("Launching automatically in %1 seconds...").arg(timeLeft_);
    if (c_.changed) c_.changed();
    if (timeLeft_ >= 1) return;
    // The countdown stops before the checks, so a failed check ends auto-launch instead of
    // repeating every second.
    stopCountdown();
    const QString in = defaults().value(DefaultsKey::inputDeviceUID).toString();
    const QString out = defaults().value(DefaultsKey::outputDeviceUID).toString();
    if (!defaultDevicesFound(in, out)) {
        if (c_.alerts) c_.alerts->message(QStringLiteral("Audio devices not yet available (%1 - %2)!").arg(in, out));
        return;
    }
    // After a crashed run, nothing is launched automatically, and the countdown is already
    // stopped.
    if (c_.previousRunCrashed && c_.previousRunCrashed()) return;
    previousClicked();
}

void PreferencesViewController::stopCountdown() {
    countdownRunning_ = false;
    if (timer_) timer_->stop();
}

// Each flag becomes true once any listed device matches. With no device source, the result is
// false.
bool PreferencesViewController::defaultDevicesFound(const QString& inputUID, const QString& outputUID) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!c_.devices) return false;
    bool in = false;
    bool out = false;
    for (const AudioDevice& d : c_.devices->inputDevices()) {
        qInfo().noquote() << QStringLiteral("FOUND %1").arg(d.uid);
        in = in || d.uid == inputUID;
    }
    for (const AudioDevice& d : c_.devices->outputDevices()) {
        qInfo().noquote() << QStringLiteral("FOUND %1").arg(d.uid);
        out = out || d.uid == outputUID;
    }
    return in && out;
}

void PreferencesViewController::confirmClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    confirm(QString());
}

void PreferencesViewController::previousClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    confirm(defaults().value(DefaultsKey::previousShowFile).toString());
}

void PreferencesViewController::cancelClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    stopCountdown();
    if (c_.close) c_.close();
}

void PreferencesViewController::quitClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    stopCountdown();
    if (c_.quit) c_.quit();
}

// Stored as 1 or 0 and flushed at once. Any running countdown stops even when the box is ticked; a
// new one starts only on the next appear().
void PreferencesViewController::launchChanged(bool on) {
    KELMORA_ASSERT_MAIN_THREAD();
    autoLaunch_ = on;
    defaults().setValue(DefaultsKey::autoLaunch, on ? 1 : 0);
    defaults().synchronize();
    stopCountdown();
}

// Worked clamps: "3" gives 5, "250" gives 100, and "abc" reads as 0 and gives 5.
QString PreferencesViewController::secondsChanged(const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    stopCountdown();
    // The field takes 5 to 100 seconds; a value outside is brought to the nearest end, and what
    // the field then shows is what is stored, so a ticked box always has a countdown to run.
    const int n = std::clamp(text.trimmed().toInt(), kMinLaunchSeconds, kMaxLaunchSeconds);
    defaults().setValue(DefaultsKey::autoLaunchTime, n);
    defaults().synchronize();
    return launchTimeText_ = QString::number(n);
}

// In client mode, the sheet closes only when startClient reports success. With no output selected,
// an empty UID is passed.
void PreferencesViewController::confirm(const QString& showFile) {
    // The devices are taken by the identifier each item keeps, never by its name.
    const AudioDevice* in = inputIndex_ >= 0 && inputIndex_ < inputs_.size() ? &inputs_[inputIndex_] : nullptr;
    const AudioDevice* out = outputIndex_ >= 0 && outputIndex_ < outputs_.size() ? &outputs_[outputIndex_] : nullptr;
    if (settings().actAsClient()) {
        // A client station needs no input and no rate check.
        stopCountdown();
        if (c_.startClient && c_.startClient(out ? out->uid : QString()) && c_.close) c_.close();
        return;
    }
    // A missing device or sampleRate callback gives rate 0, which never equals 48000 or 96000, so
    // both in and out are set whenever devicesChanged runs. Example: 48000 and 44100 fall through
    // to the alert.
    const float inRate = in && c_.sampleRate ? float(c_.sampleRate(*in)) : 0.0f;
    const float outRate = out && c_.sampleRate ? float(c_.sampleRate(*out)) : 0.0f;
    // The input name is written before the rate check, so it is recorded even when the rates are
    // refused.
    if (in) { defaults().setValue(DefaultsKey::audioInputDevice, in->name); }
    if (inRate == outRate && (inRate == 48000.0f || inRate == 96000.0f)) {
        stopCountdown();
        if (c_.devicesChanged) c_.devicesChanged(in->uid, out->uid, showFile);
        if (c_.close) c_.close();
        return;
    }
    if (c_.alerts) {
        c_.alerts->message(
            QStringLiteral("Sample rates of the input and output devices need to be equal. 48kHz or "
                           "96kHz are currently supported. Your settings are %1 Hz for %2 and %3 Hz "
                           "for %4. Change the sample rate in the JACK server's settings (jackd -r 48000, or "
                           "a JACK control program such as qjackctl) and start the server again.")
                .arg(double(inRate), 0, 'f', 2)
                .arg(in ? in->name : QString())
                .arg(double(outRate), 0, 'f', 2)
                .arg(out ? out->name : QString()));
    }
}

// The countdown stops so the dialog cannot launch while the advanced sheet is open.
void PreferencesViewController::advancedClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    stopCountdown();
    if (c_.segues) c_.segues->perform(kAdvancedSegue);
}

// Runs when the advanced sheet closes, because it may have changed actAsClient. previousAllowed_
// still comes from the last appear(), so the previous-file button returns only if it was allowed
// then.
void PreferencesViewController::windowClosed() {
    KELMORA_ASSERT_MAIN_THREAD();
    const bool client = settings().actAsClient();
    inputEnabled_ = !client;
    previousEnabled_ = !client && previousAllowed_;
    confirmTitle_ = client ? QStringLiteral("Start client") : QStringLiteral("Confirm");
    if (c_.changed) c_.changed();
}

// Does nothing when no audio-setup callback was given.
void PreferencesViewController::audioPreferencesClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (c_.openAudioSetup) c_.openAudioSetup();
}
