/*
 * Converts QVariant trees into NSKeyedArchiver binary plists, and converts a decoded keyed-archive
 * graph back into QVariant values; messages are dictionaries with string keys. Encoder::encode
 * walks a value depth first. It reserves an "$objects" slot for each container before its members,
 * and equal strings, integers, reals, booleans, class descriptions and chat messages share one
 * UID. On the decoding side, KeyedArchive::decode first builds the graph under limits.
 * VariantReader then measures how many values the root expands to, refusing cycles and oversized
 * expansions, and only after that builds the result from a whitelist of classes. Both directions
 * keep only the first error text, and both keep ordered-set members unique with withoutDuplicates.
 */
#include "KeyedArchiver.h"

#include "core/ClientCommands.h"
#include "platform/BinaryPlistWriter.h"
#include "platform/PropertyList.h"

#include <QDebug>
#include <QHash>

#include <algorithm>

#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace KeyedArchiver {
namespace {

// Bounds the recursion of encode: the root is at depth 0 and each member of a list or dictionary
// is one deeper, so a value nested 65 containers down is refused.
constexpr int kMaxEncodeDepth = 64;

const QString kClassDictionary = QStringLiteral("NSMutableDictionary");
const QString kClassArray = QStringLiteral("NSMutableArray");
const QString kClassOrderedSet = QStringLiteral("NSMutableOrderedSet");
const QString kClassDate = QStringLiteral("NSDate");
const QString kClassChatMessage = QStringLiteral("ChatMessage");

// The decoder looks fields up by these names, while the encoder writes the same names as literals
// through w_.key, so renaming one side means changing the other.
const QString kNSKeys = QStringLiteral("NS.keys");
const QString kNSObjects = QStringLiteral("NS.objects");
const QString kNSObjectPrefix = QStringLiteral("NS.object.");
const QString kNSTime = QStringLiteral("NS.time");
const QString kNSString = QStringLiteral("NS.string");
const QString kNSData = QStringLiteral("NS.data");
const QString kChatSender = QStringLiteral("sender");
const QString kChatRecipient = QStringLiteral("recipient");
const QString kChatMessage = QStringLiteral("message");
const QString kChatMessageType = QStringLiteral("messageType");
const QString kChatDate = QStringLiteral("date");

// Builds the "$classes" chain written with each class description; names without a listed
// superclass, such as NSDate and ChatMessage, get only NSObject above them.
QStringList classChain(const QString& name) {
    if (name == kClassDictionary) return {name, QStringLiteral("NSDictionary"), QStringLiteral("NSObject")};
    if (name == kClassArray) return {name, QStringLiteral("NSArray"), QStringLiteral("NSObject")};
    if (name == kClassOrderedSet) return {name, QStringLiteral("NSOrderedSet"), QStringLiteral("NSObject")};
    return {name, QStringLiteral("NSObject")};
}

// A hash that agrees with QVariant's == for the values an archive carries (numbers by value, so
// that 1 and 1.0 meet), used to find the duplicates of an ordered set in linear time.
std::size_t variantHash(const QVariant& v) {
    // Multiplies by an odd constant and xors, so the hash of a list depends on the order of its
    // members.
    const auto mix = [](std::size_t h, std::size_t x) { return h * 1000003u ^ x; };
    const int type = v.typeId();
    switch (type) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar:
        case QMetaType::Float:
        case QMetaType::Double: return qHash(v.toDouble());
        case QMetaType::QString: return qHash(*static_cast<const QString*>(v.constData()));
        case QMetaType::QByteArray: return qHash(*static_cast<const QByteArray*>(v.constData()));
        case QMetaType::QDateTime: return qHash(v.toDateTime().toMSecsSinceEpoch());
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            // Lists, maps, ordered sets and number-keyed dictionaries start from different seeds
            // (1 to 4), so an empty list and an empty map hash apart; a QStringList and a
            // QVariantList share seed 1.
            std::size_t h = 1;
            for (const QVariant& item : v.toList()) h = mix(h, variantHash(item));
            return h;
        }
        case QMetaType::QVariantMap: {
            std::size_t h = 2;
            const QVariantMap& map = *static_cast<const QVariantMap*>(v.constData());
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                h = mix(mix(h, qHash(it.key())), variantHash(it.value()));
            return h;
        }
        default: break;
    }
    if (type == qMetaTypeId<KeyedOrderedSet>()) {
        std::size_t h = 3;
        for (const QVariant& item : static_cast<const KeyedOrderedSet*>(v.constData())->items)
            h = mix(h, variantHash(item));
        return h;
    }
    if (type == qMetaTypeId<NumberKeyedDictionary>()) {
        std::size_t h = 4;
        const auto& entries = static_cast<const NumberKeyedDictionary*>(v.constData())->entries;
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
            h = mix(mix(h, qHash(it.key())), variantHash(it.value()));
        return h;
    }
    // Only the message text is hashed, so messages that differ only in sender, recipient, type or
    // date share a bucket and are told apart by ==.
    if (type == qMetaTypeId<ChatMessage>()) return qHash(static_cast<const ChatMessage*>(v.constData())->message());
    // Any other type hashes to its type id alone, so all its values collide; the result is still
    // right, only slower, because == is checked within a bucket.
    return qHash(type);
}

// The members of an ordered set: each value once, at its first place.
QVariantList withoutDuplicates(const QVariantList& items) {
    // byHash maps a hash to the positions in kept that carry it. For [1, "a", 1.0, "a"] the result
    // is [1, "a"]: 1.0 meets 1 in the same bucket and compares equal.
    QVariantList kept;
    kept.reserve(items.size());
    std::unordered_multimap<std::size_t, qsizetype> byHash;
    for (const QVariant& item : items) {
        const std::size_t h = variantHash(item);
        const auto [first, last] = byHash.equal_range(h);
        // A hash match alone is not enough; the item is dropped only when it compares equal to a
        // kept value with the same hash.
        if (std::any_of(first, last, [&](const auto& entry) { return kept[entry.second] == item; })) continue;
        byHash.emplace(h, kept.size());
        kept.append(item);
    }
    return kept;
}

// ---------------------------------------------------------------------------------------------
// Encoding

class Encoder {
public:
    // Builds the whole archive in one writer; on failure nothing of the partial plist is returned,
    // only an empty array and the error.
    QByteArray run(const QVariant& root, QString* error) {
        // Object 0 is the "$null" string, so UID 0 means nil. Every later append returns at least
        // 1, which lets trueUid_ and falseUid_ use 0 as "not written yet".
        objects_.push_back(w_.addString(u"$null"));
        std::uint64_t rootUid = 0;
        if (!encode(root, 0, &rootUid)) {
            if (error) *error = error_;
            return {};
        }
        // The single "root" key of "$top" is the one VariantReader::run looks up.
        const Ref top = w_.addDict({{w_.key("root"), w_.addUid(rootUid)}});
        const Ref archive = w_.addDict({
            {w_.key("$version"), w_.addInteger(100000)},
            {w_.key("$archiver"), w_.addString(u"NSKeyedArchiver")},
            {w_.key("$top"), top},
            {w_.key("$objects"), w_.addArray(objects_)},
        });
        return w_.finish(archive);
    }

private:
    using Ref = BinaryPlistWriter::Ref;
    using Fields = std::vector<std::pair<Ref, Ref>>;

    // Keeps the first error, so messages from callers further up the recursion do not overwrite
    // the cause.
    bool fail(const QString& text) {
        if (error_.isEmpty()) error_ = text;
        return false;
    }

    // A value's UID is its index in objects_, which becomes "$objects" in the same order.
    std::uint64_t append(Ref r) {
        objects_.push_back(r);
        return objects_.size() - 1;
    }
    // Takes a placeholder that finishInstance later fills with setDict, so a container gets a
    // lower UID than its members even though they are written before it is complete.
    std::uint64_t reserve() { return append(w_.reserve()); }

    // The class description is written right after the first instance of the class, as Apple's
    // archiver does, and shared by every later instance.
    std::uint64_t classUid(const QString& name) {
        // Each class name is described once; later instances reuse the cached UID.
        if (auto it = classes_.constFind(name); it != classes_.constEnd()) return it.value();
        std::vector<Ref> chain;
        for (const QString& c : classChain(name)) chain.push_back(w_.addString(c));
        const std::uint64_t uid =
            append(w_.addDict({{w_.key("$classname"), w_.addString(name)}, {w_.key("$classes"), w_.addArray(chain)}}));
        classes_.insert(name, uid);
        return uid;
    }

    std::uint64_t stringUid(const QString& s) {
        if (auto it = strings_.constFind(s); it != strings_.constEnd()) return it.value();
        const std::uint64_t uid = append(w_.addString(s));
        strings_.insert(s, uid);
        return uid;
    }

    std::uint64_t integerUid(qint64 v) {
        if (auto it = integers_.constFind(v); it != integers_.constEnd()) return it.value();
        const std::uint64_t uid = append(w_.addInteger(v));
        integers_.insert(v, uid);
        return uid;
    }

    std::uint64_t unsignedUid(quint64 v) {
        // Unsigned values that fit in qint64 go through integerUid, so 5u and 5 share one object;
        // only values above the signed range are written as unsigned.
        if (v <= static_cast<quint64>(std::numeric_limits<qint64>::max())) return integerUid(static_cast<qint64>(v));
        if (auto it = unsignedIntegers_.constFind(v); it != unsignedIntegers_.constEnd()) return it.value();
        const std::uint64_t uid = append(w_.addUnsigned(v));
        unsignedIntegers_.insert(v, uid);
        return uid;
    }

    std::uint64_t realUid(double v) {
        // Keyed by the bit pattern rather than by ==, so 0.0 and -0.0 stay separate objects while
        // a NaN with the same bits is reused.
        const quint64 bits = std::bit_cast<quint64>(v);
        if (auto it = reals_.constFind(bits); it != reals_.constEnd()) return it.value();
        const std::uint64_t uid = append(w_.addReal(v));
        reals_.insert(bits, uid);
        return uid;
    }

    std::uint64_t boolUid(bool b) {
        std::uint64_t& slot = b ? trueUid_ : falseUid_;
        // A zero slot means not yet written, which is safe because UID 0 is always "$null".
        if (!slot) slot = append(w_.addBool(b));
        return slot;
    }

    Ref uidArray(const std::vector<std::uint64_t>& uids) {
        std::vector<Ref> refs;
        refs.reserve(uids.size());
        for (std::uint64_t u : uids) refs.push_back(w_.addUid(u));
        return w_.addArray(refs);
    }

    // "$class" is added last. On a class's first use, classUid appends its description here, after
    // all of the instance's members, so the description's UID follows them.
    void finishInstance(std::uint64_t slot, Fields fields, const QString& className) {
        fields.emplace_back(w_.key("$class"), w_.addUid(classUid(className)));
        w_.setDict(objects_[slot], fields);
    }

    // Keys first, then values, as Apple's archiver writes dictionaries. keyUid turns one key
    // into its UID.
    template <typename Map, typename KeyUid>
    bool encodeDictionary(const Map& map, KeyUid keyUid, int depth, std::uint64_t* uid) {
        // The slot is reserved before any member is encoded so the dictionary precedes its
        // contents. If a member fails, the placeholder is left unset, but run then discards the
        // output.
        const std::uint64_t slot = reserve();
        std::vector<std::uint64_t> keyUids;
        std::vector<std::uint64_t> valueUids;
        keyUids.reserve(static_cast<std::size_t>(map.size()));
        valueUids.reserve(static_cast<std::size_t>(map.size()));
        // Every key is turned into a UID before any value is encoded, so key strings get lower
        // UIDs than value objects that are new.
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) keyUids.push_back(keyUid(it.key()));
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            std::uint64_t u = 0;
            if (!encode(it.value(), depth + 1, &u)) return false;
            valueUids.push_back(u);
        }
        finishInstance(slot, {{w_.key("NS.keys"), uidArray(keyUids)}, {w_.key("NS.objects"), uidArray(valueUids)}},
                       kClassDictionary);
        *uid = slot;
        return true;
    }

    bool encodeDate(const QDateTime& date, std::uint64_t* uid) {
        if (!date.isValid()) return fail(QStringLiteral("invalid date"));
        const std::uint64_t slot = reserve();
        // Milliseconds since 1970 divided by 1000 give Unix seconds; subtracting the reference
        // offset gives the seconds since 2001 that NS.time carries, and a time of 1500 ms becomes
        // 1.5 minus that offset.
        const double seconds =
            static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - PropertyList::kReferenceDateOffset;
        finishInstance(slot, {{w_.key("NS.time"), w_.addReal(seconds)}}, kClassDate);
        *uid = slot;
        return true;
    }

    bool encodeChatMessage(const ChatMessage& m, std::uint64_t* uid) {
        // Equal messages reuse the first one's UID. The search is linear, so archiving n distinct
        // messages costs on the order of n squared comparisons.
        for (const auto& [known, knownUid] : chatMessages_) {
            if (known == m) {
                *uid = knownUid;
                return true;
            }
        }
        // Reserved before the strings so the message instance precedes them in "$objects".
        const std::uint64_t slot = reserve();
        const std::uint64_t sender = stringUid(m.sender());
        const std::uint64_t recipient = stringUid(m.recipient());
        const std::uint64_t message = stringUid(m.message());
        // A message without a valid date keeps UID 0, which writes "date" as a reference to
        // "$null", i.e. nil; each valid date gets its own NSDate object.
        std::uint64_t date = 0;
        if (m.date().isValid() && !encodeDate(m.date(), &date)) return false;
        // The type travels as a 32-bit integer: its low 32 bits.
        const auto type32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(m.messageType()));
        finishInstance(slot,
                       {{w_.key("sender"), w_.addUid(sender)},
                        {w_.key("recipient"), w_.addUid(recipient)},
                        {w_.key("message"), w_.addUid(message)},
                        {w_.key("messageType"), w_.addInteger(type32)},
                        {w_.key("date"), w_.addUid(date)}},
                       kClassChatMessage);
        chatMessages_.emplace_back(m, slot);
        *uid = slot;
        return true;
    }

    template <typename List>
    bool encodeList(const List& items, const QString& className, int depth, std::uint64_t* uid) {
        const std::uint64_t slot = reserve();
        std::vector<std::uint64_t> uids;
        uids.reserve(static_cast<std::size_t>(items.size()));
        for (const auto& item : items) {
            std::uint64_t u = 0;
            // Members of a QStringList are leaves, so they skip encode and its depth check and go
            // straight to the shared string UIDs.
            if constexpr (std::is_same_v<std::decay_t<decltype(item)>, QString>) {
                u = stringUid(item);
            } else if (!encode(item, depth + 1, &u)) {
                return false;
            }
            uids.push_back(u);
        }
        Fields fields;
        // Ordered sets write one key per member instead of an array: three members become
        // "NS.object.0", "NS.object.1" and "NS.object.2".
        if (className == kClassOrderedSet) {
            for (std::size_t k = 0; k < uids.size(); ++k)
                fields.emplace_back(w_.addString(kNSObjectPrefix + QString::number(k)), w_.addUid(uids[k]));
        } else {
            fields.emplace_back(w_.key("NS.objects"), uidArray(uids));
        }
        finishInstance(slot, std::move(fields), className);
        *uid = slot;
        return true;
    }

    bool encode(const QVariant& v, int depth, std::uint64_t* uid) {
        // Every nested value passes here, so this one check bounds the recursion for all container
        // kinds.
        if (depth > kMaxEncodeDepth) return fail(QStringLiteral("value nested too deeply"));
        const int type = v.typeId();
        switch (type) {
            case QMetaType::Bool: *uid = boolUid(v.toBool()); return true;
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Char:
            case QMetaType::SChar: *uid = integerUid(v.toLongLong()); return true;
            case QMetaType::UInt:
            case QMetaType::UShort:
            case QMetaType::ULong:
            case QMetaType::ULongLong:
            case QMetaType::UChar: *uid = unsignedUid(v.toULongLong()); return true;
            case QMetaType::Float:
            case QMetaType::Double: *uid = realUid(v.toDouble()); return true;
            case QMetaType::QString: *uid = stringUid(*static_cast<const QString*>(v.constData())); return true;
            case QMetaType::QByteArray:
                *uid = append(w_.addData(*static_cast<const QByteArray*>(v.constData())));
                return true;
            case QMetaType::QDateTime: return encodeDate(*static_cast<const QDateTime*>(v.constData()), uid);
            case QMetaType::QVariantList:
                return encodeList(*static_cast<const QVariantList*>(v.constData()), kClassArray, depth, uid);
            case QMetaType::QStringList:
                return encodeList(*static_cast<const QStringList*>(v.constData()), kClassArray, depth, uid);
            case QMetaType::QVariantMap:
                return encodeDictionary(
                    *static_cast<const QVariantMap*>(v.constData()), [this](const QString& k) { return stringUid(k); },
                    depth, uid);
            // Entries are written in the hash's own iteration order, which Qt does not specify, so
            // the same content can produce different bytes.
            case QMetaType::QVariantHash:
                return encodeDictionary(
                    *static_cast<const QVariantHash*>(v.constData()), [this](const QString& k) { return stringUid(k); },
                    depth, uid);
            default: break;
        }
        if (type == qMetaTypeId<KeyedOrderedSet>()) {
            // Duplicates are dropped before encoding, so an archived ordered set never carries two
            // equal members.
            return encodeList(withoutDuplicates(static_cast<const KeyedOrderedSet*>(v.constData())->items),
                              kClassOrderedSet, depth, uid);
        }
        if (type == qMetaTypeId<NumberKeyedDictionary>()) {
            return encodeDictionary(
                static_cast<const NumberKeyedDictionary*>(v.constData())->entries,
                [this](qint64 k) { return integerUid(k); }, depth, uid);
        }
        if (type == qMetaTypeId<ChatMessage>())
            return encodeChatMessage(*static_cast<const ChatMessage*>(v.constData()), uid);
        // An invalid QVariant is reported as "(none)" because it has no type name.
        return fail(QStringLiteral("a value of type %1 cannot be archived")
                        .arg(v.isValid() ? QString::fromLatin1(v.typeName()) : QStringLiteral("(none)")));
    }

    BinaryPlistWriter w_;
    // Refs into w_, in UID order; index 0 is "$null".
    std::vector<Ref> objects_;  // "$objects", by UID
    // The caches below map a value to the UID of its first object, so equal scalars are written
    // once and referenced by every later use.
    QHash<QString, std::uint64_t> strings_;
    QHash<qint64, std::uint64_t> integers_;
    QHash<quint64, std::uint64_t> unsignedIntegers_;
    QHash<quint64, std::uint64_t> reals_;
    QHash<QString, std::uint64_t> classes_;
    // Searched linearly by encodeChatMessage.
    std::vector<std::pair<ChatMessage, std::uint64_t>> chatMessages_;
    std::uint64_t trueUid_ = 0;
    std::uint64_t falseUid_ = 0;
    QString error_;
};

// ---------------------------------------------------------------------------------------------
// Decoding: the whitelist of classes and their reading into QVariant values.

using KeyedArchive::Graph;
using KeyedArchive::Object;
using KeyedArchive::Value;

// Unknown stands for every class outside the whitelist; instance refuses it.
enum class ClassKind { Dictionary, Array, OrderedSet, Date, String, Data, ChatMessage, Unknown };

// A class is recognized by its "$classname" alone, and the "$classes" chain is not consulted;
// mutable and immutable names map to the same kind.
ClassKind classKind(const QString& name) {
    static const QHash<QString, ClassKind> kinds = {
        {QStringLiteral("NSDictionary"), ClassKind::Dictionary},
        {QStringLiteral("NSMutableDictionary"), ClassKind::Dictionary},
        {QStringLiteral("NSArray"), ClassKind::Array},
        {QStringLiteral("NSMutableArray"), ClassKind::Array},
        {QStringLiteral("NSOrderedSet"), ClassKind::OrderedSet},
        {QStringLiteral("NSMutableOrderedSet"), ClassKind::OrderedSet},
        {QStringLiteral("NSDate"), ClassKind::Date},
        {QStringLiteral("NSString"), ClassKind::String},
        {QStringLiteral("NSMutableString"), ClassKind::String},
        {QStringLiteral("NSData"), ClassKind::Data},
        {QStringLiteral("NSMutableData"), ClassKind::Data},
        {QStringLiteral("ChatMessage"), ClassKind::ChatMessage},
    };
    return kinds.value(name, ClassKind::Unknown);
}

// Reads a graph into QVariant values in two passes: measure counts the expansion and refuses
// cycles, then fromValue builds the result. It holds references to the graph and the limits, so
// both must outlive it.
class VariantReader {
public:
    VariantReader(const Graph& graph, const Limits& limits) : graph_(graph), limits_(limits) {}

    // An archive without a "root" entry in "$top" fails before any work is done.
    std::optional<QVariant> run(QString* error) {
        const Value* root = graph_.topValue(u"root");
        QVariant out;
        std::uint64_t total = 0;
        if (!root) {
            fail(QStringLiteral("archive has no root object"));
        } else if (measure(*root, 0, &total) && fromValue(*root, 0, &out)) {
            return out;
        }
        if (error) *error = error_;
        return std::nullopt;
    }

    // Work done so far: objects measured and values built.
    std::uint64_t work() const { return measured_ + nodes_; }

private:
    bool fail(const QString& text) {
        if (error_.isEmpty()) error_ = text;
        return false;
    }

    // Counts the values the root expands to, a shared object at every use, before any is built:
    // each object is measured once, so a small archive that would expand past the limit is refused
    // after work in proportion to its graph, not to the expansion. Also refuses cycles.
    static constexpr std::uint32_t kOnPath = ~std::uint32_t{0};

    // An inline value counts 1 plus its members, measured at the same depth, so depth here counts
    // only object levels. An array referring twice to an object of size 3 totals 1 + 3 + 3 = 7.
    bool measure(const Value& v, int depth, std::uint64_t* total) {
        if (v.kind == Value::Kind::Ref) {
            std::uint32_t size = 0;
            if (!measureObject(v.ref, depth, &size)) return false;
            *total += size;
        } else {
            *total += 1;
            for (const Value& item : v.items) {
                if (!measure(item, depth, total)) return false;
            }
        }
        // Checked after every addition, so the walk stops as soon as the running total passes the
        // limit. For example, a chain of objects each referring twice to the next doubles at every
        // level and is refused after about 19 objects, not 2^18 values.
        if (*total > limits_.maxNodes) return fail(QStringLiteral("archive expands to too many values"));
        return true;
    }

    bool measureObject(std::uint32_t index, int depth, std::uint32_t* size) {
        // Inserting the sentinel before the fields are walked is what lets a reference back to
        // this object be recognized as a cycle.
        const auto [it, fresh] = sizes_.try_emplace(index, kOnPath);
        if (!fresh) {
            if (it->second == kOnPath) return fail(QStringLiteral("archive contains a cycle"));
            *size = it->second;
            return true;
        }
        // Counts distinct objects, since a shared object returns from the cache above.
        ++measured_;
        if (depth > limits_.maxDepth) return fail(QStringLiteral("objects nested too deeply"));
        // The object itself counts as one value; an unresolved object with no fields measures 1.
        std::uint64_t total = 1;
        for (const auto& [key, value] : graph_.object(index).fields) {
            if (!measure(value, depth + 1, &total)) return false;
        }
        *size = static_cast<std::uint32_t>(total);
        sizes_[index] = *size;
        return true;
    }

    // Turns an inline plist scalar into a QVariant; Null, Ref, Array and Dict return false for the
    // callers to report.
    static bool scalar(const Value& v, QVariant* out) {
        switch (v.kind) {
            case Value::Kind::Bool: *out = v.boolean; return true;
            case Value::Kind::Integer:
                // The unsigned flag keeps the raw bits: an integer holding -1 with isUnsigned set
                // becomes the quint64 18446744073709551615.
                if (v.isUnsigned)
                    *out = QVariant::fromValue(static_cast<quint64>(v.integer));
                else
                    *out = QVariant::fromValue(static_cast<qint64>(v.integer));
                return true;
            case Value::Kind::Real: *out = v.real; return true;
            case Value::Kind::String: *out = v.string; return true;
            case Value::Kind::Data: *out = v.data; return true;
            case Value::Kind::Date: return date(v.real, out);
            default: return false;
        }
    }

    static bool date(double seconds, QVariant* out) {
        const auto when = PropertyList::dateFromReferenceSeconds(seconds);
        // Dates outside what the conversion accepts are refused rather than clamped.
        if (!when) return false;
        *out = *when;
        return true;
    }

    // A member of a collection or a field holding an object: a reference or an inline scalar.
    bool fromValue(const Value& v, int depth, QVariant* out) {
        // References are counted in fromObject, so each value adds to nodes_ exactly once.
        if (v.kind == Value::Kind::Ref) return fromObject(v.ref, depth, out);
        if (++nodes_ > limits_.maxNodes) return fail(QStringLiteral("archive expands to too many values"));
        // Nil is refused as a collection member or value; only chatString and the chat date accept
        // it.
        if (v.kind == Value::Kind::Null) return fail(QStringLiteral("nil where an object is required"));
        if (!scalar(v, out)) return fail(QStringLiteral("unexpected inline value"));
        return true;
    }

    bool fromObject(std::uint32_t index, int depth, QVariant* out) {
        // A shared object is built again at every use, which matches how measure counted it, so
        // nodes_ stays within the limit that was measured.
        if (++nodes_ > limits_.maxNodes) return fail(QStringLiteral("archive expands to too many values"));
        if (depth > limits_.maxDepth) return fail(QStringLiteral("objects nested too deeply"));
        const Object& o = graph_.object(index);
        if (o.kind == Object::Kind::Scalar) {
            if (!scalar(o.scalar, out)) return fail(QStringLiteral("bad value in object %1").arg(index));
            return true;
        }
        // An object not reached from "$top" during graph decoding stays Unresolved and cannot be
        // read.
        if (o.kind != Object::Kind::Instance) return fail(QStringLiteral("object %1 not resolved").arg(index));
        // measure() has refused cycles.
        return instance(o, depth, out);
    }

    // The field must be an inline array; its members may be references or scalars and are checked
    // by fromValue.
    bool refArray(const Object& o, const QString& key, const std::vector<Value>** items) {
        const Value* v = o.field(key);
        if (!v || v->kind != Value::Kind::Array) return fail(QStringLiteral("%1 missing or not an array").arg(key));
        *items = &v->items;
        return true;
    }

    bool instance(const Object& o, int depth, QVariant* out) {
        const QString& name = graph_.classOf(o).name;
        switch (classKind(name)) {
            case ClassKind::Dictionary: return dictionary(o, depth, out);
            case ClassKind::Array: {
                const std::vector<Value>* items = nullptr;
                if (!refArray(o, kNSObjects, &items)) return false;
                QVariantList list;
                list.reserve(static_cast<qsizetype>(items->size()));
                for (const Value& item : *items) {
                    QVariant v;
                    if (!fromValue(item, depth + 1, &v)) return false;
                    list.append(std::move(v));
                }
                *out = list;
                return true;
            }
            case ClassKind::OrderedSet: return orderedSet(o, depth, out);
            case ClassKind::Date: {
                // NS.time may be a real or a signed integer; an unsigned integer or anything else
                // is refused.
                const Value* t = o.field(kNSTime);
                double seconds = 0;
                if (t && t->kind == Value::Kind::Real)
                    seconds = t->real;
                else if (t && t->kind == Value::Kind::Integer && !t->isUnsigned)
                    seconds = static_cast<double>(t->integer);
                else
                    return fail(QStringLiteral("date without NS.time"));
                if (!date(seconds, out)) return fail(QStringLiteral("date out of range"));
                return true;
            }
            case ClassKind::String: {
                const Value* s = o.field(kNSString);
                // NS.string and NS.data must be inline plist values, not references to other
                // objects.
                if (!s || s->kind != Value::Kind::String)
                    return fail(QStringLiteral("string object without NS.string"));
                *out = s->string;
                return true;
            }
            case ClassKind::Data: {
                const Value* d = o.field(kNSData);
                if (!d || d->kind != Value::Kind::Data) return fail(QStringLiteral("data object without NS.data"));
                *out = d->data;
                return true;
            }
            case ClassKind::ChatMessage: return chatMessage(o, depth, out);
            case ClassKind::Unknown: break;
        }
        return fail(QStringLiteral("class %1 is not accepted").arg(name));
    }

    bool dictionary(const Object& o, int depth, QVariant* out) {
        const Value* keysField = o.field(kNSKeys);
        const Value* valuesField = o.field(kNSObjects);
        // A dictionary with neither array is empty. If only one of them is present, refArray
        // refuses the other as missing.
        if (!keysField && !valuesField) {
            *out = QVariantMap();
            return true;
        }
        const std::vector<Value>* keys = nullptr;
        const std::vector<Value>* values = nullptr;
        if (!refArray(o, kNSKeys, &keys) || !refArray(o, kNSObjects, &values)) return false;
        if (keys->size() != values->size()) return fail(QStringLiteral("dictionary keys and objects differ in count"));
        QVariantMap byString;
        NumberKeyedDictionary byNumber;
        for (std::size_t k = 0; k < keys->size(); ++k) {
            QVariant key;
            if (!fromValue((*keys)[k], depth + 1, &key)) return false;
            QVariant value;
            if (!fromValue((*values)[k], depth + 1, &value)) return false;
            // String keys may come inline or from NSString objects. Integer keys must be signed,
            // so an unsigned integer, a real or any other key type is refused.
            const int keyType = key.typeId();
            if (keyType == QMetaType::QString) {
                if (!byNumber.entries.isEmpty()) return fail(QStringLiteral("dictionary mixes key kinds"));
                const QString s = key.toString();
                if (byString.contains(s)) return fail(QStringLiteral("duplicate dictionary key"));
                byString.insert(s, value);
            } else if (keyType == QMetaType::LongLong) {
                if (!byString.isEmpty()) return fail(QStringLiteral("dictionary mixes key kinds"));
                const qint64 n = key.toLongLong();
                if (byNumber.entries.contains(n)) return fail(QStringLiteral("duplicate dictionary key"));
                byNumber.entries.insert(n, value);
            } else {
                return fail(QStringLiteral("dictionary key of type %1").arg(QString::fromLatin1(key.typeName())));
            }
        }
        // An empty dictionary, or one with string keys, becomes a QVariantMap; only integer keys
        // produce a NumberKeyedDictionary.
        if (!byNumber.entries.isEmpty())
            *out = QVariant::fromValue(byNumber);
        else
            *out = byString;
        return true;
    }

    bool orderedSet(const Object& o, int depth, QVariant* out) {
        std::vector<const Value*> members;
        // Fields without the "NS.object." prefix are ignored.
        for (const auto& [key, value] : o.fields) {
            if (!key.startsWith(kNSObjectPrefix)) continue;
            bool ok = false;
            const qulonglong n = QStringView(key).mid(kNSObjectPrefix.size()).toULongLong(&ok);
            // An index must be below the object's field count, so a key like
            // "NS.object.4000000000" cannot make members grow to billions of entries.
            if (!ok || n >= o.fields.size()) return fail(QStringLiteral("bad ordered-set member %1").arg(key));
            if (members.size() <= n) members.resize(static_cast<std::size_t>(n) + 1, nullptr);
            // Two spellings of one index, such as "NS.object.1" and "NS.object.01", are refused as
            // a duplicate.
            if (members[n]) return fail(QStringLiteral("duplicate ordered-set member %1").arg(key));
            members[n] = &value;
        }
        KeyedOrderedSet set;
        set.items.reserve(static_cast<qsizetype>(members.size()));
        for (const Value* m : members) {
            // Members 0 and 2 without 1 leave a null entry, which is refused.
            if (!m) return fail(QStringLiteral("ordered set has a gap"));
            QVariant v;
            if (!fromValue(*m, depth + 1, &v)) return false;
            set.items.append(std::move(v));
        }
        // Equal members read from the archive are dropped, keeping the first, as the encoder does.
        set.items = withoutDuplicates(set.items);
        *out = QVariant::fromValue(set);
        return true;
    }

    // A string field of a ChatMessage: a string object, or nil for an empty text.
    bool chatString(const Object& o, const QString& key, int depth, QString* out) {
        const Value* v = o.field(key);
        // A missing or nil field leaves out unchanged, so the caller must pass an empty string to
        // get an empty text.
        if (!v || v->kind == Value::Kind::Null) return true;
        QVariant s;
        if (!fromValue(*v, depth + 1, &s)) return false;
        if (s.typeId() != QMetaType::QString) return fail(QStringLiteral("chat message %1 is not a string").arg(key));
        *out = s.toString();
        return true;
    }

    bool chatMessage(const Object& o, int depth, QVariant* out) {
        ChatMessage m;
        QString text;
        if (!chatString(o, kChatSender, depth, &text)) return false;
        m.setSender(text);
        // Without the clear, a missing or nil recipient would inherit the sender's text through
        // chatString's untouched output.
        text.clear();
        if (!chatString(o, kChatRecipient, depth, &text)) return false;
        m.setRecipient(text);
        text.clear();
        if (!chatString(o, kChatMessage, depth, &text)) return false;
        m.setMessage(text);
        // The type is optional, but when present it must be an inline integer.
        if (const Value* t = o.field(kChatMessageType)) {
            if (t->kind != Value::Kind::Integer) return fail(QStringLiteral("chat message type is not an integer"));
            // Keeps the low 32 bits: -1 becomes 4294967295, the inverse of the encoder's cast.
            m.setMessageType(static_cast<std::uint32_t>(t->integer));
        }
        // The date may be missing, nil, an NSDate object or an inline plist date; the last two
        // both yield a QDateTime.
        if (const Value* d = o.field(kChatDate); d && d->kind != Value::Kind::Null) {
            QVariant date;
            if (!fromValue(*d, depth + 1, &date)) return false;
            if (date.typeId() != QMetaType::QDateTime) return fail(QStringLiteral("chat message date is not a date"));
            m.setDate(date.toDateTime());
        }
        *out = QVariant::fromValue(m);
        return true;
    }

    const Graph& graph_;
    const Limits& limits_;
    // Holds kOnPath while an object's measurement is in progress.
    std::unordered_map<std::uint32_t, std::uint32_t> sizes_;  // measured objects: values each expands to
    std::uint64_t measured_ = 0;
    // Values built by fromValue and fromObject; the maxNodes check stops its growth at one past
    // the limit.
    std::uint32_t nodes_ = 0;
    QString error_;
};

}  // namespace

// Returns an empty array on failure, with the first error in error when it is given.
QByteArray archive(const QVariant& root, QString* error) { return Encoder().run(root, error); }

// Failure is logged with the command's name and returned as an empty body, which callers must
// check.
QByteArray encodeMessage(const QVariantMap& command) {
    QString error;
    QByteArray body = archive(QVariant(command), &error);
    if (body.isEmpty()) {
        qWarning().noquote() << "Cannot archive message" << command.value(ClientCommand::kCommand).toString() << ":"
                             << error;
    }
    return body;
}

// Reads a graph that was already decoded, under the converter's limits alone.
std::optional<QVariant> toVariant(const KeyedArchive::Graph& graph, const Limits& limits, QString* error) {
    return VariantReader(graph, limits).run(error);
}

std::optional<QVariant> unarchive(const QByteArray& body, const Limits& limits, QString* error, DecodeWork* work) {
    // The same four limits bound the graph decoding (bytes, plist objects, inline nesting,
    // resolved values) and the reader (object nesting, measured and built values).
    KeyedArchive::Limits graphLimits;
    graphLimits.maxBytes = limits.maxBytes;
    graphLimits.maxObjects = limits.maxObjects;
    graphLimits.maxDepth = limits.maxDepth;
    graphLimits.maxNodes = limits.maxNodes;
    std::uint64_t resolved = 0;
    const std::optional<Graph> graph = KeyedArchive::decode(body, graphLimits, error, &resolved);
    // The resolved count is stored before the graph is checked, so a refused archive still reports
    // its work, with built left at 0.
    if (work) *work = {resolved, 0};
    if (!graph) return std::nullopt;
    VariantReader reader(*graph, limits);
    std::optional<QVariant> value = reader.run(error);
    // Measured objects and built values, recorded even when reading fails.
    if (work) work->built = reader.work();
    return value;
}

std::optional<QVariantMap> decodeMessage(const QByteArray& body, QString* error) {
    std::optional<QVariant> root = unarchive(body, Limits{}, error);
    if (!root) return std::nullopt;
    // A NumberKeyedDictionary, a list or a scalar root is refused; only a dictionary with string
    // keys is a message.
    if (root->typeId() != QMetaType::QVariantMap) {
        if (error) *error = QStringLiteral("message is not a dictionary with string keys");
        return std::nullopt;
    }
    return root->toMap();
}

}  // namespace KeyedArchiver
