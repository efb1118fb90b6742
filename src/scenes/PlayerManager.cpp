#include "scenes/PlayerManager.h"

#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "scenes/PlayerKeys.h"
#include "scenes/ScenesLog.h"

std::optional<QList<ExistingPlayerEntry>> ExistingPlayerEntry::listFromVariant(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    QList<ExistingPlayerEntry> list;
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap m = item.toMap();
        ExistingPlayerEntry entry;
        entry.displayName = PropertyList::stringOr(m.value(PlayerKeys::kDisplayName), QString());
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
    for (const PlayerPtr& p : players_) array.append(p->propertyDic());
    return array;
}

int PlayerManager::updateFromArray(const QVariant& array) {
    if (array.typeId() != QMetaType::QVariantList) return 0;
    const QVariantList entries = array.toList();
    for (const QVariant& entry : entries) players_.push_back(Player::fromDictionary(entry));
    return static_cast<int>(entries.size());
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
