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

    // What a cast loaded from a player file may bring into the stored settings, which the console
    // must always be able to read again (a settings file of at most 64 MiB, with room left for
    // everything else it holds).
    static constexpr int kMaxPlayers = 2000;
    static constexpr qint64 kMaxStoredBytes = 32 * 1024 * 1024;
    // Pictures larger than this are reduced (compressImageIfNeeded) when a cast is loaded.
    static constexpr qsizetype kReduceAboveBytes = 256 * 1024;

    // A cast read from a player file and made ready to take in: its players built and their large
    // pictures reduced, or why it is refused.
    struct PreparedCast {
        std::vector<PlayerPtr> players;
        // What the players take in the stored settings (storedSize).
        qint64 storedBytes = 0;
        int reducedPictures = 0;
        // Not empty: the cast is refused.
        QString error;
    };
    // Builds the players of a player file's array. Refused when it is no array or holds more than
    // kMaxPlayers entries (then no player is built). Any thread: touches nothing shared, so a large
    // cast is prepared off the main loop.
    static PreparedCast prepareCast(const QVariant& array);
    // The bytes a player takes in the stored settings, with the placeholder for a missing picture;
    // an estimate on the safe side.
    static qint64 storedSize(const Player& player);
    // Takes a prepared cast in: after the players already held, or in their place with `replace`.
    // Refused (nothing changes, the reason is returned) when the cast was refused or the cast list
    // would then hold more than kMaxPlayers players or take more than kMaxStoredBytes.
    QString takeCast(PreparedCast cast, bool replace);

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
