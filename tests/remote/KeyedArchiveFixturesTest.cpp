// Archives written by Apple's Foundation, decoded into the generic object graph and compared with
// the graph that each fixture's description (.txt beside it) lists under "resolved object graph".
// The graph is rendered here in that listing's notation, so each fixture is checked line by line.

#include "remote/KeyedArchive.h"
#include "remote/KeyedArchiver.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <plist/plist.h>

#include <charconv>
#include <cstdlib>
#include <set>

using kelmora::test::fixturePath;
using kelmora::test::readFile;

namespace {

using KeyedArchive::Graph;
using KeyedArchive::Object;
using KeyedArchive::Value;

// Python's repr() of a str, the notation of the listings.
QString pyRepr(const QString& s) {
    // Python's repr picks double quotes only when the text holds a single quote and no double
    // quote, so it's becomes "it's" while plain text or text with both kinds of quote gets single
    // quotes.
    const QChar quote =
        (s.contains(QLatin1Char('\'')) && !s.contains(QLatin1Char('"'))) ? QLatin1Char('"') : QLatin1Char('\'');
    QString out(quote);
    // Iterates UTF-16 units: the chosen quote and backslash get a backslash, newline, CR and tab
    // become named escapes, other C0 controls and DEL become a two-digit hex escape, and
    // everything else, non-ASCII included, is copied as is.
    for (QChar c : s) {
        if (c == quote || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\\r");
        } else if (c == QLatin1Char('\t')) {
            out += QStringLiteral("\\t");
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            // Width 2, base 16, zero fill: U+0001 becomes \x01 and DEL becomes \x7f.
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

// Python's repr() of a float: the shortest digits, fixed notation for exponents -4..15.
QString pyFloat(double v) {
    // Scientific to_chars without a precision gives the shortest digits that read back to the same
    // double, e.g. 0.1 gives "1e-01" and 1234.5 gives "1.2345e+03".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    // Splits at 'e'; stoi accepts the signed exponent text, so "+03" becomes 3.
    const auto e = sci.find('e');
    std::string mantissa = sci.substr(0, e);
    const int exponent = std::stoi(sci.substr(e + 1));
    // The sign and the decimal point are dropped so that the bare digits can be placed around a
    // new point below.
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    std::string out;
    // Fixed notation is used for exponents -4 through 15, matching the listings; anything else
    // keeps an exponent.
    if (exponent >= -4 && exponent < 16) {
        if (exponent < 0) {
            // Negative exponent: exponent-minus-one zeros after "0.", e.g. 1.5e-03 gives digits
            // "15" and then "0.0015".
            out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        } else if (static_cast<int>(digits.size()) <= exponent + 1) {
            out = digits + std::string(static_cast<std::size_t>(exponent + 1 - static_cast<int>(digits.size())), '0') +
                  ".0";
        } else {
            // Some digits fall after the point: split after exponent+1 digits, e.g. 1.2345e+03
            // gives "1234.5".
            out = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                  digits.substr(static_cast<std::size_t>(exponent + 1));
        }
    } else {
        // One leading digit, the rest as a fraction, then an exponent with sign and at least two
        // digits, e.g. 1e+16 stays "1e+16" and 1.5e-05 stays "1.5e-05".
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char exp[16];
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
    }
    return QString::fromStdString((negative ? "-" : "") + out);
}

// Walks the decoded graph depth-first from the top-level entries and emits one line per value, two
// spaces of indentation per level; onPath_ and seen_ are indexed by object number and sized from
// objectCount.
class Renderer {
public:
    explicit Renderer(const Graph& g) : g_(g), onPath_(g.objectCount, false), seen_(g.objectCount, false) {}

    // Entries come in g_.top's iteration order; lines_ keeps growing, so each Renderer yields its
    // listing from a single render call.
    QStringList render() {
        for (const auto& [key, value] : g_.top) {
            QString head = QStringLiteral("$top[%1] = ").arg(pyRepr(key));
            valueLines(head, value, 0);
        }
        return lines_;
    }

private:
    static QString indent(int depth) { return QString(2 * depth, QLatin1Char(' ')); }

    // isTime only matters for Real values; an unsigned Integer is reinterpreted as quint64 so
    // values above the signed range print as positive numbers.
    static QString scalarText(const Value& v, bool isTime) {
        switch (v.kind) {
            case Value::Kind::Bool: return v.boolean ? QStringLiteral("bool True") : QStringLiteral("bool False");
            case Value::Kind::Integer:
                return QStringLiteral("int ") +
                       (v.isUnsigned ? QString::number(static_cast<quint64>(v.integer)) : QString::number(v.integer));
            case Value::Kind::Real: {
                QString s = QStringLiteral("real ") + pyFloat(v.real);
                if (isTime) {
                    const auto t =
                        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(v.real) + 978307200, QTimeZone::utc());
                    s += QStringLiteral("  (= %1 UTC)").arg(t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
                }
                return s;
            }
            case Value::Kind::String: return QStringLiteral("string ") + pyRepr(v.string);
            case Value::Kind::Data: {
                // Shows the byte count and at most the first 40 bytes in hex, with "..." when
                // longer: 50 bytes give data(50) and 80 hex digits followed by "...".
                QString hex = QString::fromLatin1(v.data.left(40).toHex());
                if (v.data.size() > 40) hex += QStringLiteral("...");
                return QStringLiteral("data(%1) <%2>").arg(v.data.size()).arg(hex);
            }
            // Null, Ref and Array are handled by valueLines, so they, or any other kind, land here
            // only as "<unexpected>".
            default: return QStringLiteral("<unexpected>");
        }
    }

    // One value after `head` (a field name, a key or an index), then its children one level deeper.
    void valueLines(const QString& head, const Value& v, int depth, bool isTime = false) {
        // Null prints as UID 0; a Ref continues on the same line with the referenced object's
        // text; an Array gives a count line and then each item one level deeper under an "[i] "
        // head.
        switch (v.kind) {
            case Value::Kind::Null: lines_ << indent(depth) + head + QStringLiteral("UID(0) -> $null (nil)"); return;
            case Value::Kind::Ref:
                objectLines(indent(depth) + head + QStringLiteral("UID(%1) -> ").arg(v.ref), v.ref, depth);
                return;
            case Value::Kind::Array:
                lines_ << indent(depth) + head + QStringLiteral("array of %1").arg(v.items.size());
                for (std::size_t i = 0; i < v.items.size(); ++i)
                    valueLines(QStringLiteral("[%1] ").arg(i), v.items[i], depth + 1);
                return;
            default: lines_ << indent(depth) + head + scalarText(v, isTime); return;
        }
    }

    // prefix already carries the indentation and the "UID(n) -> " text, so the object's first line
    // completes it and its children go one level deeper.
    void objectLines(const QString& prefix, std::uint32_t index, int depth) {
        const Object& o = g_.object(index);
        // Scalar objects print inline and are never marked seen, so every reference to the same
        // string or number prints it in full again.
        if (o.kind == Object::Kind::Scalar) {
            lines_ << prefix + scalarText(o.scalar, false);
            return;
        }
        const auto& cls = g_.classOf(o);
        // This check must come before the seen_ check: an object still being expanded is also
        // seen, and only onPath_ tells a cycle apart from a second reference to an already
        // finished object.
        if (onPath_[index]) {
            lines_ << prefix + QStringLiteral("(cycle back to object %1)").arg(index);
            return;
        }
        if (seen_[index]) {
            lines_ << prefix + QStringLiteral("(same object [%1] again, expanded above; %2)").arg(index).arg(cls.name);
            return;
        }
        seen_[index] = true;
        // A class without a chain prints None, as in the listings.
        QString chain = QStringLiteral("None");
        if (cls.hasChain) {
            QStringList quoted;
            for (const QString& c : cls.chain) quoted << pyRepr(c);
            chain = QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        lines_ << prefix + QStringLiteral("%1  (class UID(%2), $classes %3)").arg(cls.name).arg(cls.uid).arg(chain);
        onPath_[index] = true;
        // Only when both NS.keys and NS.objects are arrays are the fields shown as key/value
        // pairs, up to the shorter array; a scalar key shows its text after the kind word, e.g.
        // "string 'a'" gives 'a', and any other key shows "?".
        const Value* keys = o.field(u"NS.keys");
        const Value* values = o.field(u"NS.objects");
        if (keys && values && keys->kind == Value::Kind::Array && values->kind == Value::Kind::Array) {
            for (std::size_t i = 0; i < keys->items.size() && i < values->items.size(); ++i) {
                const Value& k = keys->items[i];
                QString keyText = k.kind == Value::Kind::Ref && g_.object(k.ref).kind == Object::Kind::Scalar
                                      ? scalarText(g_.object(k.ref).scalar, false).section(QLatin1Char(' '), 1)
                                      : QStringLiteral("?");
                valueLines(QStringLiteral("key %1 (UID(%2)) => ").arg(keyText).arg(k.ref), values->items[i], depth + 1);
            }
        } else {
            // Otherwise the fields are listed in the order o.fields holds them, and only a field
            // named NS.time gets its real value shown as a UTC date.
            for (const auto& [name, value] : o.fields)
                valueLines(name + QStringLiteral(": "), value, depth + 1, name == QLatin1String("NS.time"));
        }
        // Clearing the mark after the children lets a later sibling that reaches the same object
        // print the "same object" line instead of a cycle.
        onPath_[index] = false;
    }

private:
    // Held by reference: the Graph has to outlive the Renderer.
    const Graph& g_;
    std::vector<bool> onPath_;
    std::vector<bool> seen_;
    QStringList lines_;
};

// The lines of the fixture description between "resolved object graph" and the summary after it,
// without the common indentation.
QStringList expectedGraph(const QString& txtPath) {
    // The header line must start with exactly two spaces; lines of the body need at least four,
    // which are cut off; the first shorter line, an empty one included, ends the body, and a
    // missing header gives an empty list.
    const QStringList all = QString::fromUtf8(readFile(txtPath)).split(QLatin1Char('\n'));
    QStringList out;
    bool inside = false;
    for (const QString& line : all) {
        if (line.startsWith(QLatin1String("  resolved object graph from $top"))) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (!line.startsWith(QLatin1String("    "))) break;
        out << line.mid(4);
    }
    return out;
}

// XML archives write UIDs as {"CF$UID": n}; libplist keeps those as dictionaries.
plist_t withUids(plist_t node) {
    // A dictionary whose only key is CF$UID becomes a UID node; other dictionaries and arrays are
    // rebuilt recursively and every other node is copied, so the result is a new tree the caller
    // must free.
    if (plist_get_node_type(node) == PLIST_DICT) {
        plist_t uid = plist_dict_get_item(node, "CF$UID");
        if (uid && plist_dict_get_size(node) == 1) {
            uint64_t n = 0;
            plist_get_uint_val(uid, &n);
            return plist_new_uid(n);
        }
        plist_t out = plist_new_dict();
        plist_dict_iter it = nullptr;
        // plist_dict_next_item sets value to null at the end; each key it returns is a heap copy,
        // freed once set_item has taken it.
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) break;
            plist_dict_set_item(out, key, withUids(value));
            std::free(key);
        }
        std::free(it);
        return out;
    }
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        plist_t out = plist_new_array();
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            plist_array_append_item(out, withUids(plist_array_get_item(node, i)));
        return out;
    }
    return plist_copy(node);
}

// Returns an empty array when the XML does not parse, which the decoders then refuse; the parsed
// tree, the converted tree and the binary buffer are all freed here.
QByteArray xmlToBinary(const QByteArray& xml) {
    plist_t parsed = nullptr;
    plist_from_xml(xml.constData(), static_cast<uint32_t>(xml.size()), &parsed);
    if (!parsed) return {};
    plist_t p = withUids(parsed);
    plist_free(parsed);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(p, &bin, &len);
    plist_free(p);
    QByteArray out(bin, static_cast<qsizetype>(len));
    std::free(bin);
    return out;
}

// Paths are relative to the keyed/ fixture directory and each needs a description file beside it
// with ".txt" appended; files under xml/ are converted to binary before decoding.
const char* const kFixtures[] = {
    "scf_NSOrderedSet-Numbers.archive",
    "scf_NSOrderedSet-Empty.archive",
    "scf_NSMutableOrderedSet-Numbers.archive",
    "scf_NSSet-Numbers.archive",
    "scf_NSCountedSet-NumbersAppearingSeveralTimes.archive",
    "scf_NSMutableAttributedString.archive",
    "scf_DateIntervalFormatter-ValuesSetWithoutTemplate.archive",
    "scf_NSMeasurement-Angle.archive",
    "scf_NSKeyedUnarchiver-ComplexTest.plist",
    "kiler_collections.bin.plist",
    "kiler_scalarTypes.bin.plist",
    "kiler_nested.bin.plist",
    "kiler_reference.bin.plist",
    "kiler_date.bin.plist",
    "kiler_emptyObjectExtended.bin.plist",
    "kiler_null.bin.plist",
    "kiler_miscTypes.bin.plist",
    "mw_simpleDict.plist",
    "mw_note.plist",
    "mw_nsData.plist",
    "mw_plainString.plist",
    "mw_circularReference.plist",
    "mw_simpleArray.plist",
    "mw_NSMutableAttributedString.plist",
    "dp_primitives.bin",
    "dp_arrays.bin",
    "dp_dict.bin",
    "bpylist2_complex_archive.plist",
    "bpylist2_fullChangeLog.bplist",
    "rustplist_binary_NSKeyedArchiver.plist",
    "nodebplist_uid.bplist",
    "xml/kiler_scalarTypes.xml.plist",
    "xml/dp_primitives.xml",
    "xml/scf_NSKeyedUnarchiver-OrderedSetTest.plist",
};

TEST(KeyedArchiveFixtures, AppleArchivesResolveToTheDescribedGraph) {
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        const QString path = fixturePath(QStringLiteral("keyed/") + QLatin1String(name));
        QByteArray bytes = readFile(path);
        ASSERT_FALSE(bytes.isEmpty());
        // Only data starting with the binary plist magic goes to the decoder unchanged; anything
        // else is treated as XML.
        if (!bytes.startsWith("bplist00")) bytes = xmlToBinary(bytes);
        QString error;
        const std::optional<Graph> graph = KeyedArchive::decode(bytes, &error);
        ASSERT_TRUE(graph.has_value()) << error.toStdString();
        const QStringList actual = Renderer(*graph).render();
        const QStringList expected = expectedGraph(path + QStringLiteral(".txt"));
        // An empty expected listing would mean the header is missing, so it fails here instead of
        // comparing two empty texts.
        ASSERT_FALSE(expected.isEmpty());
        // Comparing the joined texts makes a mismatch show the whole listing of both sides.
        EXPECT_EQ(actual.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    }
}

// The message layer accepts the fixtures made only of the classes the client link uses and
// refuses the others with a reason.
TEST(KeyedArchiveFixtures, MessageLayerReadsWhitelistedClassesOnly) {
    // Five integers in order; the first three cases below are expected to decode to this.
    const QVariant numbers = QVariant::fromValue(KeyedOrderedSet{{1ll, 2ll, 3ll, 4ll, 5ll}});
    struct Case {
        const char* file;
        QVariant expected;  // invalid: refused
        const char* errorContains;  // for refusals
    };
    const Case cases[] = {
        {"scf_NSOrderedSet-Numbers.archive", numbers, nullptr},
        {"scf_NSMutableOrderedSet-Numbers.archive", numbers, nullptr},
        {"scf_NSOrderedSet-Empty.archive", QVariant::fromValue(KeyedOrderedSet{}), nullptr},
        {"xml/scf_NSKeyedUnarchiver-OrderedSetTest.plist",
         QVariant::fromValue(
             KeyedOrderedSet{{QStringLiteral("valgeir"), QStringLiteral("nico"), QStringLiteral("puzzle")}}),
         nullptr},
        {"kiler_date.bin.plist", QDateTime(QDate(2039, 5, 12), QTime(20, 5, 12), QTimeZone::utc()), nullptr},
        {"mw_simpleDict.plist",
         QVariantMap{{QStringLiteral("Array key"), QVariantList{1ll, 2ll, 3ll}},
                     {QStringLiteral("First key"), QStringLiteral("First value")},
                     {QStringLiteral("Second key"), QStringLiteral("Second value")}},
         nullptr},
        {"mw_simpleArray.plist",
         QVariantList{QStringLiteral("value1"), QStringLiteral("value2"),
                      QVariantList{QStringLiteral("innerValue3"), QStringLiteral("innerValue4")}},
         nullptr},
        {"mw_nsData.plist", QByteArray("Some data!"), nullptr},
        {"mw_plainString.plist", QStringLiteral("Some string!"), nullptr},
        {"nodebplist_uid.bplist",
         QVariantMap{{QStringLiteral("key1"), QStringLiteral("obj1")},
                     {QStringLiteral("key2"), QStringLiteral("obj2")},
                     {QStringLiteral("key3"), QStringLiteral("obj3")}},
         nullptr},
        {"scf_NSSet-Numbers.archive", {}, "NSSet"},
        {"kiler_nested.bin.plist", {}, "NSURL"},
        {"scf_NSKeyedUnarchiver-ComplexTest.plist", {}, "NSNull"},
        {"kiler_collections.bin.plist", {}, "TestDummy"},
        {"mw_circularReference.plist", {}, "cycle"},
        {"kiler_null.bin.plist", {}, "nil"},
        {"rustplist_binary_NSKeyedArchiver.plist", {}, "root"},
        {"dp_dict.bin", {}, "root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QByteArray bytes = readFile(fixturePath(QStringLiteral("keyed/") + QLatin1String(c.file)));
        if (!bytes.startsWith("bplist00")) bytes = xmlToBinary(bytes);
        QString error;
        const std::optional<QVariant> v = KeyedArchiver::unarchive(bytes, &error);
        // The type id is checked as well, so a value of another type that still compares equal
        // does not pass.
        if (c.expected.isValid()) {
            ASSERT_TRUE(v.has_value()) << error.toStdString();
            EXPECT_EQ(*v, c.expected);
            EXPECT_EQ(v->typeId(), c.expected.typeId());
            // Our encoder writes the same value in the same shape: it reads back equal.
            EXPECT_EQ(KeyedArchiver::unarchive(KeyedArchiver::archive(*v)).value_or(QVariant()), c.expected);
        } else {
            // The error has to name the class or reason that caused the refusal.
            EXPECT_FALSE(v.has_value());
            EXPECT_TRUE(error.contains(QLatin1String(c.errorContains))) << error.toStdString();
        }
    }
}

// Our encoder, given the value Apple's archiver wrote, writes the same object graph: the same
// objects at the same UIDs in the same order, the class descriptions where Apple puts them.
// Only the class names differ where we archive the mutable variant.
TEST(KeyedArchiveFixtures, EncoderWritesTheGraphAppleWrites) {
    const char* const files[] = {"mw_simpleDict.plist", "mw_simpleArray.plist", "kiler_date.bin.plist",
                                 "mw_plainString.plist", "scf_NSOrderedSet-Empty.archive"};
    // Each pair maps the header line the fixture lists for an immutable class to the header our
    // encoder writes for its mutable variant; %1 is the class UID, and the text must match the
    // header format of objectLines exactly.
    const std::pair<QString, QString> mutableNames[] = {
        {QStringLiteral("NSDictionary  (class UID(%1), $classes ['NSDictionary', 'NSObject'])"),
         QStringLiteral(
             "NSMutableDictionary  (class UID(%1), $classes ['NSMutableDictionary', 'NSDictionary', 'NSObject'])")},
        {QStringLiteral("NSArray  (class UID(%1), $classes ['NSArray', 'NSObject'])"),
         QStringLiteral("NSMutableArray  (class UID(%1), $classes ['NSMutableArray', 'NSArray', 'NSObject'])")},
        {QStringLiteral("NSOrderedSet  (class UID(%1), $classes ['NSOrderedSet', 'NSObject'])"),
         QStringLiteral(
             "NSMutableOrderedSet  (class UID(%1), $classes ['NSMutableOrderedSet', 'NSOrderedSet', 'NSObject'])")},
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const QString path = fixturePath(QStringLiteral("keyed/") + QLatin1String(file));
        const std::optional<QVariant> value = KeyedArchiver::unarchive(readFile(path));
        ASSERT_TRUE(value.has_value());
        const std::optional<Graph> ours = KeyedArchive::decode(KeyedArchiver::archive(*value));
        ASSERT_TRUE(ours.has_value());
        QString expected = expectedGraph(path + QStringLiteral(".txt")).join(QLatin1Char('\n'));
        // The class UID varies by file, so every UID from 1 to 63 is tried for each pair of names.
        for (int uid = 1; uid < 64; ++uid) {
            for (const auto& [apple, ourName] : mutableNames) expected.replace(apple.arg(uid), ourName.arg(uid));
        }
        EXPECT_EQ(Renderer(*ours).render().join(QLatin1Char('\n')).toStdString(), expected.toStdString());
    }
}

}  // namespace
