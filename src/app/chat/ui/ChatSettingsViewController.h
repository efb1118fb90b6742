#pragma once

#include "app/chat/ChatSettingsFields.h"
#include "platform/NotificationCenter.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class ChatManager;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class UserDefaults;
class UserSettingsManager;

// The chat tab of the preferences: the seven custom messages with a MIDI learn button each, the
// MIDI trigger that closes the paging notifier, the console's chat name, OSC input, the header
// flash, the three display filters, the chat panel's floating, the notifier's close time and the
// text and button sizes.
//
// The K-th custom message row (F<K>, top to bottom) edits "CB <8 - K>" and learns
// "CB MIDI <8 - K>", as the function keys of the chat buttons do; the notifier's learn button
// learns "CB MIDI 20". A learn button reads "MIDI Learn" (no trigger), "Learning..." (waiting for
// a MIDI message) or "MIDI Clear" (a trigger is stored; a press removes it). Triggers are learned
// from "snapshotReceived", the MIDI input's notification the snapshot recall reads too, only while
// the tab is shown, and stored at once.
//
// Everything else is taken over through one check of every field (checkChatSettingsFields):
// a wrong field stores nothing, the tab marks the field, says what is wrong and stays.
// - apply(): the chat name (also the console's entry in the chat registry, and the new list of
//   chat users to every station), the header flash, the display filters, the sizes and the
//   close time; then "SettingsChanged" (the chat panel follows).
// - leaving the tab (another tab chosen, the window closing): also OSC input on or off, the
//   custom message texts (an empty field keeps the stored text) and "ChatMessagesChanged" (chat
//   buttons and chat menu), then the settings are saved.
//
// The container calls viewWillAppear() and viewWillDisappear() around showing the tab; a false
// from viewWillDisappear() asks it to keep the tab and the window open. Without such calls the
// tab does the same on its show and hide events, and refuses its window's close while a field
// is wrong.
//
// Thread contract: main thread only.
class ChatSettingsViewController : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        UserSettingsManager* settings = nullptr;  // required
        UserDefaults* defaults = nullptr;  // the settings' store when null
        NotificationCenter* notifications = nullptr;  // required
        // The chat registry and its link to the stations; none: no rename, nothing sent.
        ChatManager* chat = nullptr;
        // Starts (true) or stops (false) the OSC chat input.
        std::function<void(bool)> setOscListening;
        // Seconds since 2001-01-01, the clock of macroLastUpdated; the system's when unset.
        std::function<double()> now;
        // How numbers are written; the desktop's locale by default.
        QLocale locale;
    };

    static constexpr int kNoLearning = -1;
    static inline const QString kMidiLearn = QStringLiteral("MIDI Learn");
    static inline const QString kLearning = QStringLiteral("Learning...");
    static inline const QString kMidiClear = QStringLiteral("MIDI Clear");

    explicit ChatSettingsViewController(Environment environment, QWidget* parent = nullptr);
    ~ChatSettingsViewController() override;

    // The container's close: (what Save and Close calls); closing the tab's window when unset.
    void setTabDelegate(std::function<void()> close) { close_ = std::move(close); }

    // Fills the controls and starts learning from MIDI. When the last leaving failed, the
    // operator's edits stay as they were.
    void viewWillAppear();
    // Leaving the tab. False when a field is wrong: nothing is stored and the tab stays.
    bool viewWillDisappear();
    bool isShownTab() const { return appeared_; }

    // The tab's buttons; false when a field is wrong.
    bool apply();
    bool saveAndClose();
    void midiLearn(QPushButton* button);
    // One MIDI message ("snapshotReceived" userInfo).
    void snapshotReceived(const QVariantMap& message);

    // The fields as they are now, and the wrong ones of the last check.
    ChatSettingsFields fields() const;
    const QList<ChatSettingsFieldError>& errors() const { return errors_; }
    int learningMacro() const { return learningMacro_; }

    QComboBox* fontSize() const { return fontSize_; }
    QComboBox* buttonSize() const { return buttonSize_; }
    // K = 1..7, top to bottom.
    QLineEdit* chatField(int k) const { return chat_[size_t(k - 1)]; }
    QPushButton* learnButton(int k) const { return learn_[size_t(k - 1)]; }
    QPushButton* learnFlashClear() const { return learnFlashClear_; }
    QCheckBox* listenToOSC() const { return listenToOSC_; }
    QCheckBox* chatFlash() const { return chatFlash_; }
    QCheckBox* userMes() const { return userMes_; }
    QCheckBox* snaps() const { return snaps_; }
    QCheckBox* alerts() const { return alerts_; }
    QCheckBox* onTop() const { return onTop_; }
    QLineEdit* chatUsername() const { return chatUsername_; }
    QLineEdit* flashTimeout() const { return flashTimeout_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* saveAndCloseButton() const { return saveAndClose_; }
    QLabel* errorLabel() const { return errorLabel_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UserSettingsManager& settings() const;
    UserDefaults& defaults() const;
    NotificationCenter& notifications() const;
    void loadSettings();
    // Checks every field; marks the wrong ones. The values when all pass.
    std::optional<ChatSettingsValues> check();
    void showErrors();
    void saveSettings(const ChatSettingsValues& values);
    void stopObserving();
    void cancelLearning();
    void updateLearnTitle(QPushButton* button);
    void cutToLength(QLineEdit* field, int length);

    Environment env_;
    std::function<void()> close_;
    std::array<QLineEdit*, 7> chat_{};
    std::array<QPushButton*, 7> learn_{};
    QPushButton* learnFlashClear_ = nullptr;
    QComboBox* fontSize_ = nullptr;
    QComboBox* buttonSize_ = nullptr;
    QCheckBox* listenToOSC_ = nullptr;
    QCheckBox* chatFlash_ = nullptr;
    QCheckBox* userMes_ = nullptr;
    QCheckBox* snaps_ = nullptr;
    QCheckBox* alerts_ = nullptr;
    QCheckBox* onTop_ = nullptr;
    QLineEdit* chatUsername_ = nullptr;
    QLineEdit* flashTimeout_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* saveAndClose_ = nullptr;
    QLabel* errorLabel_ = nullptr;

    int learningMacro_ = kNoLearning;
    QPointer<QPushButton> learningButton_;
    QList<ChatSettingsFieldError> errors_;
    NotificationCenter::ObserverId observer_ = 0;
    bool appeared_ = false;
    bool keepEdits_ = false;  // the last leaving failed: the fields hold the operator's edits
    QPointer<QWidget> watchedWindow_;
};
