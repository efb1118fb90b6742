#pragma once

#include "app/player/ui/PlayerWindowView.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

// The player window's collaborators over the process's stores, palette and notification centre.
inline PlayerWindowView::Live processPlayerLive() {
    PlayerWindowView::Live live;
    live.settings = &UserSettingsManager::sharedInstance();
    live.colors = &ColorHelper::sharedInstance();
    live.defaults = &UserDefaults::standard();
    live.notifications = &NotificationCenter::defaultCenter();
    return live;
}
