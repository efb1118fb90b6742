#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// A bounded reader of binary property lists ("bplist00") for outside bytes: network messages and
// files a user opens.
//
// It indexes the object table without expanding anything: every object is a small record that
// points into the original bytes, so the work and memory of parse() are linear in the number of
// objects, whatever references the objects make to each other. References (array members,
// dictionary keys and values) are checked when they are read, so a caller that walks the
// structure must bound its own walk (depth, visited nodes).
//
// Every offset, count and reference is checked against the buffer; nothing is trusted. The
// caller keeps no pointer into the reader after it goes away.
class BinaryPlistReader {
public:
    enum class Kind : std::uint8_t { Null, Bool, Integer, Real, Date, Data, String, Uid, Array, Set, Dict };

    struct Limits {
        qsizetype maxBytes = 16 * 1024 * 1024;
        std::uint32_t maxObjects = 1u << 20;
    };

    // Marks a reference that does not name an object of the table.
    static constexpr std::uint32_t kInvalid = 0xFFFFFFFFu;

    bool parse(const QByteArray& bytes, QString* error = nullptr) { return parse(bytes, Limits{}, error); }
    bool parse(const QByteArray& bytes, const Limits& limits, QString* error = nullptr);

    std::uint32_t objectCount() const { return static_cast<std::uint32_t>(objects_.size()); }
    // References held by all collections together (two per dictionary entry): with objectCount(),
    // the size of what a walk that visits every slot once has to do.
    std::uint64_t referenceCount() const { return references_; }
    std::uint32_t topObject() const { return top_; }

    Kind kind(std::uint32_t i) const { return objects_[i].kind; }

    // Scalars. Each reads the object as the named kind; the caller checks kind() first.
    bool boolValue(std::uint32_t i) const { return objects_[i].value != 0; }
    // Integers are 64-bit; an unsigned value above the signed range (written as 16 bytes) sets
    // isUnsigned and keeps its bits in the result.
    std::int64_t integerValue(std::uint32_t i, bool* isUnsigned = nullptr) const;
    // Reals and dates (seconds since 2001-01-01 for dates).
    double realValue(std::uint32_t i) const;
    std::uint64_t uidValue(std::uint32_t i) const { return objects_[i].value; }
    QString stringValue(std::uint32_t i) const;
    // True for a string stored as UTF-16; false for one stored as single bytes (ASCII).
    bool isUtf16String(std::uint32_t i) const { return objects_[i].width == 2; }
    QByteArray dataValue(std::uint32_t i) const;

    // Collections: number of members (of pairs for a dictionary).
    std::uint32_t count(std::uint32_t i) const { return objects_[i].count; }
    // Member k of an array or set; kInvalid when the stored reference is out of range.
    std::uint32_t member(std::uint32_t i, std::uint32_t k) const;
    std::uint32_t dictKey(std::uint32_t i, std::uint32_t k) const;
    std::uint32_t dictValue(std::uint32_t i, std::uint32_t k) const;

    // Convenience: index of the value whose key is the ASCII/Unicode string `key` in dictionary i,
    // or kInvalid when absent (or when a reference is broken).
    std::uint32_t dictLookup(std::uint32_t i, QStringView key) const;
    // True when object i is a string equal to text.
    bool stringEquals(std::uint32_t i, QStringView text) const;

    static const char* kindName(Kind k);

private:
    struct Object {
        Kind kind = Kind::Null;
        std::uint8_t width = 0;  // bytes per code unit (strings) or per number
        std::uint32_t count = 0;  // members, pairs or code units / bytes
        std::uint64_t value = 0;  // scalar bits, or the offset of the payload
    };

    std::uint32_t readRef(std::uint64_t at) const;

    QByteArray bytes_;
    std::vector<Object> objects_;
    std::uint32_t top_ = 0;
    std::uint64_t references_ = 0;
    std::uint8_t refSize_ = 1;
};
