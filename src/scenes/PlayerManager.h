#pragma once

#include "scenes/Player.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UserDefaults;

// One entry of a client's "ExistingPlayers" list: a player the client holds, by display name,
// and the version it holds.
struct ExistingPlayerEntry {
    // Null when the entry carried no text under "DisplayName": such an entry matches no player.
    QString displayName;
    // 0 when the entry carried no number under "Version".
    qint64 version = 0;

    // Reads a "Value" of "ExistingPlayers". Nothing when it is not an array; elements that are not
    // dictionaries are dropped.
    static std::optional<QList<ExistingPlayerEntry>> listFromVariant(const QVariant& value);
};

// The cast list, and what each client reported it already holds.
//
// Thread contract: main thread only.
class PlayerManager {
public:
    using PlayerPtr = std::shared_ptr<Player>;
    // The player name of the strip at a position of the console's strip list, nothing when the
    // position is outside the list. Set by whoever owns the strip list.
    using StripPlayerNameSource = std::function<std::optional<QString>(int position)>;

    // An empty cast; with `defaults`, filled from its "players" entry (the store is kept for
    // saveToUserDefaults()).
    explicit PlayerManager(UserDefaults* defaults = nullptr);
    PlayerManager(const PlayerManager&) = delete;
    PlayerManager& operator=(const PlayerManager&) = delete;

    // The one cast list, loaded from the standard defaults store on first use.
    static PlayerManager& sharedInstance();

    // The list itself, in cast order; the position is the player index used everywhere.
    std::vector<PlayerPtr>& players() { return players_; }
    const std::vector<PlayerPtr>& players() const { return players_; }

    // The dictionary form of every player, in list order (fills in missing texts and pictures).
    QVariantList propertyArray();

    // Appends one new player per entry of a stored array; a value that is not an array adds
    // nothing. Returns the number of players added.
    int updateFromArray(const QVariant& array);

    // Stores propertyArray() under "players" in the defaults store given at construction and
    // writes the store; false when there is none or it could not be written.
    bool saveToUserDefaults(QString* error = nullptr);

    void setStripPlayerNameSource(StripPlayerNameSource source) { stripPlayerName_ = std::move(source); }
    // Index of the first player whose display name equals the player name of the strip at that
    // position; -1 when there is none or the position is outside the strip list.
    int indexOfPlayerInChannelStripIndex(int stripPosition) const;
    // Index of the first player with exactly that display name, -1 when there is none.
    int indexOfPlayerWithDisplayName(const QString& displayName) const;

    // Keeps what a client reported in "ExistingPlayers", replacing its earlier list. Nothing
    // happens when the address is empty or the list is not an array.
    void updateRemotePlayers(const QString& address, const QVariant& playerArray);
    // Whether the client at that address needs the player sent: always for an empty address,
    // otherwise the version check against the client's last list (none counts as empty).
    bool playerNeededForRemote(const Player& player, const QString& address) const;
    // The version check: the first entry with the player's display name decides (needed when the
    // client's version is older); a player no entry names is needed.
    static bool playerNeededForRemote(const Player& player, const QList<ExistingPlayerEntry>& existingPlayers);

    const QHash<QString, QList<ExistingPlayerEntry>>& remoteExistingPlayers() const { return remoteExistingPlayers_; }

private:
    UserDefaults* defaults_ = nullptr;
    std::vector<PlayerPtr> players_;
    QHash<QString, QList<ExistingPlayerEntry>> remoteExistingPlayers_;
    StripPlayerNameSource stripPlayerName_;
};
