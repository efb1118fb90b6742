#include "core/ChannelStripEnvironment.h"

#include "core/UserSettingsManager.h"

std::shared_ptr<ChannelStripEnvironment> ChannelStripEnvironment::shared() {
    static const std::shared_ptr<ChannelStripEnvironment> environment = [] {
        auto e = std::make_shared<ChannelStripEnvironment>();
        e->actCount = [] { return UserSettingsManager::sharedInstance().actCount(); };
        e->titleShows = [] { return UserSettingsManager::sharedInstance().titleShows(); };
        return e;
    }();
    return environment;
}

std::shared_ptr<ChannelStripEnvironment> ChannelStripEnvironment::standalone() {
    return std::make_shared<ChannelStripEnvironment>();
}
