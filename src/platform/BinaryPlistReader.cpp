/*
 * Parses a binary property list into a flat table of object descriptors and answers queries
 * against it by object index. parse() reads the 32-byte trailer, checks the offset table, then
 * decodes each object's marker into an Object recording kind, width, count, and either the scalar
 * bits or the byte position of its payload. Only when every object passes are the bytes and table
 * kept. Accessors then reinterpret those kept bytes: scalars come from value, strings and data
 * from the payload position, and collection members from references read through readRef.
 * dictLookup scans a dictionary's keys and compares them in place.
 */
#include "BinaryPlistReader.h"

#include <bit>
#include <cstring>

namespace {

constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;

// Reads `width` bytes as an unsigned big-endian number, so bytes 01 02 with width 2 give 258;
// width 0 gives 0.
std::uint64_t readBigEndian(const unsigned char* p, unsigned width) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) v = (v << 8) | p[i];
    return v;
}

// Stores the message only when a sink was passed and always returns false, so a check can end with
// `return fail(...)`.
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

// The "?" fallback covers a Kind value outside the listed enumerators.
const char* BinaryPlistReader::kindName(Kind k) {
    switch (k) {
        case Kind::Null: return "null";
        case Kind::Bool: return "bool";
        case Kind::Integer: return "integer";
        case Kind::Real: return "real";
        case Kind::Date: return "date";
        case Kind::Data: return "data";
        case Kind::String: return "string";
        case Kind::Uid: return "uid";
        case Kind::Array: return "array";
        case Kind::Set: return "set";
        case Kind::Dict: return "dictionary";
    }
    return "?";
}

bool BinaryPlistReader::parse(const QByteArray& bytes, const Limits& limits, QString* error) {
    // The reader is emptied before any check, so a parse that fails leaves no objects behind.
    objects_.clear();
    bytes_.clear();
    top_ = 0;
    references_ = 0;
    const qsizetype size = bytes.size();
    if (size > limits.maxBytes) return fail(error, QStringLiteral("property list too large (%1 bytes)").arg(size));
    // 42 bytes is the least that can hold the header, one object byte, one offset-table byte and
    // the trailer.
    if (size < kHeaderSize + 2 + kTrailerSize || std::memcmp(bytes.constData(), "bplist00", 8) != 0)
        return fail(error, QStringLiteral("not a binary property list"));

    // In the trailer, bytes 6 and 7 hold the offset and reference widths, followed by three 8-byte
    // big-endian fields: object count, top object index and offset-table position.
    const auto* base = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* trailer = base + size - kTrailerSize;
    const unsigned offsetSize = trailer[6];
    const unsigned refSize = trailer[7];
    const std::uint64_t numObjects = readBigEndian(trailer + 8, 8);
    const std::uint64_t top = readBigEndian(trailer + 16, 8);
    const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);

    // Widths above 8 could not fit in the 64-bit result of readBigEndian.
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8)
        return fail(error, QStringLiteral("bad offset or reference size in the trailer"));
    // maxObjects bounds the vector allocated below from a count taken straight from the file.
    if (numObjects < 1 || numObjects > limits.maxObjects)
        return fail(error, QStringLiteral("object count %1 out of range").arg(numObjects));
    if (top >= numObjects) return fail(error, QStringLiteral("top object out of range"));
    const std::uint64_t dataEnd = static_cast<std::uint64_t>(size - kTrailerSize);
    // The table must start after at least one object byte, and its entries must end before the
    // trailer; the size is compared with the remaining space rather than added to tableOffset.
    if (tableOffset < static_cast<std::uint64_t>(kHeaderSize) + 1 || tableOffset > dataEnd ||
        numObjects * offsetSize > dataEnd - tableOffset)
        return fail(error, QStringLiteral("offset table out of range"));

    const std::uint64_t objectEnd = tableOffset;  // objects live in [8, tableOffset)
    std::vector<Object> objects;
    objects.resize(static_cast<std::size_t>(numObjects));
    std::uint64_t references = 0;

    for (std::uint64_t n = 0; n < numObjects; ++n) {
        // Each table entry is an offsetSize-byte big-endian position that must fall inside the
        // object area [8, tableOffset).
        const std::uint64_t at = readBigEndian(base + tableOffset + n * offsetSize, offsetSize);
        if (at < static_cast<std::uint64_t>(kHeaderSize) || at >= objectEnd)
            return fail(error, QStringLiteral("object %1 offset out of range").arg(n));
        const unsigned marker = base[at];
        // The high nibble selects the type; the low nibble carries either a width exponent or a
        // short count.
        const unsigned high = marker >> 4;
        const unsigned low = marker & 0x0F;
        Object& o = objects[static_cast<std::size_t>(n)];
        std::uint64_t pos = at + 1;

        // Reads the member count of data, strings and collections (an extended count follows as
        // an integer object when the low nibble is 15).
        auto readCount = [&](std::uint64_t* out) -> bool {
            if (low != 0x0F) {
                *out = low;
                return true;
            }
            // Example: marker 0x5F followed by 0x10 0x14 reads an integer of width 1 << 0 = 1
            // whose value is 20, and pos moves 2 bytes past the marker.
            if (pos >= objectEnd) return false;
            const unsigned m = base[pos];
            if ((m >> 4) != 0x1 || (m & 0x0F) > 3) return false;
            const unsigned width = 1u << (m & 0x0F);
            if (objectEnd - (pos + 1) < width) return false;
            *out = readBigEndian(base + pos + 1, width);
            pos += 1 + width;
            return true;
        };
        // Checks that `units` items of `unitSize` bytes fit in the object area from pos.
        auto fits = [&](std::uint64_t units, std::uint64_t unitSize) {
            // Checking pos first keeps the subtraction from wrapping, and dividing instead of
            // multiplying units by unitSize avoids overflow.
            return pos <= objectEnd && units <= (objectEnd - pos) / unitSize;
        };

        switch (high) {
            case 0x0:
                // 0x00 is null, 0x08 is false and 0x09 is true; any other marker with high nibble
                // 0 is rejected.
                if (marker == 0x00) {
                    o.kind = Kind::Null;
                } else if (marker == 0x08 || marker == 0x09) {
                    o.kind = Kind::Bool;
                    o.value = marker == 0x09;
                } else {
                    return fail(error, QStringLiteral("unsupported marker 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
                }
                break;
            case 0x1: {
                // Low nibbles 0 to 4 give widths of 1, 2, 4, 8 and 16 bytes.
                if (low > 4) return fail(error, QStringLiteral("bad integer width"));
                const unsigned width = 1u << low;
                if (!fits(width, 1)) return fail(error, QStringLiteral("integer runs past the object table"));
                o.kind = Kind::Integer;
                if (width == 16) {
                    // Values above the signed 64-bit range are written as 16 bytes; only those (upper
                    // half zero) and sign-extended negatives are representable here.
                    const std::uint64_t hi = readBigEndian(base + pos, 8);
                    const std::uint64_t lo = readBigEndian(base + pos + 8, 8);
                    // Width 16 is kept so that integerValue can flag the value as unsigned; a
                    // sign-extended negative is recorded as width 8 so that it reads as two's
                    // complement.
                    if (hi == 0) {
                        o.width = 16;
                    } else if (hi == ~std::uint64_t{0} && (lo >> 63) != 0) {
                        o.width = 8;
                    } else {
                        return fail(error, QStringLiteral("integer out of the 64-bit range"));
                    }
                    o.value = lo;
                } else {
                    o.width = static_cast<std::uint8_t>(width);
                    o.value = readBigEndian(base + pos, width);
                }
                break;
            }
            case 0x2:
            case 0x3: {
                const bool isDate = high == 0x3;
                // Reals take 4 or 8 bytes (low nibble 2 or 3) and dates always take 8. In both
                // cases value keeps the raw bits for realValue to reinterpret.
                if ((isDate && low != 3) || (!isDate && low != 2 && low != 3))
                    return fail(error, QStringLiteral("bad real width"));
                const unsigned width = 1u << low;
                if (!fits(width, 1)) return fail(error, QStringLiteral("real runs past the object table"));
                o.kind = isDate ? Kind::Date : Kind::Real;
                o.width = static_cast<std::uint8_t>(width);
                o.value = readBigEndian(base + pos, width);
                break;
            }
            case 0x4:
            case 0x5:
            case 0x6: {
                std::uint64_t units = 0;
                if (!readCount(&units)) return fail(error, QStringLiteral("bad length of object %1").arg(n));
                // 0x6 strings are UTF-16 with 2 bytes per unit, while 0x4 data and 0x5 strings use
                // 1 byte per unit. In these cases value holds the payload position, not its
                // content.
                const unsigned unit = high == 0x6 ? 2 : 1;
                if (!fits(units, unit))
                    return fail(error, QStringLiteral("object %1 runs past the object table").arg(n));
                o.kind = high == 0x4 ? Kind::Data : Kind::String;
                o.width = static_cast<std::uint8_t>(unit);
                o.count = static_cast<std::uint32_t>(units);
                o.value = pos;
                break;
            }
            case 0x8: {
                // The low nibble is the byte count minus one, so markers 0x80 to 0x87 give 1 to 8
                // bytes.
                const unsigned width = low + 1;
                if (width > 8 || !fits(width, 1)) return fail(error, QStringLiteral("bad uid"));
                o.kind = Kind::Uid;
                o.value = readBigEndian(base + pos, width);
                break;
            }
            case 0xA:
            case 0xC:
            case 0xD: {
                std::uint64_t members = 0;
                if (!readCount(&members)) return fail(error, QStringLiteral("bad length of object %1").arg(n));
                // A dictionary stores all its key references followed by all its value references,
                // so it uses twice as many reference slots as it has entries; references totals
                // those slots across all collections.
                const std::uint64_t refs = high == 0xD ? members * 2 : members;
                if (!fits(refs, refSize))
                    return fail(error, QStringLiteral("object %1 runs past the object table").arg(n));
                o.kind = high == 0xA ? Kind::Array : (high == 0xC ? Kind::Set : Kind::Dict);
                o.count = static_cast<std::uint32_t>(members);
                o.value = pos;
                references += refs;
                break;
            }
            default: return fail(error, QStringLiteral("unsupported marker 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
        }
    }

    // The results are committed only after the loop completes, so an error midway leaves the
    // emptied state from the start of the call.
    bytes_ = bytes;
    objects_ = std::move(objects);
    top_ = static_cast<std::uint32_t>(top);
    references_ = references;
    refSize_ = static_cast<std::uint8_t>(refSize);
    return true;
}

std::int64_t BinaryPlistReader::integerValue(std::uint32_t i, bool* isUnsigned) const {
    const Object& o = objects_[i];
    // Only width-16 integers are flagged. Their low 64 bits are returned as is, so a caller must
    // read them as unsigned when the flag is set.
    if (isUnsigned) *isUnsigned = o.width == 16;
    // 1, 2 and 4-byte integers are unsigned; 8-byte ones are two's complement.
    return static_cast<std::int64_t>(o.value);
}

double BinaryPlistReader::realValue(std::uint32_t i) const {
    const Object& o = objects_[i];
    // A 4-byte real is reinterpreted as a float and then widened; otherwise the 8 stored bytes are
    // reinterpreted as a double.
    if (o.width == 4) return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(o.value)));
    return std::bit_cast<double>(o.value);
}

QString BinaryPlistReader::stringValue(std::uint32_t i) const {
    const Object& o = objects_[i];
    const char* p = bytes_.constData() + o.value;
    // One-byte strings are decoded as Latin-1; UTF-16 strings are built from big-endian byte
    // pairs, so bytes 00 41 give 'A'.
    if (o.width == 1) return QString::fromLatin1(p, static_cast<qsizetype>(o.count));
    QString s(static_cast<qsizetype>(o.count), Qt::Uninitialized);
    auto* out = reinterpret_cast<char16_t*>(s.data());
    const auto* in = reinterpret_cast<const unsigned char*>(p);
    for (std::uint32_t k = 0; k < o.count; ++k) out[k] = static_cast<char16_t>((in[2 * k] << 8) | in[2 * k + 1]);
    return s;
}

QByteArray BinaryPlistReader::dataValue(std::uint32_t i) const {
    const Object& o = objects_[i];
    // The payload position and byte count recorded by parse select the slice of the kept bytes.
    return bytes_.mid(static_cast<qsizetype>(o.value), static_cast<qsizetype>(o.count));
}

std::uint32_t BinaryPlistReader::readRef(std::uint64_t at) const {
    const std::uint64_t r = readBigEndian(reinterpret_cast<const unsigned char*>(bytes_.constData()) + at, refSize_);
    // A reference at or beyond the object count becomes kInvalid instead of an index.
    return r < objects_.size() ? static_cast<std::uint32_t>(r) : kInvalid;
}

std::uint32_t BinaryPlistReader::member(std::uint32_t i, std::uint32_t k) const {
    const Object& o = objects_[i];
    if ((o.kind != Kind::Array && o.kind != Kind::Set) || k >= o.count) return kInvalid;
    // Array and set references lie consecutively from the payload position, refSize_ bytes each.
    return readRef(o.value + static_cast<std::uint64_t>(k) * refSize_);
}

std::uint32_t BinaryPlistReader::dictKey(std::uint32_t i, std::uint32_t k) const {
    const Object& o = objects_[i];
    if (o.kind != Kind::Dict || k >= o.count) return kInvalid;
    return readRef(o.value + static_cast<std::uint64_t>(k) * refSize_);
}

std::uint32_t BinaryPlistReader::dictValue(std::uint32_t i, std::uint32_t k) const {
    const Object& o = objects_[i];
    if (o.kind != Kind::Dict || k >= o.count) return kInvalid;
    // The value for entry k sits after all count keys; for a 3-entry dictionary with refSize 1,
    // entry 1's value reference is at value + 4.
    return readRef(o.value + (static_cast<std::uint64_t>(o.count) + k) * refSize_);
}

bool BinaryPlistReader::stringEquals(std::uint32_t i, QStringView text) const {
    if (i >= objects_.size()) return false;
    const Object& o = objects_[i];
    // Compares in place without building a QString, checking the length first; 1-byte units
    // compare as Latin-1 code points.
    if (o.kind != Kind::String || o.count != static_cast<std::uint32_t>(text.size())) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes_.constData()) + o.value;
    for (std::uint32_t k = 0; k < o.count; ++k) {
        const char16_t c = o.width == 1 ? p[k] : static_cast<char16_t>((p[2 * k] << 8) | p[2 * k + 1]);
        if (c != text[k].unicode()) return false;
    }
    return true;
}

std::uint32_t BinaryPlistReader::dictLookup(std::uint32_t i, QStringView key) const {
    if (i >= objects_.size() || objects_[i].kind != Kind::Dict) return kInvalid;
    const std::uint32_t n = objects_[i].count;
    for (std::uint32_t k = 0; k < n; ++k) {
        // The scan is linear and stops at the first matching key, so with duplicate keys the
        // earliest wins; keys that are not strings never match.
        if (stringEquals(dictKey(i, k), key)) return dictValue(i, k);
    }
    return kInvalid;
}
