#include "app/shell/AdvancedSettingsViewController.h"

#include "app/shell/ShellInterfaces.h"
#include "core/UserSettingsManager.h"

#include <QDebug>

AdvancedSettingsViewController::AdvancedSettingsViewController(UserSettingsManager& settings, Alerts* alerts)
    : settings_(settings), alerts_(alerts) {}

AdvancedSettingsViewController::Values AdvancedSettingsViewController::appear() const {
    return {settings_.actAsClient(), settings_.chatMode() == 1, settings_.chatIdentifier()};
}

void AdvancedSettingsViewController::close(const Values& values) {
    settings_.setActAsClient(values.useAsClient);
    settings_.setChatMode(values.useChatAsClient ? 1 : 0);
    settings_.setChatIdentifier(values.masterIdentifier);
    QString error;
    if (!settings_.saveSettings(&error)) {
        if (alerts_) {
            alerts_->message(QStringLiteral("The settings could not be saved: %1").arg(error));
        } else {
            qWarning().noquote() << QStringLiteral("The settings could not be saved: %1").arg(error);
        }
    }
    if (dismiss) dismiss();
    if (delegate_) delegate_->windowClosed();
}
