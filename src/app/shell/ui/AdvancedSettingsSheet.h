#pragma once

#include "app/shell/AdvancedSettingsViewController.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The start-up dialog's advanced sheet: "Act as client", "Chat as client" and the master
// identifier, stored when the sheet is closed. A window-modal sheet over the dialog; it owns its
// controller.
//
// Thread contract: main thread only.
class AdvancedSettingsSheet : public QDialog {
    Q_OBJECT
public:
    AdvancedSettingsSheet(UserSettingsManager& settings, Alerts& alerts, QWidget* parent = nullptr);

    AdvancedSettingsViewController& controller() { return controller_; }
    QCheckBox* useAsClient() const { return useAsClient_; }
    QCheckBox* useChatAsClient() const { return useChatAsClient_; }
    QLineEdit* masterIdentifier() const { return masterIdentifier_; }
    QPushButton* closeButton() const { return close_; }

protected:
    void showEvent(QShowEvent* event) override;
    // Escape and the title bar close the sheet as its button does: the values are stored.
    void reject() override;

private:
    void closeSheet();

    AdvancedSettingsViewController controller_;
    QCheckBox* useAsClient_ = nullptr;
    QCheckBox* useChatAsClient_ = nullptr;
    QLineEdit* masterIdentifier_ = nullptr;
    QPushButton* close_ = nullptr;
    bool closing_ = false;
};
