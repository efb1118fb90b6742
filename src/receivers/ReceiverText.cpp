/*
 * Parses integers and dotted IPv4 addresses and decodes UTF-8 in receiver text, reporting bad
 * input as a default value or an empty optional instead of failing.
 */
#include "ReceiverText.h"

#include <QStringDecoder>
#include <QStringList>

#include <limits>

namespace ReceiverText {

int intValue(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    // Digits stop accumulating once value reaches limit (one past the int maximum), so a long
    // digit run cannot overflow the 64-bit value; "-2147483648" reaches limit exactly and negates
    // to the int minimum.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
        if (value < limit) value = value * 10 + (text[i].unicode() - u'0');
        ++i;
    }
    if (negative) {
        value = -value;
        return value < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min() : int(value);
    }
    return value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(value);
}

std::optional<quint32> parseIPv4(QStringView text) {
    text = text.trimmed();
    quint32 address = 0;
    int parts = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (parts < 4) {
        int digits = 0;
        int part = 0;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            // A fourth digit rejects the part at once, which also keeps part small before the 255
            // check.
            if (++digits > 3) return std::nullopt;
            part = part * 10 + (text[i].unicode() - u'0');
            ++i;
        }
        if (digits == 0 || part > 255) return std::nullopt;
        address = (address << 8) | quint32(part);
        ++parts;
        if (parts < 4) {
            if (i >= n || text[i] != u'.') return std::nullopt;
            ++i;
        }
    }
    if (i != n) return std::nullopt;
    return address;
}

QString dottedIPv4(quint32 address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg((address >> 24) & 0xff)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

std::optional<QString> decodeUtf8(QByteArrayView bytes) {
    // A stateless decoder keeps nothing between calls, so each byte block is judged on its own.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace ReceiverText
