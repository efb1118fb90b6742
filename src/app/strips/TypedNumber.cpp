/*
 * Reads the leading integer of typed text by hand, saturating rather than failing.
 */
#include "app/strips/TypedNumber.h"

#include <algorithm>
#include <climits>

int typedInteger(const QString& text) {
    int i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        // The loop stops once the value is past INT_MAX+1, so the 64-bit value cannot overflow.
        // "-2147483648" reaches exactly INT_MAX+1 and negates to INT_MIN, while "99999999999"
        // breaks after ten digits and clamps to INT_MAX.
        if (value > qint64(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}
