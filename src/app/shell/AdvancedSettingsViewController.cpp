/*
 * Carries the advanced settings between the settings manager and their view: appear() reads them
 * into Values, and close() writes them back. The chat mode is stored as 1 for chat-as-client and 0
 * otherwise, so any other stored mode reads as false.
 */
#include "app/shell/AdvancedSettingsViewController.h"

#include "app/shell/ShellInterfaces.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"

AdvancedSettingsViewController::AdvancedSettingsViewController(UserSettingsManager& settings, Alerts& alerts)
    : settings_(settings), alerts_(alerts) {
    KELMORA_ASSERT_MAIN_THREAD();
}

AdvancedSettingsViewController::Values AdvancedSettingsViewController::appear() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return {settings_.actAsClient(), settings_.chatMode() == 1, settings_.chatIdentifier()};
}

void AdvancedSettingsViewController::close(const Values& values) {
    KELMORA_ASSERT_MAIN_THREAD();
    settings_.setActAsClient(values.useAsClient);
    settings_.setChatMode(values.useChatAsClient ? 1 : 0);
    settings_.setChatIdentifier(values.masterIdentifier);
    QString error;
    // A failed save is only alerted; the window is still dismissed and the delegate told.
    if (!settings_.saveSettings(&error))
        alerts_.message(QStringLiteral("The settings could not be saved: %1").arg(error));
    if (dismiss) dismiss();
    if (delegate_) delegate_->windowClosed();
}
