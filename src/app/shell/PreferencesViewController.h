#pragma once

#include "app/shell/AdvancedSettingsViewController.h"
#include "audio/AudioDevice.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class Alerts;
class QTimer;
class SegueRouter;
class UserDefaults;
class UserSettingsManager;

// The start-up device dialog's controller: lists the input and output devices (each item keeps
// the device's identifier; two devices may share a name), pre-selects the stored ones, offers the
// previous show file, counts down to an automatic launch, checks the sample rate and hands the
// devices over (devicesChanged). Its advanced sheet (segue "advancedSegue") switches the client
// side's settings; with act as client on, the dialog offers "Start client" instead of "Confirm".
// The dialog widget (shell/ui) shows what it holds.
//
// Thread contract: main thread only.
class PreferencesViewController : public AdvancedSettingsDelegate {
public:
    static inline const QString kAdvancedSegue = QStringLiteral("advancedSegue");
    // The countdown lengths the seconds field accepts.
    static constexpr int kMinLaunchSeconds = 5;
    static constexpr int kMaxLaunchSeconds = 100;

    struct Collaborators {
        AudioDeviceList* devices = nullptr;
        // The rate the device runs at (on JACK: the server's).
        std::function<double(const AudioDevice&)> sampleRate;
        Alerts* alerts = nullptr;
        UserDefaults* defaults = nullptr;  // the settings' store when null
        UserSettingsManager* settings = nullptr;  // required
        // Whether the previous run ended in a crash (then no automatic launch).
        std::function<bool()> previousRunCrashed;
        // The hand-over: input and output identifiers and the show file to load (or empty).
        std::function<void(const QString&, const QString&, const QString&)> devicesChanged;
        // Closes the dialog; quits the application.
        std::function<void()> close;
        std::function<void()> quit;
        // Shown after every countdown step.
        std::function<void()> changed;
        // Starts the repeating one-second countdown timer; tests drive tick() by hand.
        bool runTimer = true;
        // Opens the advanced sheet ("advancedSegue"); nothing when null.
        SegueRouter* segues = nullptr;
        // Asked to act as a client with the output identifier: true when it took over (the
        // dialog then closes); false keeps the dialog open.
        std::function<bool(const QString&)> startClient;
        // Opens the audio server's settings program; null when none is installed (no button).
        std::function<void()> openAudioSetup;
    };

    explicit PreferencesViewController(Collaborators collaborators);
    ~PreferencesViewController() override;

    void appear();
    const QList<AudioDevice>& inputDevices() const { return inputs_; }
    const QList<AudioDevice>& outputDevices() const { return outputs_; }
    int inputIndex() const { return inputIndex_; }
    int outputIndex() const { return outputIndex_; }
    void setInputIndex(int i) { inputIndex_ = i; }
    void setOutputIndex(int i) { outputIndex_ = i; }
    bool previousEnabled() const { return previousEnabled_; }
    bool inputEnabled() const { return inputEnabled_; }
    QString confirmTitle() const { return confirmTitle_; }
    QString statusText() const { return statusText_; }
    QString launchTimeText() const { return launchTimeText_; }
    bool autoLaunch() const { return autoLaunch_; }
    bool countdownRunning() const { return countdownRunning_; }
    int timeLeft() const { return timeLeft_; }

    void confirmClicked();
    void previousClicked();
    void cancelClicked();
    void quitClicked();
    void launchChanged(bool on);
    // Returns the text the field shows afterwards.
    QString secondsChanged(const QString& text);
    void tick();
    bool defaultDevicesFound(const QString& inputUID, const QString& outputUID);
    // The advanced sheet: opened over the dialog (the countdown stops: the operator is at the
    // dialog), it makes this dialog its delegate.
    void advancedClicked();
    void prepareAdvanced(AdvancedSettingsViewController& sheet) { sheet.setDelegate(this); }
    // AdvancedSettingsDelegate: the pop-ups, the previous button and the confirm title follow
    // act as client again.
    void windowClosed() override;
    bool canOpenAudioSetup() const { return bool(c_.openAudioSetup); }
    void audioPreferencesClicked();

private:
    void confirm(const QString& showFile);
    void stopCountdown();
    UserDefaults& defaults() const;
    UserSettingsManager& settings() const;

    Collaborators c_;
    QList<AudioDevice> inputs_;
    QList<AudioDevice> outputs_;
    int inputIndex_ = 0;
    int outputIndex_ = 0;
    bool previousEnabled_ = false;
    // The previous show file can be taken with the stored devices (found at appearance).
    bool previousAllowed_ = false;
    bool inputEnabled_ = true;
    bool autoLaunch_ = false;
    QString confirmTitle_ = QStringLiteral("Confirm");
    QString statusText_;
    QString launchTimeText_;
    bool countdownRunning_ = false;
    int timeLeft_ = 0;
    std::unique_ptr<QTimer> timer_;
};
