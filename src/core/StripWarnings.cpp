/*
 * Builds WarningSettings from the user-settings store, and holds the pure sensitivity and
 * RF-threshold rules.
 */
#include "core/StripWarnings.h"

#include "core/UserSettingsManager.h"

WarningSettings WarningSettings::fromUserSettings() { return from(UserSettingsManager::sharedInstance()); }

WarningSettings WarningSettings::from(const UserSettingsManager& u) {
    WarningSettings s;
    s.warningSensitivity = u.warningSensitivity();
    s.disableAllWarnings = u.disableAllWarnings();
    s.rfThreshold = u.rfThreshold();
    s.rfRecover = u.rfRecover();
    s.batThreshold = u.batThreshold();
    s.batTimeThreshold = u.batTimeThreshold();
    s.noSignalThreshold = u.noSignalThreshold();
    s.logWarnings = u.logWarnings();
    s.actAsClient = u.actAsClient();
    return s;
}

namespace StripWarningRules {

// 0 needs 3 counter kinds above a total of 10, and 1 needs 2 above 6. Any other value, negative
// ones included, needs 1 above 1.
Sensitivity sensitivity(int warningSensitivity) {
    switch (warningSensitivity) {
        case 0: return {3, 10};
        case 1: return {2, 6};
        default: return {1, 1};
    }
}

// Both ends are inclusive. 80 stays 80, while 85 and 19 both give 20.
int rfThresholdInUse(int rfThreshold) { return rfThreshold >= 20 && rfThreshold <= 80 ? rfThreshold : 20; }

}  // namespace StripWarningRules
