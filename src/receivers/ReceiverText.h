#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Small readers for the text that receivers send. Everything here treats its input as hostile:
// no input makes these functions fail other than by returning "nothing".
namespace ReceiverText {

// The integer a receiver means by a token: leading white space is skipped, then an optional
// sign and the digits up to the first other character. A token without digits reads 0; values
// beyond the 32-bit range saturate. ("12abc" -> 12, "abc" -> 0, "-3" -> -3.)
int intValue(QStringView text);

// A dotted IPv4 address of four decimal parts 0..255, leading zeros allowed and read as decimal
// ("192.168.001.010" is 192.168.1.10). Surrounding white space is ignored.
std::optional<quint32> parseIPv4(QStringView text);

// The canonical dotted form of an address ("192.168.1.10").
QString dottedIPv4(quint32 address);

// The bytes as UTF-8 text, or nothing when they are not valid UTF-8.
std::optional<QString> decodeUtf8(QByteArrayView bytes);

}  // namespace ReceiverText
