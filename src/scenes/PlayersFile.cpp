/*
 * Wraps the property-list layer for player files: write and read pass the array straight through,
 * while readCast reads the bytes through ChosenFile, parses them and hands the array to
 * PlayerManager::prepareCast, turning each failure into the cast's error text.
 */
#include "scenes/PlayersFile.h"

#include "platform/ChosenFile.h"
#include "platform/PropertyList.h"

namespace PlayersFile {

bool write(const QString& path, const QVariantList& players, QString* error) {
    return PropertyList::writeFile(path, players, error);
}

std::optional<QVariantList> read(const QString& path, QString* error) {
    const std::optional<QVariant> root = PropertyList::readFile(path, error);
    if (!root) return std::nullopt;
    if (root->typeId() != QMetaType::QVariantList) {
        if (error) *error = QStringLiteral("%1 does not hold a list of players").arg(path);
        return std::nullopt;
    }
    return root->toList();
}

PlayerManager::PreparedCast readCast(const QString& path) {
    PlayerManager::PreparedCast cast;
    const ChosenFile::Read file = ChosenFile::readOffMainLoopWhenLarge(
        path, PropertyList::kMaxBytes, [&cast, &path](const ChosenFile::Read& read) {
            if (!read.ok()) return;
            QString why;
            const std::optional<QVariant> root = PropertyList::fromData(read.bytes, &why);
            if (!root) {
                cast.error = QStringLiteral("%1 is not a player file (%2).").arg(path, why);
                return;
            }
            if (root->typeId() != QMetaType::QVariantList) {
                cast.error = QStringLiteral("%1 does not hold a list of players.").arg(path);
                return;
            }
            cast = PlayerManager::prepareCast(*root);
        });
    // A failed read is reported from the returned Read, since the callback returns early on it.
    if (!file.ok()) cast.error = file.error;
    return cast;
}

}  // namespace PlayersFile
