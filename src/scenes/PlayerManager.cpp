/*
 * Holds the cast list as shared player pointers, moves it between the defaults store, player files
 * and dictionary form, and tracks which players each client holds. A file is taken in two steps:
 * prepareCast builds the players and reduces large pictures without touching any manager, then
 * takeCast checks the count and stored size against what would be kept before it changes players_.
 * Per-client lists, keyed by address, feed the version check that decides whether a player is
 * sent.
 */
#include "scenes/PlayerManager.h"

#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "scenes/PlayerKeys.h"
#include "scenes/PlayerPicture.h"
#include "scenes/ScenesLog.h"

#include <iterator>

std::optional<QList<ExistingPlayerEntry>> ExistingPlayerEntry::listFromVariant(const QVariant& value) {
    // Returning nothing rather than an empty list lets updateRemotePlayers keep a client's earlier
    // list when the value is unusable.
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    QList<ExistingPlayerEntry> list;
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap m = item.toMap();
        ExistingPlayerEntry entry;
        // The default is a null string, not an empty one: QString() compares equal to an empty
        // string, so playerNeededForRemote must test isNull() to keep a nameless entry from
        // matching a player whose display name is empty.
        entry.displayName = PropertyList::stringOr(m.value(PlayerKeys::kDisplayName), QString());
        // With no version the entry reads 0, below the 1 a new player starts at, so such a player
        // is sent again.
        entry.version = PropertyList::integerOr(m.value(PlayerKeys::kVersion), 0);
        list.append(entry);
    }
    return list;
}

PlayerManager::PlayerManager(UserDefaults* defaults) : defaults_(defaults) {
    if (defaults_) {
        const QVariant stored = defaults_->value(PlayerKeys::kDefaultsPlayers);
        if (stored.isValid()) updateFromArray(stored);
    }
}

PlayerManager& PlayerManager::sharedInstance() {
    static PlayerManager manager(&UserDefaults::standard());
    return manager;
}

QVariantList PlayerManager::propertyArray() {
    QVariantList array;
    array.reserve(static_cast<qsizetype>(players_.size()));
    // propertyDic() may write the placeholder picture into a player, so building the array changes
    // players that had no picture.
    for (const PlayerPtr& p : players_) array.append(p->propertyDic());
    return array;
}

int PlayerManager::updateFromArray(const QVariant& array) {
    if (array.typeId() != QMetaType::QVariantList) return 0;
    const QVariantList entries = array.toList();
    // Appends without clearing; an entry that is not a dictionary still becomes a blank player, so
    // [dict, 5] adds two players and returns 2.
    for (const QVariant& entry : entries) players_.push_back(Player::fromDictionary(entry));
    return static_cast<int>(entries.size());
}

PlayerManager::PreparedCast PlayerManager::prepareCast(const QVariant& array) {
    PreparedCast cast;
    if (array.typeId() != QMetaType::QVariantList) {
        cast.error = QStringLiteral("The file holds no list of players.");
        return cast;
    }
    const QVariantList entries = array.toList();
    if (entries.size() > kMaxPlayers) {
        cast.error = QStringLiteral("The file holds %1 players; a cast may have at most %2.")
                         .arg(entries.size())
                         .arg(kMaxPlayers);
        return cast;
    }
    cast.players.reserve(static_cast<size_t>(entries.size()));
    for (const QVariant& entry : entries) {
        PlayerPtr player = Player::fromDictionary(entry);
        // Only pictures above kReduceAboveBytes are reduced, and the counter grows only when the
        // picture was replaced; a smaller picture stays as it is however wide.
        if (player->image().size() > kReduceAboveBytes && player->compressImageIfNeeded()) ++cast.reducedPictures;
        // Measured after reduction, so the size counts the bytes that will really be stored.
        cast.storedBytes += storedSize(*player);
        cast.players.push_back(std::move(player));
    }
    return cast;
}

qint64 PlayerManager::storedSize(const Player& player) {
    // XML: base64 (4/3) in lines with their indentation, texts as UTF-8 (at most 3 bytes a
    // UTF-16 unit) with escapes, and the keys, numbers and tags around them.
    const qsizetype picture = player.image().isEmpty() ? PlayerPicture::placeholder().size() : player.image().size();
    const qsizetype texts = player.name().size() + player.roleName().size() + player.comments().size();
    // Example: a 300,000-byte picture with name "Ann", role "Eve" and no comments gives 450,000 +
    // 6 × 4 + 512 = 450,536 bytes.
    return qint64{picture} * 3 / 2 + qint64{texts} * 4 + 512;
}

QString PlayerManager::takeCast(PreparedCast cast, bool replace) {
    if (!cast.error.isEmpty()) return cast.error;
    qint64 keptBytes = 0;
    size_t kept = 0;
    // With replace the current players will be dropped, so they add neither count nor bytes.
    if (!replace) {
        kept = players_.size();
        for (const PlayerPtr& p : players_) keptBytes += storedSize(*p);
    }
    const size_t total = kept + cast.players.size();
    // Example: 1,500 players held plus 600 from the file make 2,100 and are refused; with replace
    // the same 600 pass.
    if (total > size_t{kMaxPlayers}) {
        return QStringLiteral("With the %1 players already in the cast, the %2 players of the file would make %3; "
                              "a cast may have at most %4.")
            .arg(kept)
            .arg(cast.players.size())
            .arg(total)
            .arg(kMaxPlayers);
    }
    const qint64 bytes = keptBytes + cast.storedBytes;
    if (bytes > kMaxStoredBytes) {
        constexpr double kMiB = 1024.0 * 1024.0;
        return QStringLiteral("The cast would take %1 MB of the stored settings, more than the %2 MB a cast may take. "
                              "Reduce the pictures in the file, or load fewer players.")
            .arg(double(bytes) / kMiB, 0, 'f', 1)
            .arg(double(kMaxStoredBytes) / kMiB, 0, 'f', 0);
    }
    // Reached only after both checks pass, so a refused cast leaves the list as it was; the move
    // iterators hand over the shared pointers without copying players.
    if (replace) players_.clear();
    players_.insert(players_.end(), std::make_move_iterator(cast.players.begin()),
                    std::make_move_iterator(cast.players.end()));
    return {};
}

bool PlayerManager::saveToUserDefaults(QString* error) {
    if (!defaults_) {
        if (error) *error = QStringLiteral("no defaults store");
        return false;
    }
    defaults_->setValue(PlayerKeys::kDefaultsPlayers, propertyArray());
    return defaults_->synchronize(error);
}

int PlayerManager::indexOfPlayerInChannelStripIndex(int stripPosition) const {
    if (stripPosition < 0 || !stripPlayerName_) return -1;
    const std::optional<QString> playerName = stripPlayerName_(stripPosition);
    if (!playerName) return -1;
    return indexOfPlayerWithDisplayName(*playerName);
}

int PlayerManager::indexOfPlayerWithDisplayName(const QString& displayName) const {
    for (size_t i = 0; i < players_.size(); ++i) {
        if (players_[i]->displayName() == displayName) return static_cast<int>(i);
    }
    return -1;
}

void PlayerManager::updateRemotePlayers(const QString& address, const QVariant& playerArray) {
    if (address.isEmpty()) return;
    std::optional<QList<ExistingPlayerEntry>> list = ExistingPlayerEntry::listFromVariant(playerArray);
    if (!list) return;
    remoteExistingPlayers_.insert(address, *list);
}

bool PlayerManager::playerNeededForRemote(const Player& player, const QString& address) const {
    if (address.isEmpty()) return true;
    return playerNeededForRemote(player, remoteExistingPlayers_.value(address));
}

bool PlayerManager::playerNeededForRemote(const Player& player, const QList<ExistingPlayerEntry>& existingPlayers) {
    const QString displayName = player.displayName();
    for (const ExistingPlayerEntry& entry : existingPlayers) {
        if (entry.displayName.isNull() || entry.displayName != displayName) continue;
        // Example: a client holding version 3 gets a player at version 4 sent, but not one at
        // version 3.
        if (entry.version < player.version()) {
            qCInfo(lcPlayers).noquote() << QStringLiteral("%1 needed because of newer version").arg(displayName);
            return true;
        }
        qCInfo(lcPlayers).noquote() << QStringLiteral("%1 not needed").arg(displayName);
        return false;
    }
    qCInfo(lcPlayers).noquote() << QStringLiteral("%1 needed because it doesn't yet exist").arg(displayName);
    return true;
}
