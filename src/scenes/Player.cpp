/*
 * Holds one player's name, role, comments and picture, converts them to and from a property
 * dictionary, and shrinks the picture on demand. compressImageIfNeeded replaces the image with a
 * reduced JPEG and raises version_, so a dictionary built afterwards carries the new picture and
 * version.
 */
#include "scenes/Player.h"

#include "platform/PropertyList.h"
#include "scenes/PlayerKeys.h"
#include "scenes/PlayerPicture.h"
#include "scenes/ScenesLog.h"

#include <limits>

QString Player::displayName() const {
    // With a role the text reads "name as role"; an empty role gives the name alone.
    if (!roleName_.isEmpty()) return QStringLiteral("%1 as %2").arg(name_, roleName_);
    return name_;
}

QVariantMap Player::propertyDic() {
    // Null strings are replaced in the object itself before writing, so the dictionary holds no
    // null strings, and a missing picture is stored as the placeholder.
    if (name_.isNull()) name_ = QStringLiteral("");
    if (roleName_.isNull()) roleName_ = QStringLiteral("");
    if (comments_.isNull()) comments_ = QStringLiteral("");
    if (image_.isEmpty()) image_ = PlayerPicture::placeholder();
    qCInfo(lcPlayers).noquote() << QStringLiteral("Player %1 size %2").arg(name_).arg(image_.size());
    return QVariantMap{
        {PlayerKeys::kName, name_},         {PlayerKeys::kRoleName, roleName_}, {PlayerKeys::kImage, image_},
        {PlayerKeys::kComments, comments_}, {PlayerKeys::kVersion, version_},   {PlayerKeys::kCompressed, compressed_},
        {PlayerKeys::kScaled, scaled_},
    };
}

std::shared_ptr<Player> Player::fromDictionary(const QVariant& dictionary) {
    // Anything that is not a map yields an empty dictionary and so a default player.
    const QVariantMap d = dictionary.typeId() == QMetaType::QVariantMap ? dictionary.toMap() : QVariantMap();
    auto p = std::make_shared<Player>();
    p->name_ = PropertyList::stringOr(d.value(PlayerKeys::kName), QString());
    p->roleName_ = PropertyList::stringOr(d.value(PlayerKeys::kRoleName), QString());
    p->comments_ = PropertyList::stringOr(d.value(PlayerKeys::kComments), QString());
    const QVariant image = d.value(PlayerKeys::kImage);
    // A picture of any other type is ignored, leaving image_ empty.
    if (image.typeId() == QMetaType::QByteArray) p->image_ = image.toByteArray();
    // A version outside the qint32 range is ignored, and the default is kept.
    if (const auto v = PropertyList::toInteger(d.value(PlayerKeys::kVersion));
        v && *v >= std::numeric_limits<qint32>::min() && *v <= std::numeric_limits<qint32>::max()) {
        p->version_ = static_cast<qint32>(*v);
    }
    p->compressed_ = PropertyList::boolOr(d.value(PlayerKeys::kCompressed), false);
    p->scaled_ = PropertyList::boolOr(d.value(PlayerKeys::kScaled), false);
    return p;
}

bool Player::compressImageIfNeeded() {
    // A picture that is already compressed and scaled needs no further work.
    if (compressed_ && scaled_) return false;
    const std::optional<QImage> decoded = PlayerPicture::decode(image_);
    if (!decoded) return false;
    // A JPEG that is not wider than 256 (or that no scaling can bring there) is what a reduction
    // leaves; encoding it again would only lose quality and make every client fetch the player
    // again.
    if (compressed_ &&
        (decoded->width() <= PlayerPicture::kMaxWidth || PlayerPicture::reducedSize(decoded->size()).isEmpty())) {
        return false;
    }

    qCInfo(lcPlayers).noquote() << QStringLiteral("Orig size %1 bytes").arg(decoded->sizeInBytes());
    qCInfo(lcPlayers).noquote() << QStringLiteral("Orig width %1").arg(decoded->width());
    const std::optional<PlayerPicture::Reduced> reduced = PlayerPicture::reduce(*decoded);
    if (!reduced) return false;

    image_ = reduced->jpeg;
    if (reduced->scaled) scaled_ = true;
    compressed_ = true;
    // The higher version makes clients fetch the new picture; it stops at the qint32 maximum
    // instead of overflowing.
    if (version_ < std::numeric_limits<qint32>::max()) ++version_;
    qCInfo(lcPlayers).noquote() << QStringLiteral("Compressed size %1 bytes").arg(image_.size());
    qCInfo(lcPlayers).noquote() << QStringLiteral("New width %1").arg(reduced->image.width());
    return true;
}
