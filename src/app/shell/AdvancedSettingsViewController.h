#pragma once

#include <QString>

#include <functional>

class Alerts;
class UserSettingsManager;

// Told when the advanced sheet has stored its values and closed.
class AdvancedSettingsDelegate {
public:
    virtual ~AdvancedSettingsDelegate() = default;
    virtual void windowClosed() = 0;
};

// The start-up dialog's advanced sheet: act as client, chat as client and the master identifier.
// It shows the settings as they are and stores what the operator leaves in it when it closes
// (act as client only for this run; chat mode and the identifier with the other settings).
// The sheet widget (shell/ui) shows what it holds.
//
// Thread contract: main thread only.
class AdvancedSettingsViewController {
public:
    struct Values {
        bool useAsClient = false;
        bool useChatAsClient = false;
        QString masterIdentifier;
        bool operator==(const Values&) const = default;
    };

    // `alerts` hears that the settings could not be written.
    AdvancedSettingsViewController(UserSettingsManager& settings, Alerts& alerts);

    void setDelegate(AdvancedSettingsDelegate* delegate) { delegate_ = delegate; }
    AdvancedSettingsDelegate* delegate() const { return delegate_; }
    // Dismisses the sheet (set by the widget that shows it).
    std::function<void()> dismiss;

    // What the sheet shows when it appears.
    Values appear() const;
    // The sheet's close action: stores the values, writes the settings, dismisses the sheet and
    // then tells the delegate.
    void close(const Values& values);

private:
    UserSettingsManager& settings_;
    Alerts& alerts_;
    AdvancedSettingsDelegate* delegate_ = nullptr;
};
