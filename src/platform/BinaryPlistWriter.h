#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// Writes a binary property list ("bplist00") the way CoreFoundation does: integers in the
// smallest of 1, 2, 4 or 8 bytes (negative ones in 8, unsigned ones above the signed range in
// 16), reals always as 8-byte doubles, ASCII strings as bytes and other strings as UTF-16,
// UIDs in 1, 2, 4 or 8 bytes. Objects are added first and written by finish(); a container
// refers to objects added before or after it by the Ref that add*() returned.
class BinaryPlistWriter {
public:
    using Ref = std::uint32_t;

    Ref addBool(bool b);
    Ref addInteger(std::int64_t v);
    Ref addUnsigned(std::uint64_t v);
    Ref addReal(double v);
    // A date, as seconds since 2001-01-01 00:00:00 UTC (written as an 8-byte double).
    Ref addDate(double secondsSinceReference);
    Ref addString(QStringView s);
    Ref addData(const QByteArray& d);
    Ref addUid(std::uint64_t uid);
    Ref addArray(const std::vector<Ref>& members);
    Ref addDict(const std::vector<std::pair<Ref, Ref>>& entries);

    // An interned ASCII string, for dictionary keys written many times ("$class", "NS.keys").
    Ref key(const char* ascii);

    // Reserves an object whose array or dictionary contents are given later with setArray/setDict.
    Ref reserve();
    void setArray(Ref r, const std::vector<Ref>& members);
    void setDict(Ref r, const std::vector<std::pair<Ref, Ref>>& entries);

    std::size_t objectCount() const { return nodes_.size(); }
    QByteArray finish(Ref top) const;

private:
    enum class Kind : std::uint8_t { Bool, Integer, Unsigned, Real, Date, Ascii, Utf16, Data, Uid, Array, Dict };
    struct Node {
        Kind kind = Kind::Bool;
        std::uint32_t start = 0;  // payload bytes in bytes_, or refs in refs_
        std::uint32_t count = 0;  // bytes, UTF-16 units, members or pairs
        std::uint64_t value = 0;
    };
    Ref push(Node n);

    std::vector<Node> nodes_;
    QByteArray bytes_;
    std::vector<Ref> refs_;
    std::vector<std::pair<const char*, Ref>> keys_;
    std::vector<Ref> smallUids_;  // Ref of UID n, for the UIDs written over and over
};
