#pragma once

#include <QByteArrayView>
#include <QString>

// Small helpers the ASCII serial families share.
namespace SerialReplyText {

// The bytes as text (Latin-1: every byte is one character, nothing can fail).
inline QString text(QByteArrayView bytes) { return QString::fromLatin1(bytes.data(), bytes.size()); }

// A percent from a computed value: NaN reads 0, everything else is limited to 0..100 before it
// becomes an integer (truncated towards zero).
inline int percent(double value) {
    if (!(value == value)) return 0;
    if (value <= 0) return 0;
    if (value >= 100) return 100;
    return int(value);
}

// A value truncated to an int, limited to the int range first (NaN reads 0).
inline int truncated(double value) {
    if (!(value == value)) return 0;
    if (value <= -2147483648.0) return -2147483647 - 1;
    if (value >= 2147483647.0) return 2147483647;
    return int(value);
}

}  // namespace SerialReplyText
