#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// One cast member: own name, role name, comments and a picture.
//
// A text or picture that was never set is null (isNull()); propertyDic() fills it in.
//
// Thread contract: main thread only.
class Player {
public:
    Player() = default;

    const QString& name() const { return name_; }
    void setName(const QString& v) { name_ = v; }
    const QString& roleName() const { return roleName_; }
    void setRoleName(const QString& v) { roleName_ = v; }
    const QString& comments() const { return comments_; }
    void setComments(const QString& v) { comments_ = v; }
    // The picture as an encoded image file (JPEG once reduced).
    const QByteArray& image() const { return image_; }
    void setImage(const QByteArray& v) { image_ = v; }
    // Change counter; clients compare it to decide whether to take the player again.
    qint32 version() const { return version_; }
    void setVersion(qint32 v) { version_ = v; }
    // The picture has been re-encoded as JPEG.
    bool compressed() const { return compressed_; }
    void setCompressed(bool v) { compressed_ = v; }
    // The picture has been scaled down to 256 wide.
    bool scaled() const { return scaled_; }
    void setScaled(bool v) { scaled_ = v; }

    // "<name> as <role>", or the name alone when the role is empty. Strips name their player by
    // this text.
    QString displayName() const;

    // Dictionary form ("Name", "RoleName", "Image", "Comments", "Version", "Compressed",
    // "Scaled"). Missing texts become empty strings and a missing picture the placeholder
    // picture, kept in the player itself.
    QVariantMap propertyDic();

    // Reads the dictionary form. Missing values, or values of the wrong kind, leave the field as
    // a new player has it (null texts, no picture, version 1, both flags off). A value that is
    // not a dictionary reads as an empty one.
    static std::shared_ptr<Player> fromDictionary(const QVariant& dictionary);

    // Scales the picture to 256 wide (when wider) and re-encodes it as JPEG, raising the version.
    // A picture that is already reduced, cannot be decoded, is less than 10 wide or cannot be
    // encoded is left alone. Returns whether the picture was replaced.
    bool compressImageIfNeeded();

private:
    QString name_;
    QString roleName_;
    QString comments_;
    QByteArray image_;
    qint32 version_ = 1;
    bool compressed_ = false;
    bool scaled_ = false;
};
