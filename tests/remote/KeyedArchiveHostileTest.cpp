// Hostile message bodies: every one is refused cleanly (no crash, no hang, a reason), and the
// limits that refuse them still admit the largest real messages.

#include "platform/BinaryPlistWriter.h"
#include "remote/KeyedArchiver.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Ref = BinaryPlistWriter::Ref;

// Writes keyed archives entry by entry, so that a test can put anything in any slot.
class ArchiveBuilder {
public:
    // Slot 0 of $objects is always the "$null" string, so UID 0 means nil and the first add()
    // returns 1; the "root is nil" and nil-member cases rely on this.
    ArchiveBuilder() { objects_.push_back(w.addString(u"$null")); }

    // Public so that cases can build raw plist values (keys, integers, inline arrays, bare UIDs)
    // and place them in any field or slot; every Ref used with this builder must come from this
    // writer.
    BinaryPlistWriter w;

    // Appends an entry to $objects and returns its UID.
    std::uint64_t add(Ref entry) {
        // A UID is just the index into objects_, so the returned value is the size before the
        // push: right after construction the size is 1 and the first add() returns 1.
        objects_.push_back(entry);
        return objects_.size() - 1;
    }
    // Takes a slot whose content is filled in later by set() or setInstance(), so an entry can
    // name itself or entries added after it; the cycle cases need this.
    std::uint64_t reserve() { return add(w.reserve()); }
    // The UID the next add() returns.
    std::uint64_t nextUid() const { return objects_.size(); }
    // The uid must come from reserve(): objects_[uid] is indexed without a bounds check and the
    // writer fills the reserved Ref in place.
    void set(std::uint64_t uid, const std::vector<std::pair<Ref, Ref>>& fields) { w.setDict(objects_[uid], fields); }

    std::uint64_t string(const QString& s) { return add(w.addString(s)); }
    // Builds a class description: a dictionary with $classname and a $classes chain whose names
    // are written inline as plain strings, not as UIDs. The caller chooses both, so a name and
    // chain can disagree or name an unknown class.
    std::uint64_t klass(const QString& name, const QStringList& chain) {
        std::vector<Ref> c;
        for (const QString& s : chain) c.push_back(w.addString(s));
        return add(w.addDict({{w.key("$classname"), w.addString(name)}, {w.key("$classes"), w.addArray(c)}}));
    }
    // Created on first use and cached. 0 can mean "not yet made" because UID 0 is always the $null
    // slot, so no real class ever has it.
    std::uint64_t dictionaryClass() {
        if (!dictClass_)
            dictClass_ =
                klass(QStringLiteral("NSDictionary"), {QStringLiteral("NSDictionary"), QStringLiteral("NSObject")});
        return dictClass_;
    }
    // Same lazy caching as dictionaryClass(), so every array in one archive shares one class
    // description.
    std::uint64_t arrayClass() {
        if (!arrayClass_)
            arrayClass_ = klass(QStringLiteral("NSArray"), {QStringLiteral("NSArray"), QStringLiteral("NSObject")});
        return arrayClass_;
    }
    // Wraps each UID in a plist UID value inside one plist array. This is the form NS.objects and
    // NS.keys take when they point at $objects entries rather than holding values inline.
    Ref uids(const std::vector<std::uint64_t>& list) {
        std::vector<Ref> refs;
        for (std::uint64_t u : list) refs.push_back(w.addUid(u));
        return w.addArray(refs);
    }
    // An instance with the given fields (besides $class).
    std::uint64_t instance(std::uint64_t classUid, std::vector<std::pair<Ref, Ref>> fields) {
        // $class is appended after the caller's fields. The vector is taken by value, so the
        // caller's list is left unchanged.
        fields.emplace_back(w.key("$class"), w.addUid(classUid));
        return add(w.addDict(fields));
    }
    void setInstance(std::uint64_t uid, std::uint64_t classUid, std::vector<std::pair<Ref, Ref>> fields) {
        // Same as instance() but fills a slot taken earlier with reserve(), which lets an
        // instance's fields refer to its own UID.
        fields.emplace_back(w.key("$class"), w.addUid(classUid));
        set(uid, fields);
    }
    std::uint64_t array(const std::vector<std::uint64_t>& members) {
        // A single NSArray instance whose NS.objects lists the member UIDs in order; a member of 0
        // puts a nil in the array.
        return instance(arrayClass(), {{w.key("NS.objects"), uids(members)}});
    }
    std::uint64_t dictionary(const std::vector<std::uint64_t>& keys, const std::vector<std::uint64_t>& values) {
        // Keys and values are parallel lists, and nothing checks that their lengths match. The
        // "keys and objects differ in count" case depends on that.
        return instance(dictionaryClass(), {{w.key("NS.keys"), uids(keys)}, {w.key("NS.objects"), uids(values)}});
    }
    // A message {"Command": "X", "Value": value}.
    std::uint64_t message(std::uint64_t value) {
        // Places a hostile object as the "Value" of an otherwise well-formed Command/Value
        // dictionary. The decoder must therefore reach it below a valid message root before
        // refusing.
        return dictionary({string(QStringLiteral("Command")), string(QStringLiteral("Value"))},
                          {string(QStringLiteral("X")), value});
    }

    QByteArray finish(std::uint64_t rootUid, const char* archiver = "NSKeyedArchiver", std::int64_t version = 100000) {
        // The root becomes a plist UID into $objects. The defaults give an accepted archiver name
        // and version, and cases pass other values to test refusal.
        return finishWith(w.addUid(rootUid), archiver, version);
    }
    QByteArray finishWith(Ref rootValue, const char* archiver = "NSKeyedArchiver", std::int64_t version = 100000) {
        // Takes any plist value as the root so a case can put a non-UID there. $objects is written
        // from objects_ at this point, so every add() must come before the archive is finished.
        const Ref top = w.addDict({{w.key("root"), rootValue}});
        const Ref archive = w.addDict({{w.key("$version"), w.addInteger(version)},
                                       {w.key("$archiver"), w.addString(QString::fromLatin1(archiver))},
                                       {w.key("$top"), top},
                                       {w.key("$objects"), w.addArray(objects_)}});
        return w.finish(archive);
    }

private:
    // Refs in UID order; the position of each Ref is its UID.
    std::vector<Ref> objects_;
    // 0 until dictionaryClass() first runs; see the reasoning there.
    std::uint64_t dictClass_ = 0;
    std::uint64_t arrayClass_ = 0;
};

QByteArray validMessage() {
    // Real encoder output. The trailer cases corrupt copies of it one field at a time, so that
    // only the field under test is wrong.
    return KeyedArchiver::encodeMessage(
        {{QStringLiteral("Command"), QStringLiteral("ChannelClicked")}, {QStringLiteral("Value"), qint64(42)}});
}

// Patches the 32-byte trailer of a binary plist.
QByteArray withTrailer(QByteArray bytes, int offsetSize, int refSize, quint64 count, quint64 top, quint64 table) {
    // A binary plist ends in a 32-byte trailer: byte 6 is the offset size, byte 7 the reference
    // size, then three 8-byte big-endian fields for the object count, the top object and the
    // offset-table position. The input must be at least 32 bytes long.
    const qsizetype t = bytes.size() - 32;
    bytes[t + 6] = static_cast<char>(offsetSize);
    bytes[t + 7] = static_cast<char>(refSize);
    for (int i = 0; i < 8; ++i) {
        // Big-endian: i = 0 writes bits 56 to 63, so a count of 0x0102 ends up as 01 02 in the
        // last two bytes of its field.
        bytes[t + 8 + i] = static_cast<char>(count >> (56 - 8 * i));
        bytes[t + 16 + i] = static_cast<char>(top >> (56 - 8 * i));
        bytes[t + 24 + i] = static_cast<char>(table >> (56 - 8 * i));
    }
    return bytes;
}

quint64 trailerField(const QByteArray& bytes, int at) {
    quint64 v = 0;
    // Reads the 8-byte big-endian field that starts `at` bytes into the trailer (8 count, 16 top,
    // 24 table). The unsigned char cast stops negative bytes from sign-extending into the high
    // bits.
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[bytes.size() - 32 + at + i]);
    return v;
}

// One refusal case: a label for the trace, a factory for the hostile body, and text the decoder's
// error must contain.
struct HostileCase {
    const char* name;
    std::function<QByteArray()> make;
    const char* reason;  // a word the error must contain
};

TEST(KeyedArchiveHostile, MalformedPlistsAreRefused) {
    const QByteArray good = validMessage();
    // The real count, top and table from the valid message, so each trailer case can change one
    // field and keep the other two valid.
    const quint64 count = trailerField(good, 8);
    const quint64 top = trailerField(good, 16);
    const quint64 table = trailerField(good, 24);
    const HostileCase cases[] = {
        {"empty", [] { return QByteArray(); }, "not a binary"},
        {"header only", [] { return QByteArray("bplist00"); }, "not a binary"},
        {"XML property list",
         [] { return QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>" + QByteArray(64, ' ')); },
         "not a binary"},
        {"truncated by one byte", [&] { return good.left(good.size() - 1); }, ""},
        {"cut in half", [&] { return good.left(good.size() / 2); }, ""},
        {"offset size 0", [&] { return withTrailer(good, 0, 1, count, top, table); }, "size"},
        {"reference size 9", [&] { return withTrailer(good, 1, 9, count, top, table); }, "size"},
        {"no objects", [&] { return withTrailer(good, 1, 1, 0, 0, table); }, "count"},
        {"2^40 objects", [&] { return withTrailer(good, 1, 1, quint64(1) << 40, top, table); }, "count"},
        {"top object out of range", [&] { return withTrailer(good, 1, 1, count, count, table); }, "top"},
        {"offset table past the end", [&] { return withTrailer(good, 1, 1, count, top, good.size()); }, "offset table"},
        {"offset table wraps around", [&] { return withTrailer(good, 8, 1, count, top, ~quint64(0) - 4); },
         "offset table"},
        {"object offset inside the offset table",
         [&] {
             // Copies the low byte of the offset table's own position into the table's first byte.
             // This aims an object offset at the table region instead of at an object.
             QByteArray b = good;
             b[static_cast<qsizetype>(table)] = static_cast<char>(table);
             return b;
         },
         "offset"},
        {"unknown marker",
         [&] {
             QByteArray b = good;
             // Overwrites the marker byte of the object at byte 8, right after the 8-byte
             // "bplist00" header.
             b[8] = static_cast<char>(0x70);
             return b;
         },
         "marker"},
        {"16-byte integer beyond 64 bits",
         [] {
             BinaryPlistWriter w;
             // The largest 64-bit unsigned value, encoded by the writer. The next step then makes
             // its high half non-zero so the value no longer fits in 64 bits.
             QByteArray b = w.finish(w.addUnsigned(~quint64(0)));
             b[9] = 0x01;  // high half non-zero
             return b;
         },
         "range"},
        {"string claiming 2^62 bytes",
         [] {
             // A hand-made one-object plist: the header, one object as the case name describes, an
             // offset table of one one-byte entry pointing at byte 8, and a zero trailer. The
             // trailer is then patched to offset size 1, reference size 1, one object, top 0, and
             // the table at tableAt.
             QByteArray b("bplist00");
             b += QByteArray::fromHex("5f13") + QByteArray::fromHex("4000000000000000") + "abc";
             const int tableAt = b.size();
             b += char(8);
             return withTrailer(b + QByteArray(32, 0), 1, 1, 1, 0, static_cast<quint64>(tableAt));
         },
         "runs past"},
        {"array claiming a million members",
         [] {
             // The same one-object layout as the string case. Here the object's header claims far
             // more members than the bytes that follow it.
             QByteArray b("bplist00");
             b += QByteArray::fromHex("af12000f4240") + QByteArray(8, 0);
             const int tableAt = b.size();
             b += char(8);
             return withTrailer(b + QByteArray(32, 0), 1, 1, 1, 0, static_cast<quint64>(tableAt));
         },
         "runs past"},
        {"array member out of range",
         [] {
             // The same one-object layout. The only object in the file is an array whose member
             // reference is past the object count.
             QByteArray b("bplist00");
             b += QByteArray::fromHex("a107");  // one member, object 7 of 1
             const int tableAt = b.size();
             b += char(8);
             return withTrailer(b + QByteArray(32, 0), 1, 1, 1, 0, static_cast<quint64>(tableAt));
         },
         ""},
        {"body over the size limit",
         [] { return QByteArray("bplist00") + QByteArray(KeyedArchiver::kMaxBodyBytes, 0); }, "too large"},
        {"self-containing array",
         [] {
             // The same one-object layout. The array's only member reference points back at the
             // array itself, so decoding has to detect the self-reference rather than loop.
             QByteArray b("bplist00");
             b += QByteArray::fromHex("a100");
             const int tableAt = b.size();
             b += char(8);
             return withTrailer(b + QByteArray(32, 0), 1, 1, 1, 0, static_cast<quint64>(tableAt));
         },
         ""},
    };
    // Every malformed plist must fail, leave a non-empty error, and have that error contain the
    // case's reason. SCOPED_TRACE names the failing case in the output.
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.make();
        QString error;
        EXPECT_FALSE(KeyedArchiver::decodeMessage(bytes, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

// These bodies are well-formed plists, so refusal has to come from the keyed-archive layer:
// archiver header, UIDs, class descriptions, graph shape, limits, and per-class field types.
TEST(KeyedArchiveHostile, MalformedArchivesAreRefused) {
    const HostileCase cases[] = {
        {"other archiver",
         [] {
             ArchiveBuilder b;
             // A different $archiver value on an otherwise valid message.
             return b.finish(b.message(b.string("x")), "NSArchiver");
         },
         "$archiver"},
        {"other version",
         [] {
             ArchiveBuilder b;
             // One below the 100000 that finish() writes by default.
             return b.finish(b.message(b.string("x")), "NSKeyedArchiver", 99999);
         },
         "version"},
        {"root is not an archive",
         [] {
             BinaryPlistWriter w;
             // A valid plist whose top value is an empty array rather than an archive dictionary.
             return w.finish(w.addArray({}));
         },
         "not a dictionary"},
        {"no $objects",
         [] {
             BinaryPlistWriter w;
             // It has $archiver, $version and $top, but $objects is missing.
             return w.finish(w.addDict({{w.key("$archiver"), w.addString(u"NSKeyedArchiver")},
                                        {w.key("$version"), w.addInteger(100000)},
                                        {w.key("$top"), w.addDict({})}}));
         },
         "$objects"},
        {"no root in $top",
         [] {
             ArchiveBuilder b;
             // Renames the "root" key to "toor" in the raw bytes. The replacement has the same
             // length, so every offset stays valid; QByteArray::replace changes every occurrence.
             return b.finishWith(b.w.addInteger(1)).replace("root", "toor");
         },
         "root"},
        {"root UID out of range",
         [] {
             ArchiveBuilder b;
             b.string("x");
             // $objects holds only $null and "x" (UIDs 0 and 1), so UID 99 names no entry.
             return b.finish(99);
         },
         "out of range"},
        {"root is nil",
         [] {
             ArchiveBuilder b;
             // UID 0 is the $null slot, so the root resolves to nil.
             return b.finish(0);
         },
         "nil"},
        {"field UID out of range",
         [] {
             ArchiveBuilder b;
             const auto cls = b.dictionaryClass();
             // The dictionary's key and value UIDs are both 1000, far past the few entries in
             // $objects.
             return b.finish(
                 b.instance(cls, {{b.w.key("NS.keys"), b.uids({1000})}, {b.w.key("NS.objects"), b.uids({1000})}}));
         },
         "out of range"},
        {"object without $class",
         [] {
             ArchiveBuilder b;
             // A dictionary entry with NS.objects but no $class key.
             return b.finish(b.add(b.w.addDict({{b.w.key("NS.objects"), b.uids({})}})));
         },
         "no class"},
        {"$class is not a UID",
         [] {
             ArchiveBuilder b;
             // $class holds a plain integer rather than a UID.
             return b.finish(b.add(b.w.addDict({{b.w.key("$class"), b.w.addInteger(2)}})));
         },
         "no class"},
        {"$class is nil",
         [] {
             ArchiveBuilder b;
             // $class is UID 0, the $null slot.
             return b.finish(b.instance(0, {}));
         },
         "class"},
        {"$class names a string",
         [] {
             ArchiveBuilder b;
             // $class points at a string entry, not a class description.
             return b.finish(b.instance(b.string("NSArray"), {}));
         },
         "class description"},
        {"class without a name",
         [] {
             ArchiveBuilder b;
             // A class description with an empty $classes chain and no $classname.
             const auto cls = b.add(b.w.addDict({{b.w.key("$classes"), b.w.addArray({})}}));
             return b.finish(b.instance(cls, {}));
         },
         "no name"},
        {"class chain of numbers",
         [] {
             ArchiveBuilder b;
             // $classname is present, but the chain holds an integer instead of class-name
             // strings.
             const auto cls = b.add(b.w.addDict({{b.w.key("$classname"), b.w.addString(u"NSArray")},
                                                 {b.w.key("$classes"), b.w.addArray({b.w.addInteger(1)})}}));
             return b.finish(b.instance(cls, {}));
         },
         "class chain"},
        {"unknown class",
         [] {
             ArchiveBuilder b;
             // A well-formed class description for a class the decoder has no mapping for; the
             // error must name it.
             return b.finish(b.message(b.instance(b.klass("NSURL", {"NSURL", "NSObject"}), {})));
         },
         "NSURL"},
        {"class description used as an object",
         [] {
             ArchiveBuilder b;
             // The array class description is passed as a value. It is a dictionary without
             // $class, so it cannot be decoded as an object.
             return b.finish(b.message(b.arrayClass()));
         },
         "no class"},
        {"bare plist array as an object",
         [] {
             ArchiveBuilder b;
             // An $objects entry that is a plain plist array, not a dictionary with $class.
             return b.finish(b.message(b.add(b.w.addArray({}))));
         },
         "bare"},
        {"bare UID as an object",
         [] {
             ArchiveBuilder b;
             return b.finish(b.message(b.add(b.w.addUid(1))));
         },
         "bare"},
        {"dictionary containing itself",
         [] {
             ArchiveBuilder b;
             // Reserving first gives d a UID before its fields exist, so its NS.objects can list d
             // itself.
             const auto d = b.reserve();
             b.setInstance(d, b.dictionaryClass(),
                           {{b.w.key("NS.keys"), b.uids({b.string("self")})}, {b.w.key("NS.objects"), b.uids({d})}});
             return b.finish(d);
         },
         "cycle"},
        {"array cycle of three",
         [] {
             ArchiveBuilder b;
             // a1 is reserved, a2 holds a1, a3 holds a2, then a1 is filled to hold a3, closing the
             // loop a1 → a3 → a2 → a1.
             const auto a1 = b.reserve();
             const auto a2 = b.array({a1});
             const auto a3 = b.array({a2});
             b.setInstance(a1, b.arrayClass(), {{b.w.key("NS.objects"), b.uids({a3})}});
             return b.finish(b.message(a1));
         },
         "cycle"},
        {"arrays nested 100 deep",
         [] {
             ArchiveBuilder b;
             auto inner = b.string("bottom");
             // Each pass wraps the previous value in a new one-member array: 100 distinct, acyclic
             // levels, refused only for depth.
             for (int i = 0; i < 100; ++i) inner = b.array({inner});
             return b.finish(b.message(inner));
         },
         "deep"},
        {"shared-reference bomb (2^24 expansion)",
         [] {
             ArchiveBuilder b;
             auto level = b.string("leaf");
             // Each level is an array holding the previous level twice. After 24 levels the
             // message expands to 2^24 references to "leaf" while the body holds only about 24
             // arrays, so only counting the expansion can refuse it.
             for (int i = 0; i < 24; ++i) level = b.array({level, level});
             return b.finish(b.message(level));
         },
         "too many"},
        {"plist-level reference bomb in a field",
         [] {
             ArchiveBuilder b;
             Ref level = b.w.addInteger(1);
             // The same doubling, but with inline plist arrays inside one field instead of
             // $objects entries. This shows the expansion count also covers values that never pass
             // through a UID.
             for (int i = 0; i < 24; ++i) level = b.w.addArray({level, level});
             return b.finish(b.message(b.instance(b.arrayClass(), {{b.w.key("NS.objects"), level}})));
         },
         "too many"},
        {"inline values nested 100 deep",
         [] {
             ArchiveBuilder b;
             Ref level = b.w.addInteger(1);
             // Inline plist arrays nested 100 deep inside one field; the depth limit has to apply
             // to inline values too.
             for (int i = 0; i < 100; ++i) level = b.w.addArray({level});
             return b.finish(b.message(b.instance(b.arrayClass(), {{b.w.key("NS.objects"), level}})));
         },
         "deep"},
        {"keys not an array",
         [] {
             ArchiveBuilder b;
             // NS.keys holds an integer instead of an array of UIDs.
             return b.finish(b.instance(
                 b.dictionaryClass(), {{b.w.key("NS.keys"), b.w.addInteger(3)}, {b.w.key("NS.objects"), b.uids({})}}));
         },
         "NS.keys"},
        {"keys and objects differ in count",
         [] {
             ArchiveBuilder b;
             // Two keys but only one value.
             return b.finish(b.dictionary({b.string("a"), b.string("b")}, {b.string("x")}));
         },
         "count"},
        {"real dictionary key",
         [] {
             ArchiveBuilder b;
             return b.finish(b.dictionary({b.add(b.w.addReal(1.5))}, {b.string("x")}));
         },
         "key"},
        {"data dictionary key",
         [] {
             ArchiveBuilder b;
             return b.finish(b.dictionary({b.add(b.w.addData("k"))}, {b.string("x")}));
         },
         "key"},
        {"string and number keys mixed",
         [] {
             ArchiveBuilder b;
             // The keys are one string and one integer.
             return b.finish(b.dictionary({b.string("a"), b.add(b.w.addInteger(1))}, {b.string("x"), b.string("y")}));
         },
         "mixes"},
        {"duplicate key",
         [] {
             ArchiveBuilder b;
             // The keys are two distinct string objects with equal text, so the duplicate has to
             // be found by value, not by UID. Both values reuse k; only the keys matter here.
             const auto k = b.string("a");
             return b.finish(b.dictionary({k, b.string("a")}, {k, k}));
         },
         "duplicate"},
        {"nil array member",
         [] {
             ArchiveBuilder b;
             // The second member is UID 0, which is nil.
             return b.finish(b.message(b.array({b.string("a"), 0})));
         },
         "nil"},
        {"nil dictionary value",
         [] {
             ArchiveBuilder b;
             return b.finish(b.dictionary({b.string("a")}, {0}));
         },
         "nil"},
        {"array without NS.objects",
         [] {
             ArchiveBuilder b;
             return b.finish(b.message(b.instance(b.arrayClass(), {})));
         },
         "NS.objects"},
        {"array members as a string",
         [] {
             ArchiveBuilder b;
             return b.finish(b.message(b.instance(b.arrayClass(), {{b.w.key("NS.objects"), b.w.addString(u"abc")}})));
         },
         "NS.objects"},
        {"ordered set with a gap",
         [] {
             ArchiveBuilder b;
             const auto cls = b.klass("NSOrderedSet", {"NSOrderedSet", "NSObject"});
             // NS.object.0 and NS.object.2 are present, but NS.object.1 is missing.
             return b.finish(b.message(b.instance(cls, {{b.w.addString(u"NS.object.0"), b.w.addUid(b.string("a"))},
                                                        {b.w.addString(u"NS.object.2"), b.w.addUid(b.string("b"))}})));
         },
         "ordered"},
        {"ordered set member with no number",
         [] {
             ArchiveBuilder b;
             const auto cls = b.klass("NSOrderedSet", {"NSOrderedSet", "NSObject"});
             // The member key's suffix is not a number.
             return b.finish(b.message(b.instance(cls, {{b.w.addString(u"NS.object.x"), b.w.addUid(b.string("a"))}})));
         },
         "ordered"},
        {"date with a string time",
         [] {
             ArchiveBuilder b;
             const auto cls = b.klass("NSDate", {"NSDate", "NSObject"});
             return b.finish(b.message(b.instance(cls, {{b.w.key("NS.time"), b.w.addString(u"noon")}})));
         },
         "NS.time"},
        {"date at NaN",
         [] {
             ArchiveBuilder b;
             const auto cls = b.klass("NSDate", {"NSDate", "NSObject"});
             // NaN seconds as NS.time; it has to be refused as out of range.
             return b.finish(b.message(b.instance(cls, {{b.w.key("NS.time"), b.w.addReal(std::nan(""))}})));
         },
         "range"},
        {"date 1e300 seconds away",
         [] {
             ArchiveBuilder b;
             const auto cls = b.klass("NSDate", {"NSDate", "NSObject"});
             // 1e300 seconds is far outside any representable date.
             return b.finish(b.message(b.instance(cls, {{b.w.key("NS.time"), b.w.addReal(1e300)}})));
         },
         "range"},
        {"mutable string without text",
         [] {
             ArchiveBuilder b;
             const auto cls = b.klass("NSMutableString", {"NSMutableString", "NSString", "NSObject"});
             // NS.string holds an integer rather than text.
             return b.finish(b.message(b.instance(cls, {{b.w.key("NS.string"), b.w.addInteger(5)}})));
         },
         "NS.string"},
        {"mutable data without bytes",
         [] {
             ArchiveBuilder b;
             const auto cls = b.klass("NSMutableData", {"NSMutableData", "NSData", "NSObject"});
             // NS.data holds a string rather than bytes.
             return b.finish(b.message(b.instance(cls, {{b.w.key("NS.data"), b.w.addString(u"x")}})));
         },
         "NS.data"},
        {"chat message with a numeric sender",
         [] {
             ArchiveBuilder b;
             const auto cls = b.klass("ChatMessage", {"ChatMessage", "NSObject"});
             // sender refers to an $objects entry holding an integer, not a string.
             return b.finish(b.message(b.instance(cls, {{b.w.key("sender"), b.w.addUid(b.add(b.w.addInteger(3)))}})));
         },
         "sender"},
        {"chat message with a text type",
         [] {
             ArchiveBuilder b;
             const auto cls = b.klass("ChatMessage", {"ChatMessage", "NSObject"});
             // messageType is the text "0", not a number.
             return b.finish(b.message(b.instance(cls, {{b.w.key("messageType"), b.w.addString(u"0")}})));
         },
         "type"},
        {"chat message with a text date",
         [] {
             ArchiveBuilder b;
             const auto cls = b.klass("ChatMessage", {"ChatMessage", "NSObject"});
             // date refers to a string object rather than a date.
             return b.finish(b.message(b.instance(cls, {{b.w.key("date"), b.w.addUid(b.string("today"))}})));
         },
         "date"},
        {"message root is an array",
         [] {
             ArchiveBuilder b;
             // A decodable archive whose root is an array, which is not a message.
             return b.finish(b.array({b.string("Command")}));
         },
         "dictionary"},
        {"message root is a number-keyed dictionary",
         [] {
             ArchiveBuilder b;
             // A dictionary root, but keyed by a number, so it cannot become a message map.
             return b.finish(b.dictionary({b.add(b.w.addInteger(1))}, {b.string("x")}));
         },
         "dictionary"},
    };
    // Unlike the plist cases, only the reason is checked here.
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.make();
        QString error;
        EXPECT_FALSE(KeyedArchiver::decodeMessage(bytes, &error).has_value());
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

// The limits refuse bombs but admit the biggest real messages: a full strip list, a full chat
// history, a large picture, and an object shared many times within the limits.
TEST(KeyedArchiveHostile, LimitsAdmitTheLargestRealMessages) {
    // 128 strips of 24 key/value pairs each, built to test the size limits with a large, realistic
    // message.
    QVariantList strips;
    for (int i = 0; i < 128; ++i) {
        QVariantMap s;
        for (int k = 0; k < 24; ++k)
            s.insert(QStringLiteral("key%1").arg(k), QStringLiteral("value %1 %2").arg(i).arg(k));
        strips << s;
    }
    // 8 default-constructed messages plus 192 full ones with 200-character text. Timestamps differ
    // by one millisecond each.
    QVariantList history;
    for (int i = 0; i < 8; ++i) history << QVariant::fromValue(ChatMessage());
    for (int i = 0; i < 192; ++i)
        history << QVariant::fromValue(ChatMessage(QString(200, QLatin1Char('x')), QStringLiteral("FOH"),
                                                   QStringLiteral("All"), 0,
                                                   QDateTime::fromMSecsSinceEpoch(1700000000000 + i)));
    const QVariantMap messages[] = {
        {{QStringLiteral("Command"), QStringLiteral("Channels")}, {QStringLiteral("Value"), strips}},
        {{QStringLiteral("Command"), QStringLiteral("ChatMessageHistory")}, {QStringLiteral("Value"), history}},
        {{QStringLiteral("Command"), QStringLiteral("NewPlayer")},
         {QStringLiteral("Value"), QVariantMap{{QStringLiteral("Picture"), QByteArray(4 * 1024 * 1024, '\x5a')}}}},
    };
    // A round trip: decoding must succeed, and re-encoding the result must give the same bytes.
    // This shows the limits did not cut anything the encoder wrote.
    for (const QVariantMap& m : messages) {
        SCOPED_TRACE(m.value(QStringLiteral("Command")).toString().toStdString());
        const QByteArray body = KeyedArchiver::encodeMessage(m);
        ASSERT_FALSE(body.isEmpty());
        QString error;
        const std::optional<QVariantMap> back = KeyedArchiver::decodeMessage(body, &error);
        ASSERT_TRUE(back.has_value()) << error.toStdString();
        EXPECT_EQ(KeyedArchiver::encodeMessage(*back), body);
    }

    // One strip dictionary referenced 1000 times: shared objects decode as equal copies.
    ArchiveBuilder b;
    // One dictionary object. Its UID is repeated 1000 times in one array, so it is shared rather
    // than copied in the body.
    const auto strip = b.dictionary({b.string("name")}, {b.string("Lead")});
    const std::vector<std::uint64_t> refs(1000, strip);
    QString error;
    const std::optional<QVariantMap> shared = KeyedArchiver::decodeMessage(b.finish(b.message(b.array(refs))), &error);
    ASSERT_TRUE(shared.has_value()) << error.toStdString();
    const QVariantList list = shared->value(QStringLiteral("Value")).toList();
    ASSERT_EQ(list.size(), 1000);
    // Each shared reference decodes to its own equal map; the last one is checked.
    EXPECT_EQ(list.last(), (QVariantMap{{QStringLiteral("name"), QStringLiteral("Lead")}}));
}

}  // namespace

namespace {

// Defaults mean "no report": addedKiB stays -1 unless the child reported.
struct Peak {
    bool decoded = false;
    // The difference between ru_maxrss readings taken just before and after the decode, read as
    // KiB.
    long addedKiB = -1;  // growth of the peak resident set during the decode
};

// Decodes the body in a child process and reports how much the decode raised the child's peak
// resident memory (getrusage), so nothing else this test binary did counts.
Peak decodeInChild(const QByteArray& body) {
    int fds[2];
    // If the pipe cannot be made, the default Peak (addedKiB -1) is returned, which the caller's
    // check reports.
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    // Child process. The peak only rises, so subtracting the reading taken just before the decode
    // leaves only the growth the decode caused.
    if (pid == 0) {
        close(fds[0]);
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const bool ok = KeyedArchiver::decodeMessage(body).has_value();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // Two longs: whether the decode succeeded, and the peak growth.
        const long out[2] = {ok ? 1 : 0, after.ru_maxrss - before.ru_maxrss};
        const ssize_t written = write(fds[1], out, sizeof out);
        // _exit skips atexit handlers and stdio flushing, so the child does not run the parent's
        // test-framework teardown. A short write gives exit code 1, and the parent treats that as
        // no report.
        _exit(written == static_cast<ssize_t>(sizeof out) ? 0 : 1);
    }
    // The parent closes its write end so that read() sees end-of-file if the child dies without
    // writing.
    close(fds[1]);
    long in[2] = {0, -1};
    // If fork failed (pid -1), nothing is read; got stays 0 and the default Peak is returned.
    const ssize_t got = pid > 0 ? read(fds[0], in, sizeof in) : 0;
    close(fds[0]);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    // A report counts only if all 16 bytes arrived and the child exited normally with status 0.
    if (got != static_cast<ssize_t>(sizeof in) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {in[0] == 1, in[1]};
}

}  // namespace

// A body whose counts promise far more than its bytes hold (millions of one-byte references to
// one object) costs no more than a small multiple of its own size, refused or not; a large real
// message still decodes.
TEST(KeyedArchiveHostile, AmplifyingBodiesCostAboutTheirOwnSize) {
    // With one-byte references, 7,000,000 references come to about 6836 KiB, above the 6 MiB floor
    // asserted below.
    constexpr std::uint64_t kReferences = 7'000'000;
    struct Case {
        const char* name;
        std::function<QByteArray()> make;
        bool decodes;
    };
    const Case cases[] = {
        {"$objects of 7 million references to one string, valid root",
         [] {
             ArchiveBuilder b;
             const std::uint64_t root = b.message(b.string(QStringLiteral("x")));
             const Ref same = b.w.addString(u"same");
             // Every extra $objects slot reuses the same plist string Ref, so the body grows by
             // one reference per slot while the root message stays valid.
             for (std::uint64_t i = 0; i < kReferences; ++i) b.add(same);
             return b.finish(root);
         },
         false},
        {"field array of 7 million references to one object",
         [] {
             ArchiveBuilder b;
             const Ref one = b.w.addUid(b.string(QStringLiteral("x")));
             // Seven million copies of one inline UID in a single field array.
             const std::vector<Ref> members(kReferences, one);
             return b.finish(b.message(b.instance(b.arrayClass(), {{b.w.key("NS.objects"), b.w.addArray(members)}})));
         },
         false},
        {"a real 7 MB picture",
         [] {
             // A real message with a 7 MiB picture, to show that the memory bound still admits a
             // large body that decodes.
             return KeyedArchiver::encodeMessage(
                 {{QStringLiteral("Command"), QStringLiteral("NewPlayer")},
                  {QStringLiteral("Value"),
                   QVariantMap{{QStringLiteral("Picture"), QByteArray(7 * 1024 * 1024, '\x5a')}}}});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = c.make();
        // Makes sure each body is large enough for the 3× memory bound to mean something.
        ASSERT_GT(body.size(), 6 * 1024 * 1024);
        const Peak peak = decodeInChild(body);
        ASSERT_GE(peak.addedKiB, 0) << "the child did not report";
        EXPECT_EQ(peak.decoded, c.decodes);
        const long bodyKiB = static_cast<long>(body.size() / 1024);
        // For example, a 7 MiB body is 7168 KiB, so the decode may raise the peak by at most 21504
        // KiB.
        EXPECT_LE(peak.addedKiB, 3 * bodyKiB) << "body " << bodyKiB << " KiB";
        std::printf("%s: body %ld KiB, peak grew %ld KiB\n", c.name, bodyKiB, peak.addedKiB);
    }
}

// A small body that would expand past the limits is refused after work in proportion to its
// bytes: the expansion is counted before any of it is built.
TEST(KeyedArchiveHostile, RefusalCostsAboutTheBytesRead) {
    // Refusal cost is measured with DecodeWork counters rather than memory: resolved plus built
    // must stay within twice the body's byte count.
    const HostileCase cases[] = {
        {"2^29 shared objects in under a kilobyte",
         [] {
             ArchiveBuilder b;
             auto level = b.string("leaf");
             // 29 doubling levels give 2^29 leaf references from a body the case name puts under a
             // kilobyte, so the work allowed is only about two thousand steps.
             for (int i = 0; i < 29; ++i) level = b.array({level, level});
             return b.finish(b.message(level));
         },
         "too many"},
        {"plist arrays sharing each other inside a field (2^24 values)",
         [] {
             ArchiveBuilder b;
             Ref level = b.w.addInteger(1);
             // The same as the plist-level bomb earlier, now checked for work done as well as for
             // refusal.
             for (int i = 0; i < 24; ++i) level = b.w.addArray({level, level});
             return b.finish(b.message(b.instance(b.arrayClass(), {{b.w.key("NS.objects"), level}})));
         },
         "too many"},
        {"one plist dictionary behind 500 objects that all hold each other",
         [] {
             ArchiveBuilder b;
             const std::uint64_t cls = b.arrayClass();
             constexpr std::uint64_t kObjects = 500;
             // The first UID the following adds will return. It lets the shared dictionary list
             // all 500 UIDs before any of them exist.
             const std::uint64_t first = b.nextUid();
             std::vector<std::uint64_t> all;
             for (std::uint64_t k = 0; k < kObjects; ++k) all.push_back(first + k);
             // One plist dictionary whose NS.objects names all 500 UIDs, each of which holds this
             // same dictionary. Every object therefore refers to all 500, itself included: 250,000
             // references from a single body object.
             const Ref shared =
                 b.w.addDict({{b.w.key("NS.objects"), b.uids(all)}, {b.w.key("$class"), b.w.addUid(cls)}});
             for (std::uint64_t k = 0; k < kObjects; ++k) b.add(shared);
             return b.finish(b.message(first));
         },
         "too many"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = c.make();
        QString error;
        KeyedArchiver::DecodeWork work;
        // Default Limits are used; work receives the counts even though the decode fails.
        EXPECT_FALSE(KeyedArchiver::unarchive(body, KeyedArchiver::Limits{}, &error, &work).has_value());
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
        // The combined work; e.g. a 900-byte body may take at most 1800 steps.
        const std::uint64_t done = work.resolved + work.built;
        EXPECT_LE(done, 2 * static_cast<std::uint64_t>(body.size()))
            << "resolved " << work.resolved << ", built " << work.built << " for " << body.size() << " bytes";
    }
}

// An ordered set holds each member once: later duplicates are dropped when one is written and
// when one is read.
TEST(KeyedArchiveOrderedSet, LaterDuplicatesAreDroppedOnBothSides) {
    // One map used twice, so the "equal dictionaries" case has two equal values.
    const QVariantMap same{{QStringLiteral("x"), 1ll}};
    struct Case {
        const char* name;
        QVariantList written;
        QVariantList read;
    };
    const Case cases[] = {
        {"strings",
         {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")},
         {QStringLiteral("A"), QStringLiteral("B")}},
        {"numbers", {3ll, 1ll, 3ll, 3ll, 2ll}, {3ll, 1ll, 2ll}},
        {"equal dictionaries",
         {QVariant(same), QVariantMap{{QStringLiteral("x"), 2ll}}, QVariant(same)},
         {QVariant(same), QVariantMap{{QStringLiteral("x"), 2ll}}}},
        {"no duplicates", {QStringLiteral("B"), QStringLiteral("A")}, {QStringLiteral("B"), QStringLiteral("A")}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The writer has to drop later duplicates itself: {3, 1, 3, 3, 2} must archive as 3, 1, 2.
        const QByteArray body = KeyedArchiver::archive(QVariant::fromValue(KeyedOrderedSet{c.written}));
        ASSERT_FALSE(body.isEmpty());
        // The archive itself holds each member once.
        const std::optional<KeyedArchive::Graph> graph = KeyedArchive::decode(body);
        ASSERT_TRUE(graph.has_value());
        const KeyedArchive::Value* root = graph->topValue(u"root");
        ASSERT_TRUE(root && root->kind == KeyedArchive::Value::Kind::Ref);
        // The root object's field count must equal the deduplicated member count, e.g. 3 for the
        // numbers case.
        EXPECT_EQ(graph->object(root->ref).fields.size(), static_cast<std::size_t>(c.read.size()));
        // Reading back gives the members in first-occurrence order.
        const std::optional<QVariant> back = KeyedArchiver::unarchive(body);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->value<KeyedOrderedSet>().items, c.read);
    }

    // Another archiver's set with an equal member under another object and the same object twice.
    ArchiveBuilder b;
    const auto cls = b.klass("NSOrderedSet", {"NSOrderedSet", "NSObject"});
    const auto a = b.string("a");
    // The "a" object appears twice (.0 and .3), and a separate "a" string sits at .2. Both the
    // equal-value duplicate and the same-object duplicate must be dropped.
    const auto set = b.instance(cls, {{b.w.addString(u"NS.object.0"), b.w.addUid(a)},
                                      {b.w.addString(u"NS.object.1"), b.w.addUid(b.string("b"))},
                                      {b.w.addString(u"NS.object.2"), b.w.addUid(b.string("a"))},
                                      {b.w.addString(u"NS.object.3"), b.w.addUid(a)}});
    QString error;
    const std::optional<QVariantMap> message = KeyedArchiver::decodeMessage(b.finish(b.message(set)), &error);
    ASSERT_TRUE(message.has_value()) << error.toStdString();
    // Only the first occurrences survive, in order: "a" then "b".
    EXPECT_EQ(message->value(QStringLiteral("Value")).value<KeyedOrderedSet>().items,
              (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
}
