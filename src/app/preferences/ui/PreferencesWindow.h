#pragma once

#include "core/PreferencesSchema.h"

#include <QColor>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class Alerts;
class ColorHelper;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QLabel;
class QSlider;
class QTabWidget;
class UserSettingsManager;

// What a take-over of the preferences reaches in the running console. Every hook may be empty.
struct PreferencesEffects {
    // Every strip: title, input text and picture again, then its appearance and layout.
    std::function<void()> refreshStrips;
    // The console's own client slot ("Master") takes the exclusive-solo setting.
    std::function<void(bool)> setMasterSoloOn;
    // The strip manager clears every strip's warnings (after "disable all warnings").
    std::function<void()> resetWarnings;
    // Posts "SettingsChanged".
    std::function<void()> settingsChanged;
    // Posts "ChatButtonsChanged".
    std::function<void()> chatButtonsChanged;
};

// A colour well: a button showing its colour; a click opens the colour dialog.
class ColorWell : public QPushButton {
    Q_OBJECT
public:
    explicit ColorWell(const QString& title, QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

private:
    QString title_;
    QColor color_;
};

// A row of exclusive buttons; the selected segment is the setting's value.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);
    int selectedSegment() const;
    // A value without a segment leaves the selection as it is.
    void setSelectedSegment(int segment);
    int segmentCount() const;
    QPushButton* segment(int i) const;

private:
    QButtonGroup* group_;
};

// The general settings tab: warning thresholds and switches, solo rules, serial scan at launch,
// MIDI bypass, buffer length, long-click time and the service identifier. The controls are
// filled when the tab is shown and taken over, all checked first, when it goes.
//
// Thread contract: main thread only.
class UserPrefsViewController : public QWidget {
    Q_OBJECT
public:
    UserPrefsViewController(UserSettingsManager& settings, Alerts& alerts, PreferencesEffects effects, QString logPath,
                            QWidget* parent = nullptr);

    // Fills every control from the settings.
    void fill();
    bool dataLoaded() const { return dataLoaded_; }
    // Checks every field, then takes all over or nothing: false (the first wrong field alerted
    // and every wrong field marked) when a field is wrong.
    bool save();
    // Refresh without reading the controls.
    void apply();
    // Apply, then close the window (which takes the controls over).
    std::function<void()> close;

    // The leading-integer reading of the integer fields: text that does not start with a number
    // reads as 0.
    static int leadingInteger(const QString& text);
    // Field names of the controls the last save() found wrong.
    QStringList wrongFields() const { return wrongFields_; }

    QLineEdit* logPath;
    QCheckBox* soloOn;
    QCheckBox* hardSoloMutesAutoSolo;
    QCheckBox* s3532Launch;
    QList<QRadioButton*> radioButtons;  // tags 0..3: none, A10, Lectrosonics, Wisycom
    QCheckBox* bypassMIDI;
    QCheckBox* persistSelectedChannels;
    QComboBox* bufferLenght;
    QLineEdit* longClickDuration;
    SegmentedControl* sensitivity;
    SegmentedControl* lowSensitivity;
    QLineEdit* rfThreshold;
    QLineEdit* batThreshold;
    QLineEdit* batTimeThreshold;
    QLineEdit* noSignal;
    SegmentedControl* gainMode;
    QLineEdit* klIdentifier;
    QCheckBox* debugTextOn;
    QCheckBox* disableAllWarnings;
    QCheckBox* recoverFromRF;
    QCheckBox* logWarnings;

private:
    void A10RackChanged(QRadioButton* sender);
    void markWrong(const QList<PreferencesSchema::Problem>& problems);
    QWidget* fieldFor(const QString& key) const;

    UserSettingsManager& settings_;
    Alerts& alerts_;
    PreferencesEffects effects_;
    bool dataLoaded_ = false;
    QStringList wrongFields_;
};

// The display settings tab: trace and border colours, line thickness, border width, flipped
// strips, strip titles and picture opacity. Stored every time the tab goes.
//
// Thread contract: main thread only.
class DisplayPreferencesViewController : public QWidget {
    Q_OBJECT
public:
    DisplayPreferencesViewController(UserSettingsManager& settings, ColorHelper& colors, Alerts& alerts,
                                     PreferencesEffects effects, QWidget* parent = nullptr);

    void fill();
    // Border width and flip from the settings.
    void readFromUserDefaults();
    // Stores every control (false only when the settings could not be written).
    bool save();
    void resetToDefaults();
    // Closes the preferences window.
    std::function<void()> close;
    // Items of the border-width pop-up (width = item + 1).
    static constexpr int kBorderWidths = 6;

    ColorWell* audioColor;
    ColorWell* rfColor;
    ColorWell* rfAColor;
    ColorWell* rfBColor;
    ColorWell* qlColor;
    ColorWell* channelStripBorderColor;
    QComboBox* lineThickness;
    QComboBox* channelStripBorderWidth;
    QComboBox* titleShow;
    QSlider* playerOpacity;
    // The slider's value as a number beside it ("15 %").
    QLabel* playerOpacityText;
    QCheckBox* flipChannelStripLabels;

private:
    bool store(bool withOpacity);

    UserSettingsManager& settings_;
    ColorHelper& colors_;
    Alerts& alerts_;
    PreferencesEffects effects_;
};

// The preferences window: one tool window with the general, display and (when a factory is
// given) chat tabs. Leaving a tab takes its values over; a tab that refuses them stays shown, and
// the window stays open. "SettingsChanged" is posted when the window closes.
//
// Thread contract: main thread only.
class SettingsTabViewController : public QWidget {
    Q_OBJECT
public:
    struct Collaborators {
        UserSettingsManager* settings = nullptr;
        ColorHelper* colors = nullptr;
        Alerts* alerts = nullptr;
        PreferencesEffects effects;
        QString logPath;
        // The chat tab's widget; empty: no chat tab.
        std::function<QWidget*(QWidget* parent)> chatTab;
    };

    explicit SettingsTabViewController(Collaborators c, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    UserPrefsViewController* general() const { return general_; }
    DisplayPreferencesViewController* display() const { return display_; }
    QWidget* chat() const { return chat_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Takes over the tab at `index` as it goes; false when it refuses.
    bool leave(int index);
    void enter(int index);

    Collaborators c_;
    QTabWidget* tabs_;
    UserPrefsViewController* general_;
    DisplayPreferencesViewController* display_;
    QWidget* chat_ = nullptr;
    int current_ = 0;
    bool switching_ = false;
};
