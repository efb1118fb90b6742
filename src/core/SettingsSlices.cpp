/*
 * Builds each settings slice over the process's shared settings store; DisplaySettings also takes
 * the shared palette, so every slice made through standard() reads and writes that same store.
 */
#include "core/SettingsSlices.h"

#include "core/ColorHelper.h"

AudioSettings AudioSettings::standard() { return AudioSettings(UserSettingsManager::sharedInstance()); }

DisplaySettings DisplaySettings::standard() {
    return DisplaySettings(UserSettingsManager::sharedInstance(), ColorHelper::sharedInstance());
}

ChatSettings ChatSettings::standard() { return ChatSettings(UserSettingsManager::sharedInstance()); }

ReceiverSettings ReceiverSettings::standard() { return ReceiverSettings(UserSettingsManager::sharedInstance()); }

ClientLinkSettings ClientLinkSettings::standard() { return ClientLinkSettings(UserSettingsManager::sharedInstance()); }
