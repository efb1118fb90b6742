/*
 * Turns the bytes of a keyed archive into a Graph. decode parses the binary property list, then
 * Resolver checks the root keys ($archiver, $version, $top, $objects), converts $top's values, and
 * resolves every object reachable from them through an explicit pending stack. Each object becomes
 * either a scalar or an instance holding an index into graph.classes; class descriptions are built
 * once per uid. All work is charged to one value budget, derived from the plist's size and capped
 * by limits.maxNodes. The first error ends the run and its text is the one reported.
 */
#include "KeyedArchive.h"

#include "platform/BinaryPlistReader.h"

#include <QHash>

#include <algorithm>

namespace KeyedArchive {

// Linear scan that returns the first field with the key, or null when there is none.
const Value* Object::field(QStringView key) const {
    for (const auto& [name, value] : fields) {
        if (name == key) return &value;
    }
    return nullptr;
}

const Value* Graph::topValue(QStringView key) const {
    for (const auto& [name, value] : top) {
        if (name == key) return &value;
    }
    return nullptr;
}

// A function-local default Object stands in for an index with no entry, so callers always receive
// a reference.
const Object& Graph::object(std::uint32_t index) const {
    static const Object unresolved;
    const auto it = objects.find(index);
    return it == objects.end() ? unresolved : it->second;
}

namespace {

using Kind = BinaryPlistReader::Kind;
// The reader's marker for a missing plist index; every lookup result is compared with it before
// use.
constexpr std::uint32_t kInvalid = BinaryPlistReader::kInvalid;
// Class chains longer than this are not something an archiver writes.
constexpr std::uint32_t kMaxClassChain = 64;
// Values resolved per object and reference of the property list, and a floor for tiny archives.
// A walk that visits every slot of the plist once stays well inside it; only plist objects shared
// by several slots (which no archiver writes) can make the walk longer than the bytes.
constexpr std::uint64_t kValuesPerSlot = 2;
// For example, a plist with 10 objects and 20 references gets 64 + 2 × 30 = 124 values, unless
// limits.maxNodes is smaller.
constexpr std::uint64_t kValuesFloor = 64;

class Resolver {
public:
    // The sum is formed in 64 bits and capped by limits.maxNodes before the narrowing cast.
    Resolver(const BinaryPlistReader& plist, const Limits& limits)
        : plist_(plist), limits_(limits),
          maxValues_(static_cast<std::uint32_t>(std::min<std::uint64_t>(
              limits.maxNodes, kValuesFloor + kValuesPerSlot * (plist.objectCount() + plist.referenceCount())))) {}

    // The values charged so far; decode reports it even when resolution fails.
    std::uint64_t work() const { return budget_; }

    std::optional<Graph> run(QString* error) {
        Graph graph;
        if (!resolve(graph)) {
            if (error) *error = error_;
            return std::nullopt;
        }
        return graph;
    }

private:
    bool fail(const QString& text) {
        // Only the first failure's text is kept; the fail calls made while unwinding do not
        // overwrite it.
        if (error_.isEmpty()) error_ = text;
        return false;
    }

    bool spend() { return spend(1); }
    // Takes n values from the budget before the work that resolves them.
    bool spend(std::uint64_t n) {
        // budget_ never exceeds maxValues_, so the subtraction gives what is left without
        // overflow. For example, with 124 allowed and 120 used, spend(5) fails.
        if (n > maxValues_ - budget_) return fail(QStringLiteral("archive has too many values"));
        budget_ += static_cast<std::uint32_t>(n);
        return true;
    }
    // Checks without charging. Used before a count from the input sizes a loop or a buffer, so no
    // reserve or resize can exceed the remaining budget.
    bool fits(std::uint32_t n) const { return n <= maxValues_ - budget_; }

    bool resolve(Graph& graph) {
        const std::uint32_t root = plist_.topObject();
        if (plist_.kind(root) != Kind::Dict) return fail(QStringLiteral("archive is not a dictionary"));
        const std::uint32_t archiver = plist_.dictLookup(root, u"$archiver");
        if (archiver == kInvalid || !plist_.stringEquals(archiver, u"NSKeyedArchiver"))
            return fail(QStringLiteral("not a keyed archive ($archiver)"));
        const std::uint32_t version = plist_.dictLookup(root, u"$version");
        // Only this one integer version is accepted.
        if (version == kInvalid || plist_.kind(version) != Kind::Integer || plist_.integerValue(version) != 100000)
            return fail(QStringLiteral("unsupported keyed archive version"));
        const std::uint32_t top = plist_.dictLookup(root, u"$top");
        if (top == kInvalid || plist_.kind(top) != Kind::Dict) return fail(QStringLiteral("archive has no $top"));
        objectsArray_ = plist_.dictLookup(root, u"$objects");
        if (objectsArray_ == kInvalid || plist_.kind(objectsArray_) != Kind::Array)
            return fail(QStringLiteral("archive has no $objects"));
        objectCount_ = plist_.count(objectsArray_);
        // Index 0 of $objects is what uid 0 refers to (read as Null below), so an empty array
        // cannot be a message.
        if (objectCount_ < 1) return fail(QStringLiteral("$objects is empty"));
        // Every object of an archive is reachable and counts as a value, so more objects than values
        // is never a real message.
        if (objectCount_ > limits_.maxNodes)
            return fail(QStringLiteral("archive has too many objects (%1)").arg(objectCount_));
        graph.objectCount = objectCount_;

        const std::uint32_t topCount = plist_.count(top);
        // An oversized $top fails before any per-key work is done.
        if (!fits(topCount)) return fail(QStringLiteral("archive has too many values"));
        for (std::uint32_t k = 0; k < topCount; ++k) {
            QString key;
            if (!stringKey(plist_.dictKey(top, k), &key)) return false;
            Value v;
            if (!value(plist_.dictValue(top, k), 0, &v)) return false;
            graph.top.emplace_back(std::move(key), std::move(v));
        }

        // Resolve every object reachable from $top, each once, without recursion.
        while (!pending_.empty()) {
            const std::uint32_t index = pending_.back();
            pending_.pop_back();
            // A reference queued several times, or a cycle such as A to B to A, is resolved once:
            // an index with an entry is skipped.
            if (graph.objects.contains(index)) continue;
            if (!object(graph, index)) return false;
        }
        return true;
    }

    bool stringKey(std::uint32_t i, QString* out) {
        if (i == kInvalid || plist_.kind(i) != Kind::String)
            return fail(QStringLiteral("dictionary key is not a string"));
        *out = plist_.stringValue(i);
        return true;
    }

    // Converts the plist value at i into a Value; references are queued for resolution.
    bool value(std::uint32_t i, int depth, Value* out) {
        if (!spend()) return false;
        // The budget is charged before the broken-reference check, so even a failing value costs
        // one.
        if (i == kInvalid) return fail(QStringLiteral("broken reference in the property list"));
        switch (plist_.kind(i)) {
            case Kind::Uid: {
                const std::uint64_t uid = plist_.uidValue(i);
                // With 5 objects, uids 1..4 become references, 0 becomes Null and 5 fails.
                if (uid >= objectCount_) return fail(QStringLiteral("reference %1 out of range").arg(uid));
                if (uid == 0) {
                    out->kind = Value::Kind::Null;
                } else {
                    out->kind = Value::Kind::Ref;
                    out->ref = static_cast<std::uint32_t>(uid);
                    // Queued, not resolved here: objects never recurse into each other. Only
                    // nesting inside one plist value recurses, and it is bounded by maxDepth.
                    pending_.push_back(out->ref);
                }
                return true;
            }
            case Kind::Bool:
                out->kind = Value::Kind::Bool;
                out->boolean = plist_.boolValue(i);
                return true;
            case Kind::Integer:
                out->kind = Value::Kind::Integer;
                // integerValue also records whether the integer was stored unsigned.
                out->integer = plist_.integerValue(i, &out->isUnsigned);
                return true;
            case Kind::Real:
            case Kind::Date:
                out->kind = plist_.kind(i) == Kind::Real ? Value::Kind::Real : Value::Kind::Date;
                out->real = plist_.realValue(i);
                return true;
            case Kind::String:
                out->kind = Value::Kind::String;
                out->string = plist_.stringValue(i);
                return true;
            case Kind::Data:
                out->kind = Value::Kind::Data;
                out->data = plist_.dataValue(i);
                return true;
            case Kind::Array:
            case Kind::Set: {
                // The depth is checked before any child is read, which bounds this recursion.
                if (depth >= limits_.maxDepth) return fail(QStringLiteral("values nested too deeply"));
                const std::uint32_t n = plist_.count(i);
                if (!fits(n)) return fail(QStringLiteral("archive has too many values"));
                out->kind = Value::Kind::Array;
                // resize comes after fits, so the element count taken from the input is already
                // within the budget.
                out->items.resize(n);
                for (std::uint32_t k = 0; k < n; ++k) {
                    if (!value(plist_.member(i, k), depth + 1, &out->items[k])) return false;
                }
                return true;
            }
            case Kind::Dict: {
                if (depth >= limits_.maxDepth) return fail(QStringLiteral("values nested too deeply"));
                const std::uint32_t n = plist_.count(i);
                if (!fits(n)) return fail(QStringLiteral("archive has too many values"));
                out->kind = Value::Kind::Dict;
                out->keys.reserve(n);
                out->items.reserve(n);
                for (std::uint32_t k = 0; k < n; ++k) {
                    QString key;
                    if (!stringKey(plist_.dictKey(i, k), &key)) return false;
                    Value v;
                    if (!value(plist_.dictValue(i, k), depth + 1, &v)) return false;
                    out->keys.push_back(std::move(key));
                    out->items.push_back(std::move(v));
                }
                return true;
            }
            // A plist null is not a valid value in an archive and falls through to the failure
            // below.
            case Kind::Null: break;
        }
        return fail(
            QStringLiteral("unsupported %1 value").arg(QLatin1String(BinaryPlistReader::kindName(plist_.kind(i)))));
    }

    bool object(Graph& graph, std::uint32_t index) {
        if (!spend()) return false;
        const std::uint32_t i = plist_.member(objectsArray_, index);
        if (i == kInvalid) return fail(QStringLiteral("broken reference in $objects"));
        const Kind kind = plist_.kind(i);
        if (kind != Kind::Dict) {
            Value v;
            // A non-dictionary object is converted at depth 0 and must turn out to be a scalar;
            // arrays and the like are rejected after conversion.
            if (!value(i, 0, &v)) return false;
            if (!v.isScalar()) {
                return fail(QStringLiteral("object %1 is a bare %2")
                                .arg(index)
                                .arg(QLatin1String(BinaryPlistReader::kindName(kind))));
            }
            Object& o = graph.objects[index];
            o.kind = Object::Kind::Scalar;
            o.scalar = std::move(v);
            return true;
        }

        // The class lookup reads every key of the dictionary: count them before.
        const std::uint32_t n = plist_.count(i);
        // Only checked, not charged: the lookup that follows scans every key.
        if (!fits(n)) return fail(QStringLiteral("archive has too many values"));
        const std::uint32_t classRef = plist_.dictLookup(i, u"$class");
        if (classRef == kInvalid || plist_.kind(classRef) != Kind::Uid)
            return fail(QStringLiteral("object %1 has no class").arg(index));
        const std::uint64_t classUid = plist_.uidValue(classRef);
        // Uid 0 is the null object, so it cannot name a class.
        if (classUid == 0 || classUid >= objectCount_) return fail(QStringLiteral("class reference out of range"));
        int classIndex = 0;
        // The class is resolved before the fields; a bad class description fails the whole object.
        if (!classDescription(graph, static_cast<std::uint32_t>(classUid), &classIndex)) return false;

        std::vector<std::pair<QString, Value>> fields;
        fields.reserve(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            QString key;
            if (!stringKey(plist_.dictKey(i, k), &key)) return false;
            // $class is not converted into a field, so it queues no reference.
            if (key == QLatin1String("$class")) continue;
            Value v;
            if (!value(plist_.dictValue(i, k), 0, &v)) return false;
            fields.emplace_back(std::move(key), std::move(v));
        }
        // The entry is created only after every field converted, so a failed object leaves no
        // entry behind.
        Object& o = graph.objects[index];
        o.kind = Object::Kind::Instance;
        o.classIndex = classIndex;
        o.fields = std::move(fields);
        return true;
    }

    bool classDescription(Graph& graph, std::uint32_t uid, int* out) {
        // Cache hit: objects sharing a class reference reuse one ClassDescription, and a hit costs
        // nothing from the budget.
        if (auto it = classByUid_.constFind(uid); it != classByUid_.constEnd()) {
            *out = it.value();
            return true;
        }
        if (!spend()) return false;
        const std::uint32_t i = plist_.member(objectsArray_, uid);
        if (i == kInvalid || plist_.kind(i) != Kind::Dict)
            return fail(QStringLiteral("class description is not a dictionary"));
        // Its two lookups read every key.
        if (!spend(plist_.count(i))) return false;
        const std::uint32_t name = plist_.dictLookup(i, u"$classname");
        if (name == kInvalid || plist_.kind(name) != Kind::String)
            return fail(QStringLiteral("class description has no name"));
        ClassDescription cd;
        cd.name = plist_.stringValue(name);
        cd.uid = uid;
        const std::uint32_t chain = plist_.dictLookup(i, u"$classes");
        if (chain != kInvalid) {
            // The chain's length is checked against kMaxClassChain before it is iterated; each
            // entry then costs one value.
            if (plist_.kind(chain) != Kind::Array || plist_.count(chain) > kMaxClassChain)
                return fail(QStringLiteral("bad class chain of %1").arg(cd.name));
            cd.hasChain = true;
            for (std::uint32_t k = 0; k < plist_.count(chain); ++k) {
                if (!spend()) return false;
                const std::uint32_t c = plist_.member(chain, k);
                if (c == kInvalid || plist_.kind(c) != Kind::String)
                    return fail(QStringLiteral("bad class chain of %1").arg(cd.name));
                cd.chain.append(plist_.stringValue(c));
            }
        }
        graph.classes.push_back(std::move(cd));
        *out = static_cast<int>(graph.classes.size() - 1);
        classByUid_.insert(uid, *out);
        return true;
    }

    const BinaryPlistReader& plist_;
    const Limits& limits_;
    std::uint32_t objectsArray_ = kInvalid;
    std::uint32_t objectCount_ = 0;
    const std::uint32_t maxValues_;
    std::uint32_t budget_ = 0;
    std::vector<std::uint32_t> pending_;
    QHash<std::uint32_t, int> classByUid_;
    QString error_;
};

}  // namespace

// work is zeroed first, so a plist parse failure reports 0. The plist reader gets its own byte and
// object caps from limits, and error is filled by whichever stage fails.
std::optional<Graph> decode(const QByteArray& bytes, const Limits& limits, QString* error, std::uint64_t* work) {
    if (work) *work = 0;
    BinaryPlistReader plist;
    BinaryPlistReader::Limits plistLimits;
    plistLimits.maxBytes = limits.maxBytes;
    plistLimits.maxObjects = limits.maxObjects;
    if (!plist.parse(bytes, plistLimits, error)) return std::nullopt;
    Resolver resolver(plist, limits);
    std::optional<Graph> graph = resolver.run(error);
    if (work) *work = resolver.work();
    return graph;
}

}  // namespace KeyedArchive
