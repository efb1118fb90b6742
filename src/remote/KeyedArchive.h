#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The generic layer of keyed-archive decoding: a binary-plist keyed archive ("$archiver"
// "NSKeyedArchiver", "$version" 100000, "$top", "$objects") resolved into an object graph, with
// no knowledge of what the classes mean.
//
// Objects are kept by their index in "$objects", so an object referenced from several places
// stays one object, and a cycle is simply a reference back to an object on the path; walkers
// of the graph decide what to do with either. Only the objects reachable from "$top" are
// resolved, and only they take memory: a "$objects" array of millions of references costs its
// bytes, not an entry each. Every input is treated as hostile: the size of the bytes, the number
// of plist objects, the "$objects" count, the nesting of inline values and the total number of
// values visited are bounded, and every reference is checked. The values visited are also bounded
// by the size of the property list (a few per object and reference in it), so a small archive
// whose plist objects share each other is refused after about as much work as its bytes.
namespace KeyedArchive {

struct Limits {
    qsizetype maxBytes = 16 * 1024 * 1024;  // archive size
    std::uint32_t maxObjects = 1u << 20;  // objects in the binary plist's object table
    int maxDepth = 32;  // nesting of inline arrays and dictionaries in a field
    std::uint32_t maxNodes = 1u << 18;  // values resolved in total (fields, members, objects);
        // also the largest "$objects" count
};

// A value as stored in a field of an object or in "$top": inline plist data or a reference.
struct Value {
    enum class Kind : std::uint8_t { Null, Ref, Bool, Integer, Real, Date, String, Data, Array, Dict };
    Kind kind = Kind::Null;  // Null: the reference to "$null" (UID 0), i.e. nil
    bool boolean = false;
    bool isUnsigned = false;  // Integer above the signed 64-bit range (bits kept in integer)
    std::int64_t integer = 0;
    double real = 0;  // Real, or Date as seconds since 2001-01-01
    std::uint32_t ref = 0;  // Ref: index in "$objects"
    QString string;
    QByteArray data;
    std::vector<Value> items;  // Array members, or Dict values
    std::vector<QString> keys;  // Dict keys (strings), parallel to items, file order

    bool isScalar() const {
        return kind != Kind::Ref && kind != Kind::Array && kind != Kind::Dict && kind != Kind::Null;
    }
};

struct ClassDescription {
    QString name;  // "$classname"
    QStringList chain;  // "$classes", from the class up to its root class
    bool hasChain = false;
    std::uint32_t uid = 0;  // its index in "$objects"
};

struct Object {
    enum class Kind : std::uint8_t { Unresolved, Scalar, Instance };
    Kind kind = Kind::Unresolved;
    Value scalar;  // Scalar: a string, number, data or date
    int classIndex = -1;  // Instance: index in Graph::classes
    std::vector<std::pair<QString, Value>> fields;  // Instance: every key but "$class", file order

    const Value* field(QStringView key) const;
};

struct Graph {
    std::vector<std::pair<QString, Value>> top;  // "$top" entries in file order
    std::uint32_t objectCount = 0;  // entries in "$objects" (index 0 is "$null")
    std::unordered_map<std::uint32_t, Object> objects;  // the resolved objects by "$objects" index
    std::vector<ClassDescription> classes;

    const Value* topValue(QStringView key) const;
    // The object at an index of "$objects"; an unresolved one for an index not reached from "$top".
    const Object& object(std::uint32_t index) const;
    const ClassDescription& classOf(const Object& o) const { return classes[static_cast<std::size_t>(o.classIndex)]; }
};

// `work`, when given, receives the number of values resolved (also on a refusal).
std::optional<Graph> decode(const QByteArray& bytes, const Limits& limits, QString* error = nullptr,
                            std::uint64_t* work = nullptr);
inline std::optional<Graph> decode(const QByteArray& bytes, QString* error = nullptr) {
    return decode(bytes, Limits{}, error);
}

}  // namespace KeyedArchive
