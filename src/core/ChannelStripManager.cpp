/*
 * Sets up the console's strip manager: the strip list with its group, solo, sync and warning
 * parts, which share with_. It also starts a periodic draw timer, optionally starts MIDI, and
 * routes hub changes to the stations. sharedInstance() makes one manager on the default
 * notification center.
 */
#include "core/ChannelStripManager.h"

#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>

ChannelStripManager::ChannelStripManager(NotificationCenter& notifications, Hooks hooks,
                                         std::shared_ptr<ChannelStripEnvironment> environment)
    : hooks_(std::move(hooks)), list_(hooks_, std::move(environment)), groups_(list_, with_),
      solo_(list_, with_, groups_), sync_(list_, with_, groups_), warnings_(list_, with_) {
    with_.notifications = &notifications;
    setPanelIndex(0);
    // Without an application object no timer exists, and drawChannels runs only when called
    // directly.
    if (QCoreApplication::instance()) {
        drawTimer_ = new QTimer(QCoreApplication::instance());
        drawTimer_->setInterval(kDrawIntervalMs);
        QObject::connect(drawTimer_, &QTimer::timeout, drawTimer_, [this] { drawChannels(); });
        drawTimer_->start();
    }
    // A bypass hook takes precedence over the store's setting.
    const bool bypass = hooks_.bypassMIDI ? hooks_.bypassMIDI() : UserSettingsManager::sharedInstance().bypassMIDI();
    if (!bypass && hooks_.startMidi) hooks_.startMidi();
    groups_.observeNotifications();
    // The subscription lives in a member, so stations receive hub changes only while the manager
    // exists.
    stationsOnHub_ = StripChanges::Subscription(list_.environment()->changes,
                                                [this](const StationChange& c) { stations_.deliver(c); });
}

ChannelStripManager::~ChannelStripManager() { delete drawTimer_.data(); }

ChannelStripManager& ChannelStripManager::sharedInstance() {
    static ChannelStripManager manager(NotificationCenter::defaultCenter());
    return manager;
}

void ChannelStripManager::drawChannels() {
    if (hooks_.drawChannels) hooks_.drawChannels();
}
