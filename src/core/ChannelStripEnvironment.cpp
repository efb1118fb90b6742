/*
 * Builds strip environments: the process-wide one tied to the user settings store, ones reading
 * given settings, and standalone ones that read no settings.
 */
#include "core/ChannelStripEnvironment.h"

#include "core/StripChanges.h"
#include "core/UserSettingsManager.h"

ChannelStripEnvironment::ChannelStripEnvironment() : changes(StripChanges::withTiles()) {}

std::shared_ptr<ChannelStripEnvironment> ChannelStripEnvironment::shared() {
    // The function-local static is built once on the first call, and later calls share it; its
    // functions read the store each time they are called.
    static const std::shared_ptr<ChannelStripEnvironment> environment = [] {
        UserSettingsManager& settings = UserSettingsManager::sharedInstance();
        return reading(settings);
    }();
    return environment;
}

std::shared_ptr<ChannelStripEnvironment> ChannelStripEnvironment::reading(const UserSettingsManager& settings) {
    auto e = std::make_shared<ChannelStripEnvironment>();
    // The lambdas keep a reference to settings, so settings must outlive the environment.
    e->actCount = [&settings] { return settings.actCount(); };
    e->titleShows = [&settings] { return settings.titleShows(); };
    return e;
}

std::shared_ptr<ChannelStripEnvironment> ChannelStripEnvironment::standalone() {
    return std::make_shared<ChannelStripEnvironment>();
}
