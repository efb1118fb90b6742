#pragma once

#include "scenes/PlayerManager.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

// The player file: a property list whose root is an array of player dictionaries, in cast order.
// It is written as XML and read in any property-list encoding.
namespace PlayersFile {

inline constexpr QLatin1StringView kExtension{"pla"};

// Writes the array atomically: the old file stays whole until the new one replaces it.
bool write(const QString& path, const QVariantList& players, QString* error = nullptr);

// Reads the array; nothing (and the reason) when the file cannot be read, is not a property list
// or its root is not an array.
std::optional<QVariantList> read(const QString& path, QString* error = nullptr);

// Reads a player file for the Load command and prepares its cast (PlayerManager::prepareCast);
// a large file is read, decoded and prepared off the main loop. A file that cannot be read gives
// a cast refused with the reason.
PlayerManager::PreparedCast readCast(const QString& path);

}  // namespace PlayersFile
