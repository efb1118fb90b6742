#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// The client link's message body: a binary-plist keyed archive of one command dictionary
// ({"Command": name, "Value": payload, ...}).
//
// encodeMessage / decodeMessage are the message layer used by the client link server; every
// byte given to decodeMessage is treated as hostile (bounded sizes, counts and depth, checked
// references, a whitelist of classes). A body that does not decode returns nothing and the reason.
namespace KeyedArchiver {

QByteArray encodeMessage(const QVariantMap& command);
std::optional<QVariantMap> decodeMessage(const QByteArray& body, QString* error = nullptr);

}  // namespace KeyedArchiver
