#include "KeyedArchiver.h"

// Placeholder until the codec lands: encodes nothing and decodes nothing.
namespace KeyedArchiver {

QByteArray encodeMessage(const QVariantMap&) { return {}; }

std::optional<QVariantMap> decodeMessage(const QByteArray&, QString* error) {
    if (error) *error = QStringLiteral("keyed archives are not supported yet");
    return std::nullopt;
}

}  // namespace KeyedArchiver
