/*
 * A window-modal dialog for two client checkboxes and a master identifier, with the logic kept in
 * its AdvancedSettingsViewController. Each time it is shown, the fields are filled from the
 * controller's appear(). The Close button and reject both pass the current field values to the
 * controller's close(), which ends the dialog through the dismiss callback set in the constructor.
 */
#include "app/shell/ui/AdvancedSettingsSheet.h"

#include "platform/MainThread.h"
#include "platform/PropertyList.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AdvancedSettingsSheet::AdvancedSettingsSheet(UserSettingsManager& settings, Alerts& alerts, QWidget* parent)
    : QDialog(parent), controller_(settings, alerts) {
    KELMORA_ASSERT_MAIN_THREAD();
    setObjectName(QStringLiteral("advancedSettings"));
    setWindowTitle(QStringLiteral("Advanced"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    useAsClient_ = new QCheckBox(QStringLiteral("Act as client"), this);
    useAsClient_->setObjectName(QStringLiteral("useAsClient"));
    useChatAsClient_ = new QCheckBox(QStringLiteral("Chat as client"), this);
    useChatAsClient_->setObjectName(QStringLiteral("useChatAsClient"));
    masterIdentifier_ = new QLineEdit(this);
    masterIdentifier_->setObjectName(QStringLiteral("masterIdentifier"));
    // Caps the identifier at the text length PropertyList allows.
    masterIdentifier_->setMaxLength(PropertyList::kMaxFileTextLength);
    layout->addWidget(useAsClient_);
    layout->addWidget(useChatAsClient_);
    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Master identifier"), masterIdentifier_);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setDefault(true);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    // Calls the base accept directly, so ending the dialog does not route back through the
    // overridden reject and closeSheet.
    controller_.dismiss = [this] { QDialog::accept(); };
    connect(close_, &QPushButton::clicked, this, &AdvancedSettingsSheet::closeSheet);
}

void AdvancedSettingsSheet::showEvent(QShowEvent* event) {
    const AdvancedSettingsViewController::Values v = controller_.appear();
    useAsClient_->setChecked(v.useAsClient);
    useChatAsClient_->setChecked(v.useChatAsClient);
    masterIdentifier_->setText(v.masterIdentifier);
    // Re-arms closeSheet for this showing; otherwise the flag left by the previous close would
    // make every later close be ignored.
    closing_ = false;
    QDialog::showEvent(event);
}

// Escape and closing the window come here, so they hand the values to the controller just as Close
// does.
void AdvancedSettingsSheet::reject() { closeSheet(); }

void AdvancedSettingsSheet::closeSheet() {
    // Only the first close of a showing reaches the controller.
    if (closing_) return;
    closing_ = true;
    controller_.close({useAsClient_->isChecked(), useChatAsClient_->isChecked(), masterIdentifier_->text()});
}
