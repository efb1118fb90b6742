#pragma once

#include <QDialog>

class PreferencesViewController;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The start-up device dialog: the input and output device pop-ups (each item carries its
// device's identifier), Confirm (or Start client), the previous show file, automatic launch,
// Cancel and Quit; the advanced sheet and, where one is installed, the JACK control program.
// Everything it decides is PreferencesViewController's.
//
// Thread contract: main thread only.
class DeviceDialog : public QDialog {
    Q_OBJECT
public:
    DeviceDialog(PreferencesViewController& controller, QWidget* parent = nullptr);

    // Fills the controls from the controller (after appear() and every countdown step).
    void refresh();
    QComboBox* inputDevices() const { return inputs_; }
    QComboBox* outputDevices() const { return outputs_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* advancedButton() const { return advanced_; }
    // Opens the JACK control program; hidden when none is installed.
    QPushButton* audioSetupButton() const { return audioSetup_; }

    // Escape and the window's close do what Cancel does.
    void reject() override;

private:
    PreferencesViewController& controller_;
    QComboBox* inputs_ = nullptr;
    QComboBox* outputs_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* advanced_ = nullptr;
    QPushButton* audioSetup_ = nullptr;
    QLabel* status_ = nullptr;
    QCheckBox* launch_ = nullptr;
    QLineEdit* seconds_ = nullptr;
};
