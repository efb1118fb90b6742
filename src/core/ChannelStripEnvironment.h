#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ChannelStripController;
class ChannelStripView;
class StripChanges;
class UserSettingsManager;

// What a strip title shows (the titleShows setting).
enum StripTitleSource : int {
    StripTitleChannelName = 0,
    StripTitleRoleName = 1,
    StripTitlePlayerName = 2,
    StripTitleReceiverName = 3,
};

// One cast member as the strips see it.
struct ChannelStripPlayer {
    QString displayName;  // "<name> as <role>", or the name alone
    QString name;
    QString roleName;
    QByteArray image;  // stored picture data; empty for none
};

// The collaborators of the strip controllers, reached through small functions so that the strip
// core runs without an audio engine, a cast list or a display, and a test can give its own.
// Others fill these in when they start: the audio engine its sample rate, the cast list its
// players, the strip views their factory.
//
// Thread contract: set and called on the main thread.
struct ChannelStripEnvironment {
    ChannelStripEnvironment();

    // The audio engine's current sample rate (Hz), for the size of a strip recording.
    std::function<int()> sampleRate = [] { return 48000; };
    // Number of mic-check acts (a new console strip gets one record per act).
    std::function<int()> actCount;
    // What a strip title shows (a StripTitleSource).
    std::function<int()> titleShows;
    // The cast list in its order.
    std::function<QList<ChannelStripPlayer>()> players = [] { return QList<ChannelStripPlayer>(); };
    // Makes the tile of a console strip; none when it returns nullptr (or is unset).
    std::function<std::unique_ptr<ChannelStripView>(ChannelStripController&)> makeView;
    // Where the strips announce their changes (see StripChanges). The composition root installs
    // the console's hub; until then (and for a strip core used alone) a hub of the environment's
    // own whose only subscriber redraws the tiles.
    std::shared_ptr<StripChanges> changes;

    // The environment of the console: act count and title source from the process's store.
    static std::shared_ptr<ChannelStripEnvironment> shared();
    // An environment whose act count and title source come from `settings` (which outlives it).
    static std::shared_ptr<ChannelStripEnvironment> reading(const UserSettingsManager& settings);
    // An environment that reads nothing from the user settings: 4 acts, channel-name titles.
    static std::shared_ptr<ChannelStripEnvironment> standalone();

    int actCountOrDefault() const { return actCount ? actCount() : 4; }
    int titleShowsOrDefault() const { return titleShows ? titleShows() : StripTitleChannelName; }
};
