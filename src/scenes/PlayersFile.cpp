#include "scenes/PlayersFile.h"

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

}  // namespace PlayersFile
