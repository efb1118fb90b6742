/*
 * Builds a binary property list in two stages. Each add*() call appends a Node to nodes_ and
 * returns its index as the Ref; string and data payloads go to bytes_, and container members go to
 * refs_. finish() then encodes every node in that same order, so a Ref is also the object's number
 * in the output. Containers hold only Refs, so their members may be added before or after them,
 * and reserve() with setArray/setDict numbers a container before its contents are known. addUid()
 * and key() hand back the Ref already made for a repeated small UID or a repeated key text.
 */
#include "BinaryPlistWriter.h"

#include <bit>
#include <cstring>
#include <limits>

namespace {

// Marks a smallUids_ slot that has no UID object yet.
constexpr std::uint32_t kNoRef = 0xFFFFFFFFu;

// Smallest of 1, 2, 4 or 8 bytes that holds v: 200 gives 1, 300 gives 2, 70000 gives 4.
unsigned bytesFor(std::uint64_t v) {
    if (v <= 0xFFu) return 1;
    if (v <= 0xFFFFu) return 2;
    if (v <= 0xFFFFFFFFu) return 4;
    return 8;
}

// Writes the low `width` bytes of v, most significant first: 0x012C with width 2 gives 01 2C; any
// higher bytes are dropped.
void putBigEndian(QByteArray& out, std::uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A marker with a count in its low nibble, or 15 and the count as an integer object.
void putMarker(QByteArray& out, unsigned high, std::uint64_t count) {
    if (count < 15) {
        out.append(static_cast<char>((high << 4) | count));
        return;
    }
    out.append(static_cast<char>((high << 4) | 0x0F));
    // A count of 300 gives the marker byte, then 0x11 (a 2-byte integer, since countr_zero(2) is
    // 1), then 01 2C; a count of exactly 15 already takes this longer form.
    const unsigned width = bytesFor(count);
    out.append(static_cast<char>(0x10 | std::countr_zero(width)));
    putBigEndian(out, count, width);
}

}  // namespace

// The Ref is the node's index; finish() writes nodes in this order, so the Ref is also the
// object's number in the offset table.
BinaryPlistWriter::Ref BinaryPlistWriter::push(Node n) {
    nodes_.push_back(n);
    return static_cast<Ref>(nodes_.size() - 1);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addBool(bool b) { return push({Kind::Bool, 0, 0, b ? 1u : 0u}); }

BinaryPlistWriter::Ref BinaryPlistWriter::addInteger(std::int64_t v) {
    return push({Kind::Integer, 0, 0, static_cast<std::uint64_t>(v)});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addUnsigned(std::uint64_t v) {
    // Values that fit int64 are stored as ordinary integers, so only values above 2^63-1 take the
    // 16-byte form.
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return addInteger(static_cast<std::int64_t>(v));
    return push({Kind::Unsigned, 0, 0, v});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addReal(double v) {
    // The double's bits are kept unchanged in value, and finish() writes them as 8 big-endian
    // bytes.
    return push({Kind::Real, 0, 0, std::bit_cast<std::uint64_t>(v)});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addDate(double secondsSinceReference) {
    return push({Kind::Date, 0, 0, std::bit_cast<std::uint64_t>(secondsSinceReference)});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addString(QStringView s) {
    const auto start = static_cast<std::uint32_t>(bytes_.size());
    bool ascii = true;
    for (QChar c : s) {
        // A single unit at or above 0x80 makes the whole string UTF-16; count is in UTF-16 units,
        // so a surrogate pair counts as two.
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    const qsizetype unit = ascii ? 1 : 2;
    bytes_.resize(start + unit * s.size());
    char* out = bytes_.data() + start;
    if (ascii) {
        for (QChar c : s) *out++ = static_cast<char>(c.unicode());
        return push({Kind::Ascii, start, static_cast<std::uint32_t>(s.size()), 0});
    }
    // Big-endian UTF-16, high byte first: U+00E9 becomes 00 E9.
    for (QChar c : s) {
        *out++ = static_cast<char>(c.unicode() >> 8);
        *out++ = static_cast<char>(c.unicode() & 0xFF);
    }
    return push({Kind::Utf16, start, static_cast<std::uint32_t>(s.size()), 0});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addData(const QByteArray& d) {
    const auto start = static_cast<std::uint32_t>(bytes_.size());
    bytes_.append(d);
    return push({Kind::Data, start, static_cast<std::uint32_t>(d.size()), 0});
}

BinaryPlistWriter::Ref BinaryPlistWriter::addUid(std::uint64_t uid) {
    // UIDs below 2^20 are shared, so a second addUid(5) returns the Ref the first call made;
    // smallUids_ grows to uid+1 slots, so its size follows the largest small UID asked for. Larger
    // UIDs get a new object on every call.
    constexpr std::uint64_t kCached = 1u << 20;
    if (uid < kCached) {
        if (smallUids_.size() <= uid) smallUids_.resize(static_cast<std::size_t>(uid) + 1, kNoRef);
        Ref& r = smallUids_[static_cast<std::size_t>(uid)];
        if (r == kNoRef) r = push({Kind::Uid, 0, 0, uid});
        return r;
    }
    return push({Kind::Uid, 0, 0, uid});
}

BinaryPlistWriter::Ref BinaryPlistWriter::key(const char* ascii) {
    // Linear search, comparing the pointer first and then the text; the pointer itself is stored,
    // so the string must stay valid for later key() calls.
    for (const auto& [k, r] : keys_) {
        if (k == ascii || std::strcmp(k, ascii) == 0) return r;
    }
    const Ref r = addString(QString::fromLatin1(ascii));
    keys_.emplace_back(ascii, r);
    return r;
}

// A placeholder numbered as an empty array; it is written as one unless setArray or setDict fills
// it before finish().
BinaryPlistWriter::Ref BinaryPlistWriter::reserve() { return push({Kind::Array, 0, 0, 0}); }

void BinaryPlistWriter::setArray(Ref r, const std::vector<Ref>& members) {
    Node& n = nodes_[r];
    n.kind = Kind::Array;
    // Members are copied to the end of refs_; the node keeps only where they start and how many
    // there are.
    n.start = static_cast<std::uint32_t>(refs_.size());
    n.count = static_cast<std::uint32_t>(members.size());
    refs_.insert(refs_.end(), members.begin(), members.end());
}

void BinaryPlistWriter::setDict(Ref r, const std::vector<std::pair<Ref, Ref>>& entries) {
    Node& n = nodes_[r];
    n.kind = Kind::Dict;
    n.start = static_cast<std::uint32_t>(refs_.size());
    n.count = static_cast<std::uint32_t>(entries.size());
    // All keys first, then all values, which is the layout finish() writes: entries (a,x),(b,y)
    // become a b x y.
    for (const auto& e : entries) refs_.push_back(e.first);
    for (const auto& e : entries) refs_.push_back(e.second);
}

BinaryPlistWriter::Ref BinaryPlistWriter::addArray(const std::vector<Ref>& members) {
    const Ref r = reserve();
    setArray(r, members);
    return r;
}

BinaryPlistWriter::Ref BinaryPlistWriter::addDict(const std::vector<std::pair<Ref, Ref>>& entries) {
    const Ref r = reserve();
    setDict(r, entries);
    return r;
}

QByteArray BinaryPlistWriter::finish(Ref top) const {
    const std::uint64_t count = nodes_.size();
    // The reference width is set by the highest object number: 256 objects (0..255) take 1 byte,
    // while 257 take 2.
    const unsigned refSize = bytesFor(count == 0 ? 0 : count - 1);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(8 + bytes_.size() + refs_.size() * refSize + count * 12 + 32));
    out.append("bplist00", 8);
    std::vector<std::uint64_t> offsets;
    offsets.reserve(static_cast<std::size_t>(count));

    for (const Node& n : nodes_) {
        // Each object's start in the output, recorded for the offset table that follows the
        // objects.
        offsets.push_back(static_cast<std::uint64_t>(out.size()));
        switch (n.kind) {
            case Kind::Bool: out.append(static_cast<char>(n.value ? 0x09 : 0x08)); break;
            case Kind::Integer: {
                const auto v = static_cast<std::int64_t>(n.value);
                // Negative values take 8 bytes of two's complement, and others take the smallest
                // width. The marker is 0x10 plus log2 of the width, e.g. 0x12 for 4 bytes.
                const unsigned width = v < 0 ? 8 : bytesFor(n.value);
                out.append(static_cast<char>(0x10 | std::countr_zero(width)));
                putBigEndian(out, n.value, width);
                break;
            }
            case Kind::Unsigned:
                // 0x14 marks a 16-byte integer; its high 8 bytes are zero.
                out.append(static_cast<char>(0x14));
                putBigEndian(out, 0, 8);
                putBigEndian(out, n.value, 8);
                break;
            case Kind::Real:
                out.append(static_cast<char>(0x23));
                putBigEndian(out, n.value, 8);
                break;
            case Kind::Date:
                out.append(static_cast<char>(0x33));
                putBigEndian(out, n.value, 8);
                break;
            case Kind::Ascii:
                putMarker(out, 0x5, n.count);
                out.append(bytes_.constData() + n.start, n.count);
                break;
            case Kind::Utf16:
                putMarker(out, 0x6, n.count);
                out.append(bytes_.constData() + n.start, static_cast<qsizetype>(n.count) * 2);
                break;
            case Kind::Data:
                putMarker(out, 0x4, n.count);
                out.append(bytes_.constData() + n.start, n.count);
                break;
            case Kind::Uid: {
                const unsigned width = bytesFor(n.value);
                // The low nibble is the width minus one: UID 300 gives 0x81 01 2C.
                out.append(static_cast<char>(0x80 | (width - 1)));
                putBigEndian(out, n.value, width);
                break;
            }
            case Kind::Array:
                putMarker(out, 0xA, n.count);
                for (std::uint32_t k = 0; k < n.count; ++k) putBigEndian(out, refs_[n.start + k], refSize);
                break;
            case Kind::Dict:
                putMarker(out, 0xD, n.count);
                for (std::uint32_t k = 0; k < 2 * n.count; ++k) putBigEndian(out, refs_[n.start + k], refSize);
                break;
        }
    }

    const auto tableOffset = static_cast<std::uint64_t>(out.size());
    // Every recorded offset is below tableOffset, so this width fits them all.
    const unsigned offsetSize = bytesFor(tableOffset);
    for (std::uint64_t o : offsets) putBigEndian(out, o, offsetSize);
    // The 32-byte trailer: six unused bytes, the offset and reference widths, then object count,
    // top object and table offset as 8-byte big-endian numbers.
    out.append(6, '\0');
    out.append(static_cast<char>(offsetSize));
    out.append(static_cast<char>(refSize));
    putBigEndian(out, count, 8);
    putBigEndian(out, top, 8);
    putBigEndian(out, tableOffset, 8);
    return out;
}
